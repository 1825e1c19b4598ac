// The stream parser's peers and the memcpy floor (see baselines.h). This file is built with
// -fno-builtin-memcpy and -fno-builtin-memmove, so every copy here is a call of the C library's
// own routine, as a parser written the obvious way makes it; bench.sh checks the machine code.
#include <cstddef>
#include <cstring>

#include "baselines.h"

namespace {

constexpr std::size_t kBufferSize = orvex_frame_buffer_size;

std::size_t length_at(const unsigned char* frame) {
    return static_cast<std::size_t>(frame[2] | frame[3] << 8);
}

// Decodes an upload payload of `length` bytes if it holds all that its type needs.
void decode_upload(unsigned char* payload, std::size_t length, OrvexMonitorData* monitor_data,
                   DoubleSBUSData* dsbus_data) {
    if (length == 0) {
        return;
    }
    std::size_t needs = 1;
    switch (payload[0]) {
        case 0: needs = orvex_monitor_payload_size; break;
        case 1: needs = orvex_sbus_payload_size; break;
        case 2: needs = orvex_monitor_sbus_payload_size; break;
        default: break;
    }
    if (length >= needs) {
        decode_e5_func(payload, monitor_data, dsbus_data);
    }
}

// --- the plain parser --------------------------------------------------------------------------

unsigned char plain_buffer[kBufferSize];
std::size_t plain_held = 0;

// Scans the first `fill` bytes of the buffer and returns the position from which to hold, or
// `fill` if nothing is to be held.
std::size_t plain_scan(std::size_t fill, OrvexMonitorData* monitor_data,
                       DoubleSBUSData* dsbus_data) {
    unsigned char* b = plain_buffer;
    std::size_t p = 0;
    while (p < fill) {
        if (b[p] != orvex_start_byte) {
            ++p;
            continue;
        }
        if (fill < p + orvex_frame_header_size) {
            return p;
        }
        const std::size_t length = length_at(b + p);
        if (length > orvex_max_payload_size) {
            ++p;
            continue;
        }
        if (p + orvex_frame_header_size + length >= fill) {
            return p;
        }
        const std::size_t next = p + orvex_frame_header_size + length + 1;
        // One branch per kind of frame, as the protocol lists them.
        // NOLINTNEXTLINE(bugprone-branch-clone)
        if (b[next - 1] != orvex_end_byte) {
            p = next;
        } else if (b[p + 1] == orvex_command_upload) {
            decode_upload(b + p + orvex_frame_header_size, length, monitor_data, dsbus_data);
            p = next;
        } else if (b[p + 1] == orvex_command_start_upload) {
            p = next;
        } else {
            ++p;
        }
    }
    return fill;
}

// --- the byte-at-a-time state machine ----------------------------------------------------------

unsigned char sm_frame[kBufferSize];
std::size_t sm_have = 0;  // bytes of the candidate frame, from its start byte
std::size_t sm_size = 0;  // the candidate's whole size once its length field is in, else 0

// Drops the first `skip` bytes of the candidate, then finds the next candidate among the bytes
// left and processes every frame that they already complete.
void sm_resync(std::size_t skip, OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    for (;;) {
        while (skip < sm_have && sm_frame[skip] != orvex_start_byte) {
            ++skip;
        }
        sm_have -= skip;
        std::memmove(sm_frame, sm_frame + skip, sm_have);
        sm_size = 0;
        if (sm_have < orvex_frame_header_size) {
            return;
        }
        const std::size_t length = length_at(sm_frame);
        if (length > orvex_max_payload_size) {
            skip = 1;
            continue;
        }
        sm_size = orvex_frame_header_size + length + 1;
        if (sm_have < sm_size) {
            return;
        }
        const unsigned char command = sm_frame[1];
        if (sm_frame[sm_size - 1] == orvex_end_byte && command != orvex_command_upload &&
            command != orvex_command_start_upload) {
            skip = 1;
            continue;
        }
        if (sm_frame[sm_size - 1] == orvex_end_byte) {
            decode_upload(sm_frame + orvex_frame_header_size, length, monitor_data, dsbus_data);
        }
        skip = sm_size;
    }
}

// The candidate is complete: decode it, skip it, or drop its start byte and look again.
void sm_finish(OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    const unsigned char command = sm_frame[1];
    if (sm_frame[sm_size - 1] != orvex_end_byte || command == orvex_command_start_upload) {
        sm_have = 0;
        sm_size = 0;
    } else if (command == orvex_command_upload) {
        decode_upload(sm_frame + orvex_frame_header_size, sm_size - orvex_frame_header_size - 1,
                      monitor_data, dsbus_data);
        sm_have = 0;
        sm_size = 0;
    } else {
        sm_resync(1, monitor_data, dsbus_data);
    }
}

}  // namespace

extern "C" {

void floor_memcpy_chunk(unsigned char* data, unsigned char dataLen, OrvexMonitorData* /*unused*/,
                        DoubleSBUSData* /*unused*/) {
    static unsigned char sink[kBufferSize];
    static std::size_t fill = 0;
    if (fill + dataLen > kBufferSize) {
        fill = 0;
    }
    std::memcpy(sink + fill, data, dataLen);
    fill += dataLen;
}

void peer_plain_parse(unsigned char* data, unsigned char dataLen, OrvexMonitorData* monitor_data,
                      DoubleSBUSData* dsbus_data) {
    std::size_t left = dataLen;
    while (left > 0) {
        // The held bytes are at most 499 (a frame of at most 500 bytes, not yet complete), so
        // every round takes at least one byte; a chunk that does not fit is taken in pieces.
        const std::size_t room = kBufferSize - plain_held;
        const std::size_t n = left < room ? left : room;
        std::memcpy(plain_buffer + plain_held, data, n);
        data += n;
        left -= n;
        const std::size_t fill = plain_held + n;
        const std::size_t hold = plain_scan(fill, monitor_data, dsbus_data);
        plain_held = fill - hold;
        if (hold != 0 && plain_held != 0) {
            std::memmove(plain_buffer, plain_buffer + hold, plain_held);
        }
    }
}

void peer_state_machine_parse(unsigned char* data, unsigned char dataLen,
                              OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data) {
    // The state lives in locals during the loop: the byte stores into sm_frame could alias the
    // statics, which would otherwise be reloaded after every byte.
    std::size_t have = sm_have;
    std::size_t size = sm_size;
    for (std::size_t k = 0; k < dataLen; ++k) {
        const unsigned char byte = data[k];
        if (have == 0) {
            if (byte == orvex_start_byte) {
                sm_frame[0] = byte;
                have = 1;
            }
            continue;
        }
        sm_frame[have++] = byte;
        if (have == orvex_frame_header_size) {
            const std::size_t length = length_at(sm_frame);
            if (length <= orvex_max_payload_size) {
                size = orvex_frame_header_size + length + 1;
                continue;
            }
            sm_have = have;
            sm_resync(1, monitor_data, dsbus_data);
        } else if (have == size) {
            sm_have = have;
            sm_size = size;
            sm_finish(monitor_data, dsbus_data);
        } else {
            continue;
        }
        have = sm_have;
        size = sm_size;
    }
    sm_have = have;
    sm_size = size;
}

}  // extern "C"
