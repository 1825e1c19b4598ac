// SBUS: scaling channel values into the 11-bit range, and packing them into 25-byte frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "orvex_test_support.h"

namespace orvex_test {
namespace {

// The 16 channels of 11 bits make 176 bits, exactly 22 bytes, so bytes 1 to 22 hold channels and
// the last two bytes of the frame are left for flags and footer.
constexpr std::size_t kFirstChannelByte = 1;
constexpr std::size_t kChannelBytes = 22;
constexpr std::size_t kFlagsByte = orvex_sbus_frame_size - 2;
constexpr std::size_t kFooterByte = orvex_sbus_frame_size - 1;
constexpr unsigned kBitsPerChannel = 11;
constexpr unsigned short kChannelMax = 2047;
constexpr double kScale = 1.706;

// Frame buffers are longer than a frame: bytes from 25 on must keep this value.
constexpr std::size_t kBufferSize = 32;
// A value other than 0x00 and 0xFF, so a stray write of either one past the frame shows up.
constexpr unsigned char kBehindFrame = 0xA7;

// What the scaling gives for one value: the double product truncated, at most 2047.
unsigned short scaled(unsigned x) {
    // The clamp is applied while the value is still a double: 65535 gives about 111802.7, which
    // does not fit an unsigned short, and converting it directly would be undefined. At the edge,
    // 1199 gives 2045.494 and so 2045, while 1200 gives 2047.2 and so 2047 without needing the
    // clamp.
    const double product = std::trunc(static_cast<double>(x) * kScale);
    return static_cast<unsigned short>(std::min(product, static_cast<double>(kChannelMax)));
}

TEST(ConvertStdSbus, ScalesKnownValuesAtEveryIndex) {
    const std::vector<std::pair<unsigned short, unsigned short>> cases{
        {0, 0},       {1, 1},       {2, 3},       {100, 170},   {500, 853},   {600, 1023},
        {1000, 1706}, {1199, 2045}, {1200, 2047}, {1201, 2047}, {2047, 2047}, {65535, 2047},
        {3000, 2047}, {12, 20},     {700, 1194},  {1100, 1876}};
    // The rotation below indexes the table modulo the channel count, so a table of another length
    // would leave cases out or read past its end.
    ASSERT_EQ(cases.size(), orvex_sbus_channels);
    // Every rotation, so each case is seen at each index.
    for (std::size_t shift = 0; shift < orvex_sbus_channels; ++shift) {
        Channels source{};
        Channels expected{};
        for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
            // With shift 3, index 0 takes case 3 (100 to 170) and index 15 wraps round to case 2
            // (2 to 3).
            source[k] = cases[(k + shift) % orvex_sbus_channels].first;
            expected[k] = cases[(k + shift) % orvex_sbus_channels].second;
        }
        Channels destination{};
        convert_std_sbus_data(destination.data(), source.data());
        EXPECT_EQ(destination, expected) << "rotation " << shift;
    }
}

TEST(ConvertStdSbus, MatchesTheTruncatedDoubleProductForEveryInput) {
    // The counter is wider than a channel value because the bound 65536 does not fit in 16 bits.
    // Steps of 16 give 4096 calls, and the last one covers 65520 to 65535.
    for (unsigned first = 0; first < 0x10000U; first += orvex_sbus_channels) {
        Channels source{};
        for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
            source[k] = static_cast<unsigned short>(first + k);
        }
        Channels destination{};
        convert_std_sbus_data(destination.data(), source.data());
        for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
            // A fatal assertion, so a wrong scale stops at the first bad input instead of
            // reporting thousands.
            ASSERT_EQ(destination[k], scaled(first + static_cast<unsigned>(k)))
                << "input " << first + k;
        }
    }
}

TEST(ConvertStdSbus, InPlaceGivesTheSameValuesAsSeparateArrays) {
    // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
    std::mt19937 rng(1706);
    for (int round = 0; round < 200; ++round) {
        Channels source{};
        for (auto& value : source) {
            // Mostly the range that scales, sometimes any 16-bit value.
            value = static_cast<unsigned short>(round % 4 == 0 ? rng() & 0xFFFFU : rng() % 1400U);
        }
        Channels separate{};
        convert_std_sbus_data(separate.data(), source.data());
        // The copy is both source and destination of the next call, so a conversion that read an
        // element again after overwriting it would scale it twice and differ from the separate
        // arrays.
        Channels in_place = source;
        convert_std_sbus_data(in_place.data(), in_place.data());
        EXPECT_EQ(in_place, separate);
    }
}

