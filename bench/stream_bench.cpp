// Throughput of the stream parser against its two peers and the C library's memcpy of the same
// chunks, on every stream of the default set (streams.h), and the parser's cost per byte over
// stream sizes from 1 KB up. Before anything is timed, the peers must give the library's records
// after every call on the realistic streams, or the run stops.
//
// Besides Google Benchmark's options: --full adds the 100 MB streams to the size sweep.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "workloads.h"

namespace {

using orvex_bench::Kind;
using orvex_bench::Stream;

// Bytes per second for the console, and the bytes of one pass for bench_table.py.
void run(benchmark::State& state, const Stream* stream, orvex_bench::Parser parser) {
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    // The timing loop's variable is the benchmark library's idiom and is never read.
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    for (auto _ : state) {
        orvex_bench::feed(*stream, parser, &monitor, &dsbus);
        benchmark::DoNotOptimize(monitor);
        benchmark::DoNotOptimize(dsbus);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream->bytes.size()));
    state.counters["stream_bytes"] = static_cast<double>(stream->bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--full") == 0) {
            full = true;
        } else {
            argv[kept++] = argv[k];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    const std::vector<Stream> streams =
        orvex_bench::default_streams(orvex_bench::kTimedStreamBytes);
    if (!orvex_bench::check_streams(streams)) {
        std::fprintf(stderr, "the peer parsers do not match the library: no figures taken\n");
        return 2;
    }
    for (const Stream& s : streams) {
        for (const auto& p : orvex_bench::kParsers) {
            const std::string name = "stream/" + orvex_bench::name_of(s.kind) + "/" +
                                     orvex_bench::name_of(s.chunking) + "/" + p.name;
            benchmark::RegisterBenchmark(name.c_str(), run, &s, p.parser);
        }
    }

    // Cost per byte against stream size: the realistic stream and the worst hostile one, each next
    // to the memcpy floor of the same chunks.
    std::vector<std::size_t> sizes = {1000, 16000, 1000000, 10000000};
    if (full) {
        sizes.push_back(100000000);
    }
    std::deque<Stream> sized;  // a deque keeps every stream where it is while more are added
    for (const Kind kind : {Kind::realistic, Kind::long_unknown}) {
        for (const std::size_t size : sizes) {
            sized.push_back(orvex_bench::make_stream(kind, orvex_bench::Chunking::random, size));
            const std::string name =
                "size/" + orvex_bench::name_of(kind) + "/" + std::to_string(size);
            benchmark::RegisterBenchmark((name + "/library").c_str(), run, &sized.back(),
                                         parse_port_data);
            benchmark::RegisterBenchmark((name + "/memcpy").c_str(), run, &sized.back(),
                                         floor_memcpy_chunk);
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
