// A simulated transmitter: it answers the host's command frames on its end of a serial line and
// streams upload frames with values that move, so the whole chain runs without hardware.
//
// What it does with the start-upload frame's two bytes, where the link leaves the transmitter
// free:
//   - type 0, 1 or 2: streams upload frames of that payload type; any other type is ignored
//     (reported, the current stream goes on unchanged);
//   - ms 1 to 255: one frame every ms milliseconds; ms 0 means the default period, 20 ms;
//   - a start-upload frame while streaming restarts the stream with the new type and period;
//   - the stop-upload frame stops it; any other frame, and bytes outside frames, are ignored.
// Frames still queued because the host stopped reading are dropped by a stop-upload and by a
// start-upload, so that a new session never begins with frames of the one before; only a frame
// that has already begun to go out is finished, so that the line carries no torn frame.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <poll.h>

#include "link.h"
#include "serial.h"

namespace orvex {

constexpr int kDefaultSimulatorPeriodMs = 20;

// Values of the simulated transmitter `elapsed_ms` after the stream began: sticks sweep, knobs
// turn slowly, switches step through their positions, buttons toggle. Channel values stay
// within 0 to 1200, the range that convert_std_sbus_data maps onto the whole SBUS range.
struct SimulatedValues {
    std::array<std::uint16_t, orvex_monitor_values>
        monitor;  // t1..t8, sa, knobs, sb, sd, se, buttons
    Channels sbus1;
    Channels sbus2;
};
SimulatedValues simulated_values(std::uint64_t elapsed_ms);

// The upload frame (command 0xA5) of payload type 0, 1 or 2 carrying `values`.
Bytes upload_frame(std::uint8_t payload_type, const SimulatedValues& values);

// Finds the host's command frames in the bytes that the simulator receives.
class CommandScanner {
public:
    struct Frame {
        std::uint8_t command = 0;
        Bytes payload;
    };
    void push(const std::uint8_t* data, std::size_t size);
    // The next complete frame, if any; bytes that cannot start a frame are dropped.
    bool next(Frame& frame);

private:
    Bytes pending_;
};

// One simulated transmitter on a non-blocking descriptor (a pseudo-terminal's master side).
class Simulator {
public:
    using Log = std::function<void(const std::string&)>;
    Simulator(int fd, Log log);

    // Reads and acts on what the host sent. Returns false when the line is gone.
    bool on_readable();
    // Sends the frames that are due and as much queued output as the line takes.
    void on_time(Clock::time_point now);
    // When on_time() next needs to run, or time_point::max() when idle.
    [[nodiscard]] Clock::time_point next_wakeup() const;
    [[nodiscard]] bool wants_to_write() const { return !outbox_.empty(); }
    // What a poll loop that serves it waits for: its descriptor readable, and writable while
    // output waits.
    [[nodiscard]] pollfd poll_entry() const {
        return {fd_, static_cast<short>(POLLIN | (wants_to_write() ? POLLOUT : 0)), 0};
    }
    // Its turn after such a poll brought `revents`: what the host sent, then what is due. False
    // when the line is gone.
    bool take_turn(short revents);

    [[nodiscard]] bool streaming() const { return streaming_; }
    [[nodiscard]] std::uint64_t frames_sent() const { return frames_sent_; }

private:
    void act_on(const CommandScanner::Frame& frame);
    void queue(Bytes frame);
    void flush();
    // Drops the queued frames that have not begun to go out; returns how many.
    std::size_t drop_queued();

    int fd_;
    Log log_;
    CommandScanner scanner_;
    bool streaming_ = false;
    std::uint8_t type_ = 0;
    int period_ms_ = kDefaultSimulatorPeriodMs;
    Clock::time_point next_due_{};
    std::uint64_t stream_frames_ = 0;
    std::uint64_t frames_sent_ = 0;
    std::uint64_t frames_dropped_ = 0;
    std::deque<Bytes> outbox_;      // whole frames, the front one possibly begun
    std::size_t outbox_bytes_ = 0;  // bytes in outbox_ not yet written
    std::size_t front_sent_ = 0;    // bytes of outbox_.front() already written
};

}  // namespace orvex