// Reference packing: one stream of 176 bits, bit b of channel k at stream bit 11k + b, stream
// bit n at bit n mod 8 of byte 1 + n div 8. Values above 2047 count as 2047.
Bytes reference_channel_bytes(const Channels& channels) {
    Bytes bytes(kChannelBytes, 0x00);
    for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
        // The loop below looks at bits 0 to 10 alone, so without this clamp 2048, which has just
        // bit 11 set, would pack as 0 instead of 2047.
        const unsigned value = std::min(channels[k], kChannelMax);
        for (unsigned b = 0; b < kBitsPerChannel; ++b) {
            if (((value >> b) & 1U) != 0U) {
                // Bit 0 of channel 1 has n = 11 and lands in bit 3 of bytes[1], which is why the
                // ChannelIndex frame has 0x08 there. The index counts from the first channel byte,
                // not from the header.
                const std::size_t n = k * kBitsPerChannel + b;
                bytes[n / 8] = static_cast<unsigned char>(bytes[n / 8] | (1U << (n % 8)));
            }
        }
    }
    return bytes;
}

// A frame buffer holding the header byte, bytes 1-24 from an earlier frame, and guard bytes.
Bytes frame_buffer(unsigned char earlier) {
    // The whole buffer is filled first, then the header and the guard bytes are put over it; the
    // order matters because the fill covers them too.
    Bytes sbus(kBufferSize, earlier);
    sbus[0] = orvex_sbus_header;
    std::fill(sbus.begin() + orvex_sbus_frame_size, sbus.end(), kBehindFrame);
    return sbus;
}

// Cuts out the 22 channel bytes as a copy, so they compare directly with the reference packing,
// which has no header, flags or footer.
Bytes channel_bytes(const Bytes& sbus) {
    return Bytes(sbus.begin() + kFirstChannelByte,
                 sbus.begin() + kFirstChannelByte + kChannelBytes);
}

// Checks everything around the channel bytes: header kept, flags and footer, guard bytes kept.
void expect_frame_frame_bytes(const Bytes& sbus, unsigned char footer) {
    EXPECT_EQ(sbus[0], orvex_sbus_header);
    // When the buffer started as 0xFF, this passes only if the encoder itself cleared the flags
    // byte.
    EXPECT_EQ(sbus[kFlagsByte], 0x00);
    EXPECT_EQ(sbus[kFooterByte], footer);
    EXPECT_TRUE(std::all_of(sbus.begin() + orvex_sbus_frame_size, sbus.end(), [](unsigned char b) {
        return b == kBehindFrame;
    })) << "bytes from 25 on are not touched";
}

// Eight channels fill 88 bits, exactly 11 bytes, so a pattern that repeats every one or two
// channels can be given as 11 bytes with repeat 2.
Bytes hex_bytes(std::initializer_list<unsigned> values, int repeat = 1) {
    Bytes bytes;
    for (int r = 0; r < repeat; ++r) {
        for (const unsigned value : values) {
            bytes.push_back(static_cast<unsigned char>(value));
        }
    }
    return bytes;
}

Channels alternating(unsigned short even, unsigned short odd) {
    Channels channels{};
    for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
        channels[k] = k % 2 == 0 ? even : odd;
    }
    return channels;
}

Channels filled(unsigned short value) {
    Channels channels{};
    channels.fill(value);
    return channels;
}

Channels ascending() {
    Channels channels{};
    for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
        channels[k] = static_cast<unsigned short>(k);
    }
    return channels;
}

