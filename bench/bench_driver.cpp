// Fixed work for measurements that Google Benchmark does not give: instruction counts under
// valgrind's callgrind, and times on an emulated CPU, where the benchmark library is not built.
//
//   orvex_bench_driver count   one pass of every stream of the default set through each parser,
//                              and 1000 calls of each codec entry point and its baselines, each
//                              between a reset and a dump of callgrind's counters; run it as
//                              valgrind --tool=callgrind ./orvex_bench_driver count. Prints each
//                              dump's name with its bytes or calls: "<name> <count>".
//   orvex_bench_driver time    at least five timed passes of every stream through each parser,
//                              printed as "stream/<kind>/<chunking>/<parser> <median> <lowest>
//                              <highest>", in MB/s
//   orvex_bench_driver guard   for bench/instruction_guard.py, under callgrind as count is: one
//                              pass of every stream kind in chunks of 1-255, 64 KB each, through
//                              the library, and of the realistic one through the plain parser too,
//                              each between a reset and a dump of callgrind's counters, printed
//                              as count prints them. Exits 3 if built without valgrind's
//                              callgrind.h, which leaves nothing to dump.
//   orvex_bench_driver series SECONDS [CHUNKING]
//                              the library and the plain parser in turn on the realistic stream
//                              (chunks of 64 unless CHUNKING names another: 1-255, 255, 1) for
//                              SECONDS, printed in bins of 50 ms as "<seconds> <library ns/B>
//                              <plain ns/B>", then a summary line: how the ratio of the two moves
//                              when the machine slows both (its busy moments, in which the plain
//                              parser's bin takes more than 1.3 times its median)
//
// All but guard first check the peers against the library, as the benchmark binary does; the
// guard counts the library alone, and the smoke tests make that check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "workloads.h"

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif
#endif
#ifdef CALLGRIND_DUMP_STATS_AT
constexpr bool kDumpsCounts = true;
#else
constexpr bool kDumpsCounts = false;
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif

namespace {

using orvex_bench::Stream;

constexpr int kCalls = 1000;

std::string name_of(const Stream& s, const char* parser) {
    return "stream/" + orvex_bench::name_of(s.kind) + "/" + orvex_bench::name_of(s.chunking) + "/" +
           parser;
}

// Runs `work` between a reset and a named dump of callgrind's counters, and prints the name with
// the bytes fed or the calls made, by which the counts are divided.
template <typename Work>
void counted(const std::string& name, std::size_t units, Work work) {
    CALLGRIND_ZERO_STATS;
    work();
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    std::printf("%s %zu\n", name.c_str(), units);
}

// kCalls calls of fn on 16 inputs in turn.
template <typename Input, typename Fn>
void calls(const std::string& name, Input (&inputs)[16], Fn fn) {
    counted("call/" + name, kCalls, [&] {
        for (int k = 0; k < kCalls; ++k) {
            fn(inputs[k & 15]);
        }
    });
}

void count_codecs() {
    unsigned char payload[3][16][orvex_monitor_sbus_payload_size];
    unsigned short channels[16][orvex_sbus_channels];
    unsigned char game[16][orvex_hid_game_report_size];
    unsigned char compatible[16][orvex_hid_compatible_report_size];
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245U + 12345U, seed >> 16; };
    for (int k = 0; k < 16; ++k) {
        for (int t = 0; t < 3; ++t) {
            for (auto& b : payload[t][k]) {
                b = static_cast<unsigned char>(next());
            }
            payload[t][k][0] = static_cast<unsigned char>(t);
        }
        for (auto& c : channels[k]) {
            c = static_cast<unsigned short>(next() % 2048);
        }
        for (auto& b : game[k]) {
            b = static_cast<unsigned char>(next());
        }
        for (auto& b : compatible[k]) {
            b = static_cast<unsigned char>(next());
        }
        compatible[k][0] = orvex_hid_compatible_first_byte;
    }
    static OrvexMonitorData monitor;
    static DoubleSBUSData dsbus;
    static HID_GAME_CONTROLLER_STRUCTURE game_record;
    static HID_COMMUNICATION_STRUCTURE compatible_record;
    static unsigned char frame[orvex_sbus_frame_size];
    static unsigned short scaled[orvex_sbus_channels];
    using Decoder = void (*)(unsigned char*, OrvexMonitorData*, DoubleSBUSData*);
    const Decoder floors[3] = {floor_decode_type0, floor_decode_type1, floor_decode_type2};
    for (int t = 0; t < 3; ++t) {
        const std::string type = std::to_string(t);
        calls("decode_e5_func/type" + type, payload[t],
              [](unsigned char* p) { decode_e5_func(p, &monitor, &dsbus); });
        const Decoder floor = floors[t];
        calls("memcpy/type" + type, payload[t],
              [floor](unsigned char* p) { floor(p, &monitor, &dsbus); });
    }
    calls("parse_hid_game_controller_device", game, [](unsigned char* r) {
        parse_hid_game_controller_device(&game_record, r, orvex_hid_game_report_size);
    });
    calls("memcpy/game_controller", game, [](unsigned char* r) {
        floor_game_controller(&game_record, r, orvex_hid_game_report_size);
    });
    calls("parse_hid_compatible_device", compatible, [](unsigned char* r) {
        parse_hid_compatible_device(&compatible_record, r, orvex_hid_compatible_report_size);
    });
    calls("memcpy/compatible", compatible, [](unsigned char* r) {
        floor_compatible(&compatible_record, r, orvex_hid_compatible_report_size);
    });
    calls("convert_std_sbus_data", channels,
          [](unsigned short* c) { convert_std_sbus_data(scaled, c); });
    calls("encode_sbus_data_v1", channels,
          [](unsigned short* c) { encode_sbus_data_v1(frame, c); });
    calls("encode_sbus_data_v2", channels,
          [](unsigned short* c) { encode_sbus_data_v2(frame, c); });
    calls("bitfield_encode", channels, [](unsigned short* c) { peer_encode_bitfield(frame, c); });
    calls("plain_encode", channels, [](unsigned short* c) { peer_encode_plain(frame, c); });
}

