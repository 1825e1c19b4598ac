// orvex hid: HID input reports decoded as the game-controller or the compatible report.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>

#include "commands.h"
#include "errors.h"
#include "serial.h"
#include "stop_signal.h"

namespace orvex {
namespace {

constexpr std::uint8_t kCompatibleFirstByte = 0xFA;
constexpr std::size_t kMaxReportSize = 255;  // the parsers take an 8-bit length

// Decodes reports and shows them; a report the parser would not take is reported, since the
// library itself says nothing about it.
class ReportDecoder {
public:
    ReportDecoder(const HidOptions& o)
        : compatible_(o.compatible),
          printer_(make_printer(o.format, stdout, true,
                                fmt::format("orvex hid {}   {} reports   Ctrl-C stops", o.device,
                                            o.compatible ? "compatible" : "game-controller"))),
          start_(Clock::now())
    {
    }
    ~ReportDecoder() { printer_->finish(); }
    ReportDecoder(const ReportDecoder&) = delete;
    ReportDecoder& operator=(const ReportDecoder&) = delete;

    void take(Bytes report)
    {
        ++reports_;
        bytes_ += report.size();
        const std::string problem = check(report);
        if (!problem.empty()) {
            ++rejected_;
            fmt::print(stderr, "orvex: report {}: {}; not decoded\n", reports_, problem);
            return;
        }
        ++decoded_;
        const auto length = static_cast<unsigned char>(report.size());
        const UpdateInfo info {decoded_, bytes_, std::chrono::duration<double>(Clock::now() - start_).count()};
        if (compatible_) {
            parse_hid_compatible_device(&compatible_record_, report.data(), length);
            printer_->print(info, hid_compatible_record(compatible_record_));
        } else {
            parse_hid_game_controller_device(&game_record_, report.data(), length);
            printer_->print(info, hid_game_record(game_record_));
        }
    }

    std::uint64_t decoded() const { return decoded_; }
    std::uint64_t rejected() const { return rejected_; }
    bool output_failed() const { return printer_->failed(); }

private:
    std::string check(const Bytes& report) const
    {
        const std::size_t wanted = compatible_ ? orvex_hid_compatible_report_size : orvex_hid_game_report_size;
        if (report.size() != wanted)
            return fmt::format("{} bytes, a {} report has {}", report.size(),
                               compatible_ ? "compatible" : "game-controller", wanted);
        if (compatible_ && report[0] != kCompatibleFirstByte)
            return fmt::format("first byte 0x{:02X}, a compatible report begins with 0x{:02X}", report[0],
                               kCompatibleFirstByte);
        return {};
    }

    bool compatible_;
    std::unique_ptr<RecordPrinter> printer_;
    Clock::time_point start_;
    HID_GAME_CONTROLLER_STRUCTURE game_record_ {};
    HID_COMMUNICATION_STRUCTURE compatible_record_ {};
    std::uint64_t reports_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t rejected_ = 0;
};

// One report per line, as hex digits with optional spaces; '#' starts a comment.
std::vector<Bytes> hex_reports(const std::string& path, const Bytes& text)
{
    std::vector<Bytes> reports;
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::string digits;
        for (const char c : line) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw Failure(fmt::format("{}:{}: '{}' is not a hex digit", path, number, c));
            digits += c;
        }
        if (digits.empty()) continue;
        if (digits.size() % 2 != 0) throw Failure(fmt::format("{}:{}: odd number of hex digits", path, number));
        Bytes report;
        for (std::size_t k = 0; k < digits.size(); k += 2)
            report.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(k, 2), nullptr, 16)));
        reports.push_back(std::move(report));
    }
    return reports;
}

// A binary file: back-to-back reports of the mode's size; a short tail is a report of its own.
std::vector<Bytes> raw_reports(const Bytes& bytes, std::size_t size)
{
    std::vector<Bytes> reports;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        reports.emplace_back(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(std::min(at + size, bytes.size())));
    return reports;
}

void read_file_reports(const HidOptions& o, ReportDecoder& decoder)
{
    const Bytes bytes = read_file(o.device);
    const std::vector<Bytes> reports =
        o.raw_file ? raw_reports(bytes, o.compatible ? orvex_hid_compatible_report_size : orvex_hid_game_report_size)
                   : hex_reports(o.device, bytes);
    for (const Bytes& report : reports) {
        if (o.count > 0 && decoder.decoded() >= o.count) break;
        decoder.take(report);
        if (decoder.output_failed()) break;
    }
}

// A hidraw device (or a FIFO): each read() returns one report.
void read_device_reports(const HidOptions& o, ReportDecoder& decoder)
{
    FileDescriptor fd(::open(o.device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) throw Failure("no such device: " + o.device);
        if (errno == EBUSY) throw Failure("device is busy: " + o.device);
        throw Failure(with_errno("cannot open " + o.device));
    }
    const Clock::time_point end = o.duration > 0
        ? Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration))
        : Clock::time_point::max();
    std::uint8_t buffer[kMaxReportSize + 1];  // one byte more, so an oversized report shows
    while (!stop_requested() && Clock::now() < end && (o.count == 0 || decoder.decoded() < o.count)) {
        const short revents = wait_readable(fd.get(), end);
        if (revents == 0) continue;
        const ReadResult r = read_some(fd.get(), buffer, sizeof buffer);
        if (r.status == ReadStatus::kNothing) {
            if (revents & (POLLHUP | POLLERR | POLLNVAL))
                throw Failure("device disconnected: " + o.device);
            continue;
        }
        if (r.status == ReadStatus::kGone) {
            if (r.error == 0) return;  // end of a FIFO's input
            throw Failure(fmt::format("device disconnected: {} ({})", o.device, std::strerror(r.error)));
        }
        decoder.take(Bytes(buffer, buffer + r.size));
        if (decoder.output_failed()) return;
    }
}

}  // namespace

int run_hid(const HidOptions& o)
{
    struct stat info {};
    if (::stat(o.device.c_str(), &info) != 0) {
        if (errno == ENOENT) throw Failure("no such device or file: " + o.device);
        throw Failure(with_errno("cannot open " + o.device));
    }
    ReportDecoder decoder(o);
    if (S_ISREG(info.st_mode))
        read_file_reports(o, decoder);
    else
        read_device_reports(o, decoder);
    if (decoder.rejected() > 0) {
        fmt::print(stderr, "orvex: {} reports decoded, {} not decoded\n", decoder.decoded(), decoder.rejected());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace orvex
