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
constexpr unsigned kBufferSize = 500;
constexpr unsigned kMaxPayload = kBufferSize - kFrameOverhead;

// Upload payload types, and the bytes each needs including the type byte.
constexpr unsigned char kPayloadMonitor = 0;
constexpr unsigned char kPayloadSbus = 1;
constexpr unsigned char kPayloadMonitorSbus = 2;
constexpr unsigned kMonitorBytes = 30;  // 15 values of 2 bytes
constexpr unsigned kSbusSetBytes = 32;  // 16 values of 2 bytes
constexpr unsigned kChannels = 16;

// HID reports.
constexpr unsigned char kGameReportLength = 19;
constexpr unsigned char kCompatibleReportLength = 35;
constexpr unsigned char kCompatibleFirstByte = 0xFA;
constexpr unsigned kCompatibleMonitorOffset = 4;

// SBUS frame: header byte 0, channel bytes 1-22 in two groups of eight channels, flags, footer.
constexpr unsigned kSbusFirstGroup = 1;
constexpr unsigned kSbusSecondGroup = 12;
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
// both OrvexMonitorData and HID_COMMUNICATION_STRUCTURE, which share their fields.
template <typename MonitorRecord>
void read_monitor_fields(MonitorRecord* record, const unsigned char* values) {
    record->t1 = read_le16(values + 0);
    record->t2 = read_le16(values + 2);
    record->t3 = read_le16(values + 4);
    record->t4 = read_le16(values + 6);
    record->t5 = read_le16(values + 8);
    record->t6 = read_le16(values + 10);
    record->t7 = read_le16(values + 12);
    record->t8 = read_le16(values + 14);
    record->switch_sa = read_le16(values + 16);
    record->left_knob = read_le16(values + 18);
    record->right_knob = read_le16(values + 20);
    record->switch_sb = read_le16(values + 22);
    record->switch_sd = read_le16(values + 24);
    record->switch_se = read_le16(values + 26);
    record->buttons = read_le16(values + 28);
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
        case kPayloadMonitor: return 1 + kMonitorBytes;
        case kPayloadSbus: return 1 + 2 * kSbusSetBytes;
        case kPayloadMonitorSbus: return 1 + kMonitorBytes + 2 * kSbusSetBytes;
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

// Acts on the complete frame at `frame` (its end byte is present) and returns how far the scan
// moves on. A bad end byte skips the frame's declared extent; an unknown command is not trusted
// as a frame, so the scan resumes right after its start byte.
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

// Moves buffer[from, fill) to the front and returns how many bytes are now held.
unsigned short hold_from(unsigned char* buffer, unsigned from, unsigned fill) {
    for (unsigned k = from; k < fill; ++k) {
        buffer[k - from] = buffer[k];
    }
    return static_cast<unsigned short>(fill - from);
}

// Scans buffer[0, fill) for link frames, processes each complete one, and returns the number of
// bytes held at the front for the next call: the beginning of one incomplete frame, or none.
// A held frame is at most kBufferSize - 1 bytes, so there is always room for another byte.
unsigned short scan_frames(unsigned char* buffer, unsigned fill, OrvexMonitorData* monitor_data,
                           DoubleSBUSData* dsbus_data) {
    unsigned p = 0;
    while (p < fill) {
        if (buffer[p] != kStartByte) {
            ++p;
            continue;
        }
        if (fill <= p + kLengthOffset + 1) {
            return hold_from(buffer, p, fill);
        }
        const unsigned length = read_le16(buffer + p + kLengthOffset);
        if (length > kMaxPayload) {
            ++p;  // can never fit in the buffer: not a frame this receiver can take
            continue;
        }
        if (p + kPayloadOffset + length >= fill) {
            return hold_from(buffer, p, fill);
        }
        p += process_frame(buffer + p, length, monitor_data, dsbus_data);
    }
    return 0;
}

}  // namespace

