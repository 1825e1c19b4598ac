// Floors and peer encoders for the benchmarks (see baselines.h). Built with the same flags as the
// library; memcpy of a constant size is left to the compiler here, which makes it a few moves.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "baselines.h"

namespace {

constexpr unsigned kChannelMax = 2047;
constexpr std::size_t kSbusFlagsByte = orvex_sbus_frame_size - 2;
constexpr std::size_t kSbusFooterByte = orvex_sbus_frame_size - 1;
constexpr std::size_t kMonitorBytes = orvex_monitor_payload_size - 1;  // 15 values
constexpr std::size_t kSbusSetsBytes = orvex_sbus_payload_size - 1;    // 32 values
constexpr std::size_t kGameReportBytesRead = 17;
constexpr std::size_t kCompatibleFirstValue = 4;

// SBUS channel bytes as a packed struct: GCC and Clang lay packed bitfields out least significant
// bit first with no gaps on little-endian targets, which is the SBUS bit order.
struct __attribute__((packed)) SbusBitfields {
    unsigned c0 : 11, c1 : 11, c2 : 11, c3 : 11, c4 : 11, c5 : 11, c6 : 11, c7 : 11;
    unsigned c8 : 11, c9 : 11, c10 : 11, c11 : 11, c12 : 11, c13 : 11, c14 : 11, c15 : 11;
};
static_assert(sizeof(SbusBitfields) == 22, "16 x 11 bits are 22 bytes");

unsigned char byte_of(unsigned value) { return static_cast<unsigned char>(value & 0xFF); }

// Eight 11-bit channels are 88 bits, 11 bytes: each byte from the channels that share it.
void pack8(unsigned char* out, const unsigned* c) {
    out[0] = byte_of(c[0]);
    out[1] = byte_of(c[0] >> 8 | c[1] << 3);
    out[2] = byte_of(c[1] >> 5 | c[2] << 6);
    out[3] = byte_of(c[2] >> 2);
    out[4] = byte_of(c[2] >> 10 | c[3] << 1);
    out[5] = byte_of(c[3] >> 7 | c[4] << 4);
    out[6] = byte_of(c[4] >> 4 | c[5] << 7);
    out[7] = byte_of(c[5] >> 1);
    out[8] = byte_of(c[5] >> 9 | c[6] << 2);
    out[9] = byte_of(c[6] >> 6 | c[7] << 5);
    out[10] = byte_of(c[7] >> 3);
}

}  // namespace

extern "C" {

void baseline_empty_call(unsigned char* /*unused*/, unsigned char /*unused*/) {}

void floor_decode_type0(unsigned char* data, OrvexMonitorData* monitor_data,
                        DoubleSBUSData* /*unused*/) {
    std::memcpy(monitor_data, data + 1, kMonitorBytes);
}

void floor_decode_type1(unsigned char* data, OrvexMonitorData* /*unused*/,
                        DoubleSBUSData* dsbus_data) {
    std::memcpy(dsbus_data, data + 1, kSbusSetsBytes);
}

void floor_decode_type2(unsigned char* data, OrvexMonitorData* monitor_data,
                        DoubleSBUSData* dsbus_data) {
    std::memcpy(monitor_data, data + 1, kMonitorBytes);
    std::memcpy(dsbus_data, data + 1 + kMonitorBytes, kSbusSetsBytes);
}

void floor_game_controller(HID_GAME_CONTROLLER_STRUCTURE* record, unsigned char* data,
                           unsigned char /*unused*/) {
    std::memcpy(record, data, kGameReportBytesRead);
}

void floor_compatible(HID_COMMUNICATION_STRUCTURE* record, unsigned char* data,
                      unsigned char /*unused*/) {
    std::memcpy(record, data + kCompatibleFirstValue, sizeof *record);
}

void floor_copy_channels(unsigned short* destination, unsigned short* source) {
    std::memcpy(destination, source, orvex_sbus_channels * sizeof *source);
}

void peer_encode_bitfield(unsigned char* sbus, unsigned short* std_data) {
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

void peer_encode_plain(unsigned char* sbus, unsigned short* std_data) {
    unsigned c[orvex_sbus_channels];
    for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
        c[k] = std_data[k] > kChannelMax ? kChannelMax : std_data[k];
    }
    pack8(sbus + 1, c);
    pack8(sbus + 12, c + 8);
    sbus[kSbusFlagsByte] = 0;
    sbus[kSbusFooterByte] = 0;
}

}  // extern "C"