void count(const std::vector<Stream>& streams) {
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    for (const Stream& s : streams) {
        for (const auto& p : orvex_bench::kParsers) {
            // A pass first, uncounted, so that first calls (symbol binding, the C library's choice
            // of its memcpy) fall outside the counts.
            orvex_bench::feed(s, p.parser, &monitor, &dsbus);
            counted(name_of(s, p.name), s.bytes.size(),
                    [&] { orvex_bench::feed(s, p.parser, &monitor, &dsbus); });
        }
    }
    count_codecs();
}

// The guard's passes, named and counted as count names and counts them.
void guard() {
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    for (const orvex_bench::Kind kind : orvex_bench::all_kinds()) {
        const Stream s = orvex_bench::make_stream(kind, orvex_bench::Chunking::random,
                                                  orvex_bench::kCountedStreamBytes);
        for (const auto& p : orvex_bench::kParsers) {
            const bool wanted =
                p.parser == parse_port_data ||
                (p.parser == peer_plain_parse && kind == orvex_bench::Kind::realistic);
            if (!wanted) {
                continue;
            }
            orvex_bench::feed(s, p.parser, &monitor, &dsbus);  // uncounted, as in count
            counted(name_of(s, p.name), s.bytes.size(),
                    [&] { orvex_bench::feed(s, p.parser, &monitor, &dsbus); });
        }
    }
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void time(const std::vector<Stream>& streams) {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kPasses = 5;
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    for (const Stream& s : streams) {
        for (const auto& p : orvex_bench::kParsers) {
            // At least five passes and at least 20 ms in all: the median pass and the range.
            std::vector<double> mbps;
            const auto begin = Clock::now();
            while (mbps.size() < kPasses || Clock::now() - begin < std::chrono::milliseconds(20)) {
                const auto t0 = Clock::now();
                orvex_bench::feed(s, p.parser, &monitor, &dsbus);
                const std::chrono::duration<double> t = Clock::now() - t0;
                mbps.push_back(static_cast<double>(s.bytes.size()) / t.count() / 1e6);
            }
            const auto [lowest, highest] = std::minmax_element(mbps.begin(), mbps.end());
            std::printf("%s %.3f %.3f %.3f\n", name_of(s, p.name).c_str(), median_of(mbps), *lowest,
                        *highest);
            std::fflush(stdout);
        }
    }
}

// The series' bins, short enough to fall within most of the machine's busy moments, and the
// plain parser's slowdown over its median that marks a bin as busy.
constexpr std::chrono::milliseconds kSeriesBin{50};
constexpr double kBusySlowdown = 1.3;
constexpr std::size_t kSeriesStreamBytes = std::size_t{100} * 1000;

bool series(double seconds, orvex_bench::Chunking chunking) {
    using Clock = std::chrono::steady_clock;
    const Stream s =
        orvex_bench::make_stream(orvex_bench::Kind::realistic, chunking, kSeriesStreamBytes);
    if (!orvex_bench::check_streams({s})) {
        std::fprintf(stderr, "the peer parsers do not match the library: no figures taken\n");
        return false;
    }
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    const orvex_bench::Parser parsers[2] = {parse_port_data, peer_plain_parse};
    std::vector<double> library;
    std::vector<double> plain;
    const auto begin = Clock::now();
    auto bin_begin = begin;
    double spent[2] = {};
    int passes = 0;
    for (;;) {
        for (int k = 0; k < 2; ++k) {
            const int side = k ^ (passes & 1);  // the order swapped every pass
            const auto t0 = Clock::now();
            orvex_bench::feed(s, parsers[side], &monitor, &dsbus);
            spent[side] += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        }
        ++passes;
        const auto now = Clock::now();
        if (now - bin_begin < kSeriesBin) {
            continue;
        }
        const double bytes = static_cast<double>(s.bytes.size()) * passes;
        library.push_back(spent[0] / bytes);
        plain.push_back(spent[1] / bytes);
        const double t = std::chrono::duration<double>(now - begin).count();
        std::printf("%.3f %.4f %.4f\n", t, library.back(), plain.back());
        std::fflush(stdout);
        spent[0] = spent[1] = 0;
        passes = 0;
        bin_begin = now;
        if (t >= seconds) {
            break;
        }
    }
    const double plain_median = median_of(plain);
    std::vector<double> quiet;
    std::vector<double> busy;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        (plain[k] > kBusySlowdown * plain_median ? busy : quiet).push_back(plain[k] / library[k]);
    }
    std::printf("# %zu bins, %zu busy; plain / library: median %.3f in quiet bins", plain.size(),
                busy.size(), median_of(quiet));
    if (busy.empty()) {
        std::printf(", no busy bin\n");
    } else {
        std::printf(", %.3f in busy ones\n", median_of(busy));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "series") {
        orvex_bench::Chunking chunking = orvex_bench::Chunking::c64;
        char* end = nullptr;
        const double seconds = argc >= 3 ? std::strtod(argv[2], &end) : 0;
        const bool seconds_ok =
            argc >= 3 && end != argv[2] && *end == '\0' && seconds > 0 && seconds <= 3600;
        const bool chunking_ok =
            argc < 4 || orvex_bench::chunking_from_name(std::string("chunks") + argv[3], chunking);
        if (argc > 4 || !seconds_ok || !chunking_ok) {
            std::fprintf(stderr, "usage: %s series SECONDS [1-255|64|255|1], SECONDS up to 3600\n",
                         argv[0]);
            return 2;
        }
        return series(seconds, chunking) ? 0 : 2;
    }
    if (argc == 2 && mode == "guard") {
        if (!kDumpsCounts) {
            std::fprintf(stderr, "%s: built without valgrind/callgrind.h: no counts to dump\n",
                         argv[0]);
            return 3;
        }
        guard();
        return 0;
    }
    if (argc != 2 || (mode != "count" && mode != "time")) {
        std::fprintf(stderr, "usage: %s count|time|guard|series SECONDS [CHUNKING]\n", argv[0]);
        return 2;
    }
    const std::vector<Stream> streams = orvex_bench::default_streams(
        mode == "count" ? orvex_bench::kCountedStreamBytes : orvex_bench::kTimedStreamBytes);
    if (!orvex_bench::check_streams(streams)) {
        std::fprintf(stderr, "the peer parsers do not match the library: no figures taken\n");
        return 2;
    }
    if (mode == "count") {
        count(streams);
    } else {
        time(streams);
    }
    return 0;
}
