// Compile-time proof that the records have the layout hosts rely on: every field an unsigned
// 16-bit value, in declaration order, with no padding, on every ABI the library is built for.
// The C header: it comes with the compiler, and the freestanding Android builds have no C++
// library headers such as <cstddef>.
#include <stddef.h>  // NOLINT(modernize-deprecated-headers)

#include "orvexinterface.h"

namespace {

constexpr size_t kField = 2;

static_assert(sizeof(unsigned short) == kField, "fields are 16-bit");
static_assert(alignof(OrvexMonitorData) == kField, "no over-alignment");

template <typename Monitor>
constexpr bool monitor_layout() {
    return sizeof(Monitor) == 15 * kField && offsetof(Monitor, t1) == 0 &&
           offsetof(Monitor, t2) == 1 * kField && offsetof(Monitor, t3) == 2 * kField &&
           offsetof(Monitor, t4) == 3 * kField && offsetof(Monitor, t5) == 4 * kField &&
           offsetof(Monitor, t6) == 5 * kField && offsetof(Monitor, t7) == 6 * kField &&
           offsetof(Monitor, t8) == 7 * kField && offsetof(Monitor, switch_sa) == 8 * kField &&
           offsetof(Monitor, left_knob) == 9 * kField &&
           offsetof(Monitor, right_knob) == 10 * kField &&
           offsetof(Monitor, switch_sb) == 11 * kField &&
           offsetof(Monitor, switch_sd) == 12 * kField &&
           offsetof(Monitor, switch_se) == 13 * kField && offsetof(Monitor, buttons) == 14 * kField;
}

static_assert(monitor_layout<OrvexMonitorData>(), "OrvexMonitorData layout");
static_assert(monitor_layout<HID_COMMUNICATION_STRUCTURE>(), "HID_COMMUNICATION_STRUCTURE layout");

static_assert(sizeof(DoubleSBUSData) == 32 * kField, "DoubleSBUSData size");
static_assert(offsetof(DoubleSBUSData, sbus1) == 0, "sbus1 offset");
static_assert(offsetof(DoubleSBUSData, sbus2) == 16 * kField, "sbus2 offset");
static_assert(sizeof(DoubleSBUSData::sbus1) == 16 * kField, "sbus1 size");

using Game = HID_GAME_CONTROLLER_STRUCTURE;
static_assert(sizeof(Game) == 11 * kField, "HID_GAME_CONTROLLER_STRUCTURE size");
static_assert(offsetof(Game, x_axis) == 0 && offsetof(Game, y_axis) == 1 * kField &&
                  offsetof(Game, z_axis) == 2 * kField &&
                  offsetof(Game, x_rotation) == 3 * kField &&
                  offsetof(Game, y_rotation) == 4 * kField &&
                  offsetof(Game, z_rotation) == 5 * kField &&
                  offsetof(Game, slider) == 6 * kField && offsetof(Game, dial) == 7 * kField &&
                  offsetof(Game, hat) == 8 * kField && offsetof(Game, buttons) == 9 * kField,
              "HID_GAME_CONTROLLER_STRUCTURE field offsets");

static_assert(sizeof(OrvexInterface) == 1, "the class holds nothing");

}  // namespace