// One parameter of the suite: channel values, with the 22 packed bytes written out by hand as
// literals or fills instead of being computed by a packer.
struct KnownFrame {
    const char* name;
    Channels channels;
    Bytes channel_bytes;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the members.
void PrintTo(const KnownFrame& known, std::ostream* os) { *os << known.name; }

class SbusKnownFrame : public ::testing::TestWithParam<KnownFrame> {};

TEST_P(SbusKnownFrame, BothEncodersWriteTheKnownBytes) {
    const KnownFrame& known = GetParam();
    Channels channels = known.channels;
    // The reference packer is checked against the literal bytes before the encoders are, since the
    // random test relies on it alone.
    ASSERT_EQ(reference_channel_bytes(channels), known.channel_bytes) << "reference packer";

    // Starting from all zeros shows that the needed bits get set, starting from all ones that the
    // others get cleared; an encoder that merely ORed into the buffer would fail the second pass.
    for (const unsigned char earlier : {0x00, 0xFF}) {
        Bytes v1 = frame_buffer(earlier);
        encode_sbus_data_v1(v1.data(), channels.data());
        EXPECT_EQ(channel_bytes(v1), known.channel_bytes);
        expect_frame_frame_bytes(v1, 0x00);

        Bytes v2 = frame_buffer(earlier);
        encode_v2(v2.data(), channels.data());
        EXPECT_EQ(channel_bytes(v2), known.channel_bytes);
        // The count is read after the call and so is the number of the call just made. Another v2
        // call in between would make the expected footer wrong.
        expect_frame_frame_bytes(v2, v2_footer_of_call(v2_calls));
    }
    EXPECT_EQ(channels, known.channels) << "the encoders only read the channels";
}

// In AlternatingZeroFirst, channel 1 fills stream bits 11 to 21: bits 3 to 7 of the second byte
// (0xF8) and bits 0 to 5 of the third (0x3F). ChannelIndex gives each channel a different value,
// so swapped channels show.
INSTANTIATE_TEST_SUITE_P(
    SbusEncode, SbusKnownFrame,
    ::testing::Values(
        KnownFrame{"AllZero", filled(0), Bytes(kChannelBytes, 0x00)},
        KnownFrame{"AllMax", filled(kChannelMax), Bytes(kChannelBytes, 0xFF)},
        KnownFrame{
            "AlternatingZeroFirst", alternating(0, kChannelMax),
            hex_bytes({0x00, 0xF8, 0x3F, 0x00, 0xFE, 0x0F, 0x80, 0xFF, 0x03, 0xE0, 0xFF}, 2)},
        KnownFrame{
            "AlternatingMaxFirst", alternating(kChannelMax, 0),
            hex_bytes({0xFF, 0x07, 0xC0, 0xFF, 0x01, 0xF0, 0x7F, 0x00, 0xFC, 0x1F, 0x00}, 2)},
        KnownFrame{
            "All1024", filled(1024),
            hex_bytes({0x00, 0x04, 0x20, 0x00, 0x01, 0x08, 0x40, 0x00, 0x02, 0x10, 0x80}, 2)},
        KnownFrame{"ChannelIndex", ascending(),
                   hex_bytes({0x00, 0x08, 0x80, 0x00, 0x06, 0x40, 0x80, 0x02, 0x18, 0xE0, 0x00,
                              0x08, 0x48, 0x80, 0x02, 0x16, 0xC0, 0x80, 0x06, 0x38, 0xE0, 0x01})}),
    NameOfCase());

TEST(SbusEncode, BothEncodersMatchTheBitStreamOnRandomChannels) {
    std::mt19937 rng(20470);
    for (int round = 0; round < 2000; ++round) {
        Channels channels{};
        for (auto& value : channels) {
            // Every fourth set also holds values above 2047, which pack as 2047.
            value = static_cast<unsigned short>(round % 4 == 3 ? rng() & 0xFFFFU : rng() & 0x7FFU);
        }
        const Bytes expected = reference_channel_bytes(channels);
        const auto earlier = static_cast<unsigned char>(rng());

        Bytes v1 = frame_buffer(earlier);
        encode_sbus_data_v1(v1.data(), channels.data());
        Bytes v2 = frame_buffer(earlier);
        encode_v2(v2.data(), channels.data());
        ASSERT_EQ(channel_bytes(v1), expected) << "round " << round;
        ASSERT_EQ(channel_bytes(v2), expected) << "round " << round;
        expect_frame_frame_bytes(v1, 0x00);
        expect_frame_frame_bytes(v2, v2_footer_of_call(v2_calls));
        // The frame checks are non-fatal and would let the loop run on, so the test leaves after
        // the first bad round.
        if (HasFailure()) {
            return;
        }
    }
}

// A value above 2047 packs exactly as 2047 and sets no bit of a neighbouring channel.
TEST(SbusEncode, ValuesAbove2047SaturateWithoutTouchingNeighbours) {
    for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
        // The low 11 bits of 2048, 4096, 0x8000 and 0xF800 are zero, so an encoder that masked
        // instead of clamping would pack 0 for them.
        for (const unsigned short value : {2048, 2049, 4095, 4096, 0x8000, 0xF800, 0xFFFF}) {
            SCOPED_TRACE("channel " + std::to_string(k) + " = " + std::to_string(value));
            // Bit 0 is clear in both 0 and 1024, so bit 11 of channel k spilling into bit 0 of
            // channel k + 1 is visible either way.
            for (const unsigned short others : {0, 1024}) {
                Channels channels = filled(others);
                Channels clamped = channels;
                channels[k] = value;
                clamped[k] = kChannelMax;

                Bytes expected = frame_buffer(0x00);
                encode_sbus_data_v1(expected.data(), clamped.data());
                Bytes v1 = frame_buffer(0x00);
                encode_sbus_data_v1(v1.data(), channels.data());
                EXPECT_EQ(v1, expected);
                Bytes v2 = frame_buffer(0x00);
                encode_v2(v2.data(), channels.data());
                // Compares the channel bytes alone, because the expected frame comes from v1 with
                // footer 0x00 while the v2 footer depends on the call count.
                EXPECT_EQ(channel_bytes(v2), channel_bytes(expected));
            }
        }
    }
}

