// orvex: host-side tool built on the OrvexInterface library.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "serial.h"
#include "stop_signal.h"

namespace {

using orvex::Format;

// A run longer than this (over 31 years) has no end in practice; longer durations are cut to it,
// so that a deadline in nanoseconds cannot overflow into the past.
constexpr double kLongestRun = 1e9;

// Seconds: a finite number, 0 or more (NaN, infinities and negatives are refused).
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
            return "'" + text + "' is not a number of seconds (0 or more)";
        }
        return {};
    },
    "SECONDS");

// A count: a whole number from 0 to 2^64 - 1, in decimal digits (no sign).
const CLI::Validator kCount(
    [](std::string& text) -> std::string {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error == std::errc::invalid_argument ||
            end != text.data() + text.size()) {
            return "'" + text + "' is not a count (a whole number, 0 or more)";
        }
        if (error == std::errc::result_out_of_range) {
            return "'" + text + "' is too large (at most 18446744073709551615)";
        }
        return {};
    },
    "N");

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

// True when two paths name one file or device (the same path, or the same inode).
bool same_file(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A message on standard error that cannot throw: it is the last word of a run.
void say(const std::string& message) noexcept {
    static_cast<void>(std::fputs(("orvex: " + message + "\n").c_str(), stderr));
}

const std::map<std::string, Format> kFormats{{"auto", Format::kAuto},
                                             {"table", Format::kTable},
                                             {"csv", Format::kCsv},
                                             {"jsonl", Format::kJsonl}};

void add_format(CLI::App* app, Format& format, const std::string& auto_means) {
    app->add_option_function<std::string>(
           "--format", [&format](const std::string& name) { format = kFormats.at(name); },
           "Output: table, csv, jsonl, or auto (" + auto_means + ")")
        ->check(CLI::IsMember({"auto", "table", "csv", "jsonl"}))
        ->type_name("FORMAT")
        ->default_str("auto");
}

void add_link(CLI::App* app, orvex::LinkOptions& link, const std::string& note = "") {
    app->add_option("--baud", link.baud, "Serial bit rate (8N1)" + note)
        ->check(CLI::Range(1U, 4000000U))
        ->capture_default_str();
    app->add_option("--type", link.type,
                    "Payload type asked for in the start-upload frame: 0 monitor values, "
                    "1 SBUS channels, 2 both (any byte is sent as given)" +
                        note)
        ->check(CLI::Range(0U, 255U))
        ->capture_default_str();
    app->add_option(
           "--ms", link.ms,
           "Upload period in milliseconds asked for in the start-upload frame (0-255)" + note)
        ->check(CLI::Range(0U, 255U))
        ->capture_default_str();
}

CLI::App* add_simulate(CLI::App& app, orvex::SimulateOptions& o) {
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
    cmd->add_option(
        "--link", o.link_path,
        "Also make this symbolic link to the pseudo-terminal: a new one (an existing path is "
        "refused), removed at exit if it is still this link");
    cmd->add_option("--duration", o.duration, "Seconds to run; 0 runs until Ctrl-C")
        ->check(kSeconds)
        ->capture_default_str();
    return cmd;
}

CLI::App* add_monitor(CLI::App& app, orvex::MonitorOptions& o) {
    CLI::App* cmd = app.add_subcommand("monitor", "Show a transmitter's upload stream live");
    cmd->footer(
        "Sends the start-upload frame, feeds what it reads to the parser and shows a row per "
        "upload\n"
        "frame that changed the records, also when several arrive in one read; sends the "
        "stop-upload\n"
        "frame at Ctrl-C, at --duration or after --frames. --record saves the bytes read, up to "
        "the\n"
        "last frame shown: `orvex replay` prints the same rows from it. A disconnected device ends "
        "it\n"
        "with status 1, after an attempt to send the stop-upload frame.");
    cmd->add_option("DEVICE", o.device, "Serial device of the transmitter, e.g. /dev/ttyUSB0")
        ->required();
    add_link(cmd, o.link);
    add_format(cmd, o.format, "table on a terminal, csv otherwise");
    cmd->add_option("--duration", o.duration, "Stop after this many seconds; 0 for no limit")
        ->check(kSeconds)
        ->capture_default_str();
    cmd->add_option("--frames", o.frames,
                    "Stop after this many rows (frames that changed the records); 0 for no limit")
        ->check(kCount)
        ->capture_default_str();
    cmd->add_option("--record", o.record_path,
                    "Save the raw bytes as read to this file (for `orvex replay`)");
    return cmd;
}

CLI::App* add_replay(CLI::App& app, orvex::ReplayOptions& o) {
    CLI::App* cmd = app.add_subcommand("replay", "Feed a recorded byte stream through the parser");
    cmd->footer(
        "Prints a row per upload frame that changed the records, as `orvex monitor` does live: "
        "the\n"
        "rows of a recording are the rows that its live run printed. The input is read as it "
        "comes,\n"
        "so a pipe or a FIFO that is still being written works.");
    cmd->add_option("FILE", o.file,
                    "Raw byte stream, e.g. from `orvex monitor --record`; - for standard input")
        ->required();
    add_format(cmd, o.format, "csv");
    return cmd;
}

CLI::App* add_sbus(CLI::App& app, orvex::SbusOptions& o) {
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
        "all that it sent being read before each frame.");
    auto* source = cmd->add_option_group("source", "Where the channel values come from");
    source
        ->add_option_function<std::vector<std::string>>(
            "--channels",
            [&o](const std::vector<std::string>& args) { o.channels = parse_channels(args); },
            "Up to 16 comma-separated channel values (0-65535); the last one fills the remaining "
            "channels")
        ->expected(1, orvex_sbus_channels)
        ->type_name("V,..");
    source->add_option("--replay", o.replay_file, "A recorded byte stream; - for standard input");
    source->add_option("--serial", o.serial_device,
                       "Serial device of a transmitter (asks for type 1 by default)");
    source->require_option(1);
    add_link(cmd, o.link, "; with --serial");
    // Options of one mode only: given in another they would do nothing.
    CLI::Option* serial = cmd->get_option("--serial");
    for (const char* name : {"--baud", "--type", "--ms"}) {
        cmd->get_option(name)->needs(serial);
    }
    cmd->add_option("--chunk", o.chunk, "Bytes per parser call for --replay (1-255)")
        ->check(CLI::Range(1U, orvex_max_chunk_size))
        ->capture_default_str()
        ->needs(cmd->get_option("--replay"));
    CLI::Option* device =
        cmd->add_option("--device", o.output_device,
                        "Write the frames to this serial device instead of printing them");
    cmd->add_flag("--sbus2", o.cycling_footer,
                  "Footer byte cycling 0x04, 0x14, 0x24, 0x34 instead of 0x00");
    cmd->add_flag("--fast", o.fast, "A frame every 7 ms instead of 14 ms (with --device)")
        ->needs(device);
    cmd->add_option(
           "--count", o.count,
           "Stop after this many frames; 0 for no limit, except for --channels without --device, "
           "where 0 (the default) prints one frame")
        ->check(kCount)
        ->capture_default_str();
    cmd->add_option("--duration", o.duration, "Stop after this many seconds; 0 for no limit")
        ->check(kSeconds)
        ->capture_default_str();
    return cmd;
}

