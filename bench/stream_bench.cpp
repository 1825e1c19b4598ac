// Throughput of the stream parser against its two peers and the C library's memcpy of the same
// chunks, on every stream of the default set (streams.h), and the parser's cost per byte over
// stream sizes from 1 KB up. Before anything is timed, the peers must give the library's records
// after every call on the realistic streams, or the run stops.
//
// Besides Google Benchmark's options: --full adds the 100 MB streams to the size sweep.
#include <benchmark/benchmark.h>

#include <chrono>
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

// Two parsers, each on its stream, fed in turn pass by pass, the order swapped every iteration:
// the machine's speed, which other tenants' work moves over seconds, is then the same for both,
// and the ratio of their times within one repetition holds where separate benchmarks drift apart.
// Reports each side's nanoseconds per byte fed, a_ns and b_ns.
struct Side {
    const Stream* stream;
    orvex_bench::Parser parser;
};

void run_pair(benchmark::State& state, Side a, Side b) {
    using Clock = std::chrono::steady_clock;
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    Clock::duration spent[2] = {};
    const Side sides[2] = {a, b};
    bool swapped = false;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int side = k ^ static_cast<int>(swapped);
            const auto start = Clock::now();
            orvex_bench::feed(*sides[side].stream, sides[side].parser, &monitor, &dsbus);
            benchmark::DoNotOptimize(monitor);
            benchmark::DoNotOptimize(dsbus);
            spent[side] += Clock::now() - start;
        }
        swapped = !swapped;
    }
    const auto passes = static_cast<double>(state.iterations());
    for (int side = 0; side < 2; ++side) {
        const double ns = std::chrono::duration<double, std::nano>(spent[side]).count();
        state.counters[side == 0 ? "a_ns" : "b_ns"] =
            ns / passes / static_cast<double>(sides[side].stream->bytes.size());
    }
}

// Registers the pair under `name`.
void register_pair(const std::string& name, Side a, Side b) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [a, b](benchmark::State& state) { run_pair(state, a, b); });
}

// The targets' pairs: the library against the plain parser on the realistic stream (the state
// machine in 1-byte chunks), and every hostile stream against the realistic one.
void register_pairs(const std::vector<Stream>& streams) {
    const auto find = [&streams](Kind kind, orvex_bench::Chunking chunking) {
        for (const Stream& s : streams) {
            if (s.kind == kind && s.chunking == chunking) {
                return &s;
            }
        }
        return &streams.front();  // every kind comes in every chunking
    };
    for (const orvex_bench::Chunking ch : orvex_bench::all_chunkings()) {
        const std::string chunks = orvex_bench::name_of(ch);
        const Stream* realistic = find(Kind::realistic, ch);
        if (realistic->chunks.size() == realistic->bytes.size()) {
            register_pair("pair/realistic/" + chunks + "/library/state_machine",
                          Side{realistic, parse_port_data},
                          Side{realistic, peer_state_machine_parse});
            continue;
        }
        register_pair("pair/realistic/" + chunks + "/library/plain",
                      Side{realistic, parse_port_data}, Side{realistic, peer_plain_parse});
        for (const Kind kind : orvex_bench::all_kinds()) {
            if (kind != Kind::realistic) {
                register_pair(
                    "pair/" + orvex_bench::name_of(kind) + "/" + chunks + "/library/realistic",
                    Side{find(kind, ch), parse_port_data}, Side{realistic, parse_port_data});
            }
        }
    }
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

    register_pairs(streams);

    // Cost per byte against stream size: the realistic stream and the worst hostile one found, each
    // next to the memcpy floor of the same chunks.
    std::vector<std::size_t> sizes = {1000, 16000, 1000000, 10000000};
    if (full) {
        sizes.push_back(100000000);
    }
    std::deque<Stream> sized;  // a deque keeps every stream where it is while more are added
    for (const Kind kind : {Kind::realistic, Kind::start_pairs}) {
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
