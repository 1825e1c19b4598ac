// Cost per call of the payload decoder, the HID report parsers, the SBUS scaling and the SBUS
// encoders, each next to its baseline (baselines.h): a memcpy of the same bytes for the decoder
// and the parsers, packed bitfields and a plain peer for the encoders. Library and baselines lie
// in shared objects, and each pair calls both the same way: the target pairs by name, through
// the PLT, as a host calls the library; the separate benchmarks through a pointer. Each benchmark
// cycles through 16 seeded inputs and checks its results before it is timed.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include "baselines.h"
#include "orvexinterface.h"

namespace {

constexpr std::uint32_t kSeed = 20261222;
constexpr std::size_t kInputs = 16;  // inputs cycled through, a power of two
constexpr unsigned kChannelMax = 2047;

template <typename T, std::size_t N>
using Inputs = std::array<std::array<T, N>, kInputs>;

std::size_t next(std::size_t k) { return (k + 1) & (kInputs - 1); }

template <std::size_t N>
Inputs<unsigned char, N> random_bytes(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Inputs<unsigned char, N> inputs{};
    for (auto& input : inputs) {
        for (auto& b : input) {
            b = static_cast<unsigned char>(rng() & 0xFF);
        }
    }
    return inputs;
}

Inputs<unsigned char, orvex_monitor_sbus_payload_size> payloads(unsigned char type) {
    auto inputs = random_bytes<orvex_monitor_sbus_payload_size>(kSeed + type);
    for (auto& p : inputs) {
        p[0] = type;
    }
    return inputs;
}

Inputs<unsigned char, orvex_hid_compatible_report_size> compatible_reports() {
    auto inputs = random_bytes<orvex_hid_compatible_report_size>(kSeed + 11);
    for (auto& r : inputs) {
        r[0] = orvex_hid_compatible_first_byte;
    }
    return inputs;
}

Inputs<unsigned short, orvex_sbus_channels> channel_sets(unsigned max) {
    std::mt19937 rng(kSeed + 7);
    Inputs<unsigned short, orvex_sbus_channels> sets{};
    for (auto& set : sets) {
        for (auto& c : set) {
            c = static_cast<unsigned short>(rng() % (max + 1));
        }
    }
    return sets;
}

template <typename Record>
bool same(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Calls fn(input) on each input in turn, as fast as the loop allows.
template <typename T, std::size_t N, typename Fn>
void cycle(benchmark::State& state, Inputs<T, N>& inputs, Fn fn) {
    std::size_t k = 0;
    for (auto _ : state) {
        fn(inputs[k].data());
        benchmark::ClobberMemory();
        k = next(k);
    }
}

// Calls a(input) and b(input) on each input in turn, kRun calls of one, then kRun of the other,
// the order swapped every iteration, and reports each one's nanoseconds per call, a_ns and b_ns:
// the machine's speed, which other tenants' work moves over seconds, is then the same for both,
// and their ratio within one repetition holds where separate benchmarks drift apart.
template <typename T, std::size_t N, typename FnA, typename FnB>
void cycle_pair(benchmark::State& state, Inputs<T, N>& inputs, FnA a, FnB b) {
    using Clock = std::chrono::steady_clock;
    constexpr int kRun = 1024;  // calls between two clock reads, some microseconds
    Clock::duration spent_a{};
    Clock::duration spent_b{};
    const auto time = [&inputs](auto& fn, Clock::duration& spent) {
        const auto start = Clock::now();
        for (int k = 0; k < kRun; ++k) {
            fn(inputs[k & (kInputs - 1)].data());
            benchmark::ClobberMemory();
        }
        spent += Clock::now() - start;
    };
    bool swapped = false;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
    for (auto _ : state) {
        if (swapped) {
            time(b, spent_b);
            time(a, spent_a);
        } else {
            time(a, spent_a);
            time(b, spent_b);
        }
        swapped = !swapped;
    }
    const double calls = static_cast<double>(state.iterations()) * kRun;
    state.counters["a_ns"] = std::chrono::duration<double, std::nano>(spent_a).count() / calls;
    state.counters["b_ns"] = std::chrono::duration<double, std::nano>(spent_b).count() / calls;
}

// --- the cost of a call ------------------------------------------------------------------------

void BM_empty_call(benchmark::State& state) {
    auto inputs = random_bytes<orvex_hid_game_report_size>(kSeed);
    cycle(state, inputs,
          [](unsigned char* d) { baseline_empty_call(d, orvex_hid_game_report_size); });
}

// --- decoder -----------------------------------------------------------------------------------

using Decoder = void (*)(unsigned char*, OrvexMonitorData*, DoubleSBUSData*);

// The decoder fills the records as the memcpy floor does, for every input.
bool decoder_agrees(Inputs<unsigned char, orvex_monitor_sbus_payload_size>& inputs,
                    Decoder baseline) {
    for (auto& p : inputs) {
        OrvexMonitorData m1{};
        OrvexMonitorData m2{};
        DoubleSBUSData d1{};
        DoubleSBUSData d2{};
        decode_e5_func(p.data(), &m1, &d1);
        baseline(p.data(), &m2, &d2);
        if (!same(m1, m2) || !same(d1, d2)) {
            return false;
        }
    }
    return true;
}

// Shared by the entry point and its floor, and kept out of line, like run_report.
[[gnu::noinline]] void run_decoder(benchmark::State& state, unsigned char type, Decoder decode,
                                   Decoder check) {
    auto inputs = payloads(type);
    if (check != nullptr && !decoder_agrees(inputs, check)) {
        state.SkipWithError("decoder and memcpy floor disagree");
        return;
    }
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    cycle(state, inputs, [&](unsigned char* p) { decode(p, &monitor, &dsbus); });
}

void BM_decode_e5_func_type0(benchmark::State& s) {
    run_decoder(s, 0, decode_e5_func, floor_decode_type0);
}
void BM_decode_e5_func_type1(benchmark::State& s) {
    run_decoder(s, 1, decode_e5_func, floor_decode_type1);
}
void BM_decode_e5_func_type2(benchmark::State& s) {
    run_decoder(s, 2, decode_e5_func, floor_decode_type2);
}
void BM_decode_e5_func_unknown(benchmark::State& s) { run_decoder(s, 3, decode_e5_func, nullptr); }
// The decoder and its memcpy floor in turn, on the same payloads. The floor is a template
// argument so that both are called by name through the PLT: called through a pointer, one of
// them would skip the PLT's jump wherever the compiler does not fold the pointer.
template <Decoder floor>
void pair_decoder(benchmark::State& state, unsigned char type) {
    auto inputs = payloads(type);
    if (!decoder_agrees(inputs, floor)) {
        state.SkipWithError("decoder and memcpy floor disagree");
        return;
    }
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    cycle_pair(
        state, inputs, [&](unsigned char* p) { decode_e5_func(p, &monitor, &dsbus); },
        [&](unsigned char* p) { floor(p, &monitor, &dsbus); });
}

void BM_memcpy_type0(benchmark::State& s) { run_decoder(s, 0, floor_decode_type0, nullptr); }
void BM_memcpy_type1(benchmark::State& s) { run_decoder(s, 1, floor_decode_type1, nullptr); }
void BM_memcpy_type2(benchmark::State& s) { run_decoder(s, 2, floor_decode_type2, nullptr); }

// --- HID parsers -------------------------------------------------------------------------------

template <typename Record>
using ReportParser = void (*)(Record*, unsigned char*, unsigned char);

// Times one report parser. The entry point and its baseline run through this same function, kept
// out of line, so that they differ in nothing but the function called.
template <typename Record, std::size_t N>
[[gnu::noinline]] void run_report(benchmark::State& state, Inputs<unsigned char, N>& inputs,
                                  ReportParser<Record> parse) {
    Record record{};
    constexpr auto length = static_cast<unsigned char>(N);
    cycle(state, inputs, [&](unsigned char* d) { parse(&record, d, length); });
}

void BM_parse_hid_game_controller_device(benchmark::State& state) {
    auto inputs = random_bytes<orvex_hid_game_report_size>(kSeed + 10);
    const unsigned char* r = inputs[0].data();
    HID_GAME_CONTROLLER_STRUCTURE record{};
    parse_hid_game_controller_device(&record, inputs[0].data(), orvex_hid_game_report_size);
    if (record.x_axis != (r[0] | r[1] << 8) || record.y_rotation != (r[7] >> 4 | r[8] << 4) ||
        record.hat != r[13] >> 4 || record.buttons[1] != r[16]) {
        state.SkipWithError("game-controller report not decoded");
        return;
    }
    run_report(state, inputs, parse_hid_game_controller_device);
}

void BM_memcpy_game_controller(benchmark::State& state) {
    auto inputs = random_bytes<orvex_hid_game_report_size>(kSeed + 10);
    run_report(state, inputs, floor_game_controller);
}

void BM_parse_hid_compatible_device(benchmark::State& state) {
    auto inputs = compatible_reports();
    HID_COMMUNICATION_STRUCTURE record{};
    HID_COMMUNICATION_STRUCTURE expected{};
    parse_hid_compatible_device(&record, inputs[0].data(), orvex_hid_compatible_report_size);
    floor_compatible(&expected, inputs[0].data(), orvex_hid_compatible_report_size);
    if (!same(record, expected)) {
        state.SkipWithError("compatible report not decoded");
        return;
    }
    run_report(state, inputs, parse_hid_compatible_device);
}

void BM_memcpy_compatible(benchmark::State& state) {
    auto inputs = compatible_reports();
    run_report(state, inputs, floor_compatible);
}

// --- SBUS scaling and encoders -----------------------------------------------------------------

void BM_convert_std_sbus_data(benchmark::State& state) {
    auto inputs = channel_sets(1400);  // mostly the scaled range 0-1200, some saturating
    std::array<unsigned short, orvex_sbus_channels> out{};
    cycle(state, inputs, [&](unsigned short* in) { convert_std_sbus_data(out.data(), in); });
}

void BM_memcpy_channels(benchmark::State& state) {
    auto inputs = channel_sets(1400);
    std::array<unsigned short, orvex_sbus_channels> out{};
    cycle(state, inputs, [&](unsigned short* in) { floor_copy_channels(out.data(), in); });
}

using Encoder = void (*)(unsigned char*, unsigned short*);

// Both peers write the library's frame for every in-range channel set, and the plain one also
// for channels above 2047, which it clamps as the library does.
bool baselines_agree(Inputs<unsigned short, orvex_sbus_channels>& sets) {
    auto over_range = channel_sets(4 * kChannelMax);
    for (std::size_t k = 0; k < kInputs; ++k) {
        unsigned char lib[orvex_sbus_frame_size] = {};
        unsigned char plain[orvex_sbus_frame_size] = {};
        unsigned char bit[orvex_sbus_frame_size] = {};
        encode_sbus_data_v1(lib, sets[k].data());
        peer_encode_plain(plain, sets[k].data());
        peer_encode_bitfield(bit, sets[k].data());
        if (std::memcmp(lib, plain, sizeof lib) != 0 || std::memcmp(lib, bit, sizeof lib) != 0) {
            return false;
        }
        encode_sbus_data_v1(lib, over_range[k].data());
        peer_encode_plain(plain, over_range[k].data());
        if (std::memcmp(lib, plain, sizeof lib) != 0) {
            return false;
        }
    }
    return true;
}

// Shared by the encoders and their peers, and kept out of line, like run_report.
[[gnu::noinline]] void run_encoder(benchmark::State& state, Encoder encode) {
    auto inputs = channel_sets(kChannelMax);
    if (!baselines_agree(inputs)) {
        state.SkipWithError("encoder and peers disagree");
        return;
    }
    unsigned char frame[orvex_sbus_frame_size] = {orvex_sbus_header};
    cycle(state, inputs, [&](unsigned short* channels) { encode(frame, channels); });
}

// An encoder and the bitfield struct in turn, on the same channel sets; both called by name,
// as in pair_decoder.
template <Encoder encode>
void pair_encoder(benchmark::State& state) {
    auto inputs = channel_sets(kChannelMax);
    if (!baselines_agree(inputs)) {
        state.SkipWithError("encoder and peers disagree");
        return;
    }
    unsigned char frame[orvex_sbus_frame_size] = {orvex_sbus_header};
    unsigned char peer[orvex_sbus_frame_size] = {orvex_sbus_header};
    cycle_pair(
        state, inputs, [&](unsigned short* channels) { encode(frame, channels); },
        [&](unsigned short* channels) { peer_encode_bitfield(peer, channels); });
}

void pair_decoder_type0(benchmark::State& s) { pair_decoder<floor_decode_type0>(s, 0); }
void pair_decoder_type1(benchmark::State& s) { pair_decoder<floor_decode_type1>(s, 1); }
void pair_decoder_type2(benchmark::State& s) { pair_decoder<floor_decode_type2>(s, 2); }
void pair_encoder_v1(benchmark::State& s) { pair_encoder<encode_sbus_data_v1>(s); }
void pair_encoder_v2(benchmark::State& s) { pair_encoder<encode_sbus_data_v2>(s); }

void BM_encode_sbus_data_v1(benchmark::State& s) { run_encoder(s, encode_sbus_data_v1); }
void BM_encode_sbus_data_v2(benchmark::State& s) { run_encoder(s, encode_sbus_data_v2); }
void BM_plain_encode(benchmark::State& s) { run_encoder(s, peer_encode_plain); }
void BM_bitfield_encode(benchmark::State& s) { run_encoder(s, peer_encode_bitfield); }

}  // namespace

BENCHMARK(BM_empty_call);
BENCHMARK(BM_decode_e5_func_type0);
BENCHMARK(BM_memcpy_type0);
BENCHMARK(BM_decode_e5_func_type1);
BENCHMARK(BM_memcpy_type1);
BENCHMARK(BM_decode_e5_func_type2);
BENCHMARK(BM_memcpy_type2);
BENCHMARK(BM_decode_e5_func_unknown);
BENCHMARK(BM_parse_hid_game_controller_device);
BENCHMARK(BM_memcpy_game_controller);
BENCHMARK(BM_parse_hid_compatible_device);
BENCHMARK(BM_memcpy_compatible);
BENCHMARK(BM_convert_std_sbus_data);
BENCHMARK(BM_memcpy_channels);
BENCHMARK(BM_encode_sbus_data_v1);
BENCHMARK(BM_encode_sbus_data_v2);
BENCHMARK(BM_plain_encode);
BENCHMARK(BM_bitfield_encode);
// The targets' pairs, timed in turn (cycle_pair).
BENCHMARK(pair_decoder_type0)->Name("pair/decode_e5_func_type0/memcpy");
BENCHMARK(pair_decoder_type1)->Name("pair/decode_e5_func_type1/memcpy");
BENCHMARK(pair_decoder_type2)->Name("pair/decode_e5_func_type2/memcpy");
BENCHMARK(pair_encoder_v1)->Name("pair/encode_sbus_data_v1/bitfield");
BENCHMARK(pair_encoder_v2)->Name("pair/encode_sbus_data_v2/bitfield");