CLI::App* add_hid(CLI::App& app, orvex::HidOptions& o, std::string& mode) {
    static const std::map<std::string, orvex::HidInput> kInputs{{"auto", orvex::HidInput::kAuto},
                                                                {"hex", orvex::HidInput::kHex},
                                                                {"raw", orvex::HidInput::kRaw},
                                                                {"reads", orvex::HidInput::kReads}};
    CLI::App* cmd = app.add_subcommand("hid", "Decode HID input reports");
    cmd->footer(
        "Input layouts (--input):\n"
        "  hex    one report per line in hex digits, spaces allowed; '#' starts a comment\n"
        "  raw    back-to-back binary reports of the mode's size; a short tail is a report of its "
        "own\n"
        "  reads  each read is one report, as a hidraw device delivers them\n"
        "  auto   hex when the input begins with text; otherwise reads on a character device "
        "(hidraw)\n"
        "         and raw on anything else (a file, a pipe, a FIFO)\n"
        "A report of the wrong size, or a compatible report not beginning with 0xFA, is not "
        "decoded\n"
        "and makes the exit status 1; the first 10 are reported on stderr one by one, later ones "
        "in a\n"
        "line a second at most, and a closing line gives the totals.");
    cmd->add_option("DEVICE", o.device,
                    "hidraw device, e.g. /dev/hidraw0, or a file of reports; - for standard input")
        ->required();
    cmd->add_option("--mode", mode,
                    "game: 19-byte game-controller reports; compatible: 35-byte compatible reports")
        ->required()
        ->check(CLI::IsMember({"game", "compatible"}));
    auto* input = cmd->add_option_function<std::string>(
                         "--input", [&o](const std::string& name) { o.input = kInputs.at(name); },
                         "Layout of the reports: auto, hex, raw or reads")
                      ->check(CLI::IsMember({"auto", "hex", "raw", "reads"}))
                      ->type_name("LAYOUT")
                      ->default_str("auto");
    cmd->add_flag_callback(
           "--raw", [&o] { o.input = orvex::HidInput::kRaw; }, "Same as --input raw")
        ->excludes(input);
    add_format(cmd, o.format, "table on a terminal, csv otherwise");
    cmd->add_option("--count", o.count, "Stop after this many decoded reports; 0 for no limit")
        ->check(kCount)
        ->capture_default_str();
    cmd->add_option("--duration", o.duration, "Stop after this many seconds; 0 for no limit")
        ->check(kSeconds)
        ->capture_default_str();
    return cmd;
}

