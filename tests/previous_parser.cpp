// The stream parser as it was before it was rebuilt for speed, kept unchanged but for its name
// and the header's names of the link's bytes, as the reference that the differential test
// compares the library's parser with.
#include "previous_parser.h"

namespace previous_parser {
namespace {

// Link frame layout and limits, as the library had them.
constexpr unsigned char kStartByte = orvex_start_byte;
constexpr unsigned char kEndByte = orvex_end_byte;
constexpr unsigned kCommandOffset = 1;
constexpr unsigned kLengthOffset = 2;
constexpr unsigned kPayloadOffset = orvex_frame_header_size;
constexpr unsigned kFrameOverhead = orvex_frame_overhead;
constexpr unsigned char kCmdStartUpload = orvex_command_start_upload;
constexpr unsigned char kCmdUpload = orvex_command_upload;
constexpr unsigned kBufferSize = orvex_frame_buffer_size;
constexpr unsigned kMaxPayload = orvex_max_payload_size;

unsigned short read_le16(const unsigned char* bytes) {
    return static_cast<unsigned short>(bytes[0] | (bytes[1] << 8));
}

unsigned payload_bytes_needed(unsigned char type) {
    switch (type) {
        case orvex_type_monitor: return orvex_monitor_payload_size;
        case orvex_type_sbus: return orvex_sbus_payload_size;
        case orvex_type_monitor_sbus: return orvex_monitor_sbus_payload_size;
        default: return 1;
    }
}

}  // namespace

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
                // The exported decoder takes a non-const pointer and only reads through it.
                // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
                decode_e5_func(const_cast<unsigned char*>(payload), monitor_data, dsbus_data);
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

// Copies a chunk into the buffer; chunks of one byte take a path of their own.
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

void parse(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
           DoubleSBUSData* dsbus_data) {
    static unsigned char buffer[kParserBufferSize];
    static HeldFrame held = {0, 0, 0};
    // A chunk that leaves the held frame still short of what the scan needs is only appended.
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

}  // namespace previous_parser
