/*
 * Passes command frames from submitting threads to whoever calls take(), using a mutex-guarded
 * deque, an eventfd as the wake-up and one promise per frame as the reply. submit() queues and
 * signals; take() clears the signal and hands the promises over with the frames, so its caller
 * must fulfil them; close() answers those still waiting. Around the queue stand the check that
 * admits a command body, a locked line writer, and the builders of event and JSON text.
 */
#include "serve_shared.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "errors.h"
#include "output.h"

namespace orvex {

// The size is tested before the two payload bytes are indexed, so a short or empty body is never
// read past its end.
std::optional<CommandKind> command_kind(const Bytes& body) {
    if (body == stop_upload_frame()) {
        return CommandKind::kStopUpload;
    }
    // The type and the period are the payload's two bytes; the library's frame with them must be
    // the body, byte for byte.
    if (body.size() == orvex_start_upload_frame_size &&
        body ==
            start_upload_frame(body[orvex_frame_header_size], body[orvex_frame_header_size + 1])) {
        return CommandKind::kStartUpload;
    }
    return std::nullopt;
}

CommandQueue::CommandQueue() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!wake_.valid()) {
        throw Failure(with_errno("cannot create an eventfd"));
    }
}

void CommandQueue::signal_locked() {
    const std::uint64_t one = 1;
    // A full counter still reads as readable, so a failed write loses no wake-up.
    static_cast<void>(::write(wake_.get(), &one, sizeof one));
}

std::future<CommandQueue::Outcome> CommandQueue::submit(Bytes frame) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Pending pending{std::move(frame), {}};
    // The future is fetched before `pending` moves into the deque, because the move takes the
    // promise's shared state along.
    std::future<Outcome> result = pending.done.get_future();
    if (closed_) {
        pending.done.set_value({false, *closed_});
        return result;
    }
    pending_.push_back(std::move(pending));
    signal_locked();
    return result;
}

std::vector<CommandQueue::Pending> CommandQueue::take(std::size_t max) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t count = 0;
    // One read resets the eventfd to zero however many submits signalled. It happens under the
    // mutex, so no submit can fall between the reset and the emptying of the deque.
    static_cast<void>(::read(wake_.get(), &count, sizeof count));
    std::vector<Pending> taken;
    while (!pending_.empty() && taken.size() < max) {
        taken.push_back(std::move(pending_.front()));
        pending_.pop_front();
    }
    // The reset covered all waiting frames: with five queued and `max` 2, three remain and the
    // descriptor must become readable again.
    if (!pending_.empty()) {
        signal_locked();  // the rest in the next round
    }
    return taken;
}

void CommandQueue::close(const std::string& reason) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the same lock as the clearing below, so a concurrent submit() is either answered
    // here or sees the queue closed.
    closed_ = reason;
    for (Pending& pending : pending_) {
        pending.done.set_value({false, reason});
    }
    pending_.clear();
}

void LineLog::line(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) {
        return;
    }
    try {
        open_ = write_output(stdout, text + "\n");
    } catch (const Failure& e) {
        // Nothing reopens the log, so failure_ keeps the first error.
        open_ = false;
        failure_ = e.what();
    }
}

std::optional<std::string> LineLog::failure() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

Broadcast::Event sse_event(const std::string& name, const std::string& data) {
    // `data` must hold no line break, which would end the data field early.
    return std::make_shared<const std::string>("event: " + name + "\ndata: " + data + "\n\n");
}

Broadcast::Event bytes_event(const std::uint8_t* data, std::size_t size) {
    // Four characters for every three bytes, the last group padded, and the NUL of EVP.
    std::vector<unsigned char> text(4 * ((size + 2) / 3) + 1);
    // The returned length leaves out the NUL: 4 input bytes need a buffer of 9 and return 8.
    const int length = ::EVP_EncodeBlock(text.data(), data, static_cast<int>(size));
    return sse_event("bytes", std::string(text.begin(), text.begin() + length));
}

std::string json_line(const nlohmann::json& fields) {
    // Indent -1 gives compact output, and line breaks inside strings are escaped, so the result
    // fits one data field.
    return fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvex
