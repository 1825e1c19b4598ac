// The serial link as the tool uses it: constants of the link frame, the host's command frames,
// the stream decoder around the library's parser, and SBUS frames made from channel values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvexinterface.h"

namespace orvex {

// Link frame: start byte, command, 16-bit little-endian payload length, payload, end byte.
constexpr std::uint8_t kStartByte = 0xFA;
constexpr std::uint8_t kEndByte = 0x5F;
constexpr std::uint8_t kCommandStartUpload = 0xE5;
constexpr std::uint8_t kCommandStopUpload = 0xE4;
constexpr std::uint8_t kCommandUpload = 0xA5;
constexpr std::size_t kFrameHeaderSize = 4;  // start byte, command, length low, length high
constexpr std::size_t kFrameOverhead = 5;    // header and end byte

// Upload payloads: a type byte, then 16-bit little-endian values.
constexpr std::uint8_t kPayloadMonitor = 0;   // the 15 monitor values
constexpr std::uint8_t kPayloadChannels = 1;  // sbus1 and sbus2
constexpr std::uint8_t kPayloadBoth = 2;      // monitor values, then sbus1 and sbus2
constexpr std::size_t kMonitorValues = 15;

// SBUS frame: header 0x0F, 22 bytes of 16 packed 11-bit channels, flags, footer.
constexpr std::uint8_t kSbusHeader = 0x0F;
constexpr unsigned kSbusBaud = 100000;
constexpr int kSbusPeriodMs = 14;
constexpr int kSbusFastPeriodMs = 7;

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
    // The updates of the last feed, in stream order.
    [[nodiscard]] const std::vector<Update>& last_updates() const { return last_updates_; }

    [[nodiscard]] const OrvexMonitorData& monitor() const { return monitor_; }
    [[nodiscard]] const DoubleSBUSData& channels() const { return channels_; }
    [[nodiscard]] std::uint64_t updates() const { return updates_; }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

private:
    OrvexMonitorData monitor_{};
    DoubleSBUSData channels_{};
    std::vector<Update> last_updates_;
    std::uint64_t updates_ = 0;
    std::uint64_t bytes_ = 0;
};

// Scales channel values with convert_std_sbus_data (0-1200 onto 0-2047) and packs them behind
// the header byte with encode_sbus_data_v1, or encode_sbus_data_v2 whose footer cycles.
SbusFrame make_sbus_frame(const Channels& channels, bool cycling_footer);
Channels first_channel_set(const DoubleSBUSData& data);

// "0F 00 01 ..." for a byte sequence.
std::string to_hex(const std::uint8_t* data, std::size_t size);

}  // namespace orvex