CLI::App* add_demo(CLI::App& app, orvex::DemoOptions& o, bool& lines) {
    CLI::App* cmd = app.add_subcommand(
        "demo", "Simulated transmitter and monitor together; no hardware needed");
    cmd->footer(
        "Runs the simulated transmitter and the monitor on the two ends of a pseudo-terminal for\n"
        "--duration seconds, showing the decoded records and the SBUS frames that their sbus1\n"
        "channels become: a live table on a terminal, otherwise a block of lines every 250 ms.\n"
        "Exit status 0 when records were decoded and the transmitter stopped on stop-upload.");
    cmd->add_option("--duration", o.duration, "Seconds to run (0.1-3600)")
        ->check(kSeconds)
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    cmd->add_option("--type", o.type, "Payload type to ask for: 0, 1 or 2")
        ->check(CLI::Range(0U, 2U))
        ->capture_default_str();
    cmd->add_option("--ms", o.ms,
                    "Upload period in milliseconds (0 means the simulator's default, 20)")
        ->check(CLI::Range(0U, 255U))
        ->capture_default_str();
    cmd->add_flag("--sbus2", o.cycling_footer, "SBUS frames with the cycling footer byte");
    cmd->add_flag("--lines", lines, "Print lines even on a terminal");
    return cmd;
}

CLI::App* add_serve(CLI::App& app, orvex::ServeOptions& o) {
    CLI::App* cmd =
        app.add_subcommand("serve", "Bridge a transmitter and the browser page over HTTP");
    cmd->footer(
        "Relays the bytes that the transmitter sends to the page, which decodes them itself, and\n"
        "the page's command frames to the transmitter. Listens on 127.0.0.1 only.\n"
        "Routes:\n"
        "  GET /          the page's files from --page (index.html for /), nothing outside it\n"
        "  GET /events    server-sent events: `hello` {device, simulated}, then every chunk read\n"
        "                 as `bytes` (base64); `gone` {reason} when the device goes away\n"
        "  POST /command  one command frame as the body (1-64 bytes), written to the device: 204\n"
        "  anything else  404\n"
        "Open the URL of the first line in a browser, or pass --open. Ctrl-C stops: a "
        "start-upload\n"
        "that the page left running is followed by a stop-upload first. A device that goes away\n"
        "ends serve with status 1 once the pages are told.");
    CLI::Option* device =
        cmd->add_option("DEVICE", o.device, "Serial device of the transmitter, e.g. /dev/ttyUSB0");
    cmd->add_flag("--simulate", o.simulate,
                  "Serve a simulated transmitter on a pseudo-terminal instead of a device")
        ->excludes(device);
    cmd->add_option("--port", o.port, "TCP port on 127.0.0.1; 0 picks a free one")
        ->check(CLI::Range(0U, 65535U))
        ->capture_default_str();
    o.page_dir = ORVEX_DEFAULT_PAGE_DIR;
    cmd->add_option("--page", o.page_dir, "Folder of the page to serve (built by scripts/dist.sh)")
        ->capture_default_str();
    cmd->add_option("--baud", o.baud, "Serial bit rate (8N1), with DEVICE")
        ->check(CLI::Range(1U, 4000000U))
        ->capture_default_str()
        ->needs(device);
    cmd->add_flag("--open", o.open, "Also open the page in the desktop's browser (xdg-open)");
    return cmd;
}

