#include "session.h"

#include <cerrno>
#include <cstring>

#include <poll.h>

#include "errors.h"

namespace orvex {
namespace {

// A command frame is tiny; a line that takes longer than this to accept it is stuck.
constexpr auto kCommandWriteTimeout = std::chrono::seconds(1);
// drain() stops after this many chunks (about 64 KB) even if a line delivers faster than it reads.
constexpr int kMaxDrainReads = 256;

}  // namespace

LinkSession::LinkSession(const std::string& device, const LinkOptions& link,
                         const std::string& record_path)
    : device_(device), fd_(open_serial(device, link.baud, LineFormat::k8N1)) {
    if (!record_path.empty()) {
        record_ = std::make_unique<CaptureWriter>(record_path);
    }
    const Bytes start = start_upload_frame(static_cast<std::uint8_t>(link.type),
                                           static_cast<std::uint8_t>(link.ms));
    // A throw here runs no destructor, so no stop-upload follows a start-upload that was not sent.
    if (!write_all(fd_.get(), start.data(), start.size(), Clock::now() + kCommandWriteTimeout)) {
        throw Failure(with_errno("cannot send the start-upload frame to " + device));
    }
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
    if (record_) {
        record_->write(chunk, r.size);
    }
    return decoder_.feed(chunk, r.size) ? Event::kUpdate : Event::kIdle;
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
        if (record_) {
            record_->write(chunk, r.size);
        }
        updated = decoder_.feed(chunk, r.size) || updated;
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
