// Baselines for the benchmarks (see baselines.h). Built with the same flags as the library.
#include "baselines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned kChannelBits = 11;
constexpr unsigned kChannelMask = (1U << kChannelBits) - 1;
constexpr std::size_t kSbusFlagsByte = orvex_sbus_frame_size - 2;
constexpr std::size_t kSbusFooterByte = orvex_sbus_frame_size - 1;

std::uint16_t load16(const unsigned char* bytes) {
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Stores fields[k] from the 16-bit value at bytes + Offsets[k], for every k: one load and one
// store per field, each at a constant offset.
template <std::size_t... Offsets>
void load_store(unsigned short* fields, const unsigned char* bytes) {
    std::size_t k = 0;
    ((fields[k++] = load16(bytes + Offsets)), ...);
}

template <std::size_t First, std::size_t... K>
void load_store_run(unsigned short* fields, const unsigned char* bytes,
                    std::index_sequence<K...>) {
    load_store<(First + 2 * K)...>(fields, bytes);
}

// Stores Count fields from consecutive 16-bit values starting at bytes + First.
template <std::size_t First, std::size_t Count>
void load_store_run(unsigned short* fields, const unsigned char* bytes) {
    load_store_run<First>(fields, bytes, std::make_index_sequence<Count>());
}

// The records are runs of unsigned 16-bit fields, so the baselines address them as arrays.
template <typename Record>
unsigned short* fields_of(Record* record) {
    return reinterpret_cast<unsigned short*>(record);
}

// SBUS channel bytes as a packed struct: GCC and Clang lay packed bitfields out least significant
// bit first with no gaps on little-endian targets, which is the SBUS bit order.
struct __attribute__((packed)) SbusBitfields {
    unsigned c0 : 11, c1 : 11, c2 : 11, c3 : 11, c4 : 11, c5 : 11, c6 : 11, c7 : 11;
    unsigned c8 : 11, c9 : 11, c10 : 11, c11 : 11, c12 : 11, c13 : 11, c14 : 11, c15 : 11;
};
static_assert(sizeof(SbusBitfields) == 22, "16 x 11 bits are 22 bytes");

}  // namespace

extern "C" {

void baseline_empty_call(unsigned char*, unsigned char) {}

void baseline_decode_type0(unsigned char* data, OrvexMonitorData* monitor_data, DoubleSBUSData*) {
    load_store_run<1, 15>(fields_of(monitor_data), data);
}

void baseline_decode_type1(unsigned char* data, OrvexMonitorData*, DoubleSBUSData* dsbus_data) {
    load_store_run<1, 2 * orvex_sbus_channels>(fields_of(dsbus_data), data);
}

void baseline_decode_type2(unsigned char* data, OrvexMonitorData* monitor_data,
                           DoubleSBUSData* dsbus_data) {
    load_store_run<1, 15>(fields_of(monitor_data), data);
    // The channels follow the monitor values, where a type-0 payload would end.
    load_store_run<orvex_monitor_payload_size, 2 * orvex_sbus_channels>(fields_of(dsbus_data),
                                                                          data);
}

void baseline_game_controller(HID_GAME_CONTROLLER_STRUCTURE* record, unsigned char* data,
                              unsigned char) {
    load_store<0, 2, 4, 6, 7, 9, 10, 12, 13, 14, 16>(fields_of(record), data);
}

void baseline_compatible(HID_COMMUNICATION_STRUCTURE* record, unsigned char* data, unsigned char) {
    load_store_run<4, 15>(fields_of(record), data);
}

void baseline_copy_channels(unsigned short* destination, unsigned short* source) {
    load_store_run<0, orvex_sbus_channels>(destination,
                                           reinterpret_cast<const unsigned char*>(source));
}

void baseline_encode_accumulator(unsigned char* sbus, unsigned short* std_data) {
    std::uint32_t bits = 0;
    unsigned count = 0;
    unsigned char* out = sbus + 1;
    for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
        bits |= static_cast<std::uint32_t>(std_data[k] & kChannelMask) << count;
        count += kChannelBits;
        while (count >= 8) {
            *out++ = static_cast<unsigned char>(bits);
            bits >>= 8;
            count -= 8;
        }
    }
    sbus[kSbusFlagsByte] = 0;
    sbus[kSbusFooterByte] = 0;
}

void baseline_encode_bitfield(unsigned char* sbus, unsigned short* std_data) {
    const unsigned short* c = std_data;
    SbusBitfields f;
    f.c0 = c[0];
    f.c1 = c[1];
    f.c2 = c[2];
    f.c3 = c[3];
    f.c4 = c[4];
    f.c5 = c[5];
    f.c6 = c[6];
    f.c7 = c[7];
    f.c8 = c[8];
    f.c9 = c[9];
    f.c10 = c[10];
    f.c11 = c[11];
    f.c12 = c[12];
    f.c13 = c[13];
    f.c14 = c[14];
    f.c15 = c[15];
    std::memcpy(sbus + 1, &f, sizeof f);
    sbus[kSbusFlagsByte] = 0;
    sbus[kSbusFooterByte] = 0;
}

}  // extern "C"
