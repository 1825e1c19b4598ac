// orvex monitor: the live stream of a transmitter, shown row by row.
#include <memory>
#include <string>

#include <fmt/format.h>

#include "commands.h"
#include "errors.h"
#include "file_io.h"
#include "options.h"
#include "output.h"
#include "session.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// Streams a transmitter's updates to standard output and leaves the transmitter told to stop,
// however the run ends. add_monitor() binds the command line to a shared MonitorOptions, which
// run_monitor() reads once parsing is over. run_monitor() opens the LinkSession, and
// show_updates() pumps it and prints the updates its decoder collected. Control then returns for
// one of three endings: a Failure, a device that has gone, or a normal stop. Each one stops the
// session before its result is reported.
struct MonitorOptions {
    std::string device;
    LinkOptions link;
    Format format = Format::kAuto;
    double duration = 0;
    std::uint64_t frames = 0;
    std::string record_path;
};

// The rows of a live run until Ctrl-C, --duration, --frames, a closed pipe on standard output
// or a disconnected device (false). Throws Failure when the output or the recording fails.
bool show_updates(const MonitorOptions& o, LinkSession& session, Clock::time_point start) {
    const std::string title = fmt::format("orvex monitor {}   type {} every {} ms   Ctrl-C stops",
                                          o.device, o.link.type, o.link.ms);
    auto printer = make_printer(o.format, stdout, true, title, link_layout());
    // Counted from the same instant as the seconds in the rows, so --duration and the time column
    // agree.
    const Clock::time_point end = end_after(o.duration, start);
    const StreamDecoder& decoder = session.decoder();
    while (!stop_requested() && Clock::now() < end) {
        const LinkSession::Event event = session.pump(end);
        // The pending output is finished first, so it is out before the caller's message about the
        // lost device.
        if (event == LinkSession::Event::kGone) {
            printer->finish();
            return false;
        }
        // Other events carry no rows; going round again looks at the stop signal and the deadline.
        if (event != LinkSession::Event::kUpdate) {
            continue;
        }
        // A row per frame that changed the records, also for frames that shared a read.
        for (const StreamDecoder::Update& u : decoder.last_updates()) {
            printer->print({u.number, u.bytes, seconds_since(start)},
                           link_record(u.monitor, u.channels));
            if (printer->failed()) {
                return true;  // the reader closed the pipe: end as if stopped
            }
            // Tested after printing, so the row that reaches the limit is still shown. With
            // --frames 5 and a read that brings updates 4 to 7, rows 4 and 5 appear and the other
            // two are dropped.
            if (o.frames > 0 && u.number >= o.frames) {
                // u.bytes is the stream position of this update, not of the whole read; without
                // the cut a replay would print the dropped rows too.
                session.end_record_at(u.bytes);  // the recording ends with the last frame shown
                printer->finish();
                return true;
            }
        }
    }
    // Reached on a stop signal or at the deadline, both of them normal ends.
    printer->finish();
    return true;
}

int run_monitor(const MonitorOptions& o) {
    // Must come before the session is built, since that is handed the recording path. An empty
    // path means no recording.
    if (!o.record_path.empty() && same_file(o.device, o.record_path)) {
        throw UsageError("--record names the device itself: " + o.record_path +
                         " (the recording is a file; writing it to the link would send the "
                         "stream back to the transmitter)");
    }
    LinkSession session(o.device, o.link, o.record_path);
    fmt::print(stderr, "orvex: monitoring {} at {} baud, payload type {}, every {} ms\n", o.device,
               o.link.baud, o.link.type, o.link.ms);
    // Taken once the session is up, so the time needed to open it does not count towards
    // --duration.
    const Clock::time_point start = Clock::now();
    bool connected = false;
    try {
        connected = show_updates(o, session, start);
    } catch (const Failure& e) {
        // The transmitter must not go on streaming because the output failed.
        throw Failure(fmt::format("{}; {}", e.what(), session.stop_and_tell()));
    }
    if (!connected) {
        fmt::print(stderr, "orvex: {}; {}\n", session.gone_reason(), session.stop_and_tell());
        return kExitFailure;
    }
    // The error text is built straight after the failed stop(), before another call can change
    // errno.
    if (!session.stop()) {
        fmt::print(stderr, "orvex: {}\n",
                   with_errno("cannot send the stop-upload frame to " + o.device));
        return kExitFailure;
    }
    const StreamDecoder& decoder = session.decoder();
    // The time is measured here, so it includes the stop as well as the streaming.
    fmt::print(stderr, "orvex: {} updates from {} bytes in {:.1f} s; stop-upload sent\n",
               decoder.updates(), decoder.bytes(), seconds_since(start));
    // A run that printed its rows and stopped properly can still fail on what the session noticed
    // about the link.
    const std::string problem = session.link_problem();
    if (!problem.empty()) {
        fmt::print(stderr, "orvex: {}\n", problem);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

Subcommand add_monitor(CLI::App& app) {
    // The parser writes into these fields after this function has returned; the returned callback
    // shares ownership and keeps them alive.
    auto o = std::make_shared<MonitorOptions>();
    CLI::App* cmd = app.add_subcommand("monitor", "Show a transmitter's upload stream live");
    cmd->footer(
        "Starts a clean session: a stop-upload frame, what is still on its way read and dropped\n"
        "until the line is quiet, then the start-upload frame. Feeds what it reads to the parser\n"
        "and shows a row per upload frame of the type asked for that changed the records, also\n"
        "when several arrive in one read; sends the stop-upload frame at Ctrl-C, at --duration or\n"
        "after --frames. --record saves the bytes read, up to the last frame shown: `orvex\n"
        "replay` prints the same rows from it. Bytes without a single upload frame are said to\n"
        "be a wrong baud rate or device after a second, and end the run with status 1. A\n"
        "disconnected device ends it with status 1, after an attempt to send the stop-upload\n"
        "frame. The device gets its line settings back at the end.");
    cmd->add_option("DEVICE", o->device, "Serial device of the transmitter, e.g. /dev/ttyUSB0")
        ->required();
    add_link(cmd, o->link);
    add_format(cmd, o->format, "table on a terminal, csv otherwise");
    add_duration(cmd, o->duration, "Stop after this many seconds; 0 for no limit");
    add_count(cmd, "--frames", o->frames,
              "Stop after this many rows (frames that changed the records); 0 for no limit");
    cmd->add_option("--record", o->record_path,
                    "Save the raw bytes as read to this file (for `orvex replay`)");
    return {cmd, [o] { return run_monitor(*o); }};
}

}  // namespace orvex
