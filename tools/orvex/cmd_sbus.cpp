// orvex sbus: channel values scaled and packed into SBUS frames, written to an SBUS line or
// printed as hex.
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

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

struct SbusOptions {
    std::vector<unsigned> channels;
    std::string replay_file;
    std::string serial_device;
    LinkOptions link{115200, 1, 20};
    unsigned chunk = orvex_max_chunk_size;
    std::string output_device;
    bool cycling_footer = false;
    bool fast = false;
    std::uint64_t count = 0;
    double duration = 0;
    double lost_after = 0;      // seconds without an upload frame; 0: three upload periods
    double failsafe_after = 1;  // seconds without an upload frame
};

// SBUS frames are flagged lost after three upload periods without an upload frame by default:
// one late frame is no loss.
constexpr int kLostAfterPeriods = 3;
constexpr unsigned kDefaultUploadMs = 20;  // what ms 0 asks for

// --channels: up to 16 values in one or more arguments, each a comma-separated list without
// empty items.
std::vector<unsigned> parse_channels(const std::vector<std::string>& args) {
    std::vector<unsigned> values;
    for (const std::string& arg : args) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = std::min(arg.find(',', from), arg.size());
            const std::string item = arg.substr(from, comma - from);
            unsigned value = 0;
            const auto [end, error] =
                std::from_chars(item.data(), item.data() + item.size(), value);
            if (item.empty()) {
                throw CLI::ValidationError("--channels", "an empty value in '" + arg + "'");
            }
            if (error != std::errc{} || end != item.data() + item.size() || value > 65535) {
                throw CLI::ValidationError("--channels",
                                           "'" + item + "' is not a channel value (0-65535)");
            }
            values.push_back(value);
            if (comma == arg.size()) {
                break;
            }
            from = comma + 1;
        }
    }
    if (values.size() > orvex_sbus_channels) {
        throw CLI::ValidationError(
            "--channels", fmt::format("{} values, at most {}", values.size(), orvex_sbus_channels));
    }
    return values;
}

// Waits until `when` or a stop signal.
void sleep_until(Clock::time_point when) {
    while (!stop_requested() && Clock::now() < when) {
        poll_or_stop(nullptr, 0, when);
    }
}

// Where channel values come from. next() gives the channels of the next update, or nothing
// when there is none before `deadline` (or ever: finished() tells). for_tick() gives the
// channels of the SBUS frame due at `tick`, returning at that time.
class ChannelSource {
public:
    ChannelSource() = default;
    virtual ~ChannelSource() = default;
    ChannelSource(const ChannelSource&) = delete;
    ChannelSource& operator=(const ChannelSource&) = delete;
    ChannelSource(ChannelSource&&) = delete;
    ChannelSource& operator=(ChannelSource&&) = delete;
    virtual std::optional<Channels> next(Clock::time_point deadline) = 0;
    [[nodiscard]] virtual bool finished() const = 0;
    // What went wrong with a source that gave no channels although it had bytes; empty if
    // nothing did.
    [[nodiscard]] virtual std::string problem() const { return ""; }
    // Said at the end of a run that is still flagged: how long the source has been silent.
    [[nodiscard]] virtual std::string silence() const { return ""; }
    // The SBUS flags for a frame sent now: only a live source can fall silent.
    virtual std::uint8_t flags() { return 0; }
    // By default the next update, one per frame.
    virtual std::optional<Channels> for_tick(Clock::time_point tick) {
        std::optional<Channels> channels = next(tick);
        sleep_until(tick);
        return channels;
    }
};

// --channels: fixed values, an update every time they are asked for.
class FixedChannels : public ChannelSource {
public:
    explicit FixedChannels(const std::vector<unsigned>& values) {
        // Fewer than 16 values: the last one given fills the remaining channels.
        for (std::size_t k = 0; k < orvex_sbus_channels; ++k) {
            channels_[k] = static_cast<std::uint16_t>(
                values.empty() ? 0 : values[std::min(k, values.size() - 1)]);
        }
    }
    std::optional<Channels> next(Clock::time_point /*deadline*/) override { return channels_; }
    [[nodiscard]] bool finished() const override { return false; }

private:
    Channels channels_{};
};

