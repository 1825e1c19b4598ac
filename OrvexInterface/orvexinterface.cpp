// OrvexInterface: link frames, stream reassembly, upload payloads, HID reports and SBUS frames.
//
// This file includes nothing but its own header: the Android builds are freestanding, with no C
// library and no C++ runtime, so the code avoids anything that would need one (library calls,
// exceptions, RTTI, allocation, static objects with destructors, struct copies, division on
// 32-bit Arm).
#include "orvexinterface.h"

namespace {

// Link frame layout, behind the bytes and sizes that the header names: where the command, the
// length and the payload sit.
constexpr unsigned kCommandOffset = 1;
constexpr unsigned kLengthOffset = 2;
constexpr unsigned kPayloadOffset = orvex_frame_header_size;
constexpr unsigned char kStartUploadPayloadLength = 2;

// Upload payloads: the type byte, then 16-bit values.
constexpr unsigned kMonitorBytes = 2 * orvex_monitor_values;
constexpr unsigned kSbusSetBytes = 2 * orvex_sbus_channels;
constexpr unsigned kChannels = orvex_sbus_channels;
static_assert(orvex_monitor_payload_size == 1 + kMonitorBytes, "type byte and monitor values");
static_assert(orvex_sbus_payload_size == 1 + 2 * kSbusSetBytes, "type byte and two SBUS sets");
static_assert(orvex_monitor_sbus_payload_size == 1 + kMonitorBytes + 2 * kSbusSetBytes,
              "type byte, monitor values and two SBUS sets");

// HID reports.
constexpr unsigned kGameReportLength = orvex_hid_game_report_size;
constexpr unsigned kCompatibleReportLength = orvex_hid_compatible_report_size;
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
constexpr unsigned kSbusChannelBits = 11;
constexpr unsigned kSbusChannelMax = (1U << kSbusChannelBits) - 1;
static_assert(kSbusGroupBytes * 8 == kSbusGroupChannels * kSbusChannelBits,
              "a group fills its bytes");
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

// Sixteen bytes moved as one value: generic vector types, which gcc and clang lower to SSE2 on
// x86-64, NEON on Arm, and plain scalar code elsewhere. Values are moved in and out of memory by
// __builtin_memcpy of their own size, which both compilers make one unaligned load or store
// (never a call, which the freestanding builds could not link), with no aliasing question.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
constexpr unsigned kVectorBytes = sizeof(Bytes16);
constexpr unsigned kTwoVectors = 2 * kVectorBytes;
constexpr unsigned kFourVectors = 4 * kVectorBytes;
constexpr unsigned kEightVectors = 8 * kVectorBytes;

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

Bytes16 load16(const unsigned char* from) { return load<Bytes16>(from); }
void store16(void* to, Bytes16 value) { store(to, value); }

// Copies count bytes, count at least 16, in blocks of 16; the last block may overlap the one
// before it. Every block is read before it is written, so to and from must not overlap.
void copy_blocks(void* to, const unsigned char* from, unsigned count) {
    auto* out = static_cast<unsigned char*>(to);
    unsigned k = 0;
    for (; k + kVectorBytes < count; k += kVectorBytes) {
        store16(out + k, load16(from + k));
    }
    store16(out + count - kVectorBytes, load16(from + count - kVectorBytes));
}

// Stores count little-endian 16-bit values into the record's first 2 * count bytes, which hold
// that many consecutive unsigned 16-bit fields. On a little-endian target those bytes are the
// wire bytes themselves, moved as blocks: a field-by-field loop lets each record store alias the
// payload loads after it, which keeps clang from vectorising it.
void read_le16_run(void* record, const unsigned char* values, unsigned count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    copy_blocks(record, values, 2 * count);
#else
    auto* out = static_cast<unsigned char*>(record);
    for (unsigned k = 0; k < 2 * count; k += 2) {
        out[k] = values[k + 1];
        out[k + 1] = values[k];
    }
#endif
}

// Writes the 15 monitor fields, in record order, from 30 bytes of little-endian values. Serves
// both OrvexMonitorData and HID_COMMUNICATION_STRUCTURE, which share their layout: 15 unsigned
// 16-bit fields without padding, checked in record_layout.cpp.
template <typename MonitorRecord>
void read_monitor_fields(MonitorRecord* record, const unsigned char* values) {
    static_assert(sizeof(MonitorRecord) == kMonitorBytes, "15 fields of 16 bits, no padding");
    read_le16_run(record, values, kMonitorBytes / 2);
}

// Writes both SBUS sets from two runs of 16 little-endian values: sbus1 then sbus2, which lie
// back to back in the record as they do in the payload.
void read_sbus_sets(DoubleSBUSData* record, const unsigned char* values) {
    static_assert(sizeof(DoubleSBUSData) / 2 == kSbusSetBytes, "two sets of 16 fields, no padding");
    read_le16_run(record, values, 2 * kChannels);
}

// The payload length that an upload payload of this type needs, type byte included.
constexpr unsigned payload_bytes_needed(unsigned char type) {
    switch (type) {
        case orvex_type_monitor: return orvex_monitor_payload_size;
        case orvex_type_sbus: return orvex_sbus_payload_size;
        case orvex_type_monitor_sbus: return orvex_monitor_sbus_payload_size;
        default: return 1;
    }
}

// An upload payload that lies whole in one place, from its type byte on.
struct WholePayload {
    const unsigned char* bytes;
};

unsigned char payload_type(WholePayload payload) { return payload.bytes[0]; }

// The stream parser's decoder, called directly rather than through the exported symbol, which a
// loader could interpose and which costs an indirect call per frame. Its tests are ordered for
// the parser's loop: laid out as decode_e5_func's are, clang's parser lost in chunks of 64. The
// payload is read where it lies, in the chunk or in the buffer; a payload in two parts has a
// decoder of its own (decode_upload for a SplitPayload).
[[gnu::always_inline]] inline void decode_payload(WholePayload payload,
                                                  OrvexMonitorData* monitor_data,
                                                  DoubleSBUSData* dsbus_data) {
    const unsigned char type = payload_type(payload);
    const unsigned char* values = payload.bytes + 1;
    if (type == orvex_type_monitor || type == orvex_type_monitor_sbus) {
        if (monitor_data != nullptr) {
            read_monitor_fields(monitor_data, values);
        }
    }
    if (type == orvex_type_sbus && dsbus_data != nullptr) {
        read_sbus_sets(dsbus_data, values);
    }
    if (type == orvex_type_monitor_sbus && dsbus_data != nullptr) {
        read_sbus_sets(dsbus_data, values + kMonitorBytes);
    }
}

}  // namespace

