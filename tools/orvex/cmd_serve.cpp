// orvex serve: a transmitter's serial stream relayed to a browser page, and the page's command
// frames relayed back. The page decodes the stream itself; serve only moves bytes.
//
// Threads: libmicrohttpd answers requests on its own threads (serve_http.cpp); the device, and
// with --simulate the simulator on the pseudo-terminal's other side, are served by one poll loop
// on the main thread. The two meet in ServeState: chunks go out through the broadcast, commands
// come in through the command queue.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands.h"
#include "errors.h"
#include "options.h"
#include "serve_http.h"
#include "session.h"
#include "simulator.h"
#include "stop_signal.h"

namespace orvex {
namespace {

struct ServeOptions {
    std::string device;  // empty with simulate
    bool simulate = false;
    unsigned port = 8080;  // 0 picks a free port
    std::string page_dir;
    unsigned baud = 115200;
    bool open = false;  // start the desktop's browser on the URL
};

// After the stop-upload at exit, how long the simulator gets to act on it.
constexpr auto kStopGrace = std::chrono::milliseconds(500);
// How long the pages get to receive their last events before the server closes.
constexpr auto kPagesGrace = std::chrono::seconds(2);
// Work per loop round, so that neither side starves the other: chunks read (255 bytes each) and
// commands written (a simulator on the same loop reads them only between rounds).
constexpr int kReadsPerRound = 64;
constexpr std::size_t kCommandsPerRound = 16;
// The loop looks at the browser opener at least this often.
constexpr auto kHousekeeping = std::chrono::seconds(1);
constexpr unsigned kSimulatedBaud = 115200;  // a pseudo-terminal ignores it

void check_page(const std::string& dir) {
    struct stat info {};
    const std::string index = dir + "/index.html";
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw Failure("no page folder at " + dir + " (scripts/dist.sh builds the page)");
    }
    if (::stat(index.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Failure("no index.html in the page folder " + dir +
                      " (scripts/dist.sh builds the page)");
    }
}

// Starts xdg-open on `url` in a session of its own, its output to /dev/null. Returns its pid,
// or -1 after a warning when it cannot be started.
pid_t open_browser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = "xdg-open";
    std::string argument = url;
    std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        fmt::print(stderr, "orvex: warning: cannot start xdg-open ({}); open {} in a browser\n",
                   std::strerror(error), url);
        return -1;
    }
    return pid;
}

// The HTTP server, started with the stop signals blocked: its threads inherit that mask, and the
// signals stay with the main thread, whose poll they must end. When destroyed it refuses further
// commands, ends the event streams, stops the server and waits for its threads.
class Listener {
public:
    Listener(ServeState& state, const std::string& page_dir, unsigned port);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    Listener(Listener&&) = delete;
    Listener& operator=(Listener&&) = delete;

    [[nodiscard]] int port() const { return server_->port(); }
    void cut_off(Broadcast::PageId page) { server_->cut_off(page); }

private:
    ServeState& state_;
    std::optional<HttpServer> server_;
};

// Whether the transmitter may be streaming, for the stop-upload at exit: since the last
// stop-upload went out, a start-upload went out or upload frames came, whoever started them (a
// serve that was killed, the transmitter itself). Frames that come within kQuietLine of a
// stop-upload were on their way when it went out, and do not count.
class UploadWatch {
public:
    void stop_sent(Clock::time_point at = Clock::now()) {
        why_ = Why::kQuiet;
        stopped_at_ = at;
    }
    void start_sent() { why_ = why_ == Why::kQuiet ? Why::kStarted : why_; }
    void frames_came() {
        if (Clock::now() - stopped_at_ >= kQuietLine) {
            why_ = Why::kFrames;
        }
    }
    // Why a stop-upload is due, or empty when none is.
    [[nodiscard]] std::string stop_due() const {
        switch (why_) {
            case Why::kStarted: return "a start-upload went out";
            case Why::kFrames: return "upload frames were arriving";
            case Why::kQuiet: break;
        }
        return "";
    }

private:
    enum class Why { kQuiet, kStarted, kFrames };
    Why why_ = Why::kQuiet;
    Clock::time_point stopped_at_ = Clock::now();
};

