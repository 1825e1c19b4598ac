#include "session.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <poll.h>
#include <termios.h>

#include "errors.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// A command frame is tiny; a line that takes longer than this to accept it is stuck.
constexpr auto kCommandWriteTimeout = std::chrono::seconds(1);
// drain() stops after this many chunks (about 64 KB) even if a line delivers faster than it reads.
constexpr int kMaxDrainReads = 256;
// After the stop-upload that opens a session: the line counts as quiet after this long without a
// byte (a frame on its way and a USB adapter's latency take less), and the wait ends after the
// longest time in any case.
constexpr auto kQuietLine = std::chrono::milliseconds(50);
constexpr auto kLongestDiscard = std::chrono::milliseconds(500);
// Bytes for this long and not one upload frame: the link is said to be wrong.
constexpr auto kNoFrameWarning = std::chrono::seconds(1);

}  // namespace

LinkSession::LinkSession(const std::string& device, const LinkOptions& link,
                         const std::string& record_path)
    : device_(device), baud_(link.baud), fd_(open_serial(device, link.baud, LineFormat::k8N1)) {
    if (!record_path.empty()) {
        record_ = std::make_unique<CaptureWriter>(record_path);
    }
    decoder_.want_type(static_cast<std::uint8_t>(link.type));
    start_clean(link);
}

// An earlier session may still be streaming (a host that was killed sends no stop-upload), and
// its bytes would be taken for this one's: a stray start byte among them can even swallow this
// session's first frames. So the transmitter is told to stop, what is still on its way is read
// and dropped until the line is quiet, what the port holds is discarded, and only then does the
// start-upload go out.
void LinkSession::start_clean(const LinkOptions& link) {
    const Bytes stop_frame = stop_upload_frame();
    if (!write_all(fd_.get(), stop_frame.data(), stop_frame.size(),
                   Clock::now() + kCommandWriteTimeout)) {
        throw Failure(with_errno("cannot send the stop-upload frame to " + device_));
    }
    const Clock::time_point last = Clock::now() + kLongestDiscard;
    Clock::time_point quiet = Clock::now() + kQuietLine;
    while (!stop_requested() && Clock::now() < std::min(quiet, last)) {
        const short revents = wait_readable(fd_.get(), std::min(quiet, last));
        if ((revents & POLLIN) == 0) {
            break;
        }
        std::uint8_t dropped[orvex_max_chunk_size];
        if (read_some(fd_.get(), dropped, sizeof dropped).status != ReadStatus::kData) {
            break;
        }
        quiet = Clock::now() + kQuietLine;
    }
    ::tcflush(fd_.get(), TCIFLUSH);
    const Bytes start = start_upload_frame(static_cast<std::uint8_t>(link.type),
                                           static_cast<std::uint8_t>(link.ms));
    // A throw here runs no destructor, so no stop-upload follows a start-upload that was not sent.
    if (!write_all(fd_.get(), start.data(), start.size(), Clock::now() + kCommandWriteTimeout)) {
        throw Failure(with_errno("cannot send the start-upload frame to " + device_));
    }
}

std::string LinkSession::link_problem() const {
    if (decoder_.bytes() == 0 || decoder_.frames() > 0) {
        return "";
    }
    return fmt::format(
        "{} bytes from {} and not one upload frame: is the baud rate right (--baud, now {}), and "
        "is it the transmitter?",
        decoder_.bytes(), device_, baud_);
}

bool LinkSession::take(const std::uint8_t* chunk, std::size_t size) {
    if (record_) {
        record_->write(chunk, size);
    }
    if (decoder_.bytes() == 0) {
        first_byte_at_ = Clock::now();
    }
    const bool updated = decoder_.feed(chunk, size);
    if (!told_ && decoder_.frames() == 0 && Clock::now() - first_byte_at_ >= kNoFrameWarning) {
        told_ = true;
        fmt::print(stderr, "orvex: warning: {}\n", link_problem());
    }
    return updated;
}

LinkSession::~LinkSession() { stop(); }

bool LinkSession::stop() {
    if (stopped_) {
        return true;
    }
    stopped_ = true;
    const Bytes frame = stop_upload_frame();
    return write_all(fd_.get(), frame.data(), frame.size(), Clock::now() + kCommandWriteTimeout);
}

LinkSession::Event LinkSession::gone(int error) {
    gone_reason_ = "device disconnected: " + device_;
    if (error != 0) {
        gone_reason_ += std::string(" (") + std::strerror(error) + ")";
    }
    return Event::kGone;
}

LinkSession::Event LinkSession::read_once() {
    std::uint8_t chunk[orvex_max_chunk_size];
    const ReadResult r = read_some(fd_.get(), chunk, sizeof chunk);
    if (r.status == ReadStatus::kGone) {
        return gone(r.error);
    }
    if (r.status == ReadStatus::kNothing) {
        return Event::kIdle;
    }
    return take(chunk, r.size) ? Event::kUpdate : Event::kIdle;
}

LinkSession::Event LinkSession::drain() {
    bool updated = false;
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        std::uint8_t chunk[orvex_max_chunk_size];
        const ReadResult r = read_some(fd_.get(), chunk, sizeof chunk);
        if (r.status == ReadStatus::kGone) {
            return gone(r.error);
        }
        if (r.status == ReadStatus::kNothing) {
            break;
        }
        updated = take(chunk, r.size) || updated;
    }
    return updated ? Event::kUpdate : Event::kIdle;
}

LinkSession::Event LinkSession::pump(Clock::time_point deadline) {
    const short revents = wait_readable(fd_.get(), deadline);
    if ((revents & POLLIN) != 0) {
        return read_once();
    }
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return gone((revents & POLLHUP) != 0 ? 0 : EIO);
    }
    return Event::kIdle;
}

}  // namespace orvex