// Each type's copies lie on one path behind its own type test, so that no call takes more than
// one taken branch on its way to them, in either compiler: with the tests shared, as in
// decode_payload, clang put two on the paths of types 0 and 1, and type 1 took up to 1.6 times a
// bare copy's time.
void decode_e5_func(unsigned char* data, OrvexMonitorData* monitor_data,
                    DoubleSBUSData* dsbus_data) {
    const unsigned char type = data[0];
    const unsigned char* values = data + 1;
    if (type == orvex_type_monitor_sbus) {
        if (dsbus_data != nullptr) {
            read_sbus_sets(dsbus_data, values + kMonitorBytes);
        }
        if (monitor_data != nullptr) {
            read_monitor_fields(monitor_data, values);
        }
        return;
    }
    if (type == orvex_type_sbus) {
        if (dsbus_data != nullptr) {
            read_sbus_sets(dsbus_data, values);
        }
        // Keeps clang from merging the copy's last block with the monitor copy's behind a jump
        // and moves that pick their addresses.
        __asm__ volatile("");
        return;
    }
    if (type == orvex_type_monitor && monitor_data != nullptr) {
        read_monitor_fields(monitor_data, values);
    }
}

void request_upload_port_data(unsigned char* cmd, unsigned char type, unsigned char ms) {
    cmd[0] = orvex_start_byte;
    cmd[1] = orvex_command_start_upload;
    cmd[2] = kStartUploadPayloadLength;
    cmd[3] = 0x00;
    cmd[4] = type;
    cmd[5] = ms;
    cmd[6] = orvex_end_byte;
}

