// OrvexInterface: link frames, stream reassembly, upload payloads, HID reports and SBUS frames.
//
// This file includes nothing but its own header: the Android builds are freestanding, with no C
// library and no C++ runtime, so the code avoids anything that would need one (library calls,
// exceptions, RTTI, allocation, static objects with destructors, struct copies, division on
// 32-bit Arm).
#include "orvexinterface.h"

namespace {

// Link frame layout: start, command, length (2 bytes, little-endian), payload, end.
constexpr unsigned char kStartByte = 0xFA;
constexpr unsigned char kEndByte = 0x5F;
constexpr unsigned kCommandOffset = 1;
constexpr unsigned kLengthOffset = 2;
constexpr unsigned kPayloadOffset = 4;
constexpr unsigned kFrameOverhead = 5;  // every byte of a frame but its payload

// Command codes.
constexpr unsigned char kCmdStopUpload = 0xE4;
constexpr unsigned char kCmdStartUpload = 0xE5;
constexpr unsigned char kCmdUpload = 0xA5;

// Command frame sizes and the start-upload payload length.
constexpr unsigned char kStartUploadPayloadLength = 2;

// Stream reassembly: the largest frame the parser holds, and so the largest payload it accepts.
constexpr unsigned kBufferSize = orvex_frame_buffer_size;
constexpr unsigned kMaxPayload = kBufferSize - kFrameOverhead;

// Upload payload types, and the bytes each needs including the type byte.
constexpr unsigned char kPayloadMonitor = 0;
constexpr unsigned char kPayloadSbus = 1;
constexpr unsigned char kPayloadMonitorSbus = 2;
constexpr unsigned kMonitorBytes = 30;  // 15 values of 2 bytes
constexpr unsigned kSbusSetBytes = 32;  // 16 values of 2 bytes
constexpr unsigned kChannels = orvex_sbus_channels;
static_assert(orvex_monitor_payload_size == 1 + kMonitorBytes, "type byte and monitor values");
static_assert(orvex_sbus_payload_size == 1 + 2 * kSbusSetBytes, "type byte and two SBUS sets");
static_assert(orvex_monitor_sbus_payload_size == 1 + kMonitorBytes + 2 * kSbusSetBytes,
              "type byte, monitor values and two SBUS sets");

// HID reports.
constexpr unsigned kGameReportLength = orvex_hid_game_report_size;
constexpr unsigned kCompatibleReportLength = orvex_hid_compatible_report_size;
constexpr unsigned char kCompatibleFirstByte = 0xFA;
constexpr unsigned kCompatibleMonitorOffset = 4;
constexpr unsigned kGameValueMask = 0x0FFF;  // a 12-bit value in the low bits of two bytes
constexpr unsigned kGameHighShift = 4;       // a 12-bit value in the high bits of two bytes

// SBUS frame: header byte 0 (the caller's), 16 channels of 11 bits in bytes 1-22, flags byte 23,
// footer byte 24. Bytes 12-22 hold channels 8-15 as bytes 1-11 hold channels 0-7.
constexpr unsigned kSbusChannelBytes = 1;
constexpr unsigned kSbusGroupChannels = 8;
constexpr unsigned kSbusGroupBytes = 11;
constexpr unsigned kSbusFlagsByte = 23;
constexpr unsigned kSbusFooterByte = 24;
constexpr unsigned kSbusChannelMax = 2047;
constexpr unsigned char kSbusV2FooterBase = 0x04;
constexpr unsigned kSbusV2FooterCycle = 3;  // mask of the counter's low two bits
constexpr unsigned kSbusV2FooterShift = 4;

// Scaling of received channel values into the SBUS range: x * 1.706, truncated, at most 2047.
// x * 1706 / 1000 in integers equals the truncated double product for every 16-bit x, and
// needs neither floating point nor a division routine. Inputs above 1200 always saturate.
constexpr unsigned kScaleNumerator = 1706;
constexpr unsigned kScaleDenominator = 1000;
constexpr unsigned kScaleLargestExact = 1200;

unsigned short read_le16(const unsigned char* bytes) {
    return static_cast<unsigned short>(bytes[0] | (bytes[1] << 8));
}

// Writes the 15 monitor fields, in record order, from 30 bytes of little-endian values. Serves
// both OrvexMonitorData and HID_COMMUNICATION_STRUCTURE, which share their fields. Every value is
// read before the first field is written: a store to the record may change the bytes as far as
// the language knows, so reading and writing in turn would read each byte only after every store
// before it.
template <typename MonitorRecord>
void read_monitor_fields(MonitorRecord* record, const unsigned char* values) {
    const unsigned short t1 = read_le16(values + 0);
    const unsigned short t2 = read_le16(values + 2);
    const unsigned short t3 = read_le16(values + 4);
    const unsigned short t4 = read_le16(values + 6);
    const unsigned short t5 = read_le16(values + 8);
    const unsigned short t6 = read_le16(values + 10);
    const unsigned short t7 = read_le16(values + 12);
    const unsigned short t8 = read_le16(values + 14);
    const unsigned short switch_sa = read_le16(values + 16);
    const unsigned short left_knob = read_le16(values + 18);
    const unsigned short right_knob = read_le16(values + 20);
    const unsigned short switch_sb = read_le16(values + 22);
    const unsigned short switch_sd = read_le16(values + 24);
    const unsigned short switch_se = read_le16(values + 26);
    const unsigned short buttons = read_le16(values + 28);
    record->t1 = t1;
    record->t2 = t2;
    record->t3 = t3;
    record->t4 = t4;
    record->t5 = t5;
    record->t6 = t6;
    record->t7 = t7;
    record->t8 = t8;
    record->switch_sa = switch_sa;
    record->left_knob = left_knob;
    record->right_knob = right_knob;
    record->switch_sb = switch_sb;
    record->switch_sd = switch_sd;
    record->switch_se = switch_se;
    record->buttons = buttons;
}

// Writes both SBUS sets, channel by channel, from two runs of 16 little-endian values.
void read_sbus_sets(DoubleSBUSData* record, const unsigned char* values) {
    const unsigned char* first = values;
    const unsigned char* second = values + kSbusSetBytes;
    for (unsigned n = 0; n < kChannels; ++n, first += 2, second += 2) {
        record->sbus1[n] = read_le16(first);
        record->sbus2[n] = read_le16(second);
    }
}

// The payload length that an upload payload of this type needs, type byte included.
unsigned payload_bytes_needed(unsigned char type) {
    switch (type) {
        case kPayloadMonitor: return orvex_monitor_payload_size;
        case kPayloadSbus: return orvex_sbus_payload_size;
        case kPayloadMonitorSbus: return orvex_monitor_sbus_payload_size;
        default: return 1;
    }
}

// The decoder itself, called by the stream parser directly rather than through the exported
// symbol, which a loader could interpose and which costs an indirect call per frame.
void decode_payload(const unsigned char* data, OrvexMonitorData* monitor_data,
                    DoubleSBUSData* dsbus_data) {
    const unsigned char type = data[0];
    const unsigned char* values = data + 1;
    if (type == kPayloadMonitor || type == kPayloadMonitorSbus) {
        if (monitor_data != nullptr) {
            read_monitor_fields(monitor_data, values);
        }
    }
    if (type == kPayloadSbus && dsbus_data != nullptr) {
        read_sbus_sets(dsbus_data, values);
    }
    if (type == kPayloadMonitorSbus && dsbus_data != nullptr) {
        read_sbus_sets(dsbus_data, values + kMonitorBytes);
    }
}

}  // namespace

