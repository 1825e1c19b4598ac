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
// footer byte 24. The encoders write the channel bytes as 64-bit words at these offsets.
constexpr unsigned kSbusFirstWord = 1;
constexpr unsigned kSbusSecondWord = 9;
constexpr unsigned kSbusLastWord = 15;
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

// Compilers turn this into one load on little-endian targets (a loop would not be).
unsigned long long read_le64(const unsigned char* bytes) {
    using Bits = unsigned long long;
    return Bits{bytes[0]} | Bits{bytes[1]} << 8 | Bits{bytes[2]} << 16 | Bits{bytes[3]} << 24 |
           Bits{bytes[4]} << 32 | Bits{bytes[5]} << 40 | Bits{bytes[6]} << 48 |
           Bits{bytes[7]} << 56;
}

// Compilers turn this into one store on little-endian targets.
void write_le64(unsigned char* bytes, unsigned long long value) {
    for (unsigned k = 0; k < 8; ++k) {
        bytes[k] = static_cast<unsigned char>(value >> (8 * k));
    }
}

// Writes the 15 monitor fields, in record order, from 30 bytes of little-endian values. Serves
// both OrvexMonitorData and HID_COMMUNICATION_STRUCTURE, which share their fields. Every value is
// read before the first field is written: the compiler cannot rule out that the record overlaps
// the bytes, and read first, the copy takes a few wide loads and stores instead of 30.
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

// Moves buffer[from, fill) to the front and returns how many bytes are now held. A frame that is
// already at the front stays where it is, so a frame that grows a byte per call costs no move.
unsigned short hold_from(unsigned char* buffer, unsigned from, unsigned fill) {
    if (from != 0) {
        for (unsigned k = from; k < fill; ++k) {
            buffer[k - from] = buffer[k];
        }
    }
    return static_cast<unsigned short>(fill - from);
}

// The position of the first start byte in bytes[p, fill), or fill if there is none. Noise and
// the payloads of frames that are not trusted are searched eight bytes at a time: a word XORed
// with the start byte in every byte has a zero byte wherever a start byte was, and the zero-byte
// test below is exact for the lowest such byte, which is the one wanted. A byte-by-byte search
// would take a hard-to-predict branch per byte.
unsigned find_start(const unsigned char* bytes, unsigned p, unsigned fill) {
    if (p < fill && bytes[p] == kStartByte) {
        return p;  // the usual case: frames follow one another
    }
    constexpr unsigned long long kEveryByte = 0x0101010101010101ULL;
    constexpr unsigned long long kHighBits = 0x8080808080808080ULL;
    constexpr unsigned long long kStartBytes = kEveryByte * kStartByte;
    for (; p + 8 <= fill; p += 8) {
        const unsigned long long x = read_le64(bytes + p) ^ kStartBytes;
        const unsigned long long zero_bytes = (x - kEveryByte) & ~x & kHighBits;
        if (zero_bytes != 0) {
            return p + static_cast<unsigned>(__builtin_ctzll(zero_bytes)) / 8;
        }
    }
    while (p < fill && bytes[p] != kStartByte) {
        ++p;
    }
    return p;
}

// Scans bytes[0, fill) for link frames and processes each complete one. Returns where the scan
// stopped: the start of a frame that is still incomplete, or fill when every byte is consumed.
unsigned scan_frames(const unsigned char* bytes, unsigned fill, OrvexMonitorData* monitor_data,
                     DoubleSBUSData* dsbus_data) {
    unsigned p = 0;
    while ((p = find_start(bytes, p, fill)) < fill) {
        if (fill <= p + kLengthOffset + 1) {
            return p;
        }
        const unsigned length = read_le16(bytes + p + kLengthOffset);
        if (length > kMaxPayload) {
            ++p;  // can never fit in the buffer: not a frame this receiver can take
            continue;
        }
        if (p + kPayloadOffset + length >= fill) {
            return p;
        }
        p += process_frame(bytes + p, length, monitor_data, dsbus_data);
    }
    return fill;
}

// The bytes that the frame held at the front of the buffer still lacks: first its length field,
// then the rest of it. A held frame has a length the buffer can take, so it never overflows.
unsigned bytes_missing(const unsigned char* held_frame, unsigned held) {
    if (held < kPayloadOffset) {
        return kPayloadOffset - held;
    }
    return read_le16(held_frame + kLengthOffset) + kFrameOverhead - held;
}

// Copies count bytes between buffers that do not overlap. The pieces copied are mostly a few
// dozen bytes, where a plain loop spends as long on its set-up and its byte-by-byte tail as on
// the copy: this one moves eight bytes at a time and ends with the last eight, overlapping the
// bytes before them. Always inlined, since a call would cost as much as most copies.
[[gnu::always_inline]] inline void copy_bytes(unsigned char* to, const unsigned char* from,
                                              unsigned count) {
    constexpr unsigned kWord = 8;
    if (count == 1) {
        to[0] = from[0];  // a port read byte by byte: the common small case, kept shortest
        return;
    }
    if (count < kWord) {
        for (unsigned k = 0; k < count; ++k) {
            to[k] = from[k];
        }
        return;
    }
    for (unsigned k = 0; k + kWord < count; k += kWord) {
        write_le64(to + k, read_le64(from + k));
    }
    write_le64(to + count - kWord, read_le64(from + count - kWord));
}

