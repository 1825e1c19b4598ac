// orvex hid: HID input reports decoded as the game-controller or the compatible report.
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "commands.h"
#include "errors.h"
#include "file_io.h"
#include "hex.h"
#include "options.h"
#include "output.h"
#include "stop_signal.h"

namespace orvex {
namespace {

// How HID reports are laid out in the input.
enum class HidInput {
    kAuto,   // hex when the input begins with text, else binary: kReads on a device, kRaw otherwise
    kHex,    // one report per line in hex
    kRaw,    // back-to-back binary reports of the mode's size
    kReads,  // each read is one report, as from a hidraw device
};

struct HidOptions {
    std::string device;  // "-" for standard input
    bool compatible = false;
    HidInput input = HidInput::kAuto;
    Format format = Format::kAuto;
    double duration = 0;
    std::uint64_t count = 0;
};

constexpr std::size_t kMaxReportSize = 255;  // the parsers take an 8-bit length
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// Reports that are not decoded are named one by one up to this many; later ones are counted in
// a line at most every kSummaryInterval, so an endless bad input cannot flood standard error.
constexpr std::uint64_t kReportedProblems = 10;
constexpr auto kSummaryInterval = std::chrono::seconds(1);

std::size_t report_size(const HidOptions& o) {
    return o.compatible ? orvex_hid_compatible_report_size : orvex_hid_game_report_size;
}

// Decodes reports and shows them; a report the parser would not take is reported, since the
// library itself says nothing about it.
class ReportDecoder {
public:
    explicit ReportDecoder(const HidOptions& o)
        : compatible_(o.compatible),
          wanted_(report_size(o)),
          printer_(make_printer(o.format, stdout, true,
                                fmt::format("orvex hid {}   {} reports   Ctrl-C stops", o.device,
                                            o.compatible ? "compatible" : "game-controller"),
                                o.compatible ? hid_compatible_record({}) : hid_game_record({}))),
          start_(Clock::now()) {}
    ~ReportDecoder() = default;
    ReportDecoder(const ReportDecoder&) = delete;
    ReportDecoder& operator=(const ReportDecoder&) = delete;
    ReportDecoder(ReportDecoder&&) = delete;
    ReportDecoder& operator=(ReportDecoder&&) = delete;

    // `size` is the report's length; `data` holds its bytes, or the first kMaxReportSize + 1 of a
    // longer one.
    void take(const std::uint8_t* data, std::size_t size) {
        ++reports_;
        bytes_ += size;
        const std::string problem = check(data, size);
        if (!problem.empty()) {
            reject(problem);
            return;
        }
        ++decoded_;
        const auto length = static_cast<unsigned char>(size);
        const UpdateInfo info{decoded_, bytes_, seconds_since(start_)};
        // The parsers take a non-const pointer; they only read the report.
        std::array<std::uint8_t, kMaxReportSize> report{};
        std::memcpy(report.data(), data, size);
        if (compatible_) {
            parse_hid_compatible_device(&compatible_record_, report.data(), length);
            printer_->print(info, hid_compatible_record(compatible_record_));
        } else {
            parse_hid_game_controller_device(&game_record_, report.data(), length);
            printer_->print(info, hid_game_record(game_record_));
        }
    }

    // Shows what is pending: the table's last state, the count of reports not yet summarised.
    void finish() {
        summarise();
        printer_->finish();
    }

    [[nodiscard]] std::uint64_t decoded() const { return decoded_; }
    [[nodiscard]] std::uint64_t rejected() const { return rejected_; }
    [[nodiscard]] bool output_failed() const { return printer_->failed(); }

private:
    std::string check(const std::uint8_t* data, std::size_t size) const {
        if (size != wanted_) {
            return fmt::format("{} bytes, a {} report has {}", size,
                               compatible_ ? "compatible" : "game-controller", wanted_);
        }
        if (compatible_ && data[0] != orvex_hid_compatible_first_byte) {
            return fmt::format("first byte 0x{:02X}, a compatible report begins with 0x{:02X}",
                               data[0], orvex_hid_compatible_first_byte);
        }
        return {};
    }

    void reject(const std::string& problem) {
        ++rejected_;
        if (rejected_ <= kReportedProblems) {
            fmt::print(stderr, "orvex: report {}: {}; not decoded\n", reports_, problem);
            last_summary_ = Clock::now();
            return;
        }
        if (unsummarised_ == 0) {
            first_unsummarised_ = reports_;
        }
        ++unsummarised_;
        last_problem_ = problem;
        if (Clock::now() - last_summary_ >= kSummaryInterval) {
            summarise();
        }
    }

