/*
 * Builds command and SBUS frames with the library's encoders, and turns a received byte stream
 * into numbered updates. StreamDecoder::feed passes each byte first to the parser, which may
 * change the records, and then to watch, which works out on its own whether that byte ended an
 * upload frame and of which type. Comparing the records before and after the byte decides whether
 * there is an update; the type decides whether it is kept.
 */
#include "link.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace orvex {

Bytes start_upload_frame(std::uint8_t type, std::uint8_t ms) {
    Bytes frame(orvex_start_upload_frame_size);
    request_upload_port_data(frame.data(), type, ms);
    return frame;
}

Bytes stop_upload_frame() {
    Bytes frame(orvex_stop_upload_frame_size);
    stop_upload_port_data(frame.data());
    return frame;
}

namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): one decoder per process
std::atomic<bool> decoder_made{false};

}  // namespace

StreamDecoder::StreamDecoder() {
    // The flag is never reset, so even destroying the first decoder does not permit another.
    if (decoder_made.exchange(true)) {
        static_cast<void>(std::fputs(
            "orvex: internal error: a second StreamDecoder; the parser holds one stream per "
            "process\n",
            stderr));
        std::abort();
    }
    // A byte yields one update at most, so a full chunk fits without reallocation.
    last_updates_.reserve(orvex_max_chunk_size);
}

// Runs once per byte, after the parser has had it. The byte is stored first, so back(0) is this
// byte and back(3) the one three before it.
int StreamDecoder::watch(std::uint8_t byte) {
    const std::uint64_t at = written_;  // the byte's offset in the stream
    history_[written_++ % history_.size()] = byte;
    if (at >= orvex_frame_header_size - 1 && back(3) == orvex_start_byte &&
        back(2) == orvex_command_upload) {
        const std::size_t length = back(1) | (std::size_t{back(0)} << 8U);
        if (length <= orvex_max_payload_size) {
            // With a four-byte header starting at offset 10 and a length of 5, the payload covers
            // 14-18, the end byte is due at 19 and the entry becomes {20, 10}.
            const std::uint64_t start = at + 1 - orvex_frame_header_size;
            const std::uint64_t end_byte = start + orvex_frame_header_size + length;
            // A later header due at the same place is the shorter frame, which wins.
            due_[end_byte % due_.size()] = {end_byte + 1, start};
        }
    }
    const DueEnd& due = due_[at % due_.size()];
    // Slots are reused without being cleared; comparing the full offset rejects entries left from
    // an earlier round as well as unused ones, whose `end` is 0.
    if (byte != orvex_end_byte || due.end != at + 1) {
        return -1;
    }
    const std::uint64_t payload = due.start + orvex_frame_header_size;
    // The type is the first payload byte. In the example above, payload is 14 and at is 19, so
    // back(5) fetches it.
    return payload == at ? -2 : back(at - payload);
}

bool StreamDecoder::feed(const std::uint8_t* data, std::size_t size) {
    last_updates_.clear();
    // The library takes a non-const pointer; it only reads the chunk.
    std::array<std::uint8_t, orvex_max_chunk_size> chunk{};
    // Bytes beyond the limit are neither parsed nor counted in bytes_.
    const std::size_t length = std::min<std::size_t>(size, orvex_max_chunk_size);
    std::copy(data, data + length, chunk.begin());
    for (std::size_t k = 0; k < length; ++k) {
        const OrvexMonitorData monitor_before = monitor_;
        const DoubleSBUSData channels_before = channels_;
        parse_port_data(&chunk[k], 1, &monitor_, &channels_);
        ++bytes_;
        const int type = watch(chunk[k]);
        if (type != -1) {
            ++frames_;
        }
        if (std::memcmp(&monitor_before, &monitor_, sizeof monitor_) == 0 &&
            std::memcmp(&channels_before, &channels_, sizeof channels_) == 0) {
            continue;
        }
        // Only a frame whose type is known and differs is undone; a change with type -1 or -2 is
        // kept. Restoring both records makes the next comparison start from the last accepted
        // values.
        if (wanted_type_ >= 0 && type >= 0 && type != wanted_type_) {
            monitor_ = monitor_before;
            channels_ = channels_before;
            continue;
        }
        last_updates_.push_back({++updates_, bytes_, monitor_, channels_});
    }
    return !last_updates_.empty();
}

Channels first_channel_set(const DoubleSBUSData& data) {
    Channels channels{};
    std::copy(std::begin(data.sbus1), std::end(data.sbus1), channels.begin());
    return channels;
}

// The library calls work on local copies, so the caller's channels stay as they are. The flags are
// stored after encoding, so they replace whatever the encoder left in that byte.
SbusFrame make_sbus_frame(const Channels& channels, bool cycling_footer, std::uint8_t flags) {
    Channels input = channels;
    Channels scaled{};
    convert_std_sbus_data(scaled.data(), input.data());
    SbusFrame frame{};
    frame[0] = orvex_sbus_header;
    if (cycling_footer) {
        encode_sbus_data_v2(frame.data(), scaled.data());
    } else {
        encode_sbus_data_v1(frame.data(), scaled.data());
    }
    frame[kSbusFlagsByte] = flags;
    return frame;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    // Two digits and a separator per byte, one character more than needed because the first byte
    // has no separator.
    text.reserve(size * 3);
    for (std::size_t k = 0; k < size; ++k) {
        if (k > 0) {
            text += ' ';
        }
        text += fmt::format("{:02X}", data[k]);
    }
    return text;
}

}  // namespace orvex