int run_command(int argc, char** argv) {
    // Before anything is opened: a device must never become descriptor 0, 1 or 2.
    try {
        orvex::ensure_standard_descriptors();
    } catch (const std::exception& e) {
        say(std::string("error: ") + e.what());
        return orvex::kExitFailure;
    }

    CLI::App app{"orvex: talk to a radio-control transmitter through the OrvexInterface library",
                 "orvex"};
    app.set_version_flag("--version", "orvex 1.0.0");
    app.require_subcommand(1);
    app.fallthrough(false);

    orvex::SimulateOptions simulate;
    orvex::MonitorOptions monitor;
    orvex::ReplayOptions replay;
    orvex::SbusOptions sbus;
    orvex::HidOptions hid;
    orvex::DemoOptions demo;
    orvex::ServeOptions serve;
    std::string hid_mode;
    bool demo_lines = false;

    CLI::App* simulate_cmd = add_simulate(app, simulate);
    CLI::App* monitor_cmd = add_monitor(app, monitor);
    CLI::App* replay_cmd = add_replay(app, replay);
    CLI::App* sbus_cmd = add_sbus(app, sbus);
    CLI::App* hid_cmd = add_hid(app, hid, hid_mode);
    CLI::App* demo_cmd = add_demo(app, demo, demo_lines);
    CLI::App* serve_cmd = add_serve(app, serve);

    // The first word that is not an option names the subcommand.
    auto* const word =
        std::find_if(argv + 1, argv + argc, [](const char* arg) { return arg[0] != '-'; });
    if (word != argv + argc) {
        const std::vector<CLI::App*> commands =
            app.get_subcommands([](CLI::App* /*cmd*/) { return true; });
        std::vector<std::string> names(commands.size());
        std::transform(commands.begin(), commands.end(), names.begin(),
                       [](const CLI::App* cmd) { return cmd->get_name(); });
        if (std::find(names.begin(), names.end(), *word) == names.end()) {
            say(fmt::format("unknown subcommand '{}' (one of {}; see orvex --help)", *word,
                            fmt::join(names, ", ")));
            return orvex::kExitUsage;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        // Help and version are successes; every other parse error is a usage error.
        return status == 0 ? orvex::kExitOk : orvex::kExitUsage;
    }
    if (*sbus_cmd && !sbus.serial_device.empty() && !sbus.output_device.empty() &&
        same_file(sbus.serial_device, sbus.output_device)) {
        say("--serial and --device name the same device: " + sbus.output_device +
            " (the transmitter's link and the SBUS line are two ports)");
        return orvex::kExitUsage;
    }
    if (*serve_cmd && serve.device.empty() && !serve.simulate) {
        say("serve needs a DEVICE or --simulate (see orvex serve --help)");
        return orvex::kExitUsage;
    }
    for (double* duration :
         {&simulate.duration, &monitor.duration, &sbus.duration, &hid.duration}) {
        *duration = std::min(*duration, kLongestRun);
    }

    int status = orvex::kExitUsage;
    try {
        orvex::install_stop_signals();
        if (*simulate_cmd) {
            status = orvex::run_simulate(simulate);
        }
        if (*monitor_cmd) {
            status = orvex::run_monitor(monitor);
        }
        if (*replay_cmd) {
            status = orvex::run_replay(replay);
        }
        if (*sbus_cmd) {
            status = orvex::run_sbus(sbus);
        }
        if (*hid_cmd) {
            hid.compatible = hid_mode == "compatible";
            status = orvex::run_hid(hid);
        }
        if (*demo_cmd) {
            demo.table = !demo_lines && (::isatty(STDOUT_FILENO) != 0);
            status = orvex::run_demo(demo);
        }
        if (*serve_cmd) {
            status = orvex::run_serve(serve);
        }
    } catch (const std::exception& e) {
        static_cast<void>(std::fflush(stdout));
        say(std::string("error: ") + e.what());
        return orvex::kExitFailure;
    }
    // Output still buffered must reach its reader too; a closed pipe is no failure.
    if (std::fflush(stdout) != 0 && errno != EPIPE) {
        say(orvex::with_errno("error: cannot write to standard output"));
        return orvex::kExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Only what escapes the setting up of the command line gets here (out of memory, say); the
    // message is written without allocating.
    try {
        return run_command(argc, argv);
    } catch (const std::exception& e) {
        static_cast<void>(std::fputs("orvex: error: ", stderr));
        static_cast<void>(std::fputs(e.what(), stderr));
        static_cast<void>(std::fputs("\n", stderr));
    } catch (...) {
        static_cast<void>(std::fputs("orvex: error: unexpected failure\n", stderr));
    }
    return orvex::kExitFailure;
}