void decode_e5_func(unsigned char* data, OrvexMonitorData* monitor_data,
                    DoubleSBUSData* dsbus_data) {
    decode_payload(data, monitor_data, dsbus_data);
}

void request_upload_port_data(unsigned char* cmd, unsigned char type, unsigned char ms) {
    cmd[0] = kStartByte;
    cmd[1] = kCmdStartUpload;
    cmd[2] = kStartUploadPayloadLength;
    cmd[3] = 0x00;
    cmd[4] = type;
    cmd[5] = ms;
    cmd[6] = kEndByte;
}

void stop_upload_port_data(unsigned char* cmd) {
    cmd[0] = kStartByte;
    cmd[1] = kCmdStopUpload;
    cmd[2] = 0x00;
    cmd[3] = 0x00;
    cmd[4] = kEndByte;
}

namespace {

// The parser keeps the bytes it holds in buffer[begin, begin + count). A held frame states at
// most 495 payload bytes, so at most 499 of its bytes are ever held; with room for that and a
// full chunk behind it (754 bytes) every chunk fits once the held bytes are moved to the front.
// The buffer holds twice that, so at least 527 bytes are taken between two such moves of at most
// 499 bytes: whatever the input, each byte is copied less than twice on average, and the scan
// looks at it a bounded number of times, since it never goes back.
constexpr unsigned kParserBufferSize = 1536;
static_assert(kParserBufferSize >= 2 * (kBufferSize - 1 + orvex_max_chunk_size),
              "room for held bytes and a full chunk, twice");

// How far the scan moves on from the start byte of a frame whose end byte is present. A bad end
// byte skips the frame's declared extent; a frame of an unknown command is not trusted, so the
// scan resumes right after its start byte.
unsigned process_frame(const unsigned char* frame, unsigned length, OrvexMonitorData* monitor_data,
                       DoubleSBUSData* dsbus_data) {
    const unsigned frame_size = length + kFrameOverhead;
    if (frame[kPayloadOffset + length] != kEndByte) {
        return frame_size;
    }
    switch (frame[kCommandOffset]) {
        case kCmdUpload: {
            // A payload too short for its type would make the decoder read beyond the frame.
            const unsigned char* payload = frame + kPayloadOffset;
            if (length != 0 && length >= payload_bytes_needed(payload[0])) {
                decode_payload(payload, monitor_data, dsbus_data);
            }
            return frame_size;
        }
        case kCmdStartUpload: return frame_size;
        default: return 1;
    }
}

// Scans bytes[p, fill) for link frames and processes each complete one. Returns where the scan
// stopped: the start byte of a frame that is still incomplete, or fill when every byte is
// consumed. A start byte whose length field states more than 495 bytes is passed over: such a
// frame could never be held.
unsigned scan_frames(const unsigned char* bytes, unsigned p, unsigned fill,
                     OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    while (p < fill) {
        if (bytes[p] != kStartByte) {
            ++p;
            continue;
        }
        if (fill - p < kPayloadOffset) {
            return p;
        }
        const unsigned length = read_le16(bytes + p + kLengthOffset);
        if (length > kMaxPayload) {
            ++p;
            continue;
        }
        if (fill - p <= kPayloadOffset + length) {
            return p;
        }
        p += process_frame(bytes + p, length, monitor_data, dsbus_data);
    }
    return fill;
}

// Copies a chunk into the buffer. Chunks of one byte get a path of their own: ports are often
// read byte by byte, and the general loop's set-up costs more than the copy. Measured on upload
// frames in 1-byte chunks at -O3: 40 instructions per byte down to 33 with gcc, 47 to 35 with
// clang.
void append(unsigned char* to, const unsigned char* from, unsigned count) {
    if (count == 1) {
        to[0] = from[0];
        return;
    }
    for (unsigned k = 0; k < count; ++k) {
        to[k] = from[k];
    }
}

// What the parser holds between calls: buffer[begin, begin + count), the beginning of one frame,
// which lacks `missing` more bytes before the scan can act on it: its length field, or the rest
// of it up to its end byte. All zero when nothing is held.
struct HeldFrame {
    unsigned short begin;
    unsigned short count;
    unsigned short missing;
};

// Appends the chunk behind the held bytes, moving them to the front first if it would not fit,
// and scans from the held start byte on.
[[gnu::noinline]] void take_chunk(unsigned char* buffer, HeldFrame* held, const unsigned char* data,
                                  unsigned data_len, OrvexMonitorData* monitor_data,
                                  DoubleSBUSData* dsbus_data) {
    unsigned from = held->begin;
    const unsigned count = held->count;
    if (from + count + data_len > kParserBufferSize) {
        for (unsigned k = 0; k < count; ++k) {
            buffer[k] = buffer[from + k];
        }
        from = 0;
    }
    append(buffer + from + count, data, data_len);
    const unsigned fill = from + count + data_len;
    const unsigned stop = scan_frames(buffer, from, fill, monitor_data, dsbus_data);
    const unsigned kept = fill - stop;
    unsigned missing = 0;
    if (kept != 0) {
        missing = kept < kPayloadOffset
                      ? kPayloadOffset - kept
                      : read_le16(buffer + stop + kLengthOffset) + kFrameOverhead - kept;
    }
    held->begin = static_cast<unsigned short>(kept == 0 ? 0 : stop);
    held->count = static_cast<unsigned short>(kept);
    held->missing = static_cast<unsigned short>(missing);
}

}  // namespace

