// Helpers shared by the unit tests: upload payloads and link frames whose every value is
// distinct, records preset to a sentinel and compared field by field, and the two pieces of
// process-wide state (the stream parser, the SBUS v2 frame counter) made visible to a test.
#ifndef ORVEX_TEST_SUPPORT_H
#define ORVEX_TEST_SUPPORT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "orvexinterface.h"

namespace orvex_test {

using Bytes = std::vector<unsigned char>;

// Every record field starts with this value, which no payload built here ever carries, so a
// field that a call should not write shows at once whether it was written.
constexpr unsigned short kSentinel = 0xC3C3;

using MonitorValues = std::array<unsigned short, orvex_monitor_values>;
using Channels = std::array<unsigned short, orvex_sbus_channels>;

// The number of 16-bit values an upload payload of this type carries after its type byte.
inline std::size_t value_count(unsigned char type) {
    switch (type) {
        case orvex_type_monitor: return orvex_monitor_values;
        case orvex_type_sbus: return 2 * orvex_sbus_channels;
        case orvex_type_monitor_sbus: return orvex_monitor_values + 2 * orvex_sbus_channels;
        default: return 0;
    }
}

// The payload bytes an upload payload of this type needs, type byte included: 31, 65, 95, or 1.
inline std::size_t needed_length(unsigned char type) { return 1 + 2 * value_count(type); }

// Value k of the payload built from `seed`. Values differ from one k to the next and from one
// seed to the next, their two bytes differ from each other, and none is the sentinel.
inline unsigned short pattern_value(unsigned seed, std::size_t k) {
    const auto value = static_cast<unsigned short>(seed * 0x3B17U + (k + 1) * 0x0105U);
    return value == kSentinel ? static_cast<unsigned short>(value ^ 1U) : value;
}

inline void append_le16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<unsigned char>(value & 0xFFU));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}

// An upload payload: the type byte, the type's values from pattern_value, then `tail`.
inline Bytes upload_payload(unsigned char type, unsigned seed, const Bytes& tail = {}) {
    Bytes payload{type};
    for (std::size_t k = 0; k < value_count(type); ++k) {
        append_le16(payload, pattern_value(seed, k));
    }
    payload.insert(payload.end(), tail.begin(), tail.end());
    return payload;
}

