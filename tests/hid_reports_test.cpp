// HID input reports: the 19-byte game-controller report and the 35-byte compatible report.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "orvex_test_support.h"

namespace orvex_test {
namespace {

// Checks two report parsers by flattening their output records into arrays and comparing those
// whole, so a stray write fails as surely as a missing one. Records whose contents are compared
// are preset to the sentinel first, which tells a refused report from one decoded to zeros.
// Expected game-controller values come from literals and a bit map computed apart from the parser,
// expected compatible values mostly from the seeded pattern that also fills the report.
constexpr std::size_t kGameFields = 11;

using GameValues = std::array<unsigned short, kGameFields>;

// The indices in game_bit_target rely on this order: 0-2 axes, 3-7 the 12-bit values, 8 the hat,
// 9-10 the buttons.
GameValues game_values(const HID_GAME_CONTROLLER_STRUCTURE& g) {
    return {g.x_axis, g.y_axis, g.z_axis, g.x_rotation, g.y_rotation, g.z_rotation,
            g.slider, g.dial,   g.hat,    g.buttons[0], g.buttons[1]};
}

HID_GAME_CONTROLLER_STRUCTURE game_sentinel() {
    HID_GAME_CONTROLLER_STRUCTURE g{};
    g.x_axis = g.y_axis = g.z_axis = kSentinel;
    g.x_rotation = g.y_rotation = g.z_rotation = g.slider = g.dial = g.hat = kSentinel;
    g.buttons[0] = g.buttons[1] = kSentinel;
    return g;
}

GameValues parse_game(Bytes report) {
    HID_GAME_CONTROLLER_STRUCTURE g = game_sentinel();
    // The length is narrowed to one byte, so a report passed here must not exceed 255 bytes; 256
    // would arrive as 0.
    parse_hid_game_controller_device(&g, report.data(), static_cast<unsigned char>(report.size()));
    return game_values(g);
}

const GameValues kGameSentinel = game_values(game_sentinel());

const Bytes kExampleGameReport{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x21, 0x43, 0x65, 0x87,
                               0xA9, 0xCB, 0xED, 0x5F, 0x01, 0x80, 0x7F, 0xAA, 0x55};

TEST(GameControllerReport, DecodesTheExampleReport) {
    // Bytes 13 down to 6 read 5F ED CB A9 87 65 43 21: groups of three hex digits from the right.
    EXPECT_EQ(parse_game(kExampleGameReport), (GameValues{0x1234, 0x5678, 0x9ABC, 0x321, 0x654,
                                                          0x987, 0xCBA, 0xFED, 5, 0x8001, 0x007F}));
}

TEST(GameControllerReport, AllOnesFillEachFieldToItsWidth) {
    // The 12-bit fields stop at 4095, the hat at 15 and buttons[1] at 0xFF; bits leaking in from a
    // neighbour would give a larger value.
    EXPECT_EQ(parse_game(Bytes(orvex_hid_game_report_size, 0xFF)),
              (GameValues{0xFFFF, 0xFFFF, 0xFFFF, 4095, 4095, 4095, 4095, 4095, 15, 0xFFFF, 0xFF}));
}

// The field and bit that report bit n feeds: the axes, the packed block of five 12-bit values
// and the 4-bit hat, buttons[0], then the 8 bits of buttons[1]; bits of bytes 17-18 feed none.
struct BitTarget {
    std::size_t field;
    unsigned bit;
};

// Holds for n below 136 only; beyond that the last return would name bits 8 and up of buttons[1].
// For n = 75, 27 bits into the packed block, 27 / 12 = 2 remainder 3 gives field 5 (z_rotation),
// bit 3.
BitTarget game_bit_target(unsigned n) {
    if (n < 48) {
        return {n / 16, n % 16};
    }
    if (n < 108) {
        return {3 + (n - 48) / 12, (n - 48) % 12};
    }
    if (n < 112) {
        return {8, n - 108};
    }
    if (n < 128) {
        return {9, n - 112};
    }
    return {10, n - 128};
}

TEST(GameControllerReport, EachReportBitLandsInItsFieldAndBit) {
    for (unsigned n = 0; n < 8U * orvex_hid_game_report_size; ++n) {
        SCOPED_TRACE("report bit " + std::to_string(n));
        Bytes report(orvex_hid_game_report_size, 0x00);
        // Bits count from the least significant bit of byte 0, so n = 75 sets 0x08 in byte 9.
        // Comparing the whole array also shows that the bit reaches no second field.
        report[n / 8] = static_cast<unsigned char>(1U << (n % 8));
        GameValues expected{};
        // The fields take 17 bytes, 17 * 8 = 136 bits; for the 16 bits after them the expectation
        // stays all zero.
        if (n < 136) {
            const BitTarget target = game_bit_target(n);
            expected[target.field] = static_cast<unsigned short>(1U << target.bit);
        }
        EXPECT_EQ(parse_game(report), expected);
    }
}

TEST(GameControllerReport, IgnoresBytes17And18) {
    const GameValues reference = parse_game(kExampleGameReport);
    for (const auto& [b17, b18] : {std::pair{0x00, 0x00}, std::pair{0xFF, 0xFF},
                                   std::pair{0x01, 0x80}, std::pair{0x5F, 0xFA}}) {
        Bytes report = kExampleGameReport;
        report[17] = static_cast<unsigned char>(b17);
        report[18] = static_cast<unsigned char>(b18);
        EXPECT_EQ(parse_game(report), reference) << b17 << ' ' << b18;
    }
}

TEST(GameControllerReport, OtherLengthsLeaveTheRecordUntouched) {
    // The lengths are 1, 18, 20, 35 and 255, the last being the largest that survives the cast in
    // parse_game. Length 0 is left to the null call below, because report[0] needs an element.
    for (const std::size_t length :
         {1U, orvex_hid_game_report_size - 1, orvex_hid_game_report_size + 1,
          orvex_hid_compatible_report_size, 255U}) {
        Bytes report(length, 0xFF);
        report[0] = orvex_hid_compatible_first_byte;
        EXPECT_EQ(parse_game(report), kGameSentinel) << length << " bytes";
    }
    // Neither pointer is used when the length is wrong.
    parse_hid_game_controller_device(nullptr, nullptr, 0);
    parse_hid_game_controller_device(nullptr, nullptr, orvex_hid_game_report_size - 1);
}

using CompatibleValues = MonitorValues;

HID_COMMUNICATION_STRUCTURE compatible_sentinel() {
    HID_COMMUNICATION_STRUCTURE c{};
    CompatibleValues sentinels{};
    sentinels.fill(kSentinel);
    set_monitor_values(c, sentinels);
    return c;
}

CompatibleValues parse_compatible(Bytes report) {
    HID_COMMUNICATION_STRUCTURE c = compatible_sentinel();
    parse_hid_compatible_device(&c, report.data(), static_cast<unsigned char>(report.size()));
    return monitor_values(c);
}

const CompatibleValues kCompatibleSentinel = monitor_values(compatible_sentinel());

// Byte 0 0xFA, bytes 1-3 and 34 arbitrary, field k in bytes 4 + 2k and 5 + 2k.
Bytes compatible_report(unsigned seed) {
    // Four leading bytes, 15 values of 2 bytes and one last byte make 35. With seed 5, field 0 is
    // 0x2878, stored low byte first as 78 28 in bytes 4 and 5.
    Bytes report{orvex_hid_compatible_first_byte, 0x11, 0x22, 0x33};
    for (std::size_t k = 0; k < orvex_monitor_values; ++k) {
        append_le16(report, pattern_value(seed, k));
    }
    report.push_back(0x44);
    return report;
}

CompatibleValues compatible_expected(unsigned seed) {
    CompatibleValues values{};
    for (std::size_t k = 0; k < orvex_monitor_values; ++k) {
        values[k] = pattern_value(seed, k);
    }
    return values;
}

TEST(CompatibleReport, CopiesEveryFieldFromItsBytes) {
    ASSERT_EQ(compatible_report(5).size(), orvex_hid_compatible_report_size);
    EXPECT_EQ(parse_compatible(compatible_report(5)), compatible_expected(5));

    // Set byte by byte, without the pattern helpers behind both sides of the check above, so a
    // mistake they share cannot hide. Field 14 starts at byte 4 + 2 * 14 = 32.
    Bytes report(orvex_hid_compatible_report_size, 0x00);
    report[0] = orvex_hid_compatible_first_byte;
    report[4] = 0x34;
    report[5] = 0x12;
    report[32] = 0xCD;
    report[33] = 0xAB;
    CompatibleValues expected{};
    expected[0] = 0x1234;   // t1
    expected[14] = 0xABCD;  // buttons
    EXPECT_EQ(parse_compatible(report), expected);
}

TEST(CompatibleReport, FirstByteOtherThanStartByteLeavesTheRecordUntouched) {
    // 0xF9 and 0xFB are the direct neighbours of the accepted 0xFA. The rest of the report is
    // valid, so only byte 0 can cause the refusal.
    for (const unsigned char first : {0x00, 0xF9, 0xFB, 0x5F, 0xFF}) {
        Bytes report = compatible_report(5);
        report[0] = first;
        EXPECT_EQ(parse_compatible(report), kCompatibleSentinel) << static_cast<int>(first);
    }
}

TEST(CompatibleReport, OtherLengthsLeaveTheRecordUntouchedWithoutReadingTheReport) {
    for (const std::size_t length :
         {1U, orvex_hid_game_report_size, orvex_hid_compatible_report_size - 1,
          orvex_hid_compatible_report_size + 1, 255U}) {
        Bytes report = compatible_report(5);
        // Cutting or zero-padding keeps the accepted first byte, which leaves the length as the
        // only reason to refuse.
        report.resize(length, 0x00);
        EXPECT_EQ(parse_compatible(report), kCompatibleSentinel) << length << " bytes";
    }
    parse_hid_compatible_device(nullptr, nullptr, 0);
    parse_hid_compatible_device(nullptr, nullptr, orvex_hid_compatible_report_size - 1);
}

TEST(CompatibleReport, IgnoresBytes1To3And34) {
    for (const std::size_t ignored : {1, 2, 3, 34}) {
        for (const unsigned char value : {0x00, 0xFA, 0xFF}) {
            Bytes report = compatible_report(5);
            report[ignored] = value;
            EXPECT_EQ(parse_compatible(report), compatible_expected(5))
                << "byte " << ignored << " = " << static_cast<int>(value);
        }
    }
}

// Each parser takes only its own length, so at most one accepts a given report, and a report
// that is accepted overwrites every field.
TEST(HidReports, EachParserRejectsTheOthersReportAndOverwritesEveryField) {
    Bytes game = kExampleGameReport;
    // With the compatible start byte in place, the 19-byte length is the only ground for refusal.
    game[0] = orvex_hid_compatible_first_byte;
    EXPECT_EQ(parse_compatible(game), kCompatibleSentinel);
    EXPECT_EQ(parse_game(compatible_report(5)), kGameSentinel);

    // A field the parser skipped would still read 0xC3C3 instead of 0. Byte 0 must be set even
    // here, or the report would be refused.
    Bytes zero_compatible(orvex_hid_compatible_report_size, 0x00);
    zero_compatible[0] = orvex_hid_compatible_first_byte;
    EXPECT_EQ(parse_compatible(zero_compatible), CompatibleValues{});
    EXPECT_EQ(parse_game(Bytes(orvex_hid_game_report_size, 0x00)), GameValues{});
}

}  // namespace
}  // namespace orvex_test
