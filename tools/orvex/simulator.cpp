#include "simulator.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>
#include <unistd.h>

namespace orvex {
namespace {

constexpr std::uint16_t kSweepLow = 0;
constexpr std::uint16_t kSweepHigh = 1200;
// Output that the host does not read piles up; beyond this, whole frames are dropped rather
// than sent torn.
constexpr std::size_t kOutboxLimit = 4096;
// Longest payload of a host frame that the scanner waits for; longer ones are not frames.
constexpr std::size_t kMaxCommandPayload = orvex_frame_buffer_size - orvex_frame_overhead;

// A triangle wave between low and high; `phase` shifts it along its period.
std::uint16_t sweep(std::uint64_t t, std::uint64_t period, std::uint64_t phase, std::uint16_t low,
                    std::uint16_t high) {
    // `period` must be even and not zero, and `high` not below `low`; an odd period would let
    // `rise` exceed `half` and the result exceed `high`. With period 2000, phase 500 and t = 0, x
    // is 500 of a half of 1000, which gives 600 in the range 0 to 1200.
    const std::uint64_t x = (t + phase) % period;
    const std::uint64_t half = period / 2;
    const std::uint64_t rise = x < half ? x : period - x;
    return static_cast<std::uint16_t>(low + (high - low) * rise / half);
}

// A switch with `positions` positions that moves one step every `step_ms`, back and forth.
std::uint16_t step(std::uint64_t t, std::uint64_t step_ms, std::uint16_t positions) {
    // Both end positions occur once per cycle: 3 positions give a cycle of 4 and the sequence 0,
    // 1, 2, 1. `positions` must be at least 2, since 1 would make the cycle zero and the modulo
    // divide by it.
    const std::uint64_t cycle = 2U * (static_cast<std::uint64_t>(positions) - 1U);
    const std::uint64_t k = (t / step_ms) % cycle;
    return static_cast<std::uint16_t>(k < positions ? k : cycle - k);
}

// Low byte first, the order in which CommandScanner reads a length: 1200 (0x04B0) goes out as B0
// 04.
void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

SimulatedValues simulated_values(std::uint64_t elapsed_ms) {
    const std::uint64_t t = elapsed_ms;
    SimulatedValues v{};
    for (std::size_t k = 0; k < 8; ++k) {  // sticks and trims, each at its own pace, from centre
        // A quarter period of phase starts a sweep at 600, and k * 100 spreads the starts: k = 0
        // begins at 600, k = 1 at 706.
        const std::uint64_t period = 2000 + 250 * k;
        v.monitor[k] = sweep(t, period, period / 4 + k * 100, kSweepLow, kSweepHigh);
    }
    v.monitor[8] = step(t, 1000, 3);                             // switch_sa
    v.monitor[9] = sweep(t, 6000, 1500, kSweepLow, kSweepHigh);  // left_knob
    v.monitor[10] = sweep(t, 8000, 0, kSweepLow, kSweepHigh);    // right_knob
    v.monitor[11] = step(t, 1500, 3);                            // switch_sb
    v.monitor[12] = step(t, 2000, 2);                            // switch_sd
    v.monitor[13] = step(t, 700, 3);                             // switch_se
    std::uint16_t buttons = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {
        // Bit b flips every 250 * (b + 1) ms. At t = 500 bit 0 is clear again and bit 1 has just
        // been set, so `buttons` is 2.
        if ((t / (std::uint64_t{250} * (bit + 1U))) % 2U == 1U) {
            buttons = static_cast<std::uint16_t>(buttons | (1U << bit));
        }
    }
    v.monitor[14] = buttons;
    for (std::size_t n = 0; n < orvex_sbus_channels; ++n) {
        const std::uint64_t period = 3000 + 100 * n;
        v.sbus1[n] = sweep(t, period, period / 4 + n * 50, kSweepLow, kSweepHigh);
        // The second set mirrors the first, each pair adding up to 1200; sweep() stays within the
        // range, so the subtraction cannot wrap.
        v.sbus2[n] = static_cast<std::uint16_t>(kSweepHigh - v.sbus1[n]);
    }
    return v;
}

Bytes upload_frame(std::uint8_t payload_type, const SimulatedValues& values) {
    Bytes payload{payload_type};
    if (payload_type == orvex_type_monitor || payload_type == orvex_type_monitor_sbus) {
        for (const std::uint16_t value : values.monitor) {
            put_u16(payload, value);
        }
    }
    if (payload_type == orvex_type_sbus || payload_type == orvex_type_monitor_sbus) {
        for (const std::uint16_t value : values.sbus1) {
            put_u16(payload, value);
        }
        for (const std::uint16_t value : values.sbus2) {
            put_u16(payload, value);
        }
    }
    Bytes frame{orvex_start_byte, orvex_command_upload};
    // The length counts the payload with its type byte, but not the start byte, command, length
    // field or end byte.
    put_u16(frame, static_cast<std::uint16_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(orvex_end_byte);
    return frame;
}

void CommandScanner::push(const std::uint8_t* data, std::size_t size) {
    pending_.insert(pending_.end(), data, data + size);
}

// False means that more bytes are needed: an unfinished frame stays in pending_ for the next
// push(), and `frame` is left untouched.
bool CommandScanner::next(Frame& frame) {
    for (;;) {
        const auto start = std::find(pending_.begin(), pending_.end(), orvex_start_byte);
        // Without a start byte `start` is the end, so everything is dropped.
        pending_.erase(pending_.begin(), start);
        if (pending_.size() < orvex_frame_header_size) {
            return false;
        }
        const std::size_t length = pending_[2] | (static_cast<std::size_t>(pending_[3]) << 8);
        // Without this bound a stray start byte followed by a large length would hold back real
        // commands until up to 65535 bytes had arrived.
        if (length > kMaxCommandPayload) {  // not a frame: look for the next start byte
            pending_.erase(pending_.begin());
            continue;
        }
        const std::size_t size = length + orvex_frame_overhead;
        if (pending_.size() < size) {
            return false;
        }
        if (pending_[size - 1] != orvex_end_byte) {
            // Only the start byte goes, because a real frame may begin inside the bytes that this
            // false one claimed.
            pending_.erase(pending_.begin());
            continue;
        }
        frame.command = pending_[1];
        frame.payload.assign(pending_.begin() + orvex_frame_header_size,
                             pending_.begin() + static_cast<long>(size - 1));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
        return true;
    }
}

Simulator::Simulator(int fd, Log log) : fd_(fd), log_(std::move(log)) {}

bool Simulator::on_readable() {
    std::uint8_t buffer[256];
    for (;;) {
        const ReadResult r = read_some(fd_, buffer, sizeof buffer);
        if (r.status == ReadStatus::kNothing) {
            break;
        }
        if (r.status == ReadStatus::kGone) {
            return false;
        }
        scanner_.push(buffer, r.size);
    }
    CommandScanner::Frame frame;
    // One read can bring several commands; they act in order of arrival, so a stop followed by a
    // start leaves the stream running.
    while (scanner_.next(frame)) {
        act_on(frame);
    }
    return true;
}

bool Simulator::take_turn(short revents) {
    if ((revents & POLLIN) != 0 && !on_readable()) {
        return false;
    }
    on_time(Clock::now());
    return true;
}

namespace {

std::string dropped_text(std::size_t frames) {
    return frames == 0 ? ""
                       : fmt::format("; {} queued frame{} dropped", frames, frames == 1 ? "" : "s");
}

}  // namespace

void Simulator::act_on(const CommandScanner::Frame& frame) {
    if (frame.command == orvex_command_stop_upload) {
        const std::size_t dropped = drop_queued();
        if (streaming_) {
            log_(fmt::format("stop-upload: stopped after {} frames{}", stream_frames_,
                             dropped_text(dropped)));
        } else {
            log_("stop-upload: not streaming" + dropped_text(dropped));
        }
        streaming_ = false;
        return;
    }
    if (frame.command != orvex_command_start_upload || frame.payload.size() != 2) {
        log_(fmt::format("ignored: frame with command 0x{:02X}, {} payload bytes", frame.command,
                         frame.payload.size()));
        return;
    }
    const std::uint8_t type = frame.payload[0];
    const std::uint8_t ms = frame.payload[1];
    if (type > orvex_type_monitor_sbus) {
        log_(fmt::format("ignored: start-upload of unknown type {}", type));
        return;
    }
    type_ = type;
    period_ms_ = ms == 0 ? kDefaultSimulatorPeriodMs : ms;
    streaming_ = true;
    stream_frames_ = 0;
    // Due at once, so the next on_time() sends the first frame; the zeroed frame count also
    // restarts the simulated values.
    next_due_ = Clock::now();
    const std::size_t dropped = drop_queued();
    log_(fmt::format("start-upload: type {} every {} ms{}", type_, period_ms_,
                     dropped_text(dropped)));
}

void Simulator::on_time(Clock::time_point now) {
    // One frame per call at most: a late tick catches up gradually instead of bursting.
    if (streaming_ && now >= next_due_) {
        // The values follow the frame count, not the clock: at 20 ms the third frame shows the
        // values of 40 ms even if it goes out late.
        queue(upload_frame(
            type_, simulated_values(stream_frames_ * static_cast<std::uint64_t>(period_ms_))));
        // Counts a frame even when queue() drops it, so the values move on and the host sees a
        // gap.
        ++stream_frames_;
        next_due_ += std::chrono::milliseconds(period_ms_);
        // Beyond ten periods of lag the backlog is given up. At 20 ms, a frame due at 1000 and
        // handled at 1190 leaves the next due at 1020; handled at 1300, the next is due at 1300.
        if (next_due_ + std::chrono::milliseconds(10 * period_ms_) < now) {
            next_due_ = now;
        }
    }
    // Runs without a stream too, so that a frame already begun when the stop came is finished.
    flush();
}

Clock::time_point Simulator::next_wakeup() const {
    return streaming_ ? next_due_ : Clock::time_point::max();
}

void Simulator::queue(Bytes frame) {
    // The limit counts unwritten bytes only, so a partly sent front frame weighs just its
    // remainder.
    if (outbox_bytes_ + frame.size() > kOutboxLimit) {
        ++frames_dropped_;
        return;
    }
    outbox_bytes_ += frame.size();
    outbox_.push_back(std::move(frame));
    // Counted when queued, not when written; drop_queued() takes back those that never went out.
    ++frames_sent_;
}

std::size_t Simulator::drop_queued() {
    // A nonzero front_sent_ implies a front frame, since flush() resets it on removing one. With
    // 10 of 40 bytes written and two frames behind, one is kept, two are dropped and outbox_bytes_
    // becomes 30.
    const bool begun = front_sent_ > 0;
    const std::size_t kept = begun ? 1 : 0;
    const std::size_t dropped = outbox_.size() - kept;
    outbox_.erase(outbox_.begin() + static_cast<long>(kept), outbox_.end());
    outbox_bytes_ = begun ? outbox_.front().size() - front_sent_ : 0;
    frames_sent_ -= dropped;
    frames_dropped_ += dropped;
    return dropped;
}

void Simulator::flush() {
    while (!outbox_.empty()) {
        const Bytes& front = outbox_.front();
        const ssize_t n = ::write(fd_, front.data() + front_sent_, front.size() - front_sent_);
        if (n > 0) {
            // A write may take only part of a frame; front_sent_ remembers where the next write
            // resumes, in this call or a later one.
            front_sent_ += static_cast<std::size_t>(n);
            outbox_bytes_ -= static_cast<std::size_t>(n);
            if (front_sent_ == front.size()) {
                outbox_.pop_front();
                front_sent_ = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;  // no room now (or the line is gone: on_readable() will tell)
    }
}

}  // namespace orvex