// --replay: the sbus1 channels of each update of a recorded stream, read as it comes.
class ReplayedChannels : public ChannelSource {
public:
    ReplayedChannels(const std::string& file, unsigned chunk) : input_(file), chunk_(chunk) {}
    std::optional<Channels> next(Clock::time_point /*deadline*/) override {
        std::uint8_t chunk[orvex_max_chunk_size];
        while (!input_.ended() && !stop_requested()) {
            const std::size_t size = input_.read_full(chunk, chunk_);
            if (size > 0 && decoder_.feed(chunk, size)) {
                return first_channel_set(decoder_.channels());
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] bool finished() const override { return input_.ended(); }

private:
    InputStream input_;
    std::size_t chunk_;
    StreamDecoder decoder_;
};

// How long a transmitter may be silent before SBUS frames say so.
struct Silence {
    Clock::duration lost;
    Clock::duration failsafe;
};

// --serial: the sbus1 channels of a transmitter's live stream.
class LiveChannels : public ChannelSource {
public:
    LiveChannels(const std::string& device, const LinkOptions& link, const Silence& silence)
        : device_(device), session_(device, link, ""), silence_(silence) {}
    std::optional<Channels> next(Clock::time_point deadline) override {
        while (!stop_requested() && Clock::now() < deadline) {
            if (checked(session_.pump(deadline)) == LinkSession::Event::kUpdate) {
                return newest();
            }
        }
        return std::nullopt;
    }
    // Everything that comes until the tick is read as it comes, and what the port holds at the
    // tick too: a frame never carries older channels than the transmitter last sent.
    std::optional<Channels> for_tick(Clock::time_point tick) override {
        bool updated = false;
        while (!stop_requested() && Clock::now() < tick) {
            updated = checked(session_.pump(tick)) == LinkSession::Event::kUpdate || updated;
        }
        updated = checked(session_.drain()) == LinkSession::Event::kUpdate || updated;
        if (session_.decoder().frames() != frames_) {
            frames_ = session_.decoder().frames();
            last_frame_ = Clock::now();
        }
        if (!updated) {
            return std::nullopt;
        }
        return newest();
    }
    [[nodiscard]] bool finished() const override { return false; }
    [[nodiscard]] std::string problem() const override { return session_.link_problem(); }
    [[nodiscard]] std::string silence() const override {
        if (flags_ == 0) {
            return "";
        }
        return fmt::format("{} was silent at the end, for {:.1f} s", device_,
                           seconds_since(last_frame_));
    }
    // Frame lost after a short silence, failsafe (with frame lost) after a longer one, and back to
    // none with the next upload frame; each change said on standard error.
    std::uint8_t flags() override {
        const Clock::duration silent = Clock::now() - last_frame_;
        std::uint8_t flags = 0;
        if (silent >= silence_.failsafe) {
            flags = kSbusFrameLost | kSbusFailsafe;
        } else if (silent >= silence_.lost) {
            flags = kSbusFrameLost;
        }
        if (flags != flags_) {
            const double seconds = std::chrono::duration<double>(silent).count();
            if (flags == 0) {
                fmt::print(stderr, "orvex: upload frames from {} again: SBUS frames unflagged\n",
                           device_);
            } else {
                fmt::print(
                    stderr, "orvex: no upload frame from {} for {:.2f} s: SBUS frames {}\n",
                    device_, seconds,
                    (flags & kSbusFailsafe) != 0 ? "flagged failsafe" : "flagged frame lost");
            }
            flags_ = flags;
        }
        return flags;
    }

private:
    [[nodiscard]] Channels newest() const {
        return first_channel_set(session_.decoder().channels());
    }
    LinkSession::Event checked(LinkSession::Event event) {
        if (event == LinkSession::Event::kGone) {
            throw Failure(session_.gone_reason() + "; " + session_.stop_and_tell());
        }
        return event;
    }

    std::string device_;
    LinkSession session_;
    Silence silence_;
    std::uint64_t frames_ = 0;
    Clock::time_point last_frame_ = Clock::now();
    std::uint8_t flags_ = 0;
};

std::unique_ptr<ChannelSource> make_source(const SbusOptions& o) {
    if (!o.replay_file.empty()) {
        return std::make_unique<ReplayedChannels>(o.replay_file, o.chunk);
    }
    if (!o.serial_device.empty()) {
        const unsigned ms = o.link.ms == 0 ? kDefaultUploadMs : o.link.ms;
        const Clock::duration lost = o.lost_after > 0
                                         ? seconds_to_duration(o.lost_after)
                                         : std::chrono::milliseconds(kLostAfterPeriods * ms);
        return std::make_unique<LiveChannels>(
            o.serial_device, o.link,
            Silence{lost, std::max(lost, seconds_to_duration(o.failsafe_after))});
    }
    return std::make_unique<FixedChannels>(o.channels);
}

// Hex to standard output: one frame per update (for fixed channels, --count frames, 1 by
// default).
std::uint64_t print_frames(ChannelSource& source, const SbusOptions& o) {
    const bool fixed = o.replay_file.empty() && o.serial_device.empty();
    const std::uint64_t count = fixed && o.count == 0 ? 1 : o.count;
    const Clock::time_point end = end_after(o.duration);
    std::uint64_t frames = 0;
    while (!stop_requested() && (count == 0 || frames < count) && Clock::now() < end &&
           !source.finished()) {
        const std::optional<Channels> channels = source.next(end);
        if (!channels) {
            continue;
        }
        const SbusFrame frame = make_sbus_frame(*channels, o.cycling_footer);
        // A closed pipe ends the run quietly; any other write error throws, naming it.
        if (!write_output(stdout, to_hex(frame.data(), frame.size()) + "\n")) {
            break;
        }
        ++frames;
    }
    return frames;
}

// Frames to an SBUS line, one every period: a live transmitter's newest channels at each tick,
// a replay's next update, or the fixed values.
std::uint64_t send_frames(ChannelSource& source, const SbusOptions& o) {
    SerialPort line = open_serial(o.output_device, kSbusBaud, LineFormat::k8E2);
    const auto period = std::chrono::milliseconds(o.fast ? kSbusFastPeriodMs : kSbusPeriodMs);
    const Clock::time_point end = end_after(o.duration);
    std::optional<Channels> latest;
    Clock::time_point tick = Clock::now();
    std::uint64_t frames = 0;
    while (!stop_requested() && (o.count == 0 || frames < o.count) && tick < end) {
        if (auto update = source.for_tick(tick)) {
            latest = update;
        } else if (source.finished()) {
            break;
        }
        if (stop_requested()) {
            break;
        }
        if (latest) {
            const SbusFrame frame = make_sbus_frame(*latest, o.cycling_footer, source.flags());
            if (!write_all(line.get(), frame.data(), frame.size(), tick + period)) {
                throw Failure(with_errno("cannot write SBUS frames to " + o.output_device));
            }
            ++frames;
        }
        tick += period;
        // A run that fell behind (a slow line, a stopped process) starts afresh instead of
        // sending the missed frames in a burst.
        if (tick + period < Clock::now()) {
            tick = Clock::now();
        }
    }
    return frames;
}

int run_sbus(const SbusOptions& o) {
    if (!o.serial_device.empty() && !o.output_device.empty() &&
        same_file(o.serial_device, o.output_device)) {
        throw UsageError("--serial and --device name the same device: " + o.output_device +
                         " (the transmitter's link and the SBUS line are two ports)");
    }
    std::unique_ptr<ChannelSource> source = make_source(o);
    if (o.output_device.empty()) {
        print_frames(*source, o);
    } else {
        const std::uint64_t frames = send_frames(*source, o);
        fmt::print(stderr, "orvex: {} SBUS frames sent to {}\n", frames, o.output_device);
        const std::string silence = source->silence();
        if (!silence.empty()) {
            fmt::print(stderr, "orvex: {}\n", silence);
        }
    }
    const std::string problem = source->problem();
    if (!problem.empty()) {
        fmt::print(stderr, "orvex: {}\n", problem);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

Subcommand add_sbus(CLI::App& app) {
    auto o = std::make_shared<SbusOptions>();
    CLI::App* cmd = app.add_subcommand("sbus", "Turn channel values into SBUS frames");
    cmd->footer(
        "Channels come from one source: --channels, --replay (the sbus1 channels of each update of "
        "a\n"
        "capture) or --serial (the sbus1 channels of a live transmitter). They are scaled from\n"
        "0-1200 onto the SBUS range 0-2047 and packed behind the header byte 0x0F.\n"
        "Without --device each frame is printed as hex: one per update, or --count frames (1 by\n"
        "default) for --channels. With --device a frame is written every 14 ms (7 ms with --fast) "
        "at\n"
        "100000 baud, 8 data bits, even parity, 2 stop bits, until --count, --duration, the end of "
        "a\n"
        "replay, or Ctrl-C: the next update of a replay, or the newest channels of a transmitter,\n"
        "all that it sent being read before each frame. When the transmitter falls silent, the\n"
        "frames go on with its last channels and say so in the flags byte: frame lost (bit 2)\n"
        "after --lost-after, failsafe (bit 3) after --failsafe-after, cleared when upload frames\n"
        "come again; each change is said on stderr.");
    auto* source = cmd->add_option_group("source", "Where the channel values come from");
    source
        ->add_option_function<std::vector<std::string>>(
            "--channels",
            [o](const std::vector<std::string>& args) { o->channels = parse_channels(args); },
            "Up to 16 comma-separated channel values (0-65535); the last one fills the remaining "
            "channels")
        ->expected(1, orvex_sbus_channels)
        ->type_name("V,..");
    source->add_option("--replay", o->replay_file, "A recorded byte stream; - for standard input");
    source->add_option("--serial", o->serial_device,
                       "Serial device of a transmitter (asks for type 1 by default)");
    source->require_option(1);
    add_link(cmd, o->link, "; with --serial");
    // Options of one mode only: given in another they would do nothing.
    CLI::Option* serial = cmd->get_option("--serial");
    for (const char* name : {"--baud", "--type", "--ms"}) {
        cmd->get_option(name)->needs(serial);
    }
    add_number(cmd, "--chunk", o->chunk, 1, orvex_max_chunk_size, "a chunk size",
               "Bytes per parser call for --replay (1-255)")
        ->needs(cmd->get_option("--replay"));
    CLI::Option* device =
        cmd->add_option("--device", o->output_device,
                        "Write the frames to this serial device instead of printing them");
    cmd->add_flag("--sbus2", o->cycling_footer,
                  "Footer byte cycling 0x04, 0x14, 0x24, 0x34 instead of 0x00");
    cmd->add_flag("--fast", o->fast, "A frame every 7 ms instead of 14 ms (with --device)")
        ->needs(device);
    add_count(cmd, "--count", o->count,
              "Stop after this many frames; 0 for no limit, except for --channels without "
              "--device, where 0 (the default) prints one frame");
    add_duration(cmd, o->duration, "Stop after this many seconds; 0 for no limit");
    add_seconds(cmd, "--lost-after", o->lost_after,
                "With --serial and --device: seconds without an upload frame after which SBUS "
                "frames carry the frame-lost flag; 0 (the default) means three upload periods")
        ->needs(serial)
        ->needs(device);
    add_seconds(cmd, "--failsafe-after", o->failsafe_after,
                "With --serial and --device: seconds without an upload frame after which SBUS "
                "frames also carry the failsafe flag")
        ->needs(serial)
        ->needs(device);
    return {cmd, [o] { return run_sbus(*o); }};
}

}  // namespace orvex
