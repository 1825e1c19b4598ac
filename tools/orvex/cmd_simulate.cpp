// orvex simulate: a simulated transmitter on a pseudo-terminal.
#include <cerrno>

#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "errors.h"
#include "serial.h"
#include "simulator.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// A symbolic link to the pseudo-terminal, removed again when the simulator ends.
class PathLink {
public:
    PathLink(const std::string& link, const std::string& target) : link_(link)
    {
        if (link_.empty()) return;
        struct stat info {};
        if (::lstat(link_.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) throw Failure("will not replace " + link_ + ": not a symbolic link");
            ::unlink(link_.c_str());
        }
        if (::symlink(target.c_str(), link_.c_str()) != 0) throw Failure(with_errno("cannot create " + link_));
    }
    ~PathLink()
    {
        if (!link_.empty()) ::unlink(link_.c_str());
    }
    PathLink(const PathLink&) = delete;
    PathLink& operator=(const PathLink&) = delete;

private:
    std::string link_;
};

int timeout_until(Clock::time_point a, Clock::time_point b)
{
    return poll_timeout(std::min(a, b));
}

}  // namespace

int run_simulate(const SimulateOptions& o)
{
    Pty pty = open_pty();
    PathLink link(o.link_path, pty.slave_path);
    // The first line is the path, for scripts and for the user's second terminal.
    fmt::print("{}\n", pty.slave_path);
    std::fflush(stdout);
    if (!o.link_path.empty()) fmt::print(stderr, "orvex: {} links to {}\n", o.link_path, pty.slave_path);
    fmt::print(stderr, "orvex: simulated transmitter ready; run `orvex monitor {}`\n",
               o.link_path.empty() ? pty.slave_path : o.link_path);

    Simulator simulator(pty.master.get(), [](const std::string& event) {
        fmt::print("{}\n", event);
        std::fflush(stdout);
    });
    const Clock::time_point end =
        o.duration > 0 ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration))
                       : Clock::time_point::max();
    while (!stop_requested() && Clock::now() < end) {
        pollfd p {pty.master.get(), static_cast<short>(POLLIN | (simulator.wants_to_write() ? POLLOUT : 0)), 0};
        const int n = ::poll(&p, 1, timeout_until(simulator.next_wakeup(), end));
        if (n < 0 && errno != EINTR) throw Failure(with_errno("poll"));
        if (n > 0 && (p.revents & POLLIN) && !simulator.on_readable())
            throw Failure("the pseudo-terminal closed");
        simulator.on_time(Clock::now());
    }
    fmt::print(stderr, "orvex: simulator ends after {} upload frames\n", simulator.frames_sent());
    return kExitOk;
}

}  // namespace orvex