namespace {

// The parser decodes the frames that lie whole in the caller's chunk where they lie, and copies
// only what it must keep for a later call: the beginning of one incomplete frame, at most 499
// bytes, since a frame it can hold states at most 495 payload bytes. Those bytes are kept in
// buffer[begin, begin + count). A chunk that completes them is copied behind them only as far as
// the frame goes, with its tail if it leaves one (or whole, when chunks vary in size: see
// complete_held), unless the frame turns out to be one whose bytes must be scanned again (another
// command, or a length field too large to hold), in which case the rest of the chunk is copied
// too and scanned there. With room for the held bytes and a full chunk (754 bytes) every chunk
// fits once the held bytes are moved to the front; the buffer holds twice that, so at least 527
// bytes are taken between two such moves of at most 499 bytes. Each byte is thus copied less
// than three times and looked at a bounded number of times, whatever the input.
constexpr unsigned kParserBufferSize = 1536;
static_assert(kParserBufferSize >= 2 * (orvex_frame_buffer_size - 1 + orvex_max_chunk_size),
              "room for held bytes and a full chunk, twice");

// A start byte can begin a frame the parser holds only if its length field's high byte is 0 or
// 1: any larger length is above 495. So the candidates are the bytes 0xFA whose third byte
// behind is at most 1, or that lie too close to the end for that byte to be there yet.
constexpr unsigned char kLargestLengthHighByte = orvex_max_payload_size >> 8;
constexpr unsigned kLengthHighOffset = kLengthOffset + 1;

// The command codes whose frames the scan does not pass over, 0xA5 and 0xE5, differ in one bit.
constexpr unsigned char kUploadCommandsBit = orvex_command_upload ^ orvex_command_start_upload;
static_assert((orvex_command_upload | kUploadCommandsBit) == orvex_command_start_upload &&
                  (kUploadCommandsBit & (kUploadCommandsBit - 1)) == 0,
              "the two codes differ in a single bit");

bool is_candidate(const unsigned char* bytes, unsigned p, unsigned fill) {
    return bytes[p] == orvex_start_byte && (fill - p <= kLengthHighOffset ||
                                            bytes[p + kLengthHighOffset] <= kLargestLengthHighByte);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    (defined(__SSE2__) || defined(__ARM_NEON))
// Many positions are judged at once. A candidate is passed over if the scan would go on at the
// byte after it whatever follows: a frame of another command with a good end byte, or one whose
// length field is above 495. Judging that takes its end byte, which lies at a distance of its own
// for each; but in the streams where such frames crowd (stop-upload frames back to back, or a
// run of equal frames overlapping), neighbouring candidates state the same length, so one load at
// that distance brings the end bytes of all candidates of that length. Candidates of another
// length, or whose end byte is not yet filled, are left to the scan; so is the first candidate
// of a block when it is not passed over, which spares the judgement in a stream of upload frames.
//
// The comparisons are turned into a mask of lane bits at once, and the rest is integer work on
// it: SSE2 has an instruction for that, and NEON narrows each lane to four bits with one shift.
// Testing and finding lanes and combining the tests in vector registers instead took more than
// twice the instructions per block.
#if defined(__SSE2__)
typedef char SignedBytes16 __attribute__((vector_size(16)));
using LaneMask = unsigned;
constexpr unsigned kLaneBits = 1;

template <typename Lanes>  // the result of comparing Bytes16: all ones or all zeros in each lane
LaneMask lane_mask(Lanes lanes) {
    return static_cast<unsigned>(
        __builtin_ia32_pmovmskb128(__builtin_bit_cast(SignedBytes16, lanes)));
}
#else
typedef unsigned short Halves8 __attribute__((vector_size(16)));
typedef unsigned char Bytes8 __attribute__((vector_size(8)));
using LaneMask = unsigned long long;
constexpr unsigned kLaneBits = 4;

template <typename Lanes>  // the result of comparing Bytes16: all ones or all zeros in each lane
LaneMask lane_mask(Lanes lanes) {
    constexpr unsigned kNibble = 4;
    const auto halves = __builtin_bit_cast(Halves8, lanes);
    return __builtin_bit_cast(LaneMask, __builtin_convertvector(halves >> kNibble, Bytes8));
}
#endif

// Positions are judged in blocks whose lane bits fill 64 bits: 64 positions with SSE2, 16 with
// NEON. A block of 64 shares the scalar work of finding and judging its first candidate among
// four times as many positions. The positions left at the end are judged in a block that ends at
// the last filled byte; fewer bytes than a block in all, in one block of 48 or 32, then of 16.
using BlockMask = unsigned long long;
constexpr unsigned kBlock = 64 / kLaneBits;

unsigned first_lane(BlockMask mask) {
    return static_cast<unsigned>(__builtin_ctzll(mask)) / kLaneBits;
}

// The lane bits of a test of kWidth positions, made 16 at a time: test(k) compares the 16
// positions from k on.
template <unsigned kWidth, typename Test>
[[gnu::always_inline]] inline BlockMask block_mask(Test test) {
    static_assert(kWidth % kVectorBytes == 0 && kWidth * kLaneBits <= 64, "lane bits fit 64");
    BlockMask mask = 0;
    // Unrolled at -O2 too, where gcc would otherwise keep a loop with a shift by its counter.
#pragma GCC unroll 4
    for (unsigned k = 0; k < kWidth; k += kVectorBytes) {
        mask |= static_cast<BlockMask>(lane_mask(test(k))) << (k * kLaneBits);
    }
    return mask;
}

// The first candidate among the kWidth positions from p on, but for the first `skip`, that must
// be judged alone, or kWidth if there is none; the kWidth + 3 bytes from p on must be filled.
// Inlined into the search, which makes a call per block otherwise: in a stream where every fourth
// byte is a start byte, that call, its register saves and its constants were 8 % of the
// instructions. (block_mask is forced inline too: gcc at -O2 made out-of-line copies of it.)
template <unsigned kWidth>
[[gnu::always_inline]] inline unsigned first_candidate_in(const unsigned char* bytes, unsigned p,
                                                          unsigned fill, unsigned skip = 0) {
    const unsigned char* at = bytes + p;
    BlockMask hits = block_mask<kWidth>([at](unsigned k) {
        return (load16(at + k) == orvex_start_byte) &
               (load16(at + k + kLengthHighOffset) <= kLargestLengthHighByte);
    });
    hits &= ~BlockMask{0} << (skip * kLaneBits);
    if (hits == 0) {
        return kWidth;
    }
    const unsigned first = first_lane(hits);
    const unsigned length = read_le16(at + first + kLengthOffset);
    const unsigned end = p + kPayloadOffset + length;  // the end byte of position p's frame
    const unsigned char command = at[first + kCommandOffset];
    // Only a candidate that is passed over lets others pass with it: one whose frame is too long
    // to hold, or of another command with its end byte filled and good.
    const bool too_long = length > orvex_max_payload_size;
    if (!too_long && (end + first >= fill || bytes[end + first] != orvex_end_byte ||
                      (command | kUploadCommandsBit) == orvex_command_start_upload)) {
        return first;
    }
    // Passed over with it: the candidates of the same length that are too long too, or whose
    // command is another and whose end byte, at the same distance, is filled and good. (The
    // command test is a negated equality, which gcc folds into the and that follows.)
    const auto low = static_cast<unsigned char>(length);
    const auto high = static_cast<unsigned char>(length >> 8);
    const auto same = [at, low, high](unsigned k) {
        return (load16(at + k + kLengthOffset) == low) &
               (load16(at + k + kLengthHighOffset) == high);
    };
    if (too_long) {
        hits &= ~block_mask<kWidth>(same);
    } else if (fill - end >= kWidth) {
        hits &= ~block_mask<kWidth>([at, bytes, end, same](unsigned k) {
            return same(k) & (load16(bytes + end + k) == orvex_end_byte) &
                   ~((load16(at + k + kCommandOffset) | kUploadCommandsBit) ==
                     orvex_command_start_upload);
        });
    } else {
        // The last kWidth filled bytes, shifted into place: lanes whose end byte is not yet
        // filled are not passed over.
        const unsigned from = fill - kWidth;
        const BlockMask ends = block_mask<kWidth>(
            [bytes, from](unsigned k) { return load16(bytes + from + k) == orvex_end_byte; });
        hits &= ~(ends >> ((end - from) * kLaneBits) & block_mask<kWidth>([at, same](unsigned k) {
                      return same(k) & ~((load16(at + k + kCommandOffset) | kUploadCommandsBit) ==
                                         orvex_command_start_upload);
                  }));
    }
    return hits != 0 ? first_lane(hits) : kWidth;
}

// The first start byte among the positions from p on, at most the last three, or fill if there is
// none: a candidate, since its length field is not yet filled. fill must be 16 or more.
unsigned last_start_byte(const unsigned char* bytes, unsigned p, unsigned fill) {
    if (p == fill) {
        return fill;
    }
    const LaneMask starts = lane_mask(load16(bytes + fill - kVectorBytes) == orvex_start_byte) >>
                            ((kVectorBytes - (fill - p)) * kLaneBits);
    return starts != 0 ? p + first_lane(starts) : fill;
}

// The first candidate among the positions from p on, fewer than kWidth + 3, or fill if there is
// none. Those whose length high byte is filled are judged in the block that ends at the last
// filled byte, with its lanes before p left out (the bytes before p must be the array's too);
// each of the last three is a candidate if it is a start byte.
template <unsigned kWidth>
unsigned search_last_block(const unsigned char* bytes, unsigned p, unsigned fill) {
    const unsigned from = fill - kWidth - kLengthHighOffset;
    const unsigned k = first_candidate_in<kWidth>(bytes, from, fill, p - from);
    return k != kWidth ? from + k : last_start_byte(bytes, fill - kLengthHighOffset, fill);
}

// The first candidate among the positions from p on that the scan must judge alone, or fill if
// there is none; or, if fill is below 19, a position at most 18 before fill, from which on the
// bytes are yet to be searched. Aligned to a cache line, so that its loop lies the same way
// whatever code precedes it; gcc places it ahead of the parser's other functions, so this also
// decides where those lie (see append_held).
[[gnu::noinline, gnu::aligned(64)]] unsigned search_blocks(const unsigned char* bytes, unsigned p,
                                                           unsigned fill) {
    for (; fill - p >= kBlock + kLengthHighOffset; p += kBlock) {
        const unsigned k = first_candidate_in<kBlock>(bytes, p, fill);
        if (k != kBlock) {
            return p + k;
        }
    }
    if (fill >= kBlock + kLengthHighOffset) {
        return fill - p > kLengthHighOffset ? search_last_block<kBlock>(bytes, p, fill)
                                            : last_start_byte(bytes, p, fill);
    }
    // Fewer bytes than a block in all (a chunk read where it lies, mostly): at first in one
    // block of as many as fit, then 16 at a time.
    if constexpr (kBlock > kTwoVectors) {
        constexpr unsigned kThree = kTwoVectors + kVectorBytes;
        if (fill - p >= kThree + kLengthHighOffset) {
            const unsigned k = first_candidate_in<kThree>(bytes, p, fill);
            if (k != kThree) {
                return p + k;
            }
            p += kThree;
        } else if (fill - p >= kTwoVectors + kLengthHighOffset) {
            const unsigned k = first_candidate_in<kTwoVectors>(bytes, p, fill);
            if (k != kTwoVectors) {
                return p + k;
            }
            p += kTwoVectors;
        }
    }
    for (; fill - p >= kVectorBytes + kLengthHighOffset; p += kVectorBytes) {
        const unsigned k = first_candidate_in<kVectorBytes>(bytes, p, fill);
        if (k != kVectorBytes) {
            return p + k;
        }
    }
    if (fill >= kVectorBytes + kLengthHighOffset) {
        return fill - p > kLengthHighOffset ? search_last_block<kVectorBytes>(bytes, p, fill)
                                            : last_start_byte(bytes, p, fill);
    }
    return p;
}
#else
unsigned search_blocks(const unsigned char* /*bytes*/, unsigned p, unsigned /*fill*/) { return p; }
#endif

// The first candidate in bytes[p, fill), or fill if there is none. A frame that follows the one
// before it directly is found by the first test.
[[gnu::always_inline]] inline unsigned next_candidate(const unsigned char* bytes, unsigned p,
                                                      unsigned fill) {
    if (p < fill && is_candidate(bytes, p, fill)) {
        return p;
    }
    // A few bytes are looked at one by one, without the call. (cppcheck takes the test to be
    // always false from one caller's bytes.)
    // cppcheck-suppress knownConditionTrueFalse
    if (fill - p >= kVectorBytes + kLengthHighOffset) {
        p = search_blocks(bytes, p, fill);
    }
    for (; p < fill; ++p) {
        if (is_candidate(bytes, p, fill)) {
            return p;
        }
    }
    return fill;
}

// Decodes an upload payload of `length` bytes, unless it is too short for its type, which would
// make the decoder read beyond the frame. An empty one needs no test of its own: its type byte is
// the end byte, which needs 1.
[[gnu::always_inline]] inline void decode_upload(WholePayload payload, unsigned length,
                                                 OrvexMonitorData* monitor_data,
                                                 DoubleSBUSData* dsbus_data) {
    static_assert(payload_bytes_needed(orvex_end_byte) == 1, "the end byte is no type");
    if (length >= payload_bytes_needed(payload_type(payload))) {
        decode_payload(payload, monitor_data, dsbus_data);
    }
}

// How far the scan moves on from the start byte of a frame whose end byte is present, given its
// command, its length, its end byte and its payload (whose type byte is the end byte if it is
// empty), each read where it lies. A bad end byte skips the frame's declared extent; a frame of
// an unknown command is not trusted, so the scan resumes right after its start byte.
template <typename Payload>
[[gnu::always_inline]] inline unsigned process_frame(unsigned char command, unsigned length,
                                                     unsigned char end_byte, const Payload& payload,
                                                     OrvexMonitorData* monitor_data,
                                                     DoubleSBUSData* dsbus_data) {
    const unsigned frame_size = length + orvex_frame_overhead;
    if (end_byte != orvex_end_byte) {
        return frame_size;
    }
    switch (command) {
        case orvex_command_upload:
            decode_upload(payload, length, monitor_data, dsbus_data);
            return frame_size;
        case orvex_command_start_upload: return frame_size;
        default: return 1;
    }
}

// Scans bytes[p, fill) for link frames and processes each complete one. Returns where the scan
// stopped: the start byte of a frame that is still incomplete, or fill when every byte is
// consumed. A start byte whose length field states more than 495 bytes is passed over: such a
// frame could never be held.
[[gnu::always_inline]] inline unsigned scan_frames(const unsigned char* bytes, unsigned p,
                                                   unsigned fill, OrvexMonitorData* monitor_data,
                                                   DoubleSBUSData* dsbus_data) {
    for (;;) {
        p = next_candidate(bytes, p, fill);
        if (fill - p < kPayloadOffset) {
            return p;
        }
        const unsigned length = read_le16(bytes + p + kLengthOffset);
        if (length > orvex_max_payload_size) {
            ++p;
            continue;
        }
        if (fill - p <= kPayloadOffset + length) {
            return p;
        }
        const unsigned char* frame = bytes + p;
        p += process_frame(frame[kCommandOffset], length, frame[kPayloadOffset + length],
                           WholePayload{frame + kPayloadOffset}, monitor_data, dsbus_data);
    }
}

// Copies count bytes between buffers that do not overlap. Runs of up to 256 bytes, any chunk and
// the usual piece of a frame, take one, two, four or eight pairs of overlapping moves from either
// end, chosen by their length class, rather than a loop whose exit depends on the length; longer
// runs are moved 64 bytes at a time, the last 64 overlapping the ones before.
template <typename Word>
void copy_ends(unsigned char* to, const unsigned char* from, unsigned count) {
    const auto head = load<Word>(from);
    const auto tail = load<Word>(from + count - sizeof(Word));
    store(to, head);
    store(to + count - sizeof(Word), tail);
}

// The first and the last four blocks of 16, count from 64 to 128; all are loaded before any is
// stored.
void copy_four_ends(unsigned char* to, const unsigned char* from, unsigned count) {
    const unsigned char* last = from + count - kFourVectors;
    const Bytes16 a = load16(from);
    const Bytes16 b = load16(from + kVectorBytes);
    const Bytes16 c = load16(from + kTwoVectors);
    const Bytes16 d = load16(from + kTwoVectors + kVectorBytes);
    const Bytes16 e = load16(last);
    const Bytes16 f = load16(last + kVectorBytes);
    const Bytes16 g = load16(last + kTwoVectors);
    const Bytes16 h = load16(last + kTwoVectors + kVectorBytes);
    unsigned char* out = to + count - kFourVectors;
    store16(to, a);
    store16(to + kVectorBytes, b);
    store16(to + kTwoVectors, c);
    store16(to + kTwoVectors + kVectorBytes, d);
    store16(out, e);
    store16(out + kVectorBytes, f);
    store16(out + kTwoVectors, g);
    store16(out + kTwoVectors + kVectorBytes, h);
}

// Out of line, so that the paths that copy keep their registers: runs this long are whole
// chunks appended, or held bytes moved to the front. Up to 256 bytes, the first and the last 128
// are copied without a loop, whose exit a chunk of random size would mispredict.
[[gnu::noinline]] void copy_long(unsigned char* to, const unsigned char* from, unsigned count) {
    if (count <= 2 * kEightVectors) {
        copy_four_ends(to, from, kEightVectors);
        copy_four_ends(to + count - kEightVectors, from + count - kEightVectors, kEightVectors);
        return;
    }
    for (unsigned k = 0; k + kFourVectors < count; k += kFourVectors) {
        copy_four_ends(to + k, from + k, kFourVectors);
    }
    copy_four_ends(to + count - kFourVectors, from + count - kFourVectors, kFourVectors);
}

[[gnu::always_inline]] inline void copy_bytes(unsigned char* to, const unsigned char* from,
                                              unsigned count) {
    if (count >= kTwoVectors) {
        if (count > kFourVectors) {
            if (count > kEightVectors) {
                copy_long(to, from, count);
            } else {
                copy_four_ends(to, from, count);
            }
            return;
        }
        const Bytes16 a = load16(from);
        const Bytes16 b = load16(from + kVectorBytes);
        const Bytes16 c = load16(from + count - kTwoVectors);
        const Bytes16 d = load16(from + count - kVectorBytes);
        store16(to, a);
        store16(to + kVectorBytes, b);
        store16(to + count - kTwoVectors, c);
        store16(to + count - kVectorBytes, d);
        return;
    }
    if (count >= kVectorBytes) {
        const Bytes16 a = load16(from);
        const Bytes16 d = load16(from + count - kVectorBytes);
        store16(to, a);
        store16(to + count - kVectorBytes, d);
        return;
    }
    if (count >= sizeof(unsigned long long)) {
        copy_ends<unsigned long long>(to, from, count);
    } else if (count >= sizeof(unsigned)) {
        copy_ends<unsigned>(to, from, count);
        // cppcheck-suppress knownConditionTrueFalse
    } else if (count != 0) {
        // One to three bytes: the first, the middle and the last cover them all.
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// What the parser holds between calls: buffer[begin, begin + count), the beginning of one frame,
// which lacks `missing` more bytes before the scan can act on it: its length field, or the rest
// of it up to its end byte. All zero when nothing is held.
struct HeldFrame {
    unsigned short begin;
    unsigned short count;
    unsigned short missing;
    unsigned short last_size;  // of the last chunk that completed a held frame
};

// Moves the held bytes to the front of the buffer, to make room behind them. That is needed only
// when the held bytes and a chunk do not fit behind buffer[begin], so begin is above 1536 - 754:
// the held bytes, at most 499, do not overlap their place at the front.
[[gnu::noinline]] void move_to_front(unsigned char* buffer, HeldFrame* held) {
    static_assert(kParserBufferSize - (orvex_frame_buffer_size - 1 + orvex_max_chunk_size) >=
                      orvex_frame_buffer_size - 1,
                  "held bytes that must move lie apart from the front");
    copy_bytes(buffer, buffer + held->begin, held->count);
    held->begin = 0;
}

// Records bytes[stop, fill) of the buffer as held: the beginning of one frame, or nothing.
void hold(HeldFrame* held, const unsigned char* buffer, unsigned stop, unsigned fill) {
    const unsigned kept = fill - stop;
    unsigned missing = 0;
    if (kept != 0) {
        missing = kept < kPayloadOffset
                      ? kPayloadOffset - kept
                      : read_le16(buffer + stop + kLengthOffset) + orvex_frame_overhead - kept;
    }
    held->begin = static_cast<unsigned short>(kept == 0 ? 0 : stop);
    held->count = static_cast<unsigned short>(kept);
    held->missing = static_cast<unsigned short>(missing);
}

// Scans a chunk where it lies, from `from` on, and copies what is left of an incomplete frame to
// the front of the buffer.
[[gnu::always_inline]] inline void scan_in_place(unsigned char* buffer, HeldFrame* held,
                                                 const unsigned char* data, unsigned from,
                                                 unsigned data_len, OrvexMonitorData* monitor_data,
                                                 DoubleSBUSData* dsbus_data) {
    const unsigned stop = scan_frames(data, from, data_len, monitor_data, dsbus_data);
    copy_bytes(buffer, data + stop, data_len - stop);
    hold(held, buffer, 0, data_len - stop);
}

// Appends a chunk that the held frame still lacks more than, moving the held bytes to the front
// first if it would not fit behind them. Aligned to a cache line: in gcc's builds, where the
// larger block search left it 48 bytes into one, the realistic stream in chunks of 64, which
// takes this path one call in three, ran 3-8 % slower in rounds of the two libraries in turn.
[[gnu::noinline, gnu::aligned(64)]] void append_held(unsigned char* buffer, HeldFrame* held,
                                                     const unsigned char* data, unsigned data_len) {
    if (unsigned{held->begin} + held->count + data_len > kParserBufferSize) {
        move_to_front(buffer, held);
    }
    copy_bytes(buffer + held->begin + held->count, data, data_len);
    held->count = static_cast<unsigned short>(held->count + data_len);
    held->missing = static_cast<unsigned short>(held->missing - data_len);
}

// A chunk for a parser that holds nothing, scanned where it lies; kept out of line, like
// complete_held, which has its own copy of the scan.
[[gnu::noinline]] void scan_chunk(unsigned char* buffer, HeldFrame* held, const unsigned char* data,
                                  unsigned data_len, OrvexMonitorData* monitor_data,
                                  DoubleSBUSData* dsbus_data) {
    scan_in_place(buffer, held, data, 0, data_len, monitor_data, dsbus_data);
}

// Held bytes that are searched for a start byte on their own, before the chunk is appended: more
// are scanned with the chunk, since searching them alone would judge the same candidates twice.
constexpr unsigned kHeldSearchedAlone = 64;

// A chunk that completes a long held frame of another command with a good end byte: the scan goes
// on at the frame's second byte, through the held bytes and the whole chunk, which is appended in
// one copy. Kept out of line, so that the paths of complete_held keep their registers.
[[gnu::noinline]] void rescan_held(unsigned char* buffer, HeldFrame* held,
                                   const unsigned char* data, unsigned data_len,
                                   OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    const unsigned begin = held->begin;
    const unsigned count = held->count;
    copy_bytes(buffer + begin + count, data, data_len);
    const unsigned fill = begin + count + data_len;
    hold(held, buffer, scan_frames(buffer, begin + 1, fill, monitor_data, dsbus_data), fill);
}

// An upload payload that lies in two parts: its first `split` bytes at held, in the buffer, the
// rest at chunk, the caller's. It is read where it lies: copied behind the held bytes and loaded
// from there, its values would wait for that copy's stores, since a load that spans two stores,
// or a store and older bytes, is not forwarded from them.
struct SplitPayload {
    const unsigned char* held;
    const unsigned char* chunk;
    unsigned split;
};

unsigned char payload_type(const SplitPayload& payload) {
    return payload.split != 0 ? payload.held[0] : payload.chunk[0];
}

// Writes a record's first count fields from the payload's little-endian values from byte `from`
// on. On a little-endian target those are the wire bytes, copied from the held bytes, which are
// read past split (within the frame's extent in the buffer), and over them from the chunk.
[[gnu::always_inline]] inline void read_fields(const SplitPayload& payload, void* record,
                                               unsigned from, unsigned count) {
    auto* out = static_cast<unsigned char*>(record);
    const unsigned split = payload.split;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const unsigned bytes = 2 * count;
    if (split <= from) {
        copy_blocks(out, payload.chunk + (from - split), bytes);
        return;
    }
    copy_blocks(out, payload.held + from, bytes);
    if (split < from + bytes) {
        copy_bytes(out + (split - from), payload.chunk, from + bytes - split);
    }
#else
    for (unsigned k = from; k < from + 2 * count; ++k) {
        out[(k - from) ^ 1] = k < split ? payload.held[k] : payload.chunk[k - split];
    }
#endif
}

// Decodes an upload payload in two parts of `length` bytes, unless it is too short for its type.
// Each type's length test lies behind its own type test, which takes fewer instructions than the
// table's test followed by decode_payload's: they keep the lead over a plain parser when a busy
// core slows every instruction. For payloads read whole, the table's test ran faster in chunks of
// random size in clang's builds.
[[gnu::always_inline]] inline void decode_upload(const SplitPayload& payload, unsigned length,
                                                 OrvexMonitorData* monitor_data,
                                                 DoubleSBUSData* dsbus_data) {
    static_assert(
        sizeof(OrvexMonitorData) == kMonitorBytes && sizeof(DoubleSBUSData) / 2 == kSbusSetBytes,
        "records of 16-bit fields without padding, in payload order");
    const unsigned char type = payload_type(payload);
    if (type == orvex_type_monitor_sbus) {
        if (length >= orvex_monitor_sbus_payload_size) {
            if (monitor_data != nullptr) {
                read_fields(payload, monitor_data, 1, kMonitorBytes / 2);
            }
            if (dsbus_data != nullptr) {
                read_fields(payload, dsbus_data, 1 + kMonitorBytes, 2 * kChannels);
            }
        }
        return;
    }
    if (type == orvex_type_monitor) {
        if (length >= orvex_monitor_payload_size && monitor_data != nullptr) {
            read_fields(payload, monitor_data, 1, kMonitorBytes / 2);
        }
        return;
    }
    if (type == orvex_type_sbus && length >= orvex_sbus_payload_size && dsbus_data != nullptr) {
        read_fields(payload, dsbus_data, 1, 2 * kChannels);
    }
}

// A chunk for a parser that holds bytes, at least as many as they lack. The held frame is
// completed from the chunk and processed; if that consumes it, the rest of the chunk is scanned
// where it lies. Otherwise the scan must go on inside the held bytes, so the rest of the chunk is
// appended behind them and the whole is scanned in the buffer.
[[gnu::noinline]] void complete_held(unsigned char* buffer, HeldFrame* held,
                                     const unsigned char* data, unsigned data_len,
                                     OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    if (held->begin + held->count + data_len > kParserBufferSize) {
        move_to_front(buffer, held);
    }
    const unsigned begin = held->begin;
    const unsigned count = held->count;
    unsigned char* frame = buffer + begin;
    unsigned taken = held->missing;
    // (The command is tested first: for a stream of upload frames that branch is always taken.)
    if ((frame[kCommandOffset] | kUploadCommandsBit) != orvex_command_start_upload &&
        count >= kHeldSearchedAlone && data[taken - 1] == orvex_end_byte) {
        rescan_held(buffer, held, data, data_len, monitor_data, dsbus_data);
        return;
    }
    if (count < kPayloadOffset) {
        // The length field is complete only now. It is read from where its bytes lie, not from
        // the bytes just copied, whose loads would wait for those stores.
        const unsigned low =
            count > kLengthOffset ? frame[kLengthOffset] : data[kLengthOffset - count];
        const unsigned length = low | unsigned{data[kLengthHighOffset - count]} << 8;
        if (length <= orvex_max_payload_size) {
            const unsigned rest = length + orvex_frame_overhead - count;  // what the frame lacks
            if (data_len < rest) {
                copy_bytes(frame + count, data, data_len);
                hold(held, buffer, begin, begin + count + data_len);
                return;
            }
            taken = rest;
        }
    }
    // Chunks that vary in size (a port handing over what has arrived) are copied behind the held
    // bytes whole, in one copy, the frame is decoded there, and the rest is still scanned where it
    // lies: reading the frame in its two parts instead takes a copy of random length more, and
    // that copy mispredicts on its length. Chunks of one size, whose split repeats with the
    // stream, are read in their two parts, and copied only if the scan must go on in the held
    // bytes: in rounds against copying them first, the realistic stream ran 3-12 % faster in
    // chunks of 255 and 3-9 % in chunks of 64, but for gcc -O2's chunks of 64, which did not move.
    // A frame held to fewer bytes than its header is copied too: that is rare, and reading its
    // command and type byte from either part took instructions on every call.
    const bool varying = data_len != held->last_size || count < kPayloadOffset;
    held->last_size = static_cast<unsigned short>(data_len);
    if (varying) {
        copy_bytes(frame + count, data, data_len);
    }
    const unsigned frame_size = count + taken;
    unsigned next = 1;
    if (frame_size > kPayloadOffset) {
        const unsigned length = frame_size - orvex_frame_overhead;
        if (varying) {
            next = process_frame(frame[kCommandOffset], length, data[taken - 1],
                                 WholePayload{frame + kPayloadOffset}, monitor_data, dsbus_data);
        } else {
            next = process_frame(frame[kCommandOffset], length, data[taken - 1],
                                 SplitPayload{frame + kPayloadOffset, data, count - kPayloadOffset},
                                 monitor_data, dsbus_data);
        }
    }
    if (next == frame_size) {
        if (varying) {
            const unsigned stop = scan_frames(data, taken, data_len, monitor_data, dsbus_data);
            hold(held, buffer, begin + count + stop, begin + count + data_len);
            return;
        }
        scan_in_place(buffer, held, data, taken, data_len, monitor_data, dsbus_data);
        return;
    }
    // The scan goes on at the held start byte's next byte. If no held byte behind it can start
    // a frame, it goes on at the chunk's first byte, where the chunk lies. Otherwise it goes on at
    // the first held byte that may: the held bytes before it start no frame, whatever follows.
    const unsigned resume = next_candidate(frame, next, count);
    if (resume == count) {
        scan_in_place(buffer, held, data, 0, data_len, monitor_data, dsbus_data);
        return;
    }
    if (!varying) {
        copy_bytes(frame + count, data, data_len);
    }
    const unsigned fill = begin + count + data_len;
    hold(held, buffer, scan_frames(buffer, begin + resume, fill, monitor_data, dsbus_data), fill);
}

}  // namespace

void parse_port_data(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
                     DoubleSBUSData* dsbus_data) {
    static unsigned char buffer[kParserBufferSize];
    static HeldFrame held = {0, 0, 0, 0};
    // A chunk that leaves the held frame still short of what the scan needs is only appended:
    // small chunks mostly end here. A single byte is stored right here; everything else is kept
    // out of line, so that this path does not pay for the other paths' register saves. Nothing
    // held means nothing missing.
    if (dataLen < held.missing) {
        const unsigned end = held.begin + held.count;
        if (dataLen == 1 && end < kParserBufferSize) {
            buffer[end] = data[0];
            held.count = static_cast<unsigned short>(held.count + 1);
            held.missing = static_cast<unsigned short>(held.missing - 1);
            return;
        }
        append_held(&buffer[0], &held, data, dataLen);
        return;
    }
    if (held.count != 0) {
        complete_held(&buffer[0], &held, data, dataLen, monitor_data, dsbus_data);
        return;
    }
    // A port read byte by byte hands over mostly bytes outside frames or a lone start byte.
    if (dataLen == 1) {
        if (data[0] == orvex_start_byte) {
            buffer[0] = orvex_start_byte;
            held = {0, 1, kPayloadOffset - 1, held.last_size};
        }
        return;
    }
    scan_chunk(&buffer[0], &held, data, dataLen, monitor_data, dsbus_data);
}

// Defined after the parser, not beside request_upload_port_data: clang's parser ran 5-8 % slower
// in chunks of 64 and 255 with its code 16 bytes further on, where the larger decoder put it.
void stop_upload_port_data(unsigned char* cmd) {
    cmd[0] = orvex_start_byte;
    cmd[1] = orvex_command_stop_upload;
    cmd[2] = 0x00;
    cmd[3] = 0x00;
    cmd[4] = orvex_end_byte;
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
    if (dataLen != kCompatibleReportLength || data[0] != orvex_hid_compatible_first_byte) {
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

// Stores a value's bytes, least significant first. On a little-endian target those are the
// value's own bytes, stored at once; the byte by byte stores of the fallback are not merged into
// one by clang when other work comes between them.
template <typename Value>
void store_le(unsigned char* out, Value value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    store(out, value);
#else
    for (unsigned k = 0; k < sizeof value; ++k) {
        out[k] = static_cast<unsigned char>(value >> (8 * k));
    }
#endif
}

// Eight channels of at most 2047, 11 bits each and least significant bit first, are 88 bits:
// assembled in two registers, 64 bits and 24, and stored whole, which takes far fewer
// instructions than building each byte from the channels that share it. The 24 bits are stored
// as four bytes: the fourth, 0, lands on the byte behind the group, which the caller writes
// afterwards or wants to be 0.
void store_group(unsigned char* out, unsigned long long low, unsigned high) {
    store_le(out, low);
    store_le(out + sizeof low, high);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    (defined(__SSE2__) || defined(__ARM_NEON))
// With vector registers the eight channels of a group are clamped and packed side by side: the
// clamp is one vector minimum of all eight, and pairs, then pairs of pairs, are joined in lanes
// twice as wide, leaving two 44-bit halves.
typedef unsigned short Channels8 __attribute__((vector_size(16)));
typedef unsigned Pairs4 __attribute__((vector_size(16)));
typedef unsigned long long Quads2 __attribute__((vector_size(16)));
constexpr unsigned kChannelLaneBits = 16;

#if defined(__SSE2__)
typedef short SignedChannels8 __attribute__((vector_size(16)));

// SSE2 has a minimum of signed 16-bit lanes only: with the sign bit flipped on both sides, their
// signed order is the unsigned one. gcc makes that three instructions, where an unsigned compare
// and select took it seven; clang finds the unsigned minimum in both.
[[gnu::always_inline]] inline Channels8 clamp_channels(Channels8 c) {
    constexpr unsigned short kSign = 0x8000;
    constexpr auto kMaxFlipped = static_cast<short>(kSbusChannelMax ^ kSign);
    auto flipped = __builtin_bit_cast(SignedChannels8, c ^ kSign);
    flipped = flipped < kMaxFlipped ? flipped : SignedChannels8{} + kMaxFlipped;
    return __builtin_bit_cast(Channels8, flipped) ^ kSign;
}

// Lane k: channel 2k, plus channel 2k + 1 times 2^11. pmaddwd multiplies the 16-bit lanes and
// adds each pair into a 32-bit lane: one instruction, where a mask, a shift, a mask and an or
// are four.
[[gnu::always_inline]] inline Pairs4 join_pairs(Channels8 c) {
    const auto scale = __builtin_bit_cast(
        SignedChannels8, Pairs4{} + (1U | 1U << (kChannelLaneBits + kSbusChannelBits)));
    return __builtin_bit_cast(
        Pairs4, __builtin_ia32_pmaddwd128(__builtin_bit_cast(SignedChannels8, c), scale));
}
#else
[[gnu::always_inline]] inline Channels8 clamp_channels(Channels8 c) {
    return c < kSbusChannelMax ? c : Channels8{} + kSbusChannelMax;
}

[[gnu::always_inline]] inline Pairs4 join_pairs(Channels8 c) {
    const auto pairs = __builtin_bit_cast(Pairs4, c);  // channel 2k, channel 2k + 1 at bit 16
    return (pairs & kSbusChannelMax) | ((pairs >> (kChannelLaneBits - kSbusChannelBits)) &
                                        (kSbusChannelMax << kSbusChannelBits));
}
#endif

// Inlined at -O2 too, where gcc otherwise calls it twice a frame: that doubled the encoders' time.
[[gnu::always_inline]] inline void pack_group(unsigned char* out, const unsigned short* std_data) {
    constexpr unsigned kBits = kSbusChannelBits;
    constexpr unsigned kLane = kChannelLaneBits;
    const Pairs4 pairs = join_pairs(clamp_channels(load<Channels8>(std_data)));
    auto quads = __builtin_bit_cast(Quads2, pairs);  // lane j: pair 2j, pair 2j + 1 at bit 32
    constexpr unsigned long long kPairMask = (1ULL << (2 * kBits)) - 1;
    quads = (quads & kPairMask) | ((quads >> (2 * kLane - 2 * kBits)) & (kPairMask << (2 * kBits)));
    constexpr unsigned kQuadBits = 4 * kBits;
    store_group(out, quads[0] | quads[1] << kQuadBits,
                static_cast<unsigned>(quads[1] >> (64 - kQuadBits)));
}
#else
[[gnu::always_inline]] inline void pack_group(unsigned char* out, const unsigned short* std_data) {
    unsigned long long c[kSbusGroupChannels];
    for (unsigned k = 0; k < kSbusGroupChannels; ++k) {
        c[k] = std_data[k] > kSbusChannelMax ? kSbusChannelMax : std_data[k];
    }
    constexpr unsigned kBits = kSbusChannelBits;
    constexpr unsigned kLowBitsOfC5 = 64 - 5 * kBits;
    store_group(out,
                c[0] | c[1] << kBits | c[2] << (2 * kBits) | c[3] << (3 * kBits) |
                    c[4] << (4 * kBits) | c[5] << (5 * kBits),
                static_cast<unsigned>(c[5] >> kLowBitsOfC5 | c[6] << (kBits - kLowBitsOfC5) |
                                      c[7] << (2 * kBits - kLowBitsOfC5)));
}
#endif

// Writes bytes 1-24 of an SBUS frame. A channel above 2047 is packed as 2047. The second group's
// fourth high byte is the flags byte, 0; the footer comes last.
void encode_sbus_frame(unsigned char* sbus, const unsigned short* std_data, unsigned char footer) {
    pack_group(sbus + kSbusChannelBytes, std_data);
    pack_group(sbus + kSbusChannelBytes + kSbusGroupBytes, std_data + kSbusGroupChannels);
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
