// orvex demo: the simulated transmitter and the monitor on the two ends of one pseudo-terminal,
// in one process, for a bounded time: the decoded records and the SBUS frames they become.
#include <cerrno>
#include <memory>

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include "commands.h"
#include "errors.h"
#include "options.h"
#include "session.h"
#include "simulator.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// add_demo hands these fields to the option parser, so the values here are the command's defaults;
// `table` is worked out when the command runs.
struct DemoOptions {
    double duration = 5;
    unsigned type = 2;
    unsigned ms = 20;
    bool cycling_footer = false;
    bool lines = false;  // lines even on a terminal
    bool table = false;  // set when standard output is a terminal, unless lines
};

// Without a terminal the demo prints a block of lines this often, not on every update.
constexpr auto kLinePeriod = std::chrono::milliseconds(250);
// After stop-upload, how long the demo waits to see the transmitter stop.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

// Shows the low four bits with leading zeros: 5 and 0x15 both give 0101.
std::string buttons_text(unsigned buttons) { return fmt::format("{:04b}", buttons & 0xFU); }

// Formats one update as four lines. The frame is passed in ready made, and the channels line shows
// sbus1, the set that the frame is built from.
std::vector<std::string> block(double seconds, const StreamDecoder& d, const SbusFrame& frame) {
    const OrvexMonitorData& m = d.monitor();
    const DoubleSBUSData& c = d.channels();
    return {
        fmt::format("{:5.2f} s  update {:4}  t1-t8 {:4} {:4} {:4} {:4} {:4} {:4} {:4} {:4}",
                    seconds, d.updates(), m.t1, m.t2, m.t3, m.t4, m.t5, m.t6, m.t7, m.t8),
        fmt::format("         switches SA {} SB {} SD {} SE {}  knobs {:4} {:4}  buttons {}",
                    m.switch_sa, m.switch_sb, m.switch_sd, m.switch_se, m.left_knob, m.right_knob,
                    buttons_text(m.buttons)),
        fmt::format("         channels {}", fmt::join(c.sbus1, " ")),
        fmt::format("         SBUS     {}", to_hex(frame.data(), frame.size())),
    };
}

// Drives both ends of the pseudo-terminal from one thread: the simulator holds the master, the
// session opens the slave by its path. Neither end makes progress unless step runs, so every wait
// in here has to go through it.
class Demo {
public:
    explicit Demo(const DemoOptions& o)
        : options_(o),
          pty_(open_pty()),
          simulator_(pty_.master.get(),
                     [this](const std::string& event) { on_transmitter(event); }),
          session_(pty_.slave_path, LinkOptions{115200, o.type, o.ms}, ""),
          printer_(o.table ? make_printer(
                                 Format::kTable, stdout, true,
                                 fmt::format(
                                     "orvex demo: simulated transmitter on {}, type {} every {} ms",
                                     pty_.slave_path, o.type, o.ms))
                           : nullptr) {
        // The table carries this text in its title, so it is printed in line mode alone.
        if (!printer_) {
            fmt::print(
                "orvex demo: simulated transmitter on {}; host asks for payload type {} every {} "
                "ms\n",
                pty_.slave_path, o.type, o.ms);
        }
    }

    int run() {
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = end_after(options_.duration, start);
        Clock::time_point next_block = start;
        std::uint64_t shown = 0;
        while (!stop_requested() && Clock::now() < end) {
            // In line mode the next block time also ends the wait. An update that arrives 240 ms
            // after a block is held back, and this deadline gets it printed at about 250 ms even
            // if nothing more arrives.
            step(std::min({end, simulator_.next_wakeup(), printer_ ? end : next_block}));
            const std::uint64_t updates = session_.decoder().updates();
            // The table redraws on every update (it limits its own rate); lines come in blocks.
            if (updates == shown || (!printer_ && Clock::now() < next_block)) {
                continue;
            }
            show(seconds_since(start));
            shown = updates;
            // Counted from after the printing, so slow output pushes the next block back instead
            // of letting blocks pile up.
            next_block = Clock::now() + kLinePeriod;
        }
        if (printer_) {
            printer_->finish();
        }
        if (!session_.stop()) {
            throw Failure(with_errno("cannot send the stop-upload frame"));
        }
        // Also after a stop signal: the transmitter still has to see the stop-upload frame.
        const Clock::time_point grace = Clock::now() + kStopGrace;
        // The simulator can read the stop-upload frame only inside step, so without these rounds
        // it would still count as streaming. The grace time bounds the wait if it does not stop.
        while (simulator_.streaming() && Clock::now() < grace) {
            step(std::min(grace, simulator_.next_wakeup()), Wait::kPastStop);
        }
        fmt::print("orvex demo: {} updates decoded from {} bytes; {}\n",
                   session_.decoder().updates(), session_.decoder().bytes(),
                   simulator_.streaming() ? "transmitter still streaming" : "transmitter stopped");
        // Both conditions must hold for success: a transmitter that stopped properly still gives a
        // failure status when no update was decoded.
        return simulator_.streaming() || session_.decoder().updates() == 0 ? kExitFailure : kExitOk;
    }

private:
    enum class Wait { kUntilStop, kPastStop };

