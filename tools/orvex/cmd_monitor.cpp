// orvex monitor: the live stream of a transmitter; orvex replay: a recorded one.
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands.h"
#include "errors.h"
#include "session.h"
#include "stop_signal.h"

namespace orvex {
namespace {

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Clock::time_point end_time(Clock::time_point start, double duration)
{
    if (duration <= 0) return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
}

}  // namespace

Bytes read_file(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw Failure(with_errno("cannot open " + path));
    if (S_ISDIR(info.st_mode)) throw Failure("cannot open " + path + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(with_errno("cannot open " + path));
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure(with_errno("cannot read " + path));
    return bytes;
}

int run_monitor(const MonitorOptions& o)
{
    LinkSession session(o.device, o.link, o.record_path);
    fmt::print(stderr, "orvex: monitoring {} at {} baud, payload type {}, every {} ms\n", o.device,
               o.link.baud, o.link.type, o.link.ms);
    const std::string title = fmt::format("orvex monitor {}   type {} every {} ms   Ctrl-C stops", o.device,
                                          o.link.type, o.link.ms);
    auto printer = make_printer(o.format, stdout, true, title);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = end_time(start, o.duration);
    const StreamDecoder& decoder = session.decoder();

    while (!stop_requested() && Clock::now() < end) {
        const LinkSession::Event event = session.pump(end);
        if (event == LinkSession::Event::kGone) {
            printer->finish();
            const bool stopped = session.stop();
            fmt::print(stderr, "orvex: {}; stop-upload {}\n", session.gone_reason(),
                       stopped ? "sent" : "could not be sent");
            return kExitFailure;
        }
        if (event != LinkSession::Event::kUpdate) continue;
        printer->print({decoder.updates(), decoder.bytes(), seconds_since(start)},
                       link_record(decoder.monitor(), decoder.channels()));
        if (printer->failed()) break;  // standard output closed: end as if stopped
        if (o.frames > 0 && decoder.updates() >= o.frames) break;
    }
    printer->finish();
    if (!session.stop()) {
        fmt::print(stderr, "orvex: {}\n", with_errno("cannot send the stop-upload frame to " + o.device));
        return kExitFailure;
    }
    fmt::print(stderr, "orvex: {} updates from {} bytes in {:.1f} s; stop-upload sent\n", decoder.updates(),
               decoder.bytes(), seconds_since(start));
    return kExitOk;
}

int run_replay(const ReplayOptions& o)
{
    const Bytes bytes = read_file(o.file);
    auto printer = make_printer(o.format, stdout, false, "orvex replay " + o.file);
    StreamDecoder decoder;
    for (std::size_t at = 0; at < bytes.size() && !printer->failed(); at += o.chunk) {
        const std::size_t size = std::min<std::size_t>(o.chunk, bytes.size() - at);
        if (decoder.feed(bytes.data() + at, size))
            printer->print({decoder.updates(), decoder.bytes(), 0.0},
                           link_record(decoder.monitor(), decoder.channels()));
    }
    printer->finish();
    return kExitOk;
}

}  // namespace orvex
