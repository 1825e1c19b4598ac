// Calls the installed library through its header and checks a few results: the command frames,
// one upload frame through the stream parser, one payload through decode_e5_func, the SBUS
// scaling and packing. Prints each mismatch and exits 1 if there was one.
#include <cstdio>
#include <cstring>

#include "orvexinterface.h"

namespace {

int failures = 0;

void expect_bytes(const char* what, const unsigned char* got, const unsigned char* want,
                  unsigned size) {
    if (std::memcmp(got, want, size) == 0) {
        return;
    }
    ++failures;
    std::printf("FAIL %s:", what);
    for (unsigned i = 0; i < size; ++i) {
        std::printf(" %02X/%02X", got[i], want[i]);
    }
    std::printf(" (got/expected)\n");
}

void expect_value(const char* what, unsigned got, unsigned want) {
    if (got != want) {
        ++failures;
        std::printf("FAIL %s: %u, expected %u\n", what, got, want);
    }
}

// The frames and streams here are written out byte for byte, not from the header's names of the
// link's bytes, so that the header's names are checked too.
void command_frames() {
    unsigned char start[orvex_start_upload_frame_size];
    request_upload_port_data(start, 2, 20);
    const unsigned char start_want[] = {0xFA, 0xE5, 0x02, 0x00, 0x02, 0x14, 0x5F};
    static_assert(sizeof start_want == orvex_start_upload_frame_size, "start-upload frame size");
    expect_bytes("start-upload frame", start, start_want, orvex_start_upload_frame_size);

    unsigned char stop[orvex_stop_upload_frame_size];
    stop_upload_port_data(stop);
    const unsigned char stop_want[] = {0xFA, 0xE4, 0x00, 0x00, 0x5F};
    static_assert(sizeof stop_want == orvex_stop_upload_frame_size, "stop-upload frame size");
    expect_bytes("stop-upload frame", stop, stop_want, orvex_stop_upload_frame_size);
}

// One type-0 upload frame, split over two chunks, with a stray byte before it: monitor field k
// carries 0x0100 * k + 7, so a shifted or swapped byte shows.
void stream_parser() {
    constexpr unsigned frame_size = 4 + orvex_monitor_payload_size + 1;
    unsigned char stream[1 + frame_size];
    unsigned n = 0;
    stream[n++] = 0x00;
    stream[n++] = 0xFA;
    stream[n++] = 0xA5;
    stream[n++] = orvex_monitor_payload_size;
    stream[n++] = 0x00;
    stream[n++] = 0x00;  // payload type 0
    for (unsigned k = 0; k < 15; ++k) {
        stream[n++] = 7;
        stream[n++] = static_cast<unsigned char>(k);
    }
    stream[n++] = 0x5F;

    OrvexMonitorData monitor{};
    parse_port_data(stream, 10, &monitor, nullptr);
    expect_value("monitor.t1 before the frame is complete", monitor.t1, 0);
    parse_port_data(stream + 10, static_cast<unsigned char>(n - 10), &monitor, nullptr);
    const unsigned short got[] = {monitor.t1,        monitor.t2,         monitor.t3,
                                  monitor.t4,        monitor.t5,         monitor.t6,
                                  monitor.t7,        monitor.t8,         monitor.switch_sa,
                                  monitor.left_knob, monitor.right_knob, monitor.switch_sb,
                                  monitor.switch_sd, monitor.switch_se,  monitor.buttons};
    for (unsigned k = 0; k < 15; ++k) {
        expect_value("monitor field from the stream", got[k], 0x0100 * k + 7);
    }
}

// decode_e5_func is exported under its C++ symbol: a type-1 payload fills both SBUS sets.
void payload_decoder() {
    unsigned char payload[orvex_sbus_payload_size] = {1};
    for (unsigned k = 0; k < 2 * orvex_sbus_channels; ++k) {
        payload[1 + 2 * k] = static_cast<unsigned char>(k);
        payload[2 + 2 * k] = 0x02;
    }
    DoubleSBUSData dsbus{};
    decode_e5_func(payload, nullptr, &dsbus);
    expect_value("sbus1[0]", dsbus.sbus1[0], 0x0200);
    expect_value("sbus1[15]", dsbus.sbus1[15], 0x020F);
    expect_value("sbus2[0]", dsbus.sbus2[0], 0x0210);
    expect_value("sbus2[15]", dsbus.sbus2[15], 0x021F);
}

void sbus() {
    unsigned short source[orvex_sbus_channels] = {1000, 1200, 1};
    unsigned short channels[orvex_sbus_channels];
    convert_std_sbus_data(channels, source);
    expect_value("scaled 1000", channels[0], 1706);
    expect_value("scaled 1200", channels[1], 2047);
    expect_value("scaled 1", channels[2], 1);

    // Channel 0 all ones, channel 1 = 1 (bit 11), channel 15 = 0x400 (the frame's last data bit).
    unsigned short packed[orvex_sbus_channels] = {2047, 1};
    packed[15] = 0x400;
    unsigned char frame[orvex_sbus_frame_size];
    std::memset(frame, 0xAA, sizeof frame);
    frame[0] = 0x0F;
    encode_sbus_data_v1(frame, packed);
    unsigned char want[orvex_sbus_frame_size] = {0x0F, 0xFF, 0x0F};
    want[22] = 0x80;
    expect_bytes("SBUS frame", frame, want, orvex_sbus_frame_size);
}

}  // namespace

int main() {
    command_frames();
    stream_parser();
    payload_decoder();
    sbus();
    if (failures != 0) {
        std::printf("package consumer: %d mismatches\n", failures);
        return 1;
    }
    std::printf("package consumer: every result as expected\n");
    return 0;
}
