// Fuzzes parse_hid_compatible_device with reports of every length up to 255 bytes. A report of
// any length but 35 must change nothing and not even read its first byte (the call is repeated
// with null pointers); a 35-byte report whose byte 0 is not 0xFA must change nothing; any other
// must set all 15 fields from bytes 4 to 33, little-endian, whatever the record held.
#include <cstdint>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

constexpr unsigned kValuesOffset = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExactBytes report(data, size < kMaxLength ? size : kMaxLength);
    const auto length = static_cast<unsigned char>(report.size());

    Guarded<HID_COMMUNICATION_STRUCTURE> first(kFieldFill);
    Guarded<HID_COMMUNICATION_STRUCTURE> second(0x1111);
    parse_hid_compatible_device(&first.value, report.data(), length);
    parse_hid_compatible_device(&second.value, report.data(), length);

    check(report.unchanged(), "the report was written");
    check(first.guards_intact() && second.guards_intact(), "bytes around the record were written");
    const bool accepted = report.size() == orvex_hid_compatible_report_size &&
                          report.data()[0] == orvex_hid_compatible_first_byte;
    if (!accepted) {
        check(first.same_value(Guarded<HID_COMMUNICATION_STRUCTURE>(kFieldFill)) &&
                  second.same_value(Guarded<HID_COMMUNICATION_STRUCTURE>(0x1111)),
              "a report that is not taken changed the record");
        if (report.size() != orvex_hid_compatible_report_size) {
            parse_hid_compatible_device(nullptr, nullptr, length);  // must not touch either
        }
        return 0;
    }
    check(first.same_value(second), "a field kept its earlier value");
    const auto* fields = reinterpret_cast<const unsigned short*>(&first.value);
    const unsigned char* values = report.data() + kValuesOffset;
    for (std::size_t k = 0; k < sizeof first.value / sizeof(unsigned short); ++k) {
        check(fields[k] == (values[2 * k] | values[2 * k + 1] << 8), "a field's value");
    }
    return 0;
}
