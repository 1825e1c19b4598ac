#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

namespace orvex {
namespace {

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

const std::map<std::string, Format> kFormats{{"auto", Format::kAuto},
                                             {"table", Format::kTable},
                                             {"csv", Format::kCsv},
                                             {"jsonl", Format::kJsonl}};

}  // namespace

CLI::Option* add_duration(CLI::App* cmd, double& seconds, const std::string& description) {
    return cmd
        ->add_option_function<double>(
            "--duration", [&seconds](double value) { seconds = std::min(value, kLongestRun); },
            description)
        ->check(kSeconds)
        ->type_name("FLOAT")
        ->default_str(fmt::format("{}", seconds));
}

CLI::Option* add_count(CLI::App* cmd, const std::string& name, std::uint64_t& count,
                       const std::string& description) {
    return cmd->add_option(name, count, description)->check(kCount)->capture_default_str();
}

void add_format(CLI::App* cmd, Format& format, const std::string& auto_means) {
    cmd->add_option_function<std::string>(
           "--format", [&format](const std::string& name) { format = kFormats.at(name); },
           "Output: table, csv, jsonl, or auto (" + auto_means + ")")
        ->check(CLI::IsMember({"auto", "table", "csv", "jsonl"}))
        ->type_name("FORMAT")
        ->default_str("auto");
}

void add_link(CLI::App* cmd, LinkOptions& link, const std::string& note) {
    cmd->add_option("--baud", link.baud, "Serial bit rate (8N1)" + note)
        ->check(CLI::Range(1U, 4000000U))
        ->capture_default_str();
    cmd->add_option("--type", link.type,
                    "Payload type asked for in the start-upload frame: 0 monitor values, "
                    "1 SBUS channels, 2 both (any byte is sent as given)" +
                        note)
        ->check(CLI::Range(0U, 255U))
        ->capture_default_str();
    cmd->add_option(
           "--ms", link.ms,
           "Upload period in milliseconds asked for in the start-upload frame (0-255)" + note)
        ->check(CLI::Range(0U, 255U))
        ->capture_default_str();
}

}  // namespace orvex
