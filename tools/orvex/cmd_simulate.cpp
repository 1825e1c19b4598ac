// orvex simulate: a simulated transmitter on a pseudo-terminal.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "errors.h"
#include "options.h"
#include "output.h"
#include "serial.h"
#include "simulator.h"
#include "stop_signal.h"

namespace orvex {
namespace {

struct SimulateOptions {
    std::string link_path;  // a symbolic link to the pseudo-terminal, if given
    double duration = 0;    // seconds; 0 runs until Ctrl-C
};

// A symbolic link to the pseudo-terminal, made new (an existing path is never replaced) and
// removed at exit only while it is still this link: the same file (device, inode and change time,
// since a new link may get the inode number of a removed one), pointing at this pseudo-terminal.
class PathLink {
public:
    PathLink(std::string link, std::string target)
        : link_(std::move(link)), target_(std::move(target)) {
        if (link_.empty()) {
            return;
        }
        // symlink() fails on any existing path, so nothing is replaced, not even in a race.
        if (::symlink(target_.c_str(), link_.c_str()) != 0) {
            if (errno == EEXIST) {
                throw Failure("will not replace " + link_ + ": it exists" + what_is(link_) +
                              "; remove it or choose another --link path");
            }
            throw Failure(with_errno("cannot create " + link_));
        }
        struct stat info {};
        if (::lstat(link_.c_str(), &info) != 0) {
            throw Failure(with_errno("cannot check " + link_));
        }
        made_ = info;
    }
    ~PathLink() {
        if (!made_) {
            return;
        }
        if (is_ours()) {
            ::unlink(link_.c_str());
        } else {
            fmt::print(stderr,
                       "orvex: {} left as it is: no longer the link that this simulator made\n",
                       link_);
        }
    }
    PathLink(const PathLink&) = delete;
    PathLink& operator=(const PathLink&) = delete;
    PathLink(PathLink&&) = delete;
    PathLink& operator=(PathLink&&) = delete;

private:
    static std::string what_is(const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return " and is not a symbolic link";
        }
        const std::string target = link_target(path);
        return target.empty() ? "" : " (a symbolic link to " + target + ")";
    }
    static std::string link_target(const std::string& path) {
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            return "";
        }
        target.resize(static_cast<std::size_t>(n));
        return target;
    }
    [[nodiscard]] bool is_ours() const {
        struct stat info {};
        return ::lstat(link_.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
               info.st_dev == made_->st_dev && info.st_ino == made_->st_ino &&
               info.st_ctim.tv_sec == made_->st_ctim.tv_sec &&
               info.st_ctim.tv_nsec == made_->st_ctim.tv_nsec && link_target(link_) == target_;
    }

    std::string link_;
    std::string target_;
    std::optional<struct stat> made_;  // the link as made
};

int run_simulate(const SimulateOptions& o) {
    Pty pty = open_pty();
    PathLink link(o.link_path, pty.slave_path);
    // The first line is the path, for scripts and for the user's second terminal.
    // A reader that closes the pipe after the path (a script) leaves the simulator running
    // without its event lines; any other write error ends it, naming the error.
    bool output_open = write_output(stdout, pty.slave_path + "\n");
    if (!o.link_path.empty()) {
        fmt::print(stderr, "orvex: {} links to {}\n", o.link_path, pty.slave_path);
    }
    fmt::print(stderr, "orvex: simulated transmitter ready; run `orvex monitor {}`\n",
               o.link_path.empty() ? pty.slave_path : o.link_path);

    Simulator simulator(pty.master.get(), [&output_open](const std::string& event) {
        if (output_open) {
            output_open = write_output(stdout, event + "\n");
        }
    });
    const Clock::time_point end = end_after(o.duration);
    while (!stop_requested() && Clock::now() < end) {
        pollfd p{pty.master.get(),
                 static_cast<short>(POLLIN | (simulator.wants_to_write() ? POLLOUT : 0)), 0};
        // Sleeps until the next frame is due, to the nanosecond, or until the host sends.
        const int n = poll_or_stop(&p, 1, std::min(simulator.next_wakeup(), end));
        if (n < 0 && errno != EINTR) {
            throw Failure(with_errno("poll"));
        }
        if (n > 0 && ((p.revents & POLLIN) != 0) && !simulator.on_readable()) {
            throw Failure("the pseudo-terminal closed");
        }
        simulator.on_time(Clock::now());
    }
    fmt::print(stderr, "orvex: simulator ends after {} upload frames\n", simulator.frames_sent());
    return kExitOk;
}

}  // namespace

Subcommand add_simulate(CLI::App& app) {
    auto o = std::make_shared<SimulateOptions>();
    CLI::App* cmd = app.add_subcommand("simulate", "Simulated transmitter on a pseudo-terminal");
    cmd->footer(
        "Prints the pseudo-terminal's path as its first line, then one line per command frame it "
        "gets.\n"
        "A start-upload frame starts a stream of upload frames of the requested payload type:\n"
        "  type 0, 1 or 2  streamed as asked; any other type is ignored (the current stream goes "
        "on);\n"
        "  ms 1-255        one frame every ms milliseconds; ms 0 means the default, 20 ms;\n"
        "  while streaming, a new start-upload frame restarts the stream with its type and "
        "period.\n"
        "A stop-upload frame stops the stream; other frames and stray bytes are ignored.\n"
        "Frames still held because the host stopped reading are dropped at a stop-upload and at a\n"
        "new start-upload.\n"
        "Values: t1-t8 and the knobs sweep within 0-1200, switches step through their positions "
        "(0-2),\n"
        "buttons toggle (bits 0-3), channels sweep within 0-1200 (sbus2 mirrors sbus1).");
    cmd->add_option_function<std::string>(
           "--link",
           [o](const std::string& path) {
               if (path.empty()) {
                   throw CLI::ValidationError("--link", "an empty path (name the link to make)");
               }
               o->link_path = path;
           },
           "Also make this symbolic link to the pseudo-terminal: a new one (an existing path is "
           "refused), removed at exit if it is still this link")
        ->type_name("PATH");
    add_duration(cmd, o->duration, "Seconds to run; 0 runs until Ctrl-C");
    return {cmd, [o] { return run_simulate(*o); }};
}

}  // namespace orvex
