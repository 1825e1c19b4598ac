/*
 * Opens serial devices and pseudo-terminals, and reads, writes and waits on their non-blocking
 * descriptors. open_serial() passes a device through its checks and a lock before it changes any
 * setting, then returns a SerialPort that puts the old settings back. The waiting functions take a
 * fixed deadline instead of a duration, so a retry after a signal does not lengthen the wait.
 * poll_or_stop() and wait_readable() also end on a stop request, while write_all() and
 * poll_until() do not check for one.
 */
#include "serial.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "errors.h"
#include "stop_signal.h"

namespace orvex {

// Reads errno when called, so call it before anything else can change errno.
std::string with_errno(const std::string& what) { return what + ": " + std::strerror(errno); }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Gives up ownership without closing: the caller must now close the descriptor. The -1 left behind
// makes the destructor skip it.
int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// Must run while errno still holds the result of the failed open().
std::string open_error(const std::string& path) {
    switch (errno) {
        case ENOENT: return "no such device: " + path;
        case EBUSY: return "device is busy: " + path;
        case EACCES: return with_errno("no permission to open " + path);
        default: return with_errno("cannot open " + path);
    }
}

// What to use instead: a capture file is replayed; SBUS frames go to a serial line or are printed.
std::string not_a_terminal(int fd, const std::string& path, LineFormat format) {
    if (format == LineFormat::k8E2) {
        return "not a terminal: " + path +
               " (SBUS frames go to a serial device; without --device they are printed)";
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        return "not a terminal: " + path + " (a capture file is read with `orvex replay`)";
    }
    return "not a terminal: " + path;
}

// True for the terminal that orvex runs in: the session's controlling terminal, or the terminal
// behind one of the standard descriptors. Raw settings and link frames would wreck it.
bool is_own_terminal(int fd) {
    // tcgetsid() succeeds only for the caller's controlling terminal, so -1 here usually just
    // means some other device.
    const pid_t session = ::tcgetsid(fd);
    if (session != -1 && session == ::getsid(0)) {
        return true;
    }
    struct stat device {};
    if (::fstat(fd, &device) != 0) {
        return false;
    }
    // Catches a terminal that is not the controlling one but still serves as input, output or
    // error. Comparing st_rdev matches the device itself, whatever path it was opened by.
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        struct stat info {};
        if (::isatty(standard) != 0 && ::fstat(standard, &info) == 0 &&
            info.st_rdev == device.st_rdev) {
            return true;
        }
    }
    return false;
}

// What was written gets this long to go out before the settings of before are put back.
constexpr auto kRestoreDrain = std::chrono::milliseconds(200);

}  // namespace

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
    if (this != &other) {
        // Must come before the move of fd_, which closes the old descriptor: after that its
        // settings could no longer be put back.
        restore();
        fd_ = std::move(other.fd_);
        saved_ = std::move(other.saved_);
    }
    return *this;
}

void SerialPort::restore() noexcept {
    // A default-constructed or moved-from port has no valid descriptor, so there is nothing to
    // restore. The destructor calls this before its members go, while the descriptor is still
    // open.
    if (fd_.valid() && !saved_.empty()) {
        // Nothing more can be done about a driver that refuses, or a device that went away.
        static_cast<void>(restore_line(fd_.get(), saved_, Clock::now() + kRestoreDrain));
    }
    saved_.clear();
}

SerialPort open_serial(const std::string& path, unsigned baud, LineFormat format) {
    // O_NONBLOCK also keeps open() from waiting for a carrier signal, and O_NOCTTY keeps the
    // device from becoming the controlling terminal.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        throw Failure(open_error(path));
    }
    if (::isatty(fd.get()) == 0) {
        throw Failure(not_a_terminal(fd.get(), path, format));
    }
    if (is_own_terminal(fd.get())) {
        throw Failure("will not use " + path +
                      ": it is the terminal that orvex runs in (name the transmitter's serial "
                      "device)");
    }
    // An advisory lock: two programs reading one port would each see half of the stream.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Someone else holds the lock. Other errors mean that locking itself failed. The lock goes
        // away when the descriptor is closed.
        if (errno == EWOULDBLOCK) {
            throw Failure("device is busy: " + path + " (in use by another orvex)");
        }
        throw Failure(with_errno("cannot lock " + path));
    }
    // Saved before anything is changed. If this throws, only the descriptor has to be closed.
    std::vector<unsigned char> saved = save_line(fd.get());
    // The port takes over descriptor and settings before configure_line() runs, so a rate the
    // driver refuses still ends with the old settings put back.
    SerialPort port(std::move(fd), std::move(saved));
    configure_line(port.get(), baud, format);
    // Bytes that arrived before we opened belong to an earlier session.
    ::tcflush(port.get(), TCIOFLUSH);
    return port;
}

