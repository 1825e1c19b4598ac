// Fuzzes the SBUS scaling and both encoders with 16 channel values taken from the input (32
// bytes, little-endian, zero-padded), as they are and as scaled. Checks that:
//   - convert_std_sbus_data gives min(2047, integer part of x * 1.706) for every channel, the same
//     in place, and only reads its source;
//   - encode_sbus_data_v1 and v2 write only bytes 1 to 24 of the frame, never byte 0 or a byte
//     around it, set the flags byte to 0x00, and pack every channel as min(value, 2047) in 11
//     bits, least significant bit first;
//   - v2's footer steps 0x04, 0x14, 0x24, 0x34 with every call, and its other bytes equal v1's.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

constexpr unsigned kChannelBits = 11;
constexpr unsigned kChannelMax = 2047;
constexpr unsigned kFlagsByte = orvex_sbus_frame_size - 2;
constexpr unsigned kFooterByte = orvex_sbus_frame_size - 1;
constexpr double kScale = 1.706;

struct Frame {
    unsigned char before[kGuardSize];
    unsigned char bytes[orvex_sbus_frame_size];
    unsigned char after[kGuardSize];

    Frame() { std::memset(this, kGuardByte, sizeof *this); }
    [[nodiscard]] bool outside_intact() const {
        for (size_t k = 0; k < kGuardSize; ++k) {
            if (before[k] != kGuardByte || after[k] != kGuardByte) {
                return false;
            }
        }
        return bytes[0] == kGuardByte;  // the header byte is the caller's
    }
};

// Channel k as packed in the frame: bits 11k to 11k + 10 of the stream that starts at byte 1.
unsigned packed_channel(const unsigned char* frame, unsigned k) {
    unsigned value = 0;
    for (unsigned b = 0; b < kChannelBits; ++b) {
        const unsigned bit = k * kChannelBits + b;
        value |= static_cast<unsigned>((frame[1 + bit / 8] >> (bit % 8)) & 1U) << b;
    }
    return value;
}

void check_frame(const Frame& frame, const unsigned short* channels, const char* encoder) {
    check(frame.outside_intact(), encoder);
    check(frame.bytes[kFlagsByte] == 0x00, encoder);
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        const unsigned expected = channels[k] > kChannelMax ? kChannelMax : channels[k];
        check(packed_channel(frame.bytes, k) == expected, encoder);
    }
}

unsigned v2_calls = 0;  // this process's calls of encode_sbus_data_v2: the frame counter

void check_encoders(unsigned short* channels) {
    unsigned short copy[orvex_sbus_channels];
    std::memcpy(copy, channels, sizeof copy);
    Frame v1;
    Frame v2;
    encode_sbus_data_v1(v1.bytes, channels);
    encode_sbus_data_v2(v2.bytes, channels);
    const auto footer = static_cast<unsigned char>(0x04 | (v2_calls & 3) << 4);
    ++v2_calls;
    check(std::memcmp(copy, channels, sizeof copy) == 0, "an encoder wrote to its channels");
    check_frame(v1, channels, "encode_sbus_data_v1 frame");
    check(v1.bytes[kFooterByte] == 0x00, "encode_sbus_data_v1 footer");
    check_frame(v2, channels, "encode_sbus_data_v2 frame");
    check(v2.bytes[kFooterByte] == footer, "encode_sbus_data_v2 footer sequence");
    check(std::memcmp(v1.bytes + 1, v2.bytes + 1, kFooterByte - 1) == 0,
          "encode_sbus_data_v2 differs from v1 before the footer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    unsigned short source[orvex_sbus_channels];
    for (auto& value : source) {
        value = in.le16();
    }
    unsigned short original[orvex_sbus_channels];
    std::memcpy(original, source, sizeof source);

    unsigned short scaled[orvex_sbus_channels];
    convert_std_sbus_data(scaled, source);
    check(std::memcmp(original, source, sizeof source) == 0, "convert wrote to its source");
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        const auto product = static_cast<unsigned>(source[k] * kScale);
        check(scaled[k] == (product > kChannelMax ? kChannelMax : product), "convert's value");
    }
    unsigned short in_place[orvex_sbus_channels];
    std::memcpy(in_place, source, sizeof source);
    convert_std_sbus_data(in_place, in_place);
    check(std::memcmp(in_place, scaled, sizeof scaled) == 0, "convert in place differs");

    check_encoders(source);
    check_encoders(scaled);
    return 0;
}