class Serve {
public:
    explicit Serve(const ServeOptions& o);

    int run();

private:
    void open_device(const ServeOptions& o);
    std::string start_clean();
    void simulator_said(const std::string& event);
    bool round();
    bool read_device(short revents);
    void forward_commands();
    void run_simulator(short revents);
    void track(const CommandQueue::Pending& command, bool written);
    [[noreturn]] void device_gone();
    int stop();
    void reap_opener();
    [[nodiscard]] std::string gone_reason(int error) const;

    ServeState state_;
    std::optional<Pty> pty_;
    std::optional<Simulator> simulator_;
    std::string device_path_;
    SerialPort device_;
    std::optional<Listener> listener_;
    std::string url_;
    pid_t opener_ = -1;
    StreamDecoder decoder_;  // counts the upload frames relayed
    UploadWatch upload_;
    // The simulator's lines while the clean start runs, which come after the first line (the URL).
    std::optional<std::vector<std::string>> held_lines_;
    std::string gone_;
};

Serve::Serve(const ServeOptions& o) {
    check_page(o.page_dir);
    open_device(o);
    const std::string cleaned = start_clean();
    state_.hello =
        sse_event("hello", json_line({{"device", device_path_}, {"simulated", o.simulate}}));
    listener_.emplace(state_, o.page_dir, o.port);
    url_ = fmt::format("http://127.0.0.1:{}/", listener_->port());
    const std::string what = o.simulate ? "simulated transmitter on " + device_path_ : device_path_;
    // One write: a page that connects as soon as the URL is out logs after all of these.
    state_.log.line(fmt::format("orvex serve: {} ({})\n{}", url_, what, cleaned));
    if (o.open) {
        opener_ = open_browser(url_);
    }
}

void Serve::open_device(const ServeOptions& o) {
    if (!o.simulate) {
        device_path_ = o.device;
        device_ = open_serial(o.device, o.baud, LineFormat::k8N1);
        return;
    }
    // As in demo: the simulator on the master side, the slave opened as the device.
    pty_ = open_pty();
    simulator_.emplace(pty_->master.get(),
                       [this](const std::string& event) { simulator_said(event); });
    device_path_ = pty_->slave_path;
    device_ = open_serial(device_path_, kSimulatedBaud, LineFormat::k8N1);
}

void Serve::simulator_said(const std::string& event) {
    if (held_lines_) {
        held_lines_->push_back("simulator: " + event);
    } else {
        state_.log.line("simulator: " + event);
    }
}

// As every session of the tool begins (the transmitter may still stream for a serve that was
// killed): stop-upload, the line drained until quiet, before any page is served, so that no
// page takes an earlier session's frames for new ones. The simulator acts on the stop-upload
// meanwhile. Returns the lines that tell of it, for the log.
std::string Serve::start_clean() {
    held_lines_.emplace();
    const Clock::time_point sent = Clock::now();
    const std::size_t dropped =
        quiet_the_line(device_.get(), device_path_, simulator_ ? &*simulator_ : nullptr);
    upload_.stop_sent(sent);  // the line has been quiet since: whatever comes next is new
    const Bytes frame = stop_upload_frame();
    std::string lines = "stop-upload sent at start: " + to_hex(frame.data(), frame.size());
    if (dropped > 0) {
        lines += fmt::format("; {} bytes still coming dropped", dropped);
    }
    for (const std::string& line : *held_lines_) {
        lines += "\n" + line;
    }
    held_lines_.reset();
    return lines;
}