Pty open_pty() {
    Pty pty;
    pty.master = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!pty.master.valid()) {
        throw Failure(with_errno("cannot create a pseudo-terminal"));
    }
    // The slave cannot be opened until the master has been granted and unlocked.
    if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0) {
        throw Failure(with_errno("cannot unlock the pseudo-terminal"));
    }
    const char* name = ::ptsname(pty.master.get());
    if (name == nullptr) {
        throw Failure(with_errno("cannot name the pseudo-terminal"));
    }
    // Copied at once, since ptsname() returns a static buffer that a later call may overwrite.
    pty.slave_path = name;
    pty.slave = FileDescriptor(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!pty.slave.valid()) {
        throw Failure(with_errno("cannot open " + pty.slave_path));
    }
    // Raw from the start: with the default line discipline the slave would echo the link frames
    // back and hold bytes until a newline.
    termios raw{};
    if (::tcgetattr(pty.slave.get(), &raw) != 0) {
        throw Failure(with_errno("tcgetattr"));
    }
    ::cfmakeraw(&raw);
    if (::tcsetattr(pty.slave.get(), TCSANOW, &raw) != 0) {
        throw Failure(with_errno("tcsetattr"));
    }
    return pty;
}

// `capacity` must be above 0: a zero-size read returns 0, which would be reported as kGone.
ReadResult read_some(int fd, std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n > 0) {
            return {ReadStatus::kData, static_cast<std::size_t>(n), 0};
        }
        if (n == 0) {
            return {ReadStatus::kGone, 0, 0};
        }
        if (errno == EINTR) {
            continue;
        }
        // Nothing has arrived yet, which is normal for a non-blocking descriptor and no reason to
        // give up on it.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return {ReadStatus::kNothing, 0, 0};
        }
        return {ReadStatus::kGone, 0, errno};
    }
}

Clock::duration seconds_to_duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::time_point end_after(double seconds, Clock::time_point from) {
    // A negative value also means no limit.
    return seconds > 0 ? from + seconds_to_duration(seconds) : Clock::time_point::max();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int poll_timeout(Clock::time_point deadline, int cap) {
    // Rounds down to whole milliseconds. With a cap of 100, 5 s left gives 100, 20 ms gives 20,
    // and 0.4 ms gives 0, so a caller must loop on the deadline, not on one timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left < cap ? static_cast<int>(left) : cap;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A write may take only part of the data; the loop goes on with the rest.
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        // Checked only after a write found no room, so the data is tried at least once even when
        // the deadline has already passed.
        if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        // The result of poll() is not needed: the next write() shows whether there is room or an
        // error.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, poll_timeout(deadline, 50));
    }
    return true;
}

namespace {

// ppoll() until `deadline` (time_point::max() waits without a limit) with `mask` during the wait.
int ppoll_until(pollfd* fds, nfds_t count, Clock::time_point deadline, const sigset_t* mask) {
    timespec wait{};
    const timespec* timeout = nullptr;
    if (deadline != Clock::time_point::max()) {
        // A deadline in the past becomes a zero wait, because ppoll() rejects a negative time.
        const auto left =
            std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // 2.5 s becomes 2 and 500000000; tv_nsec must stay below one second.
        wait.tv_sec = static_cast<time_t>(ns / 1000000000);
        wait.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &wait;
    }
    return ::ppoll(fds, count, timeout, mask);
}

}  // namespace

int poll_until(pollfd* fds, nfds_t count, Clock::time_point deadline) {
    return ppoll_until(fds, count, deadline, nullptr);
}

int poll_or_stop(pollfd* fds, nfds_t count, Clock::time_point deadline) {
    // Receives the mask from before the block. ppoll() applies it during the wait, so a stop
    // signal that the caller had already blocked stays blocked there too.
    sigset_t unblocked;
    ::pthread_sigmask(SIG_BLOCK, &stop_signal_set(), &unblocked);
    int n = 0;
    // When a stop was already requested, ppoll() is skipped and `revents` stays as the caller left
    // it. Read it only when the result is above 0.
    if (!stop_requested()) {
        n = ppoll_until(fds, count, deadline, &unblocked);
    }
    // A signal held back until now runs its handler as the mask is restored, and that could change
    // the errno that callers test.
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    errno = error;
    return n;
}

short wait_readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll_or_stop(&p, 1, deadline);
        if (n > 0) {
            // May hold POLLHUP or POLLERR without POLLIN, as poll() reports those unasked.
            return p.revents;
        }
        if (n < 0 && errno != EINTR) {
            return POLLERR;
        }
        // A timeout or an interrupting signal leads here. A signal other than a stop goes round
        // again with the same deadline.
        if (stop_requested() || Clock::now() >= deadline) {
            return 0;
        }
    }
}

void ensure_standard_descriptors() {
    // Upward order matters: open() returns the lowest free number, so each closed descriptor must
    // be filled before the next is looked at.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int flags = fd == STDOUT_FILENO ? O_RDONLY : O_WRONLY;
        // The lowest free descriptor: `fd`, since the ones below it are valid by now.
        const int got = ::open("/dev/null", flags | O_NOCTTY);
        // Covers a failed open() as well as a number other than the one to be filled.
        if (got != fd) {
            if (got >= 0) {
                ::close(got);
            }
            throw Failure(
                with_errno("cannot open /dev/null in place of a closed standard descriptor"));
        }
    }
}

}  // namespace orvex