// Where the chunks of a stream end does not change what a scan finds, so the parser copies only
// what it must keep: a held frame is given just the bytes it lacks and scanned in the buffer;
// once nothing is held, the rest of the chunk is scanned where the caller keeps it, and only an
// incomplete frame at its end is copied for the next call. Whatever the sizes, the bytes are
// scanned in stream order as if the whole stream were in one buffer, and the buffer never
// overflows. Returns the count of held bytes. Kept out of line so that the short path of
// parse_port_data does not pay for this one's register saves.
[[gnu::noinline]] unsigned short take_chunk(unsigned char* buffer, unsigned short held,
                                            const unsigned char* data, unsigned data_len,
                                            OrvexMonitorData* monitor_data,
                                            DoubleSBUSData* dsbus_data) {
    unsigned taken = 0;
    while (held != 0 && taken < data_len) {
        const unsigned left = data_len - taken;
        const unsigned missing = bytes_missing(buffer, held);
        const unsigned piece = left < missing ? left : missing;
        copy_bytes(buffer + held, data + taken, piece);
        taken += piece;
        const unsigned fill = held + piece;
        // Until it has every byte it lacked, the held frame is all that a scan would find.
        const unsigned stop =
            piece < missing ? 0 : scan_frames(buffer, fill, monitor_data, dsbus_data);
        held = hold_from(buffer, stop, fill);
    }
    if (taken < data_len) {
        const unsigned left = data_len - taken;
        const unsigned stop = scan_frames(data + taken, left, monitor_data, dsbus_data);
        copy_bytes(buffer, data + taken + stop, left - stop);
        held = static_cast<unsigned short>(left - stop);
    }
    return held;
}

}  // namespace

void parse_port_data(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
                     DoubleSBUSData* dsbus_data) {
    static unsigned char buffer[kBufferSize];
    static unsigned short temp_buffer_len = 0;
    // The common case for small chunks, kept short and laid out first: a held frame whose length
    // is known grows and stays incomplete.
    const unsigned held = temp_buffer_len;
    const bool stays_incomplete =
        held >= kPayloadOffset && dataLen < bytes_missing(&buffer[0], held);
    if (__builtin_expect(static_cast<long>(stays_incomplete), 1) != 0) {
        copy_bytes(&buffer[held], data, dataLen);
        temp_buffer_len = static_cast<unsigned short>(held + dataLen);
        return;
    }
    temp_buffer_len =
        take_chunk(&buffer[0], temp_buffer_len, data, dataLen, monitor_data, dsbus_data);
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
    // each value is the low or the high 12 bits of the two bytes it spans. Field by field is
    // faster here than reading the report first, which compilers turn into costly vector packing.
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

// Channel k widened for shifts up to bit 63.
unsigned long long channel_bits(const unsigned short* channels, unsigned k) {
    return channels[k];
}

// Packs 16 channels of at most 2047, 11 bits each and least significant bit first, into bytes
// 1-22 as three 64-bit words, each the channels that overlap it shifted into place and stored at
// once: the word at byte b holds stream bits 8(b - 1) to 8(b - 1) + 63, and channel k starts at
// stream bit 11k. The last word starts at byte 15 and rewrites bytes 15 and 16 with what they
// already hold, so that all its bytes are channel bits: compilers merge the byte stores of a
// word only then. The channels that two words take are read before the first store, which the
// compiler could not otherwise move their reads past.
void pack_channels(unsigned char* sbus, const unsigned short* c) {
    const unsigned long long c5 = channel_bits(c, 5);
    const unsigned long long c10 = channel_bits(c, 10);
    const unsigned long long c11 = channel_bits(c, 11);
    write_le64(sbus + kSbusFirstWord, channel_bits(c, 0) | channel_bits(c, 1) << 11 |
                                          channel_bits(c, 2) << 22 | channel_bits(c, 3) << 33 |
                                          channel_bits(c, 4) << 44 | c5 << 55);
    write_le64(sbus + kSbusSecondWord, c5 >> 9 | channel_bits(c, 6) << 2 |
                                           channel_bits(c, 7) << 13 | channel_bits(c, 8) << 24 |
                                           channel_bits(c, 9) << 35 | c10 << 46 | c11 << 57);
    write_le64(sbus + kSbusLastWord, c10 >> 2 | c11 << 9 | channel_bits(c, 12) << 20 |
                                         channel_bits(c, 13) << 31 | channel_bits(c, 14) << 42 |
                                         channel_bits(c, 15) << 53);
}

// Writes bytes 1-24 of an SBUS frame. A channel above 2047 is packed as 2047. Such values are
// outside the contract and rare, so one test of all channels at once spares the usual frame a
// clamp per channel.
void encode_sbus_frame(unsigned char* sbus, const unsigned short* std_data, unsigned char footer) {
    unsigned short all_bits = 0;  // 16 bits wide, so that compilers OR the channels in vectors
    for (unsigned k = 0; k < kChannels; ++k) {
        all_bits = static_cast<unsigned short>(all_bits | std_data[k]);
    }
    unsigned short clamped[kChannels];
    const unsigned short* channels = std_data;
    if (all_bits > kSbusChannelMax) {
        for (unsigned k = 0; k < kChannels; ++k) {
            clamped[k] = std_data[k] > kSbusChannelMax ? kSbusChannelMax : std_data[k];
        }
        channels = &clamped[0];
    }
    pack_channels(sbus, channels);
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
    const auto footer =
        static_cast<unsigned char>(kSbusV2FooterBase | (n & kSbusV2FooterCycle) << kSbusV2FooterShift);
    encode_sbus_frame(sbus, std_data, footer);
}

OrvexInterface::OrvexInterface() {}
