// The checks of c_consumer.h, in C99 and from the header alone. Nothing from the C library, only
// the compiler's own <stddef.h>, so that the same file also builds into a freestanding Android
// library. The expected bytes are written out, not built from the header's names, so that the
// names C sees are checked against what the library writes.
#include "c_consumer.h"

#include <stddef.h>

#include "orvexinterface.h"

// C's view of the records: the offsets that the library's C++ build reads and writes on every
// ABI (tests/record_layout.cpp checks the C++ side). Fails to compile if a check is false.
// NOLINTNEXTLINE(bugprone-macro-parentheses): name is the name declared, not an expression.
#define C_CHECK(name, condition) typedef char name[(condition) ? 1 : -1]
#define FIELDS(n) sizeof(unsigned short[(n)])
C_CHECK(field_width, sizeof(unsigned short) == 2);
C_CHECK(monitor_size, sizeof(OrvexMonitorData) == FIELDS(15));
C_CHECK(monitor_fields, offsetof(OrvexMonitorData, switch_sa) == FIELDS(8) &&
                            offsetof(OrvexMonitorData, left_knob) == FIELDS(9) &&
                            offsetof(OrvexMonitorData, buttons) == FIELDS(14));
C_CHECK(compatible_size, sizeof(HID_COMMUNICATION_STRUCTURE) == FIELDS(15));
C_CHECK(compatible_fields, offsetof(HID_COMMUNICATION_STRUCTURE, switch_sa) == FIELDS(8) &&
                               offsetof(HID_COMMUNICATION_STRUCTURE, buttons) == FIELDS(14));
C_CHECK(dsbus_size, sizeof(DoubleSBUSData) == FIELDS(2 * 16));
C_CHECK(dsbus_fields, offsetof(DoubleSBUSData, sbus2) == FIELDS(16));
C_CHECK(game_size, sizeof(HID_GAME_CONTROLLER_STRUCTURE) == FIELDS(11));
C_CHECK(game_fields, offsetof(HID_GAME_CONTROLLER_STRUCTURE, hat) == FIELDS(8) &&
                         offsetof(HID_GAME_CONTROLLER_STRUCTURE, buttons) == FIELDS(9));

// What the checks found: the caller's report function and the count of mismatches.
typedef struct {
    void (*report)(const char* what);
    int mismatches;
} Checks;

static void expect(Checks* checks, int ok, const char* what) {
    if (!ok) {
        ++checks->mismatches;
        checks->report(what);
    }
}

static int same_bytes(const unsigned char* got, const unsigned char* want, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        if (got[i] != want[i]) {
            return 0;
        }
    }
    return 1;
}

static void fill(unsigned char* bytes, unsigned size, unsigned char value) {
    for (unsigned i = 0; i < size; ++i) {
        bytes[i] = value;
    }
}

static const unsigned char start_want[] = {0xFA, 0xE5, 0x02, 0x00, 0x02, 0x14, 0x5F};
static const unsigned char stop_want[] = {0xFA, 0xE4, 0x00, 0x00, 0x5F};
C_CHECK(start_frame_size, sizeof start_want == orvex_start_upload_frame_size);
C_CHECK(stop_frame_size, sizeof stop_want == orvex_stop_upload_frame_size);

// Each frame in a buffer one byte longer, whose last byte must stay as it was.
static void command_frames(Checks* checks) {
    unsigned char start[orvex_start_upload_frame_size + 1];
    unsigned char stop[orvex_stop_upload_frame_size + 1];

    fill(start, sizeof start, 0xAA);
    request_upload_port_data(start, orvex_type_monitor_sbus, 20);
    expect(checks,
           same_bytes(start, start_want, orvex_start_upload_frame_size) &&
               start[orvex_start_upload_frame_size] == 0xAA,
           "start-upload frame");
    fill(stop, sizeof stop, 0xAA);
    stop_upload_port_data(stop);
    expect(checks,
           same_bytes(stop, stop_want, orvex_stop_upload_frame_size) &&
               stop[orvex_stop_upload_frame_size] == 0xAA,
           "stop-upload frame");
    expect(checks,
           stop[0] == orvex_start_byte && stop[1] == orvex_command_stop_upload &&
               start[1] == orvex_command_start_upload &&
               stop[orvex_stop_upload_frame_size - 1] == orvex_end_byte,
           "the header's link bytes, as C sees them");
}

// One type-2 upload frame, built from the header's names as a C host would and fed in two
// chunks after a stray byte. Value k of the payload is 0x0100 * k + 7, so a field read from the
// wrong place or a record laid out otherwise in C shows.
static void stream_parser(Checks* checks) {
    enum { frame_size = orvex_frame_overhead + orvex_monitor_sbus_payload_size, first_chunk = 10 };
    unsigned char stream[1 + frame_size];
    OrvexMonitorData monitor = {0};
    DoubleSBUSData dsbus = {{0}, {0}};
    unsigned n = 0;
    stream[n++] = 0x00;
    stream[n++] = orvex_start_byte;
    stream[n++] = orvex_command_upload;
    stream[n++] = orvex_monitor_sbus_payload_size;
    stream[n++] = 0x00;
    stream[n++] = orvex_type_monitor_sbus;
    for (unsigned k = 0; k < orvex_monitor_values + 2 * orvex_sbus_channels; ++k) {
        stream[n++] = 7;
        stream[n++] = (unsigned char)k;
    }
    stream[n++] = orvex_end_byte;

    monitor.t1 = 0xBEEF;
    parse_port_data(stream, first_chunk, &monitor, &dsbus);
    expect(checks, monitor.t1 == 0xBEEF, "monitor record before the frame is complete");
    parse_port_data(stream + first_chunk, (unsigned char)(n - first_chunk), &monitor, &dsbus);
    {
        const unsigned short got[] = {monitor.t1,        monitor.t2,         monitor.t3,
                                      monitor.t4,        monitor.t5,         monitor.t6,
                                      monitor.t7,        monitor.t8,         monitor.switch_sa,
                                      monitor.left_knob, monitor.right_knob, monitor.switch_sb,
                                      monitor.switch_sd, monitor.switch_se,  monitor.buttons};
        int fields_ok = 1;
        for (unsigned k = 0; k < orvex_monitor_values; ++k) {
            fields_ok = fields_ok && got[k] == 0x0100 * k + 7;
        }
        expect(checks, fields_ok, "monitor fields from the stream");
    }
    expect(checks,
           dsbus.sbus1[0] == 0x0F07 && dsbus.sbus1[15] == 0x1E07 && dsbus.sbus2[0] == 0x1F07 &&
               dsbus.sbus2[15] == 0x2E07,
           "SBUS sets from the stream");
}

