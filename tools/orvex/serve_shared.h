// What the HTTP threads of `orvex serve` and its device loop share: the command queue towards
// the device, the event broadcast towards the pages, and the event lines on standard output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "broadcast.h"
#include "link.h"
#include "serial.h"

namespace orvex {

// The command frames that the host sends: nothing else ever reaches the device.
enum class CommandKind { kStartUpload, kStopUpload };

// The longest command frame; a body longer than this is no command.
constexpr std::size_t kMaxCommandSize =
    std::max<std::size_t>(orvex_start_upload_frame_size, orvex_stop_upload_frame_size);

// What `body` is when it is exactly one command frame as the library builds it: a start-upload
// of any type and period, or a stop-upload. None for anything else, a frame with bytes around it
// included.
std::optional<CommandKind> command_kind(const Bytes& body);

// Command frames from the pages, written to the device by the device loop in arrival order. The
// loop polls fd(), which is readable while commands wait.
class CommandQueue {
public:
    struct Outcome {
        bool written = false;
        std::string reason;  // why not, when not written
    };
    struct Pending {
        Bytes frame;
        std::promise<Outcome> done;
    };

    // Throws Failure when the wake-up descriptor cannot be made.
    CommandQueue();

    // Queues a frame; the future tells whether it reached the device. Once the queue is closed
    // the future is ready at once, with the reason.
    std::future<Outcome> submit(Bytes frame);
    // Up to `max` waiting commands, oldest first.
    std::vector<Pending> take(std::size_t max);
    // Refuses every waiting and every later command with `reason`.
    void close(const std::string& reason);

    [[nodiscard]] int fd() const { return wake_.get(); }

private:
    void signal_locked();

    std::mutex mutex_;
    std::deque<Pending> pending_;
    std::optional<std::string> closed_;
    FileDescriptor wake_;  // an eventfd: nonzero while commands wait
};

// Event lines on standard output, whole and flushed, from any thread. As everywhere in the tool,
// a reader that closed the pipe only silences them; any other write error is kept for the device
// loop, which ends the run with it.
class LineLog {
public:
    void line(const std::string& text);
    // The write error, if one happened.
    [[nodiscard]] std::optional<std::string> failure() const;

private:
    mutable std::mutex mutex_;
    bool open_ = true;
    std::optional<std::string> failure_;
};

// Server-sent events, each ending with the blank line that dispatches it.
Broadcast::Event sse_event(const std::string& name, const std::string& data);
// A chunk read from the device: event `bytes`, data in standard base64.
Broadcast::Event bytes_event(const std::uint8_t* data, std::size_t size);
// The data of an event: `fields` as one line of JSON. A name that is not valid UTF-8 (a device
// path may be any bytes) has its bad bytes replaced rather than refused.
std::string json_line(const nlohmann::json& fields);

}  // namespace orvex