void parse_port_data(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
                     DoubleSBUSData* dsbus_data) {
    static unsigned char buffer[kParserBufferSize];
    static HeldFrame held = {0, 0, 0};
    // A chunk that leaves the held frame still short of what the scan needs is only appended.
    // Small chunks mostly end here, and take_chunk is kept out of line so that this path does
    // not pay for its register saves: on upload frames in 1-byte chunks at -O3, 49 instructions
    // per byte down to 40 with gcc, 59 to 47 with clang.
    const unsigned end = held.begin + held.count + dataLen;
    if (dataLen < held.missing && end <= kParserBufferSize) {
        append(&buffer[end - dataLen], data, dataLen);
        held.count = static_cast<unsigned short>(held.count + dataLen);
        held.missing = static_cast<unsigned short>(held.missing - dataLen);
        return;
    }
    if (dataLen != 0) {
        take_chunk(&buffer[0], &held, data, dataLen, monitor_data, dsbus_data);
    }
}

void parse_hid_game_controller_device(HID_GAME_CONTROLLER_STRUCTURE* hid_game_controller_data,
                                      unsigned char* data, unsigned char dataLen) {
    if (dataLen != kGameReportLength) {
        return;
    }
    HID_GAME_CONTROLLER_STRUCTURE* out = hid_game_controller_data;
    out->x_axis = read_le16(data + 0);
    out->y_axis = read_le16(data + 2);
    out->z_axis = read_le16(data + 4);
    // Bytes 6-13: five 12-bit values and the 4-bit hat, packed least significant bit first, so
    // each value is the low or the high 12 bits of the two bytes it spans.
    out->x_rotation = static_cast<unsigned short>(read_le16(data + 6) & kGameValueMask);
    out->y_rotation = static_cast<unsigned short>(read_le16(data + 7) >> kGameHighShift);
    out->z_rotation = static_cast<unsigned short>(read_le16(data + 9) & kGameValueMask);
    out->slider = static_cast<unsigned short>(read_le16(data + 10) >> kGameHighShift);
    out->dial = static_cast<unsigned short>(read_le16(data + 12) & kGameValueMask);
    out->hat = static_cast<unsigned short>(data[13] >> kGameHighShift);
    out->buttons[0] = read_le16(data + 14);
    out->buttons[1] = data[16];
}

void parse_hid_compatible_device(HID_COMMUNICATION_STRUCTURE* hid_compatible_data,
                                 unsigned char* data, unsigned char dataLen) {
    if (dataLen != kCompatibleReportLength || data[0] != kCompatibleFirstByte) {
        return;
    }
    read_monitor_fields(hid_compatible_data, data + kCompatibleMonitorOffset);
}

void convert_std_sbus_data(unsigned short* destination, unsigned short* source) {
    for (unsigned k = 0; k < kChannels; ++k) {
        const unsigned x = source[k];
        destination[k] = static_cast<unsigned short>(
            x > kScaleLargestExact ? kSbusChannelMax : x * kScaleNumerator / kScaleDenominator);
    }
}

namespace {

// The low eight bits of a value, as a byte.
unsigned char low_byte(unsigned value) { return static_cast<unsigned char>(value & 0xFFU); }

// Packs eight channels of at most 2047 into eleven bytes, 11 bits each and least significant bit
// first: each byte takes its bits from one channel or from two neighbouring ones.
void pack_group(unsigned char* out, const unsigned* c) {
    out[0] = low_byte(c[0]);
    out[1] = low_byte(c[0] >> 8 | c[1] << 3);
    out[2] = low_byte(c[1] >> 5 | c[2] << 6);
    out[3] = low_byte(c[2] >> 2);
    out[4] = low_byte(c[2] >> 10 | c[3] << 1);
    out[5] = low_byte(c[3] >> 7 | c[4] << 4);
    out[6] = low_byte(c[4] >> 4 | c[5] << 7);
    out[7] = low_byte(c[5] >> 1);
    out[8] = low_byte(c[5] >> 9 | c[6] << 2);
    out[9] = low_byte(c[6] >> 6 | c[7] << 5);
    out[10] = low_byte(c[7] >> 3);
}

// Writes bytes 1-24 of an SBUS frame. A channel above 2047 is packed as 2047.
void encode_sbus_frame(unsigned char* sbus, const unsigned short* std_data, unsigned char footer) {
    unsigned channels[kChannels];
    for (unsigned k = 0; k < kChannels; ++k) {
        channels[k] = std_data[k] > kSbusChannelMax ? kSbusChannelMax : std_data[k];
    }
    pack_group(sbus + kSbusChannelBytes, &channels[0]);
    pack_group(sbus + kSbusChannelBytes + kSbusGroupBytes, &channels[kSbusGroupChannels]);
    sbus[kSbusFlagsByte] = 0x00;
    sbus[kSbusFooterByte] = footer;
}

}  // namespace

void encode_sbus_data_v1(unsigned char* sbus, unsigned short* std_data) {
    encode_sbus_frame(sbus, std_data, 0x00);
}

void encode_sbus_data_v2(unsigned char* sbus, unsigned short* std_data) {
    static unsigned char i = 0;
    const unsigned char n = i;
    i = static_cast<unsigned char>(n + 1);
    const unsigned step = (n & kSbusV2FooterCycle) << kSbusV2FooterShift;
    const auto footer = static_cast<unsigned char>(kSbusV2FooterBase | step);
    encode_sbus_frame(sbus, std_data, footer);
}

OrvexInterface::OrvexInterface() {}