    void summarise() {
        if (unsummarised_ == 0) {
            return;
        }
        fmt::print(stderr, "orvex: reports {} to {}: {} more not decoded, the last with {}\n",
                   first_unsummarised_, reports_, unsummarised_, last_problem_);
        unsummarised_ = 0;
        last_summary_ = Clock::now();
    }

    bool compatible_;
    std::size_t wanted_;
    std::unique_ptr<RecordPrinter> printer_;
    Clock::time_point start_;
    HID_GAME_CONTROLLER_STRUCTURE game_record_{};
    HID_COMMUNICATION_STRUCTURE compatible_record_{};
    std::uint64_t reports_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t rejected_ = 0;
    std::uint64_t unsummarised_ = 0;
    std::uint64_t first_unsummarised_ = 0;
    std::string last_problem_;
    Clock::time_point last_summary_{};
};

// Text: printable ASCII, whitespace and well-formed UTF-8 (a sequence cut by the end of the
// block counts as well-formed). A binary report nearly always holds a control byte, 0x7F or a
// byte that cannot start or continue UTF-8 (a compatible report begins with 0xFA).
// The number of continuation bytes behind a UTF-8 lead byte; 0 for a byte that leads nothing.
std::size_t utf8_tail(std::uint8_t c) {
    if (c >= 0xC2 && c <= 0xDF) {
        return 1;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return 2;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        return 3;
    }
    return 0;
}

bool looks_like_text(const std::uint8_t* data, std::size_t size) {
    for (std::size_t k = 0; k < size;) {
        const std::uint8_t c = data[k];
        if ((c >= 0x20 && c < 0x7F) || (c >= 0x09 && c <= 0x0D)) {
            ++k;
            continue;
        }
        const std::size_t tail = utf8_tail(c);
        if (tail == 0) {
            return false;
        }
        for (std::size_t j = 1; j <= tail; ++j) {
            if (k + j < size && (data[k + j] & 0xC0) != 0x80) {
                return false;
            }
        }
        k += tail + 1;
    }
    return true;
}

// Cuts the input into reports in its layout and hands them to the decoder, until the input ends,
// --count, --duration or a stop signal.
class ReportReader {
public:
    ReportReader(const HidOptions& o, InputStream& input, ReportDecoder& decoder)
        : o_(o),
          input_(input),
          decoder_(decoder),
          size_(report_size(o)),
          end_(end_after(o.duration)),
          block_(kBlockSize) {
        report_.reserve(kMaxReportSize + 1);
    }

    void run() {
        HidInput layout = o_.input;
        // Reads stay apart when each is a report: a buffer one byte larger than any report, so
        // that an oversized one shows.
        const bool per_read =
            layout == HidInput::kReads || (layout == HidInput::kAuto && input_.keeps_boundaries());
        const std::size_t capacity = per_read ? kMaxReportSize + 1 : block_.size();
        bool first = true;
        while (!stopped_ && !done()) {
            const std::size_t n = input_.read_some(block_.data(), capacity, end_);
            if (n == 0) {
                if (!input_.ended()) {
                    continue;
                }
                end_of_input(layout);
                return;
            }
            if (first && layout == HidInput::kAuto) {
                layout = looks_like_text(block_.data(), n) ? HidInput::kHex
                         : per_read                        ? HidInput::kReads
                                                           : HidInput::kRaw;
            }
            first = false;
            switch (layout) {
                case HidInput::kHex: hex(block_.data(), n); break;
                case HidInput::kRaw: raw(block_.data(), n); break;
                default: emit(block_.data(), n); break;
            }
        }
    }

private:
    [[nodiscard]] bool done() const {
        return stop_requested() || decoder_.output_failed() ||
               (o_.count > 0 && decoder_.decoded() >= o_.count) || Clock::now() >= end_;
    }

    // Hands a report on; the limits are looked at after each report and after each block.
    void emit(const std::uint8_t* data, std::size_t size) {
        if (stopped_) {
            return;
        }
        decoder_.take(data, size);
        stopped_ = done();
    }

    // Back-to-back reports of the mode's size.
    void raw(const std::uint8_t* data, std::size_t size) {
        for (std::size_t k = 0; k < size && !stopped_; ++k) {
            report_.push_back(data[k]);
            if (report_.size() == size_) {
                emit(report_.data(), report_.size());
                report_.clear();
            }
        }
    }