    // One round of both ends: the transmitter answers and sends, the host reads what came.
    // kUntilStop ends the wait at a stop signal; kPastStop waits on, for the closing rounds.
    void step(Clock::time_point until, Wait wait = Wait::kUntilStop) {
        // POLLOUT is requested just while the simulator has something to write; a descriptor that
        // is ready for writing would otherwise end each wait at once. It needs no branch below,
        // because on_time runs after every wait that did not fail. The zeros in revents mean no
        // input when the wait is interrupted.
        pollfd fds[2] = {
            {pty_.master.get(),
             static_cast<short>(POLLIN | (simulator_.wants_to_write() ? POLLOUT : 0)), 0},
            {session_.fd(), POLLIN, 0},
        };
        // To the nanosecond: no busy wait before a frame.
        const int n =
            wait == Wait::kUntilStop ? poll_or_stop(fds, 2, until) : poll_until(fds, 2, until);
        // An interrupted wait is an ordinary short round: the loops in run look at the stop
        // request and the clock again.
        if (n < 0 && errno != EINTR) {
            throw Failure(with_errno("poll"));
        }
        // Input is handled before the timed work, so on_time already sees the effect of what the
        // host sent.
        if ((fds[0].revents & POLLIN) != 0) {
            simulator_.on_readable();
        }
        simulator_.on_time(Clock::now());
        if ((fds[1].revents & POLLIN) != 0) {
            LinkSession::Event event = session_.read_once();
            // Reads on while updates keep coming, so several waiting records are taken in one
            // round and run shows just the newest. The event that ends the loop may be kGone,
            // hence the check after it.
            while (event == LinkSession::Event::kUpdate) {
                event = session_.read_once();
            }
            if (event == LinkSession::Event::kGone) {
                throw Failure(session_.gone_reason());
            }
        }
    }

    void show(double seconds) {
        // Built here and not on decoding, so updates that were skipped for display get no frame.
        const SbusFrame frame = make_sbus_frame(first_channel_set(session_.decoder().channels()),
                                                options_.cycling_footer);
        if (printer_) {
            const StreamDecoder& d = session_.decoder();
            printer_->print(
                {d.updates(), d.bytes(), seconds}, link_record(d.monitor(), d.channels()),
                {"", "SBUS frame from sbus1 (scaled, packed)",
                 "  " + to_hex(frame.data(), frame.size()), "", "transmitter: " + last_event_});
            return;
        }
        for (const std::string& line : block(seconds, session_.decoder(), frame)) {
            fmt::print("{}\n", line);
        }
        // Standard output to a pipe or file is fully buffered; the flush makes each block appear
        // when it is made.
        static_cast<void>(std::fflush(stdout));
    }

    // Passed to the simulator as its callback. The text is kept in both modes, but the table shows
    // it with the next redraw, while line mode prints it at once.
    void on_transmitter(const std::string& event) {
        last_event_ = event;
        if (!printer_) {
            fmt::print("transmitter: {}\n", event);
            static_cast<void>(std::fflush(stdout));
        }
    }

    DemoOptions options_;
    // The order of these members matters: they are constructed from top to bottom, and the
    // simulator, the session and the table title all use pty_. They are destroyed in reverse, so
    // the pseudo-terminal outlives both of its users.
    Pty pty_;
    Simulator simulator_;
    LinkSession session_;
    // Null in line mode; run, show and on_transmitter test this pointer, not options_.table.
    std::unique_ptr<RecordPrinter> printer_;
    std::string last_event_;
};

}  // namespace

Subcommand add_demo(CLI::App& app) {
    // Shared with the returned callback, because parsing fills the fields and the command runs
    // after this function has returned.
    auto o = std::make_shared<DemoOptions>();
    CLI::App* cmd = app.add_subcommand(
        "demo", "Simulated transmitter and monitor together; no hardware needed");
    cmd->footer(
        "Runs the simulated transmitter and the monitor on the two ends of a pseudo-terminal for\n"
        "--duration seconds, showing the decoded records and the SBUS frames that their sbus1\n"
        "channels become: a live table on a terminal, otherwise a block of lines every 250 ms.\n"
        "Exit status 0 when records were decoded and the transmitter stopped on stop-upload.");
    add_duration(cmd, o->duration, "Seconds to run (0.1-3600)", {true, 0.1, 3600});
    add_number(cmd, "--type", o->type, 0, 2, "a payload type",
               "Payload type to ask for: 0, 1 or 2");
    add_number(cmd, "--ms", o->ms, 0, 255, "an upload period",
               "Upload period in milliseconds (0 means the simulator's default, 20)");
    cmd->add_flag("--sbus2", o->cycling_footer, "SBUS frames with the cycling footer byte");
    cmd->add_flag("--lines", o->lines, "Print lines even on a terminal");
    return {cmd, [o] {
                // Decided here and not at registration, since --lines is known only after parsing.
                o->table = !o->lines && (::isatty(STDOUT_FILENO) != 0);
                Demo demo(*o);
                return demo.run();
            }};
}

}  // namespace orvex
