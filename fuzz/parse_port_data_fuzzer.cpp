// Fuzzes the stream parser with chunks whose sizes and contents the input chooses, and with the
// monitor record, the SBUS record, both or neither. Beyond the sanitizers it checks that:
//   - the chunk is only read, and no byte around either record is written;
//   - a call changes a record only if its chunk holds a 0x5F byte, the end byte that completes
//     a frame (held bytes are always an unfinished frame);
//   - a record that changes holds the values of one upload payload of the stream fed so far: the
//     payload type byte that carries the record, then that record's values, little-endian.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

template <typename Record>
std::vector<unsigned char> le_bytes(const Record& record) {
    std::vector<unsigned char> bytes;
    const auto* words = reinterpret_cast<const unsigned short*>(&record);
    for (size_t k = 0; k < sizeof record / sizeof(unsigned short); ++k) {
        bytes.push_back(static_cast<unsigned char>(words[k] & 0xFF));
        bytes.push_back(static_cast<unsigned char>(words[k] >> 8));
    }
    return bytes;
}

// True if `values` occurs in `stream` at an offset where the byte `gap` bytes before it is
// `type`: a payload of that type whose values start `gap` bytes after its type byte.
bool occurs_after_type(const std::vector<unsigned char>& stream,
                       const std::vector<unsigned char>& values, unsigned char type, size_t gap) {
    auto from = stream.begin();
    while (true) {
        const auto at = std::search(from, stream.end(), values.begin(), values.end());
        if (at == stream.end()) {
            return false;
        }
        const size_t offset = static_cast<size_t>(at - stream.begin());
        if (offset >= gap && stream[offset - gap] == type) {
            return true;
        }
        from = at + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const StreamInput input = read_stream_input(data, size);
    flush_parser(parse_port_data);  // every input starts from the load-time state

    Guarded<OrvexMonitorData> monitor;
    Guarded<DoubleSBUSData> sbus;
    std::vector<unsigned char> stream;  // every byte fed since the flush
    for (const auto& chunk : input.chunks) {
        ExactBytes bytes(chunk.data(), chunk.size());
        const Guarded<OrvexMonitorData> monitor_before = monitor;
        const Guarded<DoubleSBUSData> sbus_before = sbus;
        parse_port_data(bytes.data(), static_cast<unsigned char>(bytes.size()),
                        input.with_monitor ? &monitor.value : nullptr,
                        input.with_sbus ? &sbus.value : nullptr);
        stream.insert(stream.end(), chunk.begin(), chunk.end());

        check(bytes.unchanged(), "parse_port_data wrote to its input chunk");
        check(monitor.guards_intact(), "bytes around the monitor record were written");
        check(sbus.guards_intact(), "bytes around the SBUS record were written");
        const bool has_end_byte =
            std::find(chunk.begin(), chunk.end(), orvex_end_byte) != chunk.end();
        if (!monitor.same_value(monitor_before)) {
            check(input.with_monitor, "a null monitor record was written");
            check(has_end_byte, "the monitor record changed without an end byte in the chunk");
            const auto values = le_bytes(monitor.value);
            check(occurs_after_type(stream, values, orvex_type_monitor, 1) ||
                      occurs_after_type(stream, values, orvex_type_monitor_sbus, 1),
                  "the monitor record holds values of no type 0 or type 2 payload");
        }
        if (!sbus.same_value(sbus_before)) {
            check(input.with_sbus, "a null SBUS record was written");
            check(has_end_byte, "the SBUS record changed without an end byte in the chunk");
            const auto values = le_bytes(sbus.value);
            check(occurs_after_type(stream, values, orvex_type_sbus, 1) ||
                      occurs_after_type(stream, values, orvex_type_monitor_sbus,
                                        orvex_monitor_payload_size),
                  "the SBUS record holds values of no type 1 or type 2 payload");
        }
    }
    return 0;
}