// A link frame around `payload`, its length field stating the payload's size.
inline Bytes link_frame(unsigned char command, const Bytes& payload,
                        unsigned char end = orvex_end_byte) {
    Bytes frame{orvex_start_byte, command};
    append_le16(frame, static_cast<unsigned>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(end);
    return frame;
}

inline Bytes upload_frame(unsigned char type, unsigned seed, const Bytes& tail = {}) {
    return link_frame(orvex_command_upload, upload_payload(type, seed, tail));
}

template <typename Monitor>
MonitorValues monitor_values(const Monitor& m) {
    return {m.t1,         m.t2,        m.t3,        m.t4,        m.t5,
            m.t6,         m.t7,        m.t8,        m.switch_sa, m.left_knob,
            m.right_knob, m.switch_sb, m.switch_sd, m.switch_se, m.buttons};
}

template <typename Monitor>
void set_monitor_values(Monitor& m, const MonitorValues& v) {
    m.t1 = v[0];
    m.t2 = v[1];
    m.t3 = v[2];
    m.t4 = v[3];
    m.t5 = v[4];
    m.t6 = v[5];
    m.t7 = v[6];
    m.t8 = v[7];
    m.switch_sa = v[8];
    m.left_knob = v[9];
    m.right_knob = v[10];
    m.switch_sb = v[11];
    m.switch_sd = v[12];
    m.switch_se = v[13];
    m.buttons = v[14];
}

inline Channels channels_of(const unsigned short (&set)[orvex_sbus_channels]) {
    Channels channels{};
    std::copy(std::begin(set), std::end(set), channels.begin());
    return channels;
}

// The two records that the stream parser and the payload decoder write, preset to the sentinel.
struct Records {
    OrvexMonitorData monitor{};
    DoubleSBUSData sbus{};

    Records() {
        MonitorValues sentinels{};
        sentinels.fill(kSentinel);
        set_monitor_values(monitor, sentinels);
        std::fill(std::begin(sbus.sbus1), std::end(sbus.sbus1), kSentinel);
        std::fill(std::begin(sbus.sbus2), std::end(sbus.sbus2), kSentinel);
    }

    // What a decoded upload payload from upload_payload(type, seed) leaves in the records: the
    // values in record order, monitor fields first, then all of sbus1, then all of sbus2.
    void apply_upload(unsigned char type, unsigned seed) {
        std::size_t k = 0;
        if (type == orvex_type_monitor || type == orvex_type_monitor_sbus) {
            MonitorValues values{};
            for (auto& value : values) {
                value = pattern_value(seed, k++);
            }
            set_monitor_values(monitor, values);
        }
        if (type == orvex_type_sbus || type == orvex_type_monitor_sbus) {
            for (auto& value : sbus.sbus1) {
                value = pattern_value(seed, k++);
            }
            for (auto& value : sbus.sbus2) {
                value = pattern_value(seed, k++);
            }
        }
    }
};

inline bool operator==(const Records& a, const Records& b) {
    return monitor_values(a.monitor) == monitor_values(b.monitor) &&
           channels_of(a.sbus.sbus1) == channels_of(b.sbus.sbus1) &&
           channels_of(a.sbus.sbus2) == channels_of(b.sbus.sbus2);
}

template <typename Values>
void print_hex(const Values& values, std::ostream* os) {
    for (const unsigned short value : values) {
        *os << ' ' << std::hex << std::setw(4) << std::setfill('0') << value;
    }
    *os << std::dec;
}

// Lets GoogleTest show both records when a comparison fails.
inline void PrintTo(const Records& r, std::ostream* os) {
    *os << "\n  monitor:";
    print_hex(monitor_values(r.monitor), os);
    *os << "\n  sbus1:  ";
    print_hex(channels_of(r.sbus.sbus1), os);
    *os << "\n  sbus2:  ";
    print_hex(channels_of(r.sbus.sbus2), os);
}

// Test names of parameterised cases whose parameter carries a `name`, and the same name when
// GoogleTest prints the parameter of a failing case.
struct NameOfCase {
    template <typename Case>
    std::string operator()(const Case& info) const {
        return info.param.name;
    }
};

// Feeds bytes to the stream parser in chunks of at most 255 bytes.
inline void feed(const Bytes& stream, OrvexMonitorData* monitor, DoubleSBUSData* sbus) {
    for (std::size_t at = 0; at < stream.size(); at += orvex_max_chunk_size) {
        Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(stream.size(), at + orvex_max_chunk_size)));
        parse_port_data(chunk.data(), static_cast<unsigned char>(chunk.size()), monitor, sbus);
    }
}

inline void feed(const Bytes& stream, Records& records) {
    feed(stream, &records.monitor, &records.sbus);
}

// Brings the stream parser to its empty state whatever it holds, so that a test behaves the
// same whether it runs in a process of its own (as CTest runs it) or after other tests. A held
// frame is at most 499 bytes and states at most 495 payload bytes, so 500 zero bytes complete
// it with a wrong end byte; it is skipped, and the zeros behind it are dropped.
inline void drain_parser() { feed(Bytes(orvex_frame_buffer_size, 0x00), nullptr, nullptr); }

// The SBUS v2 frame counter is process-wide and cannot be read, so every call of
// encode_sbus_data_v2 in the suite goes through here and is counted: the count is the number
// of calls since the library was loaded, and the footer of each call follows from it.
inline unsigned long v2_calls = 0;

inline void encode_v2(unsigned char* sbus, unsigned short* channels) {
    ++v2_calls;
    encode_sbus_data_v2(sbus, channels);
}

// Footer byte of the call that brings the count to `call` (1 for the first call after load).
inline unsigned char v2_footer_of_call(unsigned long call) {
    return static_cast<unsigned char>(0x04U + 0x10U * ((call - 1) % 4));
}

}  // namespace orvex_test

#endif  // ORVEX_TEST_SUPPORT_H