    // One report per line, as hex digits with optional spaces; '#' starts a comment. A line
    // longer than any report is counted, not kept.
    void hex(const std::uint8_t* data, std::size_t size) {
        for (std::size_t k = 0; k < size && !stopped_; ++k) {
            const std::uint8_t c = data[k];
            if (c == '\n') {
                end_of_line();
                continue;
            }
            if (in_comment_ || c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
                continue;
            }
            if (c == '#') {
                in_comment_ = true;
                continue;
            }
            digit(c);
        }
    }

    void digit(std::uint8_t c) {
        const int nibble = hex_digit(static_cast<char>(c));
        if (nibble < 0) {
            const std::string shown = c >= 0x20 && c < 0x7F
                                          ? fmt::format("'{}'", static_cast<char>(c))
                                          : fmt::format("byte 0x{:02X}", c);
            throw Failure(fmt::format("{}:{}: {} is not a hex digit", input_.name(), line_, shown));
        }
        if (!high_nibble_) {
            high_ = nibble;
            high_nibble_ = true;
            return;
        }
        high_nibble_ = false;
        if (report_.size() <= kMaxReportSize) {
            report_.push_back(static_cast<std::uint8_t>(high_ << 4 | nibble));
        }
        ++line_bytes_;
    }

    void end_of_line() {
        if (high_nibble_) {
            throw Failure(fmt::format("{}:{}: odd number of hex digits", input_.name(), line_));
        }
        if (line_bytes_ > 0) {
            emit(report_.data(), line_bytes_);
        }
        report_.clear();
        line_bytes_ = 0;
        in_comment_ = false;
        ++line_;
    }

    // A last line without its newline, or a short raw tail, is a report of its own.
    void end_of_input(HidInput layout) {
        if (layout == HidInput::kHex && (line_bytes_ > 0 || high_nibble_)) {
            end_of_line();
        }
        if (layout == HidInput::kRaw && !report_.empty()) {
            emit(report_.data(), report_.size());
        }
    }

    const HidOptions& o_;
    InputStream& input_;
    ReportDecoder& decoder_;
    std::size_t size_;
    Clock::time_point end_;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> report_;
    std::size_t line_bytes_ = 0;
    unsigned line_ = 1;
    bool stopped_ = false;  // --count, --duration, a stop signal or a failed output
    bool in_comment_ = false;
    bool high_nibble_ = false;
    int high_ = 0;
};

int run_hid(const HidOptions& o) {
    struct stat info {};
    if (o.device != "-" && ::stat(o.device.c_str(), &info) != 0 && errno == ENOENT) {
        throw Failure("no such device or file: " + o.device);
    }
    InputStream input(o.device);
    ReportDecoder decoder(o);
    ReportReader(o, input, decoder).run();
    decoder.finish();
    if (decoder.rejected() > 0) {
        fmt::print(stderr, "orvex: {} reports decoded, {} not decoded\n", decoder.decoded(),
                   decoder.rejected());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

Subcommand add_hid(CLI::App& app) {
    static const std::map<std::string, HidInput> kInputs{{"auto", HidInput::kAuto},
                                                         {"hex", HidInput::kHex},
                                                         {"raw", HidInput::kRaw},
                                                         {"reads", HidInput::kReads}};
    auto o = std::make_shared<HidOptions>();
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
    cmd->add_option("DEVICE", o->device,
                    "hidraw device, e.g. /dev/hidraw0, or a file of reports; - for standard input")
        ->required();
    cmd->add_option_function<std::string>(
           "--mode", [o](const std::string& mode) { o->compatible = mode == "compatible"; },
           "game: 19-byte game-controller reports; compatible: 35-byte compatible reports")
        ->required()
        ->check(CLI::IsMember({"game", "compatible"}));
    auto* input = cmd->add_option_function<std::string>(
                         "--input", [o](const std::string& name) { o->input = kInputs.at(name); },
                         "Layout of the reports: auto, hex, raw or reads")
                      ->check(CLI::IsMember({"auto", "hex", "raw", "reads"}))
                      ->type_name("LAYOUT")
                      ->default_str("auto");
    cmd->add_flag_callback(
           "--raw", [o] { o->input = HidInput::kRaw; }, "Same as --input raw")
        ->excludes(input);
    add_format(cmd, o->format, "table on a terminal, csv otherwise");
    add_count(cmd, "--count", o->count, "Stop after this many decoded reports; 0 for no limit");
    add_duration(cmd, o->duration, "Stop after this many seconds; 0 for no limit");
    return {cmd, [o] { return run_hid(*o); }};
}

}  // namespace orvex