Listener::Listener(ServeState& state, const std::string& page_dir, unsigned port) : state_(state) {
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &stop_signal_set(), &old);
    try {
        server_.emplace(state, page_dir, port);
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Listener::~Listener() {
    state_.commands.close("serve is stopping");
    state_.broadcast.end(nullptr);
    server_.reset();
}

int Serve::run() {
    while (!stop_requested()) {
        if (const std::optional<std::string> failure = state_.log.failure()) {
            throw Failure(*failure);
        }
        if (!round()) {
            device_gone();
        }
        reap_opener();
    }
    return stop();
}

// One wait and what it brought: the simulator's turn, chunks from the device, commands.
// False when the device is gone.
bool Serve::round() {
    std::array<pollfd, 3> fds{
        {{device_.get(), POLLIN, 0}, {state_.commands.fd(), POLLIN, 0}, {-1, 0, 0}}};
    Clock::time_point until = Clock::now() + kHousekeeping;
    if (simulator_) {
        fds[2] = simulator_->poll_entry();
        until = std::min(until, simulator_->next_wakeup());
    }
    const int n = poll_or_stop(fds.data(), fds.size(), until);
    if (n < 0 && errno != EINTR) {
        throw Failure(with_errno("poll"));
    }
    run_simulator(fds[2].revents);
    if (fds[0].revents != 0 && !read_device(fds[0].revents)) {
        return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        forward_commands();
    }
    return true;
}

void Serve::run_simulator(short revents) {
    if (simulator_ && !simulator_->take_turn(revents)) {
        throw Failure("the pseudo-terminal closed");
    }
}

// Chunks of at most 255 bytes, the most that the library's parser takes per call, so that the
// page can hand each one over as it comes.
bool Serve::read_device(short revents) {
    for (int k = 0; k < kReadsPerRound; ++k) {
        std::array<std::uint8_t, orvex_max_chunk_size> chunk{};
        const ReadResult r = read_some(device_.get(), chunk.data(), chunk.size());
        if (r.status == ReadStatus::kGone) {
            gone_ = gone_reason(r.error);
            return false;
        }
        if (r.status == ReadStatus::kNothing) {
            if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                gone_ = gone_reason((revents & POLLHUP) != 0 ? 0 : EIO);
                return false;
            }
            break;
        }
        const std::uint64_t frames = decoder_.frames();
        decoder_.feed(chunk.data(), r.size);
        if (decoder_.frames() != frames) {
            upload_.frames_came();
        }
        const std::vector<Broadcast::PageId> cut =
            state_.broadcast.publish(bytes_event(chunk.data(), r.size));
        for (const Broadcast::PageId page : cut) {
            listener_->cut_off(page);
            state_.log.line(fmt::format(
                "page cut off: more than {} bytes of events waited for it; its stream is closed",
                Broadcast::kMaxQueuedBytes));
        }
    }
    return true;
}

void Serve::forward_commands() {
    for (CommandQueue::Pending& command : state_.commands.take(kCommandsPerRound)) {
        const Bytes& frame = command.frame;
        if (!write_all(device_.get(), frame.data(), frame.size(),
                       Clock::now() + kCommandWriteTimeout)) {
            track(command, false);
            command.done.set_value({false, with_errno("cannot write to " + device_path_)});
            continue;
        }
        state_.log.line("command: " + to_hex(frame.data(), frame.size()));
        track(command, true);
        command.done.set_value({true, {}});
    }
}

// Only whole command frames are queued. Part of a start-upload that could not be written may
// still have reached the device, so the exit stops it to be sure; a stop-upload counts only
// once written.
void Serve::track(const CommandQueue::Pending& command, bool written) {
    const std::optional<CommandKind> kind = command_kind(command.frame);
    if (kind == CommandKind::kStartUpload) {
        upload_.start_sent();
    } else if (kind == CommandKind::kStopUpload && written) {
        upload_.stop_sent();
    }
}

std::string Serve::gone_reason(int error) const {
    // A pseudo-terminal whose other side closed, and a line hung up, read as the end of a file.
    return "device disconnected: " + device_path_ + " (" +
           (error != 0 ? std::strerror(error) : "hung up") + ")";
}

// Every page learns why, then the run ends with the reason (main() puts it on stderr).
void Serve::device_gone() {
    state_.commands.close(gone_);
    state_.broadcast.end(sse_event("gone", json_line({{"reason", gone_}})));
    state_.broadcast.wait_closed(kPagesGrace);
    throw Failure(gone_);
}

