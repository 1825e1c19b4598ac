#include "session.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <poll.h>
#include <termios.h>

#include "errors.h"
#include "simulator.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// drain() stops after this many chunks (about 64 KB) even if a line delivers faster than it reads.
constexpr int kMaxDrainReads = 256;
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

bool send_stop_upload(int fd) {
    const Bytes frame = stop_upload_frame();
    return write_all(fd, frame.data(), frame.size(), Clock::now() + kCommandWriteTimeout);
}

// An earlier session may still be streaming (a host that was killed sends no stop-upload), and
// its bytes would be taken for this one's: a stray start byte among them can even swallow this
// session's first frames. So the transmitter is told to stop, what is still on its way is read
// and dropped until the line is quiet, what the port holds is discarded, and only then does the
// start-upload go out.
std::size_t quiet_the_line(int fd, const std::string& device, Simulator* beside) {
    if (!send_stop_upload(fd)) {
        throw Failure(with_errno("cannot send the stop-upload frame to " + device));
    }
    const Clock::time_point last = Clock::now() + kLongestDiscard;
    Clock::time_point quiet = Clock::now() + kQuietLine;
    std::size_t dropped = 0;
    while (!stop_requested() && Clock::now() < std::min(quiet, last)) {
        std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {-1, 0, 0}}};
        Clock::time_point until = std::min(quiet, last);
        if (beside != nullptr) {
            fds[1] = beside->poll_entry();
            until = std::min(until, beside->next_wakeup());
        }
        if (poll_or_stop(fds.data(), fds.size(), until) < 0 && errno != EINTR) {
            throw Failure(with_errno("poll"));
        }
        if (beside != nullptr && !beside->take_turn(fds[1].revents)) {
            throw Failure("the pseudo-terminal of the simulated transmitter closed");
        }
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents != 0) {
                break;  // gone: the reads after the start say so
            }
            continue;
        }
        std::uint8_t chunk[orvex_max_chunk_size];
        const ReadResult r = read_some(fd, chunk, sizeof chunk);
        if (r.status != ReadStatus::kData) {
            break;
        }
        dropped += r.size;
        quiet = Clock::now() + kQuietLine;
    }
    ::tcflush(fd, TCIFLUSH);
    return dropped;
}

void LinkSession::start_clean(const LinkOptions& link) {
    quiet_the_line(fd_.get(), device_);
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
    return send_stop_upload(fd_.get());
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
