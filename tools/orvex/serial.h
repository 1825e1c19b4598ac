// Serial ports, pseudo-terminals and plain file descriptors: the I/O that the library leaves to
// its host.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

namespace orvex {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor and closes it once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// Character format of a serial line.
enum class LineFormat {
    k8N1,  // 8 data bits, no parity, 1 stop bit: the transmitter's link
    k8E2,  // 8 data bits, even parity, 2 stop bits: SBUS
};

// A serial device as open_serial leaves it: its descriptor, and the line settings it had before,
// which are put back when it closes (whatever ends the run: its end, a failure, a stop signal),
// once what was written has gone out or a short wait has passed.
class SerialPort {
public:
    SerialPort() = default;
    SerialPort(FileDescriptor fd, std::vector<unsigned char> saved)
        : fd_(std::move(fd)), saved_(std::move(saved)) {}
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    SerialPort(SerialPort&& other) noexcept = default;
    SerialPort& operator=(SerialPort&& other) noexcept;
    ~SerialPort() { restore(); }

    [[nodiscard]] int get() const { return fd_.get(); }
    [[nodiscard]] bool valid() const { return fd_.valid(); }

private:
    void restore() noexcept;

    FileDescriptor fd_;
    std::vector<unsigned char> saved_;  // the settings before, as the driver gave them
};

// Opens a serial device for the link: non-blocking, raw, `format` at `baud` (any rate the
// driver takes, through termios2), locked against a second orvex on the same device, with stale
// input discarded. Throws Failure with a precise message for a missing, busy or non-terminal
// device, for the terminal that orvex itself runs in, and for a rate the driver rejects.
SerialPort open_serial(const std::string& path, unsigned baud, LineFormat format);

// The line settings of an open terminal, for restore_line(). Throws Failure when they cannot be
// read.
std::vector<unsigned char> save_line(int fd);
// Puts back settings from save_line(), after waiting until `deadline` at most for the output
// to go out (a new rate would garble it). False when the driver refuses.
bool restore_line(int fd, const std::vector<unsigned char>& saved, Clock::time_point deadline);

// Sets raw mode, `format` and `baud` on an open terminal (termios2 with BOTHER), then reads the
// setting back. Throws Failure when the driver refuses or changes the rate.
void configure_line(int fd, unsigned baud, LineFormat format);

// A pseudo-terminal in raw mode. The slave side stays open in this process so that the master
// keeps working while no other program has the slave open.
struct Pty {
    FileDescriptor master;
    FileDescriptor slave;
    std::string slave_path;
};
Pty open_pty();

// Result of a non-blocking read.
enum class ReadStatus { kData, kNothing, kGone };
struct ReadResult {
    ReadStatus status;
    std::size_t size;
    int error;  // errno for kGone, 0 when the other end hung up (end of file)
};
ReadResult read_some(int fd, std::uint8_t* buffer, std::size_t capacity);

// Writes all bytes to a non-blocking descriptor, waiting for room until `deadline`.
// Returns false (errno set) when the descriptor fails or the deadline passes first.
bool write_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline);

// Waits until `fd` is readable, or `deadline`, or a stop signal. Returns the poll() revents
// (0 on timeout or signal).
short wait_readable(int fd, Clock::time_point deadline);

// poll() that a stop signal always ends: the stop signals are blocked while stop_requested() is
// checked and let through only inside ppoll(), so one that comes just before the wait ends it at
// once. Waits until `deadline` to the nanosecond (time_point::max() waits without a limit).
// Returns what ppoll() returns: 0 on timeout or when a stop was requested before the wait, -1
// with errno EINTR when a signal ended it.
int poll_or_stop(pollfd* fds, nfds_t count, Clock::time_point deadline);

// Makes descriptors 0, 1 and 2 valid before anything else is opened: a closed one would be reused
// by the next open(), and a device opened as descriptor 1 would receive the rows. A closed
// standard input or output gets /dev/null opened the other way round, so that using it still
// fails with EBADF as the closed descriptor would; a closed standard error gets /dev/null for
// writing, so that messages are dropped. Throws Failure when /dev/null cannot be opened.
void ensure_standard_descriptors();

// ppoll() until `deadline` to the nanosecond, whether or not a stop was requested; a signal
// ends it early with -1 and errno EINTR.
int poll_until(pollfd* fds, nfds_t count, Clock::time_point deadline);

// `seconds` (finite, 0 or more) as a duration of the clock.
Clock::duration seconds_to_duration(double seconds);
// The end of a run of `seconds` from `from`; time_point::max() for 0, which means no limit.
Clock::time_point end_after(double seconds, Clock::time_point from = Clock::now());
// Seconds from `start` until now.
double seconds_since(Clock::time_point start);

// Milliseconds from now to `deadline` for poll(), at least 0, at most `cap`.
int poll_timeout(Clock::time_point deadline, int cap = 100);

}  // namespace orvex
