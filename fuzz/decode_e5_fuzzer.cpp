// Fuzzes decode_e5_func on payloads of exactly the length their type needs (31, 65 or 95 bytes
// for types 0, 1 and 2, one byte for any other type), so AddressSanitizer reports any read past
// it. Byte 0 of the input selects the records (bit 0 monitor, bit 1 SBUS; a clear bit passes
// null); the payload follows, zero-padded. Checks that each type writes exactly its fields, with
// the values of the payload, leaves the other record and the bytes around both as they were, and
// only reads the payload.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

size_t needed_length(unsigned char type) {
    switch (type) {
        case orvex_type_monitor: return orvex_monitor_payload_size;
        case orvex_type_sbus: return orvex_sbus_payload_size;
        case orvex_type_monitor_sbus: return orvex_monitor_sbus_payload_size;
        default: return 1;
    }
}

// Checks that `record`'s 16-bit words are the little-endian values at `values`.
template <typename Record>
void check_values(const Record& record, const unsigned char* values, const char* what) {
    const auto* words = reinterpret_cast<const unsigned short*>(&record);
    for (size_t k = 0; k < sizeof record / sizeof(unsigned short); ++k) {
        check(words[k] == (values[2 * k] | values[2 * k + 1] << 8), what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const unsigned char mask = in.byte();
    const unsigned char type = in.byte();
    std::vector<unsigned char> payload(needed_length(type), 0);
    payload[0] = type;
    const auto rest = in.bytes(payload.size() - 1);
    std::copy(rest.begin(), rest.end(), payload.begin() + 1);
    ExactBytes bytes(payload.data(), payload.size());

    Guarded<OrvexMonitorData> monitor;
    Guarded<DoubleSBUSData> sbus;
    const bool with_monitor = (mask & 1) != 0;
    const bool with_sbus = (mask & 2) != 0;
    decode_e5_func(bytes.data(), with_monitor ? &monitor.value : nullptr,
                   with_sbus ? &sbus.value : nullptr);

    check(bytes.unchanged(), "the payload was written");
    check(monitor.guards_intact() && sbus.guards_intact(), "bytes around a record were written");
    const bool writes_monitor =
        with_monitor && (type == orvex_type_monitor || type == orvex_type_monitor_sbus);
    const bool writes_sbus =
        with_sbus && (type == orvex_type_sbus || type == orvex_type_monitor_sbus);
    if (writes_monitor) {
        check_values(monitor.value, payload.data() + 1, "a monitor field's value");
    } else {
        check(monitor.same_value(Guarded<OrvexMonitorData>()), "the monitor record changed");
    }
    if (writes_sbus) {
        // Type 2 carries the channels right behind a type 0 payload's bytes.
        const size_t offset = type == orvex_type_sbus ? 1 : orvex_monitor_payload_size;
        check_values(sbus.value, payload.data() + offset, "an SBUS channel's value");
    } else {
        check(sbus.same_value(Guarded<DoubleSBUSData>()), "the SBUS record changed");
    }
    return 0;
}