// Makes that many v2 calls and returns their footers in call order. Each call moves the shared
// count on, even when the caller drops the result.
std::vector<unsigned char> v2_footers(std::size_t calls) {
    std::vector<unsigned char> footers;
    Channels channels = ascending();
    for (std::size_t c = 0; c < calls; ++c) {
        Bytes sbus = frame_buffer(0x00);
        encode_v2(sbus.data(), channels.data());
        footers.push_back(sbus[kFooterByte]);
    }
    return footers;
}

// Run in a process of its own, the first call is the first since the library was loaded and
// carries 0x04. Every call of encode_sbus_data_v2 in the suite is counted, so in a shared
// process the footers still follow from the count.
TEST(SbusEncodeV2, FooterCyclesFromTheFirstCallAfterLoad) {
    // Taken before any call here, because v2_footers moves v2_calls and the expected footers must
    // be numbered from the old count.
    const unsigned long before = v2_calls;
    std::vector<unsigned char> expected;
    for (unsigned long call = before + 1; call <= before + 5; ++call) {
        expected.push_back(v2_footer_of_call(call));
    }
    if (before == 0) {
        EXPECT_EQ(expected, (std::vector<unsigned char>{0x04, 0x14, 0x24, 0x34, 0x04}));
    }
    EXPECT_EQ(v2_footers(5), expected);
}

TEST(SbusEncodeV2, CounterWrapKeepsTheCycle) {
    // Calls 1 to 254 since load (modulo 256), then calls 255 to 258.
    while (v2_calls % 256 != 254) {
        // Called for its effect on the count: at most 255 calls bring it to 254 modulo 256, so the
        // next call is number 255.
        v2_footers(1);
    }
    // The cycle has four steps and 256 is a multiple of four, so call 255 takes the third footer,
    // 0x24, and call 257 starts again at 0x04.
    EXPECT_EQ(v2_footers(4), (std::vector<unsigned char>{0x24, 0x34, 0x04, 0x14}));
    // These 1024 calls are four full rounds of 256, and together with the four calls before them
    // they leave the cycle at the same step, so the same four footers follow.
    EXPECT_EQ(v2_footers(1024).size(), 1024U);
    EXPECT_EQ(v2_footers(4), (std::vector<unsigned char>{0x24, 0x34, 0x04, 0x14}));
}

TEST(SbusEncodeV2, OtherSbusCallsDoNotAdvanceTheCounter) {
    std::vector<unsigned char> footers;
    std::vector<unsigned char> expected;
    Channels channels = ascending();
    for (int call = 0; call < 9; ++call) {
        // One, two or three rounds of other calls come before each v2 call. The changing number
        // keeps a miscount from hiding behind a multiple of the four-step cycle.
        for (int other = 0; other <= call % 3; ++other) {
            Bytes sbus = frame_buffer(0x00);
            encode_sbus_data_v1(sbus.data(), channels.data());
            Channels scaled_channels{};
            convert_std_sbus_data(scaled_channels.data(), channels.data());
            convert_std_sbus_data(channels.data(), channels.data());
        }
        footers.push_back(v2_footers(1).front());
        expected.push_back(v2_footer_of_call(v2_calls));
    }
    EXPECT_EQ(footers, expected);
}

}  // namespace
}  // namespace orvex_test