// decode_e5_func through the C declaration, which names its C++ symbol: a type-1 payload fills
// both SBUS sets, and the null monitor record is skipped.
static void payload_decoder(Checks* checks) {
    unsigned char payload[orvex_sbus_payload_size];
    DoubleSBUSData dsbus = {{0}, {0}};
    payload[0] = orvex_type_sbus;
    for (unsigned k = 0; k < 2 * orvex_sbus_channels; ++k) {
        payload[1 + 2 * k] = (unsigned char)k;
        payload[2 + 2 * k] = 0x02;
    }
    decode_e5_func(payload, NULL, &dsbus);
    expect(checks,
           dsbus.sbus1[0] == 0x0200 && dsbus.sbus1[15] == 0x020F && dsbus.sbus2[0] == 0x0210 &&
               dsbus.sbus2[15] == 0x021F,
           "decode_e5_func's SBUS sets");
}

// A game-controller report whose fields all differ, and a compatible report.
static void hid_reports(Checks* checks) {
    unsigned char game[orvex_hid_game_report_size] = {
        0x11, 0x11, 0x22, 0x22, 0x33, 0x33,              // x, y and z axes
        0x44, 0x54, 0x55, 0x66, 0x76, 0x77, 0x88, 0x98,  // 0x444 ... 0x888 and hat 9, packed
        0xAA, 0xAA, 0xBB};                               // buttons
    unsigned char compatible[orvex_hid_compatible_report_size];
    HID_GAME_CONTROLLER_STRUCTURE pad = {0};
    HID_COMMUNICATION_STRUCTURE monitor = {0};

    parse_hid_game_controller_device(&pad, game, orvex_hid_game_report_size);
    expect(checks,
           pad.x_axis == 0x1111 && pad.y_axis == 0x2222 && pad.z_axis == 0x3333 &&
               pad.x_rotation == 0x444 && pad.y_rotation == 0x555 && pad.z_rotation == 0x666 &&
               pad.slider == 0x777 && pad.dial == 0x888 && pad.hat == 9 &&
               pad.buttons[0] == 0xAAAA && pad.buttons[1] == 0xBB,
           "game-controller report");

    fill(compatible, sizeof compatible, 0);
    compatible[0] = 0xFA;
    for (unsigned k = 0; k < orvex_monitor_values; ++k) {
        compatible[4 + 2 * k] = 7;
        compatible[5 + 2 * k] = (unsigned char)k;
    }
    parse_hid_compatible_device(&monitor, compatible, orvex_hid_compatible_report_size);
    expect(checks,
           monitor.t1 == 0x0007 && monitor.switch_sa == 0x0807 && monitor.left_knob == 0x0907 &&
               monitor.buttons == 0x0E07,
           "compatible report");
}

static void sbus(Checks* checks) {
    unsigned short source[orvex_sbus_channels] = {1000, 1200, 1};
    unsigned short channels[orvex_sbus_channels];
    unsigned short packed[orvex_sbus_channels] = {2047, 1};
    unsigned char frame[orvex_sbus_frame_size];
    unsigned char want[orvex_sbus_frame_size] = {0x0F, 0xFF, 0x0F};

    convert_std_sbus_data(channels, source);
    expect(checks, channels[0] == 1706 && channels[1] == 2047 && channels[2] == 1,
           "scaled channels");

    // Channel 0 all ones, channel 1 = 1 (bit 11), channel 15 = 0x400 (the frame's last data bit).
    packed[15] = 0x400;
    want[22] = 0x80;
    fill(frame, sizeof frame, 0xAA);
    frame[0] = orvex_sbus_header;
    encode_sbus_data_v1(frame, packed);
    expect(checks, same_bytes(frame, want, orvex_sbus_frame_size),
           "SBUS frame of encode_sbus_data_v1");

    encode_sbus_data_v2(frame, packed);
    want[24] = 0x04;
    expect(checks, same_bytes(frame, want, orvex_sbus_frame_size),
           "first frame of encode_sbus_data_v2");
    encode_sbus_data_v2(frame, packed);
    expect(checks, frame[24] == 0x14, "second footer of encode_sbus_data_v2");
}

int orvex_c_consumer_run(void (*report)(const char* what)) {
    Checks checks = {report, 0};
    command_frames(&checks);
    stream_parser(&checks);
    payload_decoder(&checks);
    hid_reports(&checks);
    sbus(&checks);
    return checks.mismatches;
}
