// The serial link as the tool uses it: the host's command frames, the stream decoder around the
// library's parser, and SBUS frames made from channel values, with the SBUS line's timing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvexinterface.h"

namespace orvex {

// SBUS output: its line speed and frame periods. The frame's bytes are named in orvexinterface.h.
constexpr unsigned kSbusBaud = 100000;
constexpr int kSbusPeriodMs = 14;
constexpr int kSbusFastPeriodMs = 7;
// The SBUS flags byte, which the encoders leave 0: bit 2 tells the receiver that frames are
// being lost, bit 3 that it is to go to failsafe.
constexpr std::size_t kSbusFlagsByte = 23;
constexpr std::uint8_t kSbusFrameLost = 0x04;
constexpr std::uint8_t kSbusFailsafe = 0x08;

using Bytes = std::vector<std::uint8_t>;
using Channels = std::array<std::uint16_t, orvex_sbus_channels>;
using SbusFrame = std::array<std::uint8_t, orvex_sbus_frame_size>;

Bytes start_upload_frame(std::uint8_t type, std::uint8_t ms);
Bytes stop_upload_frame();

// Feeds a byte stream to parse_port_data and keeps the records it fills. The parser reports
// nothing back, so the stream is handed to it a byte per call: a frame is then decoded by the call
// that brings its end byte, and the records after that call are the frame's own. An update is an
// upload frame after which the records differ from before (a frame that repeats the previous
// values is none); it is placed in the stream by the offset behind its end byte, whatever the
// reads that carried it, so a live stream and its capture give the same updates.
// The parser does not say that a frame came when it changed nothing, nor which payload type it
// carried, so the decoder also keeps the last bytes of the stream and notes, for every upload
// frame header (start byte, upload command, a length the parser takes), where its end byte is
// due; an end byte where one is due ends an upload frame (the shortest, when several are due
// there). frames() counts them (a live link's sign of life, also while the values stand still);
// with want_type(), an update by a frame of another type is not one: the records go back to
// what they were, so no row shows what was not asked for.
// The parser keeps one stream's state for the whole process, so a process has one StreamDecoder
// at most, for its whole life: a second one would continue the first one's stream, bytes held
// from it included. Constructing a second one is a programming error and aborts with a message.
class StreamDecoder {
public:
    struct Update {
        std::uint64_t number;  // 1 for the first update
        std::uint64_t bytes;   // stream offset behind the frame's end byte
        OrvexMonitorData monitor;
        DoubleSBUSData channels;
    };

    StreamDecoder();
    // Feeds one chunk of at most orvex_max_chunk_size bytes; returns true when it made an update.
    bool feed(const std::uint8_t* data, std::size_t size);
    // Only upload frames of payload type `type` change the records from now on.
    void want_type(std::uint8_t type) { wanted_type_ = type; }
    // The updates of the last feed, in stream order.
    [[nodiscard]] const std::vector<Update>& last_updates() const { return last_updates_; }

    [[nodiscard]] const OrvexMonitorData& monitor() const { return monitor_; }
    [[nodiscard]] const DoubleSBUSData& channels() const { return channels_; }
    [[nodiscard]] std::uint64_t updates() const { return updates_; }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
    // Upload frames seen, whether or not they changed the records or were of the type wanted.
    [[nodiscard]] std::uint64_t frames() const { return frames_; }

private:
    // Takes the byte just fed into the history. Returns the payload type of the upload frame
    // that it ends, or -1 when it ends none (-2 for one without payload).
    int watch(std::uint8_t byte);
    [[nodiscard]] std::uint8_t back(std::size_t distance) const {
        return history_[(written_ - 1 - distance) % history_.size()];
    }
    // An upload frame whose end byte is due at stream offset `end` - 1, with its start byte at
    // offset `start`; `end` 0 for none.
    struct DueEnd {
        std::uint64_t end = 0;
        std::uint64_t start = 0;
    };

    OrvexMonitorData monitor_{};
    DoubleSBUSData channels_{};
    std::vector<Update> last_updates_;
    std::uint64_t updates_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t frames_ = 0;
    int wanted_type_ = -1;                                         // any
    std::array<std::uint8_t, orvex_frame_buffer_size> history_{};  // the last bytes fed
    std::uint64_t written_ = 0;
    // By offset modulo the size: every end due is less than a frame buffer ahead.
    std::array<DueEnd, std::size_t{2} * orvex_frame_buffer_size> due_{};
};

// Scales channel values with convert_std_sbus_data (0-1200 onto 0-2047) and packs them behind
// the header byte with encode_sbus_data_v1, or encode_sbus_data_v2 whose footer cycles, with
// `flags` in the flags byte.
SbusFrame make_sbus_frame(const Channels& channels, bool cycling_footer, std::uint8_t flags = 0);
Channels first_channel_set(const DoubleSBUSData& data);

// "0F 00 01 ..." for a byte sequence.
std::string to_hex(const std::uint8_t* data, std::size_t size);

}  // namespace orvex
