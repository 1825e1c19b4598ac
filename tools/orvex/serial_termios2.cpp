// termios2 lives apart from <termios.h>: the kernel's struct of the same name would clash with
// the C library's. termios2 sets any bit rate (BOTHER), which SBUS's 100000 baud needs.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "errors.h"
#include "serial.h"

namespace orvex {
namespace {

void make_raw(termios2& tio, LineFormat format) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    if (format == LineFormat::k8E2) {
        tio.c_cflag |= PARENB | CSTOPB;
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

// The driver may round a rate it cannot make exactly; more than 2 % off breaks the link.
bool close_enough(speed_t wanted, speed_t got) {
    const long diff = std::labs(static_cast<long>(wanted) - static_cast<long>(got));
    return diff * 50 <= static_cast<long>(wanted);
}

}  // namespace

std::vector<unsigned char> save_line(int fd) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        throw Failure(with_errno("cannot read the line settings"));
    }
    std::vector<unsigned char> saved(sizeof tio);
    std::memcpy(saved.data(), &tio, sizeof tio);
    return saved;
}

bool restore_line(int fd, const std::vector<unsigned char>& saved, Clock::time_point deadline) {
    termios2 tio{};
    if (saved.size() != sizeof tio) {
        return false;
    }
    std::memcpy(&tio, saved.data(), sizeof tio);
    // tcdrain() could wait for ever on a line held by flow control; this waits a bounded time.
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

void configure_line(int fd, unsigned baud, LineFormat format) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        throw Failure(with_errno("cannot read the line settings"));
    }
    make_raw(tio, format);
    // Same rate both ways: clearing CIBAUD makes the input rate follow the output rate.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER;
    tio.c_ospeed = baud;
    tio.c_ispeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        throw Failure(with_errno("the device rejects " + std::to_string(baud) + " baud"));
    }
    termios2 got{};
    if (::ioctl(fd, TCGETS2, &got) != 0) {
        throw Failure(with_errno("cannot read the line settings"));
    }
    if (!close_enough(baud, got.c_ospeed)) {
        throw Failure("the device rejects " + std::to_string(baud) + " baud (it set " +
                      std::to_string(got.c_ospeed) + ")");
    }
    // Some lines cannot keep every bit (a pseudo-terminal drops parity); the bytes still go
    // out, so this is a warning, not a failure.
    const tcflag_t frame_bits = CSIZE | PARENB | CSTOPB;
    if ((got.c_cflag & frame_bits) != (tio.c_cflag & frame_bits)) {
        fmt::print(stderr, "orvex: warning: the device does not keep the character format {}\n",
                   format == LineFormat::k8E2 ? "8E2" : "8N1");
    }
}

}  // namespace orvex
