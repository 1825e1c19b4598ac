// Fuzzes parse_hid_game_controller_device with reports of every length up to 255 bytes.
// A report of any length but 19 must leave the record and the bytes around it as they were. A
// 19-byte report must set every field, whatever the record held, to the value that a plain
// little-endian bit reader finds, and the report must only be read.
#include <cstdint>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

constexpr unsigned kPackedOffset = 6;  // bytes 6-13: five 12-bit values, then the 4-bit hat

// Bits [first, first + count) of the report, least significant bit first.
unsigned bits(const unsigned char* report, unsigned first, unsigned count) {
    unsigned value = 0;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned bit = first + k;
        value |= static_cast<unsigned>((report[bit / 8] >> (bit % 8)) & 1U) << k;
    }
    return value;
}

void check_fields(const HID_GAME_CONTROLLER_STRUCTURE& g, const unsigned char* r) {
    const unsigned packed = kPackedOffset * 8;
    check(g.x_axis == bits(r, 0, 16) && g.y_axis == bits(r, 16, 16) && g.z_axis == bits(r, 32, 16),
          "axes");
    check(g.x_rotation == bits(r, packed, 12) && g.y_rotation == bits(r, packed + 12, 12) &&
              g.z_rotation == bits(r, packed + 24, 12) && g.slider == bits(r, packed + 36, 12) &&
              g.dial == bits(r, packed + 48, 12),
          "12-bit fields");
    check(g.hat == bits(r, packed + 60, 4), "hat");
    check(g.buttons[0] == bits(r, 14 * 8, 16) && g.buttons[1] == bits(r, 16 * 8, 8), "buttons");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExactBytes report(data, size < kMaxLength ? size : kMaxLength);
    const auto length = static_cast<unsigned char>(report.size());

    Guarded<HID_GAME_CONTROLLER_STRUCTURE> first(kFieldFill);
    Guarded<HID_GAME_CONTROLLER_STRUCTURE> second(0x1111);
    parse_hid_game_controller_device(&first.value, report.data(), length);
    parse_hid_game_controller_device(&second.value, report.data(), length);

    check(report.unchanged(), "the report was written");
    check(first.guards_intact() && second.guards_intact(), "bytes around the record were written");
    if (report.size() != orvex_hid_game_report_size) {
        check(first.same_value(Guarded<HID_GAME_CONTROLLER_STRUCTURE>(kFieldFill)) &&
                  second.same_value(Guarded<HID_GAME_CONTROLLER_STRUCTURE>(0x1111)),
              "a report of the wrong length changed the record");
        return 0;
    }
    check(first.same_value(second), "a field kept its earlier value");
    check_fields(first.value, report.data());
    return 0;
}
