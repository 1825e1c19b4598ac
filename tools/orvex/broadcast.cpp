/*
 * Keeps a queue of shared events for each open page behind one mutex, so that a publisher can feed
 * several readers. open adds a page with its first event, publish and end append to the queues and
 * wake waiting readers through one condition variable, and next hands out one event at a time from
 * the front. Only close removes a page, so a reader that got kEnd or kCut still has to call it,
 * and wait_closed waits for that.
 */
#include "broadcast.h"

namespace orvex {

std::optional<std::pair<Broadcast::PageId, std::size_t>> Broadcast::open(Event first,
                                                                         std::size_t max_pages) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pages_.size() >= max_pages) {
        return std::nullopt;
    }
    const PageId id = next_id_++;
    Queue& queue = pages_[id];
    queue.bytes = first->size();
    queue.events.push_back(std::move(first));
    // A page that comes after the end still learns why it ended.
    if (ended_ && last_) {
        queue.events.push_back(last_);
        queue.bytes += last_->size();
    }
    return std::make_pair(id, pages_.size());
}

std::size_t Broadcast::close(PageId page) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pages_.erase(page);
    changed_.notify_all();
    return pages_.size();
}

std::vector<Broadcast::PageId> Broadcast::publish(const Event& event) {
    std::vector<PageId> cut;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, queue] : pages_) {
            if (queue.cut) {
                continue;
            }
            // The limit itself still fits: with 1,048,000 bytes queued, an event of 576 bytes is
            // accepted and one of 577 cuts the page off.
            if (queue.bytes + event->size() > kMaxQueuedBytes) {
                queue.cut = true;
                queue.events.clear();
                queue.bytes = 0;
                cut.push_back(id);
                continue;
            }
            queue.events.push_back(event);
            queue.bytes += event->size();
        }
    }
    changed_.notify_all();
    return cut;
}

void Broadcast::end(const Event& last) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        last_ = last;
        for (auto& [id, queue] : pages_) {
            if (last && !queue.cut) {
                queue.events.push_back(last);
                queue.bytes += last->size();
            }
        }
    }
    changed_.notify_all();
}

Broadcast::Next Broadcast::next(PageId page, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this, page] {
        const auto found = pages_.find(page);
        return found == pages_.end() || found->second.cut || !found->second.events.empty() ||
               ended_;
    };
    if (!changed_.wait_for(lock, timeout, ready)) {
        return {Step::kIdle, nullptr};
    }
    const auto found = pages_.find(page);
    if (found == pages_.end() || found->second.cut) {
        return {Step::kCut, nullptr};
    }
    Queue& queue = found->second;
    // The wait has succeeded and the page is neither gone nor cut, so an empty queue here means
    // ended_ is set. Testing the queue before the end is what lets remaining events go out first.
    if (queue.events.empty()) {
        return {Step::kEnd, nullptr};
    }
    Event event = std::move(queue.events.front());
    queue.events.pop_front();
    queue.bytes -= event->size();
    return {Step::kSend, std::move(event)};
}

bool Broadcast::wait_closed(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return pages_.empty(); });
}

}  // namespace orvex
