// Throughput of the stream parser on generated, seeded transmitter streams, against the least work
// any reassembling parser must do: copying the same chunks into a 500-byte buffer.
//
// The parser's held bytes are process-wide. Every stream here ends with the parser empty (the
// realistic streams end on a frame boundary, the hostile one with a run of bytes that completes or
// discards whatever is held), so each iteration starts from the same state as the first, and each
// benchmark checks in its setup that this is so.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "orvexinterface.h"

namespace {

constexpr std::uint8_t kStart = 0xFA;
constexpr std::uint8_t kEnd = 0x5F;
constexpr std::uint8_t kCmdUpload = 0xA5;
constexpr std::uint8_t kPayloadMonitorSbus = 2;
constexpr std::size_t kFrameOverhead = 5;  // start byte, command, two length bytes, end byte
constexpr std::size_t kMaxPayload = orvex_frame_buffer_size - kFrameOverhead;
constexpr std::size_t kStreamBytes = 64 * 1024;
constexpr std::uint32_t kSeed = 20261222;

// A stream and the chunk sizes in which a host's port delivers it.
struct ChunkedStream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunks;  // sizes 1 to 255, summing to bytes.size()
};

void append_frame(std::vector<std::uint8_t>& out, std::uint8_t command,
                  const std::vector<std::uint8_t>& payload, std::uint8_t end = kEnd) {
    out.push_back(kStart);
    out.push_back(command);
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(end);
}

std::uint8_t random_byte(std::mt19937& rng) { return static_cast<std::uint8_t>(rng() & 0xFF); }

// A type-2 upload payload (monitor values and both SBUS sets) with random values.
std::vector<std::uint8_t> upload_payload(std::mt19937& rng) {
    std::vector<std::uint8_t> payload(orvex_monitor_sbus_payload_size);
    payload[0] = kPayloadMonitorSbus;
    for (std::size_t k = 1; k < payload.size(); ++k) {
        payload[k] = random_byte(rng);
    }
    return payload;
}

// Cuts `bytes` into chunks: random sizes from 1 to 255 when `size` is 0, else all of `size`.
std::vector<std::uint8_t> cut(std::size_t total, std::size_t size, std::mt19937& rng) {
    std::vector<std::uint8_t> chunks;
    for (std::size_t left = total; left > 0;) {
        std::size_t n = size != 0 ? size : 1 + rng() % orvex_max_chunk_size;
        n = n < left ? n : left;
        chunks.push_back(static_cast<std::uint8_t>(n));
        left -= n;
    }
    return chunks;
}

// Type-2 upload frames of 100 bytes, back to back, as a transmitter streams them.
std::vector<std::uint8_t> realistic_bytes() {
    std::mt19937 rng(kSeed);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < kStreamBytes) {
        append_frame(bytes, kCmdUpload, upload_payload(rng));
    }
    return bytes;
}

// Noise rich in start bytes, start bytes with bogus lengths (too long to hold, or short with no
// end byte where they say), large frames of other commands whose payloads hold more start bytes,
// and now and then a good upload frame. Ends with a run free of start bytes longer than any frame,
// which completes or discards whatever the parser still holds.
std::vector<std::uint8_t> hostile_bytes() {
    std::mt19937 rng(kSeed + 1);
    auto noisy_byte = [&rng] { return rng() % 4 == 0 ? kStart : random_byte(rng); };
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < kStreamBytes) {
        switch (rng() % 4) {
            case 0: {  // noise
                const std::size_t n = 16 + rng() % 48;
                for (std::size_t k = 0; k < n; ++k) {
                    bytes.push_back(noisy_byte());
                }
                break;
            }
            case 1: {  // a start byte with a bogus length: unholdable, or short with a bad end
                bytes.push_back(kStart);
                bytes.push_back(random_byte(rng));
                const std::uint32_t length =
                    rng() % 2 == 0 ? kMaxPayload + 1 + rng() % 65000 : rng() % 64;
                bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(length >> 8));
                break;
            }
            case 2: {  // a large frame of another command; the parser rescans its payload
                std::vector<std::uint8_t> payload(200 + rng() % (kMaxPayload - 200 + 1));
                for (auto& b : payload) {
                    b = rng() % 8 == 0 ? kStart : random_byte(rng);
                }
                append_frame(bytes, static_cast<std::uint8_t>(0xB0 + rng() % 8), payload);
                break;
            }
            default:
                append_frame(bytes, kCmdUpload, upload_payload(rng));
                break;
        }
    }
    bytes.insert(bytes.end(), orvex_frame_buffer_size + 12, 0x00);
    return bytes;
}

ChunkedStream make_stream(std::vector<std::uint8_t> bytes, std::size_t chunk_size) {
    std::mt19937 rng(kSeed + 2);
    ChunkedStream stream;
    stream.chunks = cut(bytes.size(), chunk_size, rng);
    stream.bytes = std::move(bytes);
    return stream;
}

