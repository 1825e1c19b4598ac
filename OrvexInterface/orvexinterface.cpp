// OrvexInterface: link frames, stream reassembly, upload payloads, HID reports and SBUS frames.
//
// This file includes nothing but its own header: the Android builds are freestanding, with no C
// library and no C++ runtime, so the code avoids anything that would need one (library calls,
// exceptions, RTTI, allocation, static objects with destructors, division on 32-bit Arm).
//
// Its sections, in order: the wire layout; byte moves; the one place where code is written for a
// particular instruction set; the upload payload decoder; the command frames; the stream parser;
// the HID report parsers; SBUS; the constructor.
#include "orvexinterface.h"

// --- The wire layout -------------------------------------------------------------------------

// Every value on the wire is little-endian and every record holds native 16-bit values. On a
// little-endian target those are the same bytes, so the decoders copy the wire bytes as they
// are. Every target of the library (Arm, x86, wasm) is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the decoders copy wire bytes as values");

namespace {

// Link frame: start byte, command, length (low byte first), payload, end byte.
constexpr unsigned kCommandOffset = 1;
constexpr unsigned kLengthOffset = 2;
constexpr unsigned kPayloadOffset = orvex_frame_header_size;
constexpr unsigned char kStartUploadPayloadLength = 2;

// Upload payloads: the type byte, then 16-bit values.
constexpr unsigned kMonitorBytes = 2 * orvex_monitor_values;
constexpr unsigned kSbusSetsBytes = 2 * 2 * orvex_sbus_channels;  // sbus1, then sbus2
static_assert(orvex_monitor_payload_size == 1 + kMonitorBytes, "type byte and monitor values");
static_assert(orvex_sbus_payload_size == 1 + kSbusSetsBytes, "type byte and two SBUS sets");
static_assert(orvex_monitor_sbus_payload_size == 1 + kMonitorBytes + kSbusSetsBytes,
              "type byte, monitor values and two SBUS sets");
// An empty upload payload's type byte is the frame's end byte, which must name no type.
static_assert(orvex_end_byte > orvex_type_monitor_sbus, "the end byte is no payload type");

// HID reports.
constexpr unsigned kCompatibleMonitorOffset = 4;  // t1's low byte in the compatible report
constexpr unsigned kGameValueMask = 0x0FFF;       // a 12-bit value in the low bits of two bytes
constexpr unsigned kGameHighShift = 4;            // a 12-bit value in the high bits of two bytes

// SBUS frame: header byte 0 (the caller's), 16 channels of 11 bits in bytes 1-22, flags byte 23,
// footer byte 24. Bytes 12-22 hold channels 8-15 as bytes 1-11 hold channels 0-7.
constexpr unsigned kSbusFirstChannelByte = 1;
constexpr unsigned kSbusGroupChannels = 8;
constexpr unsigned kSbusGroupBytes = 11;
constexpr unsigned kSbusFlagsByte = 23;
constexpr unsigned kSbusFooterByte = 24;
constexpr unsigned kSbusChannelBits = 11;
constexpr unsigned kSbusChannelMax = (1U << kSbusChannelBits) - 1;
static_assert(kSbusGroupBytes * 8 == kSbusGroupChannels * kSbusChannelBits,
              "a group fills its bytes");
// encode_sbus_data_v2's footer: 0x04, with the frame counter's low two bits in bits 4-5.
constexpr unsigned char kSbusV2FooterBase = 0x04;
constexpr unsigned kSbusV2CounterMask = 0x03;
constexpr unsigned kSbusV2CounterShift = 4;

// Scaling of channel values into the SBUS range: x * 1.706, truncated, at most 2047. For every
// 16-bit x, x * 1706 / 1000 in integers equals the truncated double product, and needs neither
// floating point nor a division routine. Inputs above 1200 always saturate.
constexpr unsigned kScaleNumerator = 1706;
constexpr unsigned kScaleDenominator = 1000;
constexpr unsigned kScaleLargestExact = 1200;

unsigned read_le16(const unsigned char* bytes) { return bytes[0] | unsigned{bytes[1]} << 8; }

// --- Byte moves ------------------------------------------------------------------------------

// Values are moved in and out of memory by __builtin_memcpy of their own size, which both
// compilers make one load or store, never a call (the freestanding builds have no memcpy).
template <typename Value>
Value load(const void* from) {
    Value value;
    __builtin_memcpy(&value, from, sizeof value);
    return value;
}

template <typename Value>
void store(void* to, Value value) {
    __builtin_memcpy(to, &value, sizeof value);
}

// Sixteen bytes as one value: a generic vector, which gcc and clang lower to one SSE2 or NEON
// register, and to plain scalar code on targets without either.
constexpr unsigned kBlock = 16;
typedef unsigned char Bytes16 __attribute__((vector_size(kBlock)));

// Copies count bytes, at least 16, between places that do not overlap: 16 at a time, the last
// 16 overlapping the ones before, so that no loop runs byte by byte.
void copy_blocks(void* to_place, const unsigned char* from, unsigned count) {
    auto* to = static_cast<unsigned char*>(to_place);
    for (unsigned k = 0; k + kBlock < count; k += kBlock) {
        store(to + k, load<Bytes16>(from + k));
    }
    store(to + count - kBlock, load<Bytes16>(from + count - kBlock));
}

// Copies count bytes between places that do not overlap; fewer than 16 as two overlapping words,
// so that a copy costs the same few steps whatever its length.
void copy_bytes(unsigned char* to, const unsigned char* from, unsigned count) {
    if (count >= kBlock) {
        copy_blocks(to, from, count);
        return;
    }
    if (count >= 8) {
        const auto head = load<unsigned long long>(from);
        store(to + count - 8, load<unsigned long long>(from + count - 8));
        store(to, head);
        return;
    }
    if (count >= 4) {
        const auto head = load<unsigned>(from);
        store(to + count - 4, load<unsigned>(from + count - 4));
        store(to, head);
        return;
    }
    if (count != 0) {
        // One to three bytes: the first, the middle and the last cover them all.
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// --- The one seam of target-specific code --------------------------------------------------

// Two jobs are done in vector registers: the stream parser tests 16 positions at once for a
// start byte, and the SBUS encoders clamp and pack eight channels at once. Both are generic
// vector code that every target compiles, but for the few lines below, which SSE2 does better
// its own way: turning the lanes of a comparison into a mask of bits (one instruction, where
// the generic code narrows each lane to four bits), an unsigned minimum of 16-bit lanes (which
// SSE2 lacks, and the generic code then builds from several instructions), and joining each pair
// of channels (one multiply-add). Defining ORVEX_SCALAR compiles the generic code on any target,
// so that a host build tests it.
typedef unsigned short Channels8 __attribute__((vector_size(kBlock)));
typedef unsigned Pairs4 __attribute__((vector_size(kBlock)));
typedef unsigned long long Quads2 __attribute__((vector_size(kBlock)));
constexpr unsigned kChannelLaneBits = 16;

#if defined(__SSE2__) && !defined(ORVEX_SCALAR)
typedef char SignedBytes16 __attribute__((vector_size(kBlock)));
typedef short SignedChannels8 __attribute__((vector_size(kBlock)));
constexpr unsigned kLaneBits = 1;

template <typename Lanes>  // the result of comparing two Bytes16: all ones or zeros per lane
unsigned long long lane_mask(Lanes lanes) {
    return static_cast<unsigned>(
        __builtin_ia32_pmovmskb128(__builtin_bit_cast(SignedBytes16, lanes)));
}

// With the sign bit flipped on both sides, the signed order of 16-bit lanes is the unsigned one.
Channels8 clamp_channels(Channels8 c) {
    constexpr unsigned short kSign = 0x8000;
    constexpr auto kMaxFlipped = static_cast<short>(kSbusChannelMax ^ kSign);
    auto flipped = __builtin_bit_cast(SignedChannels8, c ^ kSign);
    flipped = flipped < kMaxFlipped ? flipped : SignedChannels8{} + kMaxFlipped;
    return __builtin_bit_cast(Channels8, flipped) ^ kSign;
}

// Lane k: channel 2k, plus channel 2k + 1 times 2^11, by pmaddwd's multiply and add of pairs.
Pairs4 join_pairs(Channels8 c) {
    const auto scale = __builtin_bit_cast(
        SignedChannels8, Pairs4{} + (1U | 1U << (kChannelLaneBits + kSbusChannelBits)));
    return __builtin_bit_cast(
        Pairs4, __builtin_ia32_pmaddwd128(__builtin_bit_cast(SignedChannels8, c), scale));
}
#else
typedef unsigned char Bytes8 __attribute__((vector_size(8)));
constexpr unsigned kLaneBits = 4;

template <typename Lanes>  // the result of comparing two Bytes16: all ones or zeros per lane
unsigned long long lane_mask(Lanes lanes) {
    const auto halves = __builtin_bit_cast(Channels8, lanes);  // each: two lanes' bits, 8 and 8
    constexpr unsigned long long kLaneBit = 0x1111111111111111ULL;  // one bit of each lane's four
    return __builtin_bit_cast(unsigned long long, __builtin_convertvector(halves >> 4, Bytes8)) &
           kLaneBit;
}

Channels8 clamp_channels(Channels8 c) {
    return c < kSbusChannelMax ? c : Channels8{} + kSbusChannelMax;
}

Pairs4 join_pairs(Channels8 c) {
    const auto pairs = __builtin_bit_cast(Pairs4, c);  // channel 2k, channel 2k + 1 at bit 16
    return (pairs & kSbusChannelMax) | ((pairs >> (kChannelLaneBits - kSbusChannelBits)) &
                                        (kSbusChannelMax << kSbusChannelBits));
}
#endif

// The first lane whose bit is set in a lane mask that is not 0.
unsigned first_lane(unsigned long long mask) {
    return static_cast<unsigned>(__builtin_ctzll(mask)) / kLaneBits;
}

// --- The upload payload decoder --------------------------------------------------------------

// Writes the 15 monitor fields, in record order, from 30 bytes of little-endian values. Serves
// both OrvexMonitorData and HID_COMMUNICATION_STRUCTURE, which share their layout.
template <typename MonitorRecord>
void read_monitor_fields(MonitorRecord* record, const unsigned char* values) {
    static_assert(sizeof(MonitorRecord) == kMonitorBytes, "15 fields of 16 bits, no padding");
    copy_blocks(record, values, kMonitorBytes);
}

// Writes sbus1, then sbus2, which lie back to back in the record as they do in the payload.
void read_sbus_sets(DoubleSBUSData* record, const unsigned char* values) {
    static_assert(sizeof(DoubleSBUSData) == kSbusSetsBytes, "two sets of 16 fields, no padding");
    copy_blocks(record, values, kSbusSetsBytes);
}

// A payload length that every type is content with: decode_e5_func is given no length, and its
// caller vouches that the payload holds what its type needs.
constexpr unsigned kUncheckedLength = ~0U;

// The one decoder of upload payloads, for decode_e5_func and for the stream parser. Writes what
// the payload's type carries, monitor values first, if its `length` bytes hold all of it; reads
// nothing past the type byte for any other type. A null record is skipped with the bytes that
// would feed it.
void decode_payload(const unsigned char* payload, unsigned length, OrvexMonitorData* monitor_data,
                    DoubleSBUSData* dsbus_data) {
    const unsigned char* values = payload + 1;
    switch (payload[0]) {
        case orvex_type_monitor:
            if (length >= orvex_monitor_payload_size && monitor_data != nullptr) {
                read_monitor_fields(monitor_data, values);
            }
            return;
        case orvex_type_sbus:
            if (length >= orvex_sbus_payload_size && dsbus_data != nullptr) {
                read_sbus_sets(dsbus_data, values);
            }
            return;
        case orvex_type_monitor_sbus:
            if (length >= orvex_monitor_sbus_payload_size) {
                if (monitor_data != nullptr) {
                    read_monitor_fields(monitor_data, values);
                }
                if (dsbus_data != nullptr) {
                    read_sbus_sets(dsbus_data, values + kMonitorBytes);
                }
            }
            return;
        default: return;
    }
}

}  // namespace

void decode_e5_func(unsigned char* data, OrvexMonitorData* monitor_data,
                    DoubleSBUSData* dsbus_data) {
    decode_payload(data, kUncheckedLength, monitor_data, dsbus_data);
}

// --- The command frames ----------------------------------------------------------------------

void request_upload_port_data(unsigned char* cmd, unsigned char type, unsigned char ms) {
    cmd[0] = orvex_start_byte;
    cmd[1] = orvex_command_start_upload;
    cmd[2] = kStartUploadPayloadLength;
    cmd[3] = 0x00;
    cmd[4] = type;
    cmd[5] = ms;
    cmd[6] = orvex_end_byte;
}

void stop_upload_port_data(unsigned char* cmd) {
    cmd[0] = orvex_start_byte;
    cmd[1] = orvex_command_stop_upload;
    cmd[2] = 0x00;
    cmd[3] = 0x00;
    cmd[4] = orvex_end_byte;
}

// --- The stream parser -----------------------------------------------------------------------

namespace {

// The parser decodes the frames that lie whole in the caller's chunk where they lie, and keeps
// only the beginning of one incomplete frame for a later call: at most 499 bytes, since a frame
// it can hold has at most 500. They are kept in buffer[begin, begin + count), and a chunk that
// must be scanned together with them is appended behind them. Room for the held bytes and a
// full chunk is 754 bytes; the buffer has twice that, so the held bytes are moved to the front
// only when they lie beyond the first 782 bytes, apart from their new place, and at least 528
// bytes are taken between two such moves. Each byte is thus copied at most three times, and the
// scan passes each byte once, whatever the input.
constexpr unsigned kParserBufferSize = 1536;
constexpr unsigned kHeldAndChunk = orvex_frame_buffer_size - 1 + orvex_max_chunk_size;
static_assert(kParserBufferSize >= 2 * kHeldAndChunk, "room for held bytes and a chunk, twice");

// What the parser holds between calls: buffer[begin, begin + count), the beginning of one frame,
// which lacks `missing` more bytes before the scan can act on it: the rest of its length field,
// or the rest of the frame up to its end byte. All zero when nothing is held.
struct HeldFrame {
    unsigned short begin;
    unsigned short count;
    unsigned short missing;
};

unsigned frame_length(const unsigned char* frame) { return read_le16(frame + kLengthOffset); }

// How far the scan moves on from the start byte of a complete frame of `length` payload bytes:
// past the whole frame when its end byte is bad, and past an upload frame (decoded first) or a
// start-upload frame; one byte on past a frame of any other command, whose bytes are not
// trusted to be a frame.
unsigned process_frame(const unsigned char* frame, unsigned length, OrvexMonitorData* monitor_data,
                       DoubleSBUSData* dsbus_data) {
    const unsigned frame_size = length + orvex_frame_overhead;
    if (frame[kPayloadOffset + length] != orvex_end_byte) {
        return frame_size;
    }
    switch (frame[kCommandOffset]) {
        case orvex_command_upload:
            decode_payload(frame + kPayloadOffset, length, monitor_data, dsbus_data);
            return frame_size;
        case orvex_command_start_upload: return frame_size;
        default: return 1;
    }
}

// The candidates of the scan: the start bytes whose length field states at most 495, and those
// whose length field is not yet filled. Every other byte is passed over: a start byte with a
// larger length can never begin a frame that the parser holds.
constexpr unsigned kLengthHighOffset = kLengthOffset + 1;
constexpr unsigned char kLargestLengthHigh = orvex_max_payload_size >> 8;
constexpr unsigned char kLargestLengthLow = orvex_max_payload_size & 0xFF;

bool is_candidate(const unsigned char* bytes, unsigned p, unsigned fill) {
    return bytes[p] == orvex_start_byte &&
           (fill - p <= kLengthHighOffset || frame_length(bytes + p) <= orvex_max_payload_size);
}

// The lane mask of the candidates among the 16 positions from `at` on, whose length fields must
// be filled.
unsigned long long candidates_in_16(const unsigned char* at) {
    const auto starts = load<Bytes16>(at) == orvex_start_byte;
    const auto lows = load<Bytes16>(at + kLengthOffset);
    const auto highs = load<Bytes16>(at + kLengthHighOffset);
    const auto holdable = (highs < kLargestLengthHigh) |
                          ((highs == kLargestLengthHigh) & (lows <= kLargestLengthLow));
    return lane_mask(starts & holdable);
}

// The candidates among the positions from p on, below fill, as a mask with a bit for each in its
// lane's place; *covered tells how many positions the mask covers, at most 16. Short of the end,
// in a block that ends where the last length field does, its lanes before p shifted out; the last
// three positions, whose length field is not yet filled, and arrays too short for a block, one by
// one.
unsigned long long candidates_at(const unsigned char* bytes, unsigned p, unsigned fill,
                                 unsigned* covered) {
    constexpr unsigned kReach = kBlock + kLengthHighOffset;  // the bytes that a block's test reads
    if (fill - p >= kReach) {
        *covered = kBlock;
        return candidates_in_16(bytes + p);
    }
    if (fill - p > kLengthHighOffset && fill >= kReach) {
        *covered = fill - kLengthHighOffset - p;
        return candidates_in_16(bytes + fill - kReach) >> ((kBlock - *covered) * kLaneBits);
    }
    unsigned long long mask = 0;
    *covered = fill - p < kBlock ? fill - p : kBlock;
    for (unsigned k = 0; k < *covered; ++k) {
        mask |= static_cast<unsigned long long>(is_candidate(bytes, p + k, fill))
                << (k * kLaneBits);
    }
    return mask;
}

// How far the scan moves on from the candidate at p, or 0 if its frame is still incomplete.
// Inlined: the scan's inner loop calls it for every candidate, and clang would otherwise make it
// a call whose register saves cost more than the judgement itself.
[[gnu::always_inline]] inline unsigned judge_candidate(const unsigned char* bytes, unsigned p,
                                                       unsigned fill,
                                                       OrvexMonitorData* monitor_data,
                                                       DoubleSBUSData* dsbus_data) {
    if (fill - p < kPayloadOffset) {
        return 0;
    }
    const unsigned length = frame_length(bytes + p);
    if (fill - p <= kPayloadOffset + length) {
        return 0;
    }
    return process_frame(bytes + p, length, monitor_data, dsbus_data);
}

// Scans bytes[p, fill) and processes each complete frame. Returns where the scan stopped: the
// start byte of a frame that is still incomplete, or fill when every byte is consumed. The
// candidates are found a block of 16 positions at a time and taken from its mask in turn until a
// frame moves the scan beyond one: where candidates crowd, each is then found without a new
// search, which a search from each candidate's next byte would make wait for the one before.
unsigned scan_frames(const unsigned char* bytes, unsigned p, unsigned fill,
                     OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    while (p < fill) {
        if (is_candidate(bytes, p, fill)) {  // a frame right behind the one before
            const unsigned step = judge_candidate(bytes, p, fill, monitor_data, dsbus_data);
            if (step == 0) {
                return p;
            }
            p += step;
            continue;
        }
        unsigned covered = 0;
        unsigned long long mask = candidates_at(bytes, p, fill, &covered);
        unsigned next = p + covered;
        for (; mask != 0; mask &= mask - 1) {
            const unsigned q = p + first_lane(mask);
            const unsigned step = judge_candidate(bytes, q, fill, monitor_data, dsbus_data);
            if (step == 0) {
                return q;
            }
            if (step != 1) {
                next = q + step;
                break;
            }
        }
        p = next;
    }
    return p;
}

// Records buffer[stop, fill) as what is held: the beginning of one frame, or nothing.
void hold(HeldFrame* held, const unsigned char* buffer, unsigned stop, unsigned fill) {
    const unsigned count = fill - stop;
    unsigned missing = 0;
    if (count != 0) {
        missing = count < kPayloadOffset
                      ? kPayloadOffset - count
                      : frame_length(buffer + stop) + orvex_frame_overhead - count;
    }
    held->begin = static_cast<unsigned short>(count != 0 ? stop : 0);
    held->count = static_cast<unsigned short>(count);
    held->missing = static_cast<unsigned short>(missing);
}

// Scans the chunk where it lies from `from` on, and copies what is left of an incomplete frame
// to the front of the buffer.
void scan_chunk(unsigned char* buffer, HeldFrame* held, const unsigned char* data, unsigned from,
                unsigned data_len, OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    const unsigned stop = scan_frames(data, from, data_len, monitor_data, dsbus_data);
    copy_bytes(buffer, data + stop, data_len - stop);
    hold(held, buffer, 0, data_len - stop);
}

// Makes room for `count` more bytes behind the held ones, moving them to the front if need be.
unsigned char* held_end(unsigned char* buffer, HeldFrame* held, unsigned count) {
    if (held->begin + held->count + count > kParserBufferSize) {
        copy_bytes(buffer, buffer + held->begin, held->count);
        held->begin = 0;
    }
    return buffer + held->begin + held->count;
}

// A chunk that brings all the held frame lacks. A frame whose length field is complete gets the
// rest of its bytes, and if that consumes it, the rest of the chunk is scanned where it lies. A
// frame that is not consumed (another command with a good end byte), or one that lacked part of
// its length field, is scanned again in the buffer, with the whole chunk behind it.
void complete_held(unsigned char* buffer, HeldFrame* held, const unsigned char* data,
                   unsigned data_len, OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    unsigned char* end = held_end(buffer, held, data_len);
    const unsigned begin = held->begin;
    unsigned from = begin;  // where the scan in the buffer starts
    unsigned taken = 0;     // bytes of the chunk appended so far
    if (held->count >= kPayloadOffset) {
        taken = held->missing;
        copy_bytes(end, data, taken);
        const unsigned char* frame = buffer + begin;
        if (process_frame(frame, frame_length(frame), monitor_data, dsbus_data) != 1) {
            scan_chunk(buffer, held, data, taken, data_len, monitor_data, dsbus_data);
            return;
        }
        from = begin + 1;
    }
    copy_bytes(end + taken, data + taken, data_len - taken);
    const unsigned fill = begin + held->count + data_len;
    hold(held, buffer, scan_frames(buffer, from, fill, monitor_data, dsbus_data), fill);
}

}  // namespace

void parse_port_data(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
                     DoubleSBUSData* dsbus_data) {
    static unsigned char buffer[kParserBufferSize];
    static HeldFrame held = {0, 0, 0};
    if (dataLen == 0) {
        return;
    }
    if (dataLen < held.missing) {  // still short of what the held frame lacks: appended only
        copy_bytes(held_end(&buffer[0], &held, dataLen), data, dataLen);
        held.count = static_cast<unsigned short>(held.count + dataLen);
        held.missing = static_cast<unsigned short>(held.missing - dataLen);
    } else if (held.count == 0) {
        scan_chunk(&buffer[0], &held, data, 0, dataLen, monitor_data, dsbus_data);
    } else {
        complete_held(&buffer[0], &held, data, dataLen, monitor_data, dsbus_data);
    }
}

// --- The HID report parsers ------------------------------------------------------------------

void parse_hid_game_controller_device(HID_GAME_CONTROLLER_STRUCTURE* hid_game_controller_data,
                                      unsigned char* data, unsigned char dataLen) {
    if (dataLen != orvex_hid_game_report_size) {
        return;
    }
    HID_GAME_CONTROLLER_STRUCTURE* out = hid_game_controller_data;
    out->x_axis = static_cast<unsigned short>(read_le16(data + 0));
    out->y_axis = static_cast<unsigned short>(read_le16(data + 2));
    out->z_axis = static_cast<unsigned short>(read_le16(data + 4));
    // Bytes 6-13: five 12-bit values and the 4-bit hat, packed least significant bit first, so
    // each value is the low or the high 12 bits of the two bytes it spans.
    out->x_rotation = static_cast<unsigned short>(read_le16(data + 6) & kGameValueMask);
    out->y_rotation = static_cast<unsigned short>(read_le16(data + 7) >> kGameHighShift);
    out->z_rotation = static_cast<unsigned short>(read_le16(data + 9) & kGameValueMask);
    out->slider = static_cast<unsigned short>(read_le16(data + 10) >> kGameHighShift);
    out->dial = static_cast<unsigned short>(read_le16(data + 12) & kGameValueMask);
    out->hat = static_cast<unsigned short>(data[13] >> kGameHighShift);
    out->buttons[0] = static_cast<unsigned short>(read_le16(data + 14));
    out->buttons[1] = data[16];
}

void parse_hid_compatible_device(HID_COMMUNICATION_STRUCTURE* hid_compatible_data,
                                 unsigned char* data, unsigned char dataLen) {
    if (dataLen != orvex_hid_compatible_report_size || data[0] != orvex_hid_compatible_first_byte) {
        return;
    }
    read_monitor_fields(hid_compatible_data, data + kCompatibleMonitorOffset);
}

// --- SBUS --------------------------------------------------------------------------------------

void convert_std_sbus_data(unsigned short* destination, unsigned short* source) {
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        const unsigned x = source[k];
        destination[k] = static_cast<unsigned short>(
            x > kScaleLargestExact ? kSbusChannelMax : x * kScaleNumerator / kScaleDenominator);
    }
}

namespace {

// Packs eight channels into 11 bytes, a channel above 2047 as 2047. The 88 bits are stored as
// 8 bytes and 4: the fourth of those is 0 and lands on the byte behind the group, which the
// caller writes afterwards or wants to be 0.
void pack_group(unsigned char* out, const unsigned short* std_data) {
    constexpr unsigned kBits = kSbusChannelBits;
    const Pairs4 pairs = join_pairs(clamp_channels(load<Channels8>(std_data)));
    auto quads = __builtin_bit_cast(Quads2, pairs);  // lane j: pair 2j, pair 2j + 1 at bit 32
    constexpr unsigned long long kPairMask = (1ULL << (2 * kBits)) - 1;
    quads = (quads & kPairMask) |
            ((quads >> (2 * kChannelLaneBits - 2 * kBits)) & (kPairMask << (2 * kBits)));
    constexpr unsigned kQuadBits = 4 * kBits;
    store(out, quads[0] | quads[1] << kQuadBits);
    store(out + sizeof(quads[0]), static_cast<unsigned>(quads[1] >> (64 - kQuadBits)));
}

// Writes bytes 1-24 of an SBUS frame: the first group's spare byte is overwritten by the second
// group, the second group's by the flags byte, and the footer comes last.
void encode_sbus_frame(unsigned char* sbus, const unsigned short* std_data, unsigned char footer) {
    pack_group(sbus + kSbusFirstChannelByte, std_data);
    pack_group(sbus + kSbusFirstChannelByte + kSbusGroupBytes, std_data + kSbusGroupChannels);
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
    const unsigned step = (n & kSbusV2CounterMask) << kSbusV2CounterShift;
    encode_sbus_frame(sbus, std_data, static_cast<unsigned char>(kSbusV2FooterBase | step));
}

// --- The constructor -------------------------------------------------------------------------

OrvexInterface::OrvexInterface() {}