// Ctrl-C or SIGTERM: the transmitter is left quiet, the pages' streams end.
int Serve::stop() {
    state_.commands.close("serve is stopping");
    const std::string why = upload_.stop_due();
    if (why.empty()) {
        state_.log.line(
            "no stop-upload at exit: neither a start-upload nor upload frames since the last one");
    } else {
        const Bytes frame = stop_upload_frame();
        if (send_stop_upload(device_.get())) {
            state_.log.line(fmt::format("stop-upload sent at exit: {} ({})",
                                        to_hex(frame.data(), frame.size()), why));
        } else {
            fmt::print(stderr, "orvex: {}\n",
                       with_errno("cannot send the stop-upload frame to " + device_path_));
        }
    }
    // A stop signal ends every poll_or_stop() at once, so the simulator gets plain polls here.
    const Clock::time_point grace = Clock::now() + kStopGrace;
    while (simulator_ && simulator_->streaming() && Clock::now() < grace) {
        pollfd p{pty_->master.get(), POLLIN, 0};
        ::poll(&p, 1, poll_timeout(grace, 10));
        run_simulator(p.revents);
    }
    state_.broadcast.end(nullptr);
    state_.broadcast.wait_closed(kPagesGrace);
    return kExitOk;
}

// The opener's outcome, once it is known; it never fails the run.
void Serve::reap_opener() {
    if (opener_ < 0) {
        return;
    }
    int status = 0;
    if (::waitpid(opener_, &status, WNOHANG) != opener_) {
        return;
    }
    opener_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "orvex: warning: xdg-open could not open a browser; open {} yourself\n",
                   url_);
    }
}

}  // namespace

Subcommand add_serve(CLI::App& app) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App* cmd =
        app.add_subcommand("serve", "Bridge a transmitter and the browser page over HTTP");
    cmd->footer(
        "Relays the bytes that the transmitter sends to the page, which decodes them itself, and\n"
        "the page's command frames to the transmitter. Listens on 127.0.0.1 and [::1] only, and\n"
        "answers only requests whose one Host is 127.0.0.1:PORT, localhost:PORT or [::1]:PORT\n"
        "(421 otherwise, 400 for a Host or Origin named twice).\n"
        "Routes:\n"
        "  GET /          the page's files from --page (index.html for /), nothing outside it\n"
        "  GET /events    server-sent events: `hello` {device, simulated}, then every chunk read\n"
        "                 as `bytes` (base64); `gone` {reason} when the device goes away;\n"
        "                 another Origin is refused (403), at most 8 streams (503; HEAD asks)\n"
        "  POST /command  one start-upload or stop-upload frame as the body, from serve's own\n"
        "                 page (Origin), as application/octet-stream: 204 once written; anything\n"
        "                 else never reaches the device (400, 403, 411, 413, 415)\n"
        "  anything else  404\n"
        "Open the URL of the first line in a browser, or pass --open. Before any page is served,\n"
        "serve sends a stop-upload and drops what still comes until the line is quiet, so that\n"
        "no page takes an earlier session's frames for new ones; then it sends only what the\n"
        "pages ask. Ctrl-C stops, with a stop-upload first when a start-upload went out or upload\n"
        "frames came since the last stop-upload, whoever started them. A device that goes away\n"
        "ends serve with status 1 once the pages are told.");
    CLI::Option* device =
        cmd->add_option("DEVICE", o->device, "Serial device of the transmitter, e.g. /dev/ttyUSB0");
    cmd->add_flag("--simulate", o->simulate,
                  "Serve a simulated transmitter on a pseudo-terminal instead of a device")
        ->excludes(device);
    add_number(cmd, "--port", o->port, 0, 65535, "a port",
               "TCP port on 127.0.0.1; 0 picks a free one");
    o->page_dir = ORVEX_DEFAULT_PAGE_DIR;
    cmd->add_option("--page", o->page_dir, "Folder of the page to serve (built by scripts/dist.sh)")
        ->capture_default_str();
    add_baud(cmd, o->baud, "Serial bit rate (8N1), with DEVICE")->needs(device);
    cmd->add_flag("--open", o->open, "Also open the page in the desktop's browser (xdg-open)");
    return {cmd, [o] {
                if (o->device.empty() && !o->simulate) {
                    throw UsageError("serve needs a DEVICE or --simulate (see orvex serve --help)");
                }
                Serve serve(*o);
                return serve.run();
            }};
}

}  // namespace orvex