const ChunkedStream& realistic_random() {
    static const ChunkedStream s = make_stream(realistic_bytes(), 0);
    return s;
}
const ChunkedStream& realistic_255() {
    static const ChunkedStream s = make_stream(realistic_bytes(), orvex_max_chunk_size);
    return s;
}
const ChunkedStream& realistic_1() {
    static const ChunkedStream s = make_stream(realistic_bytes(), 1);
    return s;
}
const ChunkedStream& hostile_random() {
    static const ChunkedStream s = make_stream(hostile_bytes(), 0);
    return s;
}

void feed(const ChunkedStream& stream, OrvexMonitorData* monitor, DoubleSBUSData* dsbus) {
    // The parser's signature takes non-const bytes; it only reads them.
    auto* bytes = const_cast<unsigned char*>(stream.bytes.data());
    for (const std::uint8_t n : stream.chunks) {
        parse_port_data(bytes, n, monitor, dsbus);
        bytes += n;
    }
}

// True when the parser holds nothing: a complete upload frame fed in one chunk is then decoded.
bool parser_is_empty() {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> payload(orvex_monitor_payload_size, 0);
    payload[1] = 0x34;
    payload[2] = 0x12;
    append_frame(frame, kCmdUpload, payload);
    OrvexMonitorData monitor{};
    parse_port_data(frame.data(), static_cast<unsigned char>(frame.size()), &monitor, nullptr);
    return monitor.t1 == 0x1234;
}

// One pass over the stream, checked: the parser must end empty, some upload frame must have
// been decoded and, for streams of upload frames only, the records must hold the values of the
// stream's last frame.
bool check_pass(const ChunkedStream& stream, bool ends_with_upload) {
    if (!parser_is_empty()) {
        return false;
    }
    constexpr unsigned short kUnwritten = 0xA5A5;
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    monitor.t1 = kUnwritten;
    dsbus.sbus2[15] = kUnwritten;
    feed(stream, &monitor, &dsbus);
    if (!parser_is_empty() || (monitor.t1 == kUnwritten && dsbus.sbus2[15] == kUnwritten)) {
        return false;
    }
    if (!ends_with_upload) {
        return true;
    }
    const std::uint8_t* last =
        stream.bytes.data() + stream.bytes.size() - 1 - orvex_monitor_sbus_payload_size;
    return monitor.t1 == (last[1] | last[2] << 8) && dsbus.sbus2[15] == (last[93] | last[94] << 8);
}

// Bytes per second for the console, and the bytes of one pass for bench_table.py.
void report_stream(benchmark::State& state, const ChunkedStream& stream) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
    state.counters["stream_bytes"] = static_cast<double>(stream.bytes.size());
}

void run_parser(benchmark::State& state, const ChunkedStream& stream, bool ends_with_upload) {
    if (!check_pass(stream, ends_with_upload)) {
        state.SkipWithError("parser did not decode the stream as expected");
        return;
    }
    OrvexMonitorData monitor{};
    DoubleSBUSData dsbus{};
    for (auto _ : state) {
        feed(stream, &monitor, &dsbus);
        benchmark::DoNotOptimize(monitor);
        benchmark::DoNotOptimize(dsbus);
    }
    report_stream(state, stream);
}

// The baseline: each chunk copied into a 500-byte buffer, starting over at its front whenever the
// chunk would not fit behind the bytes already there.
void run_memcpy(benchmark::State& state, const ChunkedStream& stream) {
    unsigned char buffer[orvex_frame_buffer_size];
    for (auto _ : state) {
        const std::uint8_t* bytes = stream.bytes.data();
        std::size_t fill = 0;
        for (const std::uint8_t n : stream.chunks) {
            if (fill + n > orvex_frame_buffer_size) {
                fill = 0;
            }
            std::memcpy(buffer + fill, bytes, n);
            benchmark::ClobberMemory();
            fill += n;
            bytes += n;
        }
        benchmark::DoNotOptimize(buffer);
    }
    report_stream(state, stream);
}

void BM_parse_port_data_realistic(benchmark::State& state) {
    run_parser(state, realistic_random(), true);
}
void BM_parse_port_data_chunks255(benchmark::State& state) {
    run_parser(state, realistic_255(), true);
}
void BM_parse_port_data_chunks1(benchmark::State& state) { run_parser(state, realistic_1(), true); }
void BM_parse_port_data_hostile(benchmark::State& state) {
    run_parser(state, hostile_random(), false);
}
void BM_memcpy_realistic(benchmark::State& state) { run_memcpy(state, realistic_random()); }
void BM_memcpy_chunks255(benchmark::State& state) { run_memcpy(state, realistic_255()); }
void BM_memcpy_chunks1(benchmark::State& state) { run_memcpy(state, realistic_1()); }
void BM_memcpy_hostile(benchmark::State& state) { run_memcpy(state, hostile_random()); }

}  // namespace

BENCHMARK(BM_parse_port_data_realistic);
BENCHMARK(BM_memcpy_realistic);
BENCHMARK(BM_parse_port_data_chunks255);
BENCHMARK(BM_memcpy_chunks255);
BENCHMARK(BM_parse_port_data_chunks1);
BENCHMARK(BM_memcpy_chunks1);
BENCHMARK(BM_parse_port_data_hostile);
BENCHMARK(BM_memcpy_hostile);
