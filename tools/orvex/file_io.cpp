/*
 * Reads inputs and writes captures through plain POSIX descriptors. The InputStream constructor
 * opens the path and classifies it once with fstat; read_some uses that to decide whether it must
 * wait before reading, and read_full repeats read_some until its buffer is full. Once ended_ is
 * set, by the end of the input or by a stop during opening, further reads return 0 without using
 * the descriptor. Failed opens, reads and writes become Failure with the path in the message.
 */
#include "file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// Must be called right after the failed open, because both the choice of message and with_errno
// depend on errno.
std::string open_error(const std::string& path) {
    switch (errno) {
        case ENOENT: return with_errno("cannot open " + path);
        case EBUSY: return "device is busy: " + path;
        case EACCES: return with_errno("no permission to open " + path);
        default: return with_errno("cannot open " + path);
    }
}

}  // namespace

InputStream::InputStream(const std::string& path) : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        // Standard input is only borrowed: owned_ stays unset and fd_ alone refers to it.
        fd_ = STDIN_FILENO;
    } else {
        // Blocking, so that a FIFO is read once a writer has opened it, as other tools do.
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR && !stop_requested());
        // Treated as an empty input, not an error: fd_ stays -1 and ended_ keeps the read methods
        // from using it.
        if (fd < 0 && errno == EINTR) {  // stopped while waiting for a writer
            ended_ = true;
            return;
        }
        if (fd < 0) {
            throw Failure(open_error(path));
        }
        owned_ = FileDescriptor(fd);
        fd_ = fd;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        throw Failure(with_errno("cannot read " + name_));
    }
    // A read-only open succeeds on a directory, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) {
        throw Failure("cannot read " + name_ + ": it is a directory");
    }
    regular_ = S_ISREG(info.st_mode);
    character_device_ = S_ISCHR(info.st_mode);
}

// `capacity` must be above 0, since a read that returns 0 marks the stream as ended for good.
std::size_t InputStream::read_some(std::uint8_t* buffer, std::size_t capacity,
                                   Clock::time_point deadline) {
    while (!ended_ && !stop_requested()) {
        // A regular file is always readable; anything else may have to be waited for.
        if (!regular_) {
            const short revents = wait_readable(fd_, deadline);
            if (revents == 0) {
                return 0;  // deadline or stop signal
            }
        }
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            ended_ = true;
            return 0;
        }
        // Nothing was read, so the loop condition looks at the stop request again before another
        // try.
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        if (errno == ENODEV) {
            throw Failure("device disconnected: " + name_);
        }
        throw Failure(with_errno("cannot read " + name_));
    }
    return 0;
}

std::size_t InputStream::read_full(std::uint8_t* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size && !ended_ && !stop_requested()) {
        got += read_some(buffer + got, size - got);
    }
    return got;
}

CaptureWriter::CaptureWriter(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)), path_(path) {
    if (!fd_.valid()) {
        throw Failure(with_errno("cannot create " + path));
    }
}

// One call may take only part of the data: if 4 of 10 bytes are accepted, the next round writes
// the remaining 6.
void CaptureWriter::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so one is supplied for the message.
        if (n == 0) {
            errno = EIO;
        }
        if (n <= 0) {
            throw Failure(with_errno("cannot write " + path_));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void CaptureWriter::cut(std::uint64_t size) {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;  // a pipe keeps what it got
    }
    // ftruncate would lengthen a shorter file with zero bytes, so the size is only ever reduced.
    if (static_cast<std::uint64_t>(info.st_size) <= size) {
        return;
    }
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
        throw Failure(with_errno("cannot write " + path_));
    }
}

// Comparing inodes catches links and differing spellings of one path. If either path cannot be
// examined, only equal text counts as the same file.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace orvex
