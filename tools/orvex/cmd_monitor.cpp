// orvex monitor: the live stream of a transmitter; orvex replay: a recorded one.
#include <vector>

#include <fmt/format.h>

#include "commands.h"
#include "errors.h"
#include "file_io.h"
#include "session.h"
#include "stop_signal.h"

namespace orvex {
namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes taken from a capture per read: the tool holds no more of it at a time.
constexpr std::size_t kReplayBlockSize = std::size_t{64} * 1024;

Clock::time_point end_time(Clock::time_point start, double duration) {
    if (duration <= 0) {
        return Clock::time_point::max();
    }
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
}

}  // namespace

namespace {

// The rows of a live run until Ctrl-C, --duration, --frames, a closed pipe on standard output
// or a disconnected device (false). Throws Failure when the output or the recording fails.
bool show_updates(const MonitorOptions& o, LinkSession& session, Clock::time_point start) {
    const std::string title = fmt::format("orvex monitor {}   type {} every {} ms   Ctrl-C stops",
                                          o.device, o.link.type, o.link.ms);
    auto printer = make_printer(o.format, stdout, true, title, link_layout());
    const Clock::time_point end = end_time(start, o.duration);
    const StreamDecoder& decoder = session.decoder();
    while (!stop_requested() && Clock::now() < end) {
        const LinkSession::Event event = session.pump(end);
        if (event == LinkSession::Event::kGone) {
            printer->finish();
            return false;
        }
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
            if (o.frames > 0 && u.number >= o.frames) {
                session.end_record_at(u.bytes);  // the recording ends with the last frame shown
                printer->finish();
                return true;
            }
        }
    }
    printer->finish();
    return true;
}

std::string stop_upload_outcome(bool sent) {
    return sent ? "stop-upload sent" : "stop-upload could not be sent";
}

}  // namespace

int run_monitor(const MonitorOptions& o) {
    LinkSession session(o.device, o.link, o.record_path);
    fmt::print(stderr, "orvex: monitoring {} at {} baud, payload type {}, every {} ms\n", o.device,
               o.link.baud, o.link.type, o.link.ms);
    const Clock::time_point start = Clock::now();
    bool connected = false;
    try {
        connected = show_updates(o, session, start);
    } catch (const Failure& e) {
        // The transmitter must not go on streaming because the output failed.
        throw Failure(fmt::format("{}; {}", e.what(), stop_upload_outcome(session.stop())));
    }
    if (!connected) {
        fmt::print(stderr, "orvex: {}; {}\n", session.gone_reason(),
                   stop_upload_outcome(session.stop()));
        return kExitFailure;
    }
    if (!session.stop()) {
        fmt::print(stderr, "orvex: {}\n",
                   with_errno("cannot send the stop-upload frame to " + o.device));
        return kExitFailure;
    }
    const StreamDecoder& decoder = session.decoder();
    fmt::print(stderr, "orvex: {} updates from {} bytes in {:.1f} s; stop-upload sent\n",
               decoder.updates(), decoder.bytes(), seconds_since(start));
    return kExitOk;
}

int run_replay(const ReplayOptions& o) {
    InputStream input(o.file);
    auto printer =
        make_printer(o.format, stdout, false, "orvex replay " + input.name(), link_layout());
    StreamDecoder decoder;
    std::vector<std::uint8_t> block(kReplayBlockSize);
    while (!printer->failed() && !stop_requested()) {
        const std::size_t size = input.read_some(block.data(), block.size());
        if (size == 0) {
            if (input.ended()) {
                break;
            }
            continue;
        }
        for (std::size_t at = 0; at < size && !printer->failed(); at += orvex_max_chunk_size) {
            decoder.feed(block.data() + at, std::min<std::size_t>(orvex_max_chunk_size, size - at));
            for (const StreamDecoder::Update& u : decoder.last_updates()) {
                printer->print({u.number, u.bytes, 0.0}, link_record(u.monitor, u.channels));
                if (printer->failed()) {
                    break;
                }
            }
        }
    }
    printer->finish();
    return kExitOk;
}

}  // namespace orvex
