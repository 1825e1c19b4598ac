// The hand-over between the device loop of `orvex serve` and the event streams of its pages.
//
// One thread (the device loop) publishes; every open page has its own queue, which the HTTP
// worker thread serving that page's event stream empties. One mutex guards all queues and one
// condition variable wakes the streams. Items are whole server-sent events, formatted once and
// shared between the queues, so a chunk costs one copy however many pages are open.
//
// A page that does not keep up (more than kMaxQueuedBytes waiting for it) is cut off: its queue
// is dropped and its stream ends, so that one stalled page can neither stall the device loop nor
// make the process grow; the other pages go on. When the broadcast ends, every queue still gets
// what it holds, the final event included, before its stream ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex {

class Broadcast {
public:
    using PageId = std::uint64_t;
    using Event = std::shared_ptr<const std::string>;

    // About 1 MB of events waiting for one page: far more than a page that reads needs.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{1} << 20U;

    // What a stream does next.
    enum class Step {
        kSend,  // send the event
        kIdle,  // nothing came within the wait: time for a keepalive
        kEnd,   // the broadcast ended and everything was sent: close the stream
        kCut,   // the page fell behind and was cut off: close the stream
    };
    struct Next {
        Step step;
        Event event;  // for kSend
    };

    // Registers a page whose first event is `first`, unless `max_pages` are open already; it
    // then gets every event published after this call. Returns its id and the number of open
    // pages, this one included, or none when it was refused.
    std::optional<std::pair<PageId, std::size_t>> open(Event first, std::size_t max_pages);
    // Unregisters a page whose stream ended; returns the number of pages still open.
    std::size_t close(PageId page);

    // Queues `event` for every open page. Returns the pages cut off by it.
    std::vector<PageId> publish(const Event& event);
    // Queues `last` (if any) for every page, beyond the limit, and ends every stream after it.
    void end(const Event& last);

    // Waits at most `timeout` for the page's next step.
    Next next(PageId page, std::chrono::milliseconds timeout);

    // Waits at most `timeout` until no page is open; false if some still are.
    bool wait_closed(std::chrono::milliseconds timeout);

private:
    struct Queue {
        std::deque<Event> events;
        std::size_t bytes = 0;
        bool cut = false;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<PageId, Queue> pages_;
    PageId next_id_ = 1;
    bool ended_ = false;
    Event last_;  // the final event, for pages that open after the end
};

}  // namespace orvex