void parse_port_data(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
                     DoubleSBUSData* dsbus_data) {
    static unsigned char buffer[kBufferSize];
    static unsigned short temp_buffer_len = 0;
    // A chunk that does not fit beside the held bytes is taken in pieces, each scanned before the
    // next is appended, so every byte is scanned in stream order whatever the chunk sizes.
    unsigned taken = 0;
    while (taken < dataLen) {
        const unsigned room = kBufferSize - temp_buffer_len;
        const unsigned left = dataLen - taken;
        const unsigned piece = left < room ? left : room;
        for (unsigned k = 0; k < piece; ++k) {
            buffer[temp_buffer_len + k] = data[taken + k];
        }
        taken += piece;
        temp_buffer_len = scan_frames(&buffer[0], temp_buffer_len + piece, monitor_data, dsbus_data);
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
    // Bytes 6-13: five 12-bit values and the 4-bit hat, packed least significant bit first.
    out->x_rotation = static_cast<unsigned short>(data[6] | (data[7] & 0x0F) << 8);
    out->y_rotation = static_cast<unsigned short>(data[7] >> 4 | data[8] << 4);
    out->z_rotation = static_cast<unsigned short>(data[9] | (data[10] & 0x0F) << 8);
    out->slider = static_cast<unsigned short>(data[10] >> 4 | data[11] << 4);
    out->dial = static_cast<unsigned short>(data[12] | (data[13] & 0x0F) << 8);
    out->hat = static_cast<unsigned short>(data[13] >> 4);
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

unsigned sbus_channel(const unsigned short* channels, unsigned k) {
    return channels[k] > kSbusChannelMax ? kSbusChannelMax : channels[k];
}

// Packs eight 11-bit channels, least significant bit first, into 11 bytes. Each byte is formed
// on its own from at most two channels, which keeps the work free of loops and carries.
void pack_eight_channels(unsigned char* out, const unsigned short* channels) {
    const unsigned c0 = sbus_channel(channels, 0);
    const unsigned c1 = sbus_channel(channels, 1);
    const unsigned c2 = sbus_channel(channels, 2);
    const unsigned c3 = sbus_channel(channels, 3);
    const unsigned c4 = sbus_channel(channels, 4);
    const unsigned c5 = sbus_channel(channels, 5);
    const unsigned c6 = sbus_channel(channels, 6);
    const unsigned c7 = sbus_channel(channels, 7);
    out[0] = static_cast<unsigned char>(c0);
    out[1] = static_cast<unsigned char>(c0 >> 8 | c1 << 3);
    out[2] = static_cast<unsigned char>(c1 >> 5 | c2 << 6);
    out[3] = static_cast<unsigned char>(c2 >> 2);
    out[4] = static_cast<unsigned char>(c2 >> 10 | c3 << 1);
    out[5] = static_cast<unsigned char>(c3 >> 7 | c4 << 4);
    out[6] = static_cast<unsigned char>(c4 >> 4 | c5 << 7);
    out[7] = static_cast<unsigned char>(c5 >> 1);
    out[8] = static_cast<unsigned char>(c5 >> 9 | c6 << 2);
    out[9] = static_cast<unsigned char>(c6 >> 6 | c7 << 5);
    out[10] = static_cast<unsigned char>(c7 >> 3);
}

void encode_sbus_frame(unsigned char* sbus, const unsigned short* std_data, unsigned char footer) {
    sbus[kSbusFooterByte] = footer;
    sbus[kSbusFlagsByte] = 0x00;
    pack_eight_channels(sbus + kSbusFirstGroup, std_data);
    pack_eight_channels(sbus + kSbusSecondGroup, std_data + kChannels / 2);
}

}  // namespace

void encode_sbus_data_v1(unsigned char* sbus, unsigned short* std_data) {
    encode_sbus_frame(sbus, std_data, 0x00);
}

void encode_sbus_data_v2(unsigned char* sbus, unsigned short* std_data) {
    static unsigned char i = 0;
    const unsigned char n = i;
    i = static_cast<unsigned char>(n + 1);
    const auto footer =
        static_cast<unsigned char>(kSbusV2FooterBase | (n & kSbusV2FooterCycle) << kSbusV2FooterShift);
    encode_sbus_frame(sbus, std_data, footer);
}

OrvexInterface::OrvexInterface() {}
