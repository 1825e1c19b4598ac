/*
 * Declares the shared options so that text is checked while CLI11 parses and reaches the caller's
 * variable through a callback. Seconds pass through is_decimal and parse_seconds, whole numbers
 * through parse_whole, and a rejected value becomes a CLI::ValidationError. The callbacks hold
 * references to the caller's variables, which must therefore outlive parsing. Defaults shown in
 * the help are mostly read from those variables at registration, so they must be initialised
 * before the add_ functions are called.
 */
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
// Smallest nonzero duration accepted; parse_seconds refuses anything between 0 and this.
constexpr double kShortestRun = 1e-9;  // a nanosecond: the clocks' unit
constexpr unsigned kMaxBaud = 4000000;

// Decimal notation without a sign: digits with an optional fraction and an optional exponent
// ("2", "0.5", "1e3"), at least one digit before the exponent.
bool is_decimal(const std::string& text) {
    // Returns the index behind the run of digits starting at `at`, or `at` itself when there is
    // none; callers use that equality to detect missing digits.
    const auto digits_from = [&text](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        return end;
    };
    // Counts digits on both sides of the point, so "5." and ".5" pass but "." does not. For "1.5",
    // at is 1 and end is 3, which adds 3 - 1 - 1 = 1 to the one digit already counted.
    std::size_t at = digits_from(0);
    std::size_t mantissa_digits = at;
    if (at < text.size() && text[at] == '.') {
        const std::size_t end = digits_from(at + 1);
        mantissa_digits += end - at - 1;
        at = end;
    }
    if (mantissa_digits == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        const std::size_t end = digits_from(at);
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (end == at) {
            return false;
        }
        at = end;
    }
    // Anything left over, such as the "s" of "2s", makes the text invalid.
    return at == text.size();
}

// Checking the notation first keeps out forms that strtod would accept, such as "inf", "nan",
// "0x10", a sign or leading spaces.
double parse_seconds(const std::string& name, const std::string& text) {
    if (!is_decimal(text)) {
        throw CLI::ValidationError(name,
                                   "'" + text +
                                       "' is not a number of seconds (decimal digits, an optional "
                                       "fraction and exponent, such as 2, 0.5 or 1e3)");
    }
    // The text is plain decimal, so strtod reads all of it.
    const double value = std::strtod(text.c_str(), nullptr);
    const std::size_t exponent = text.find_first_of("eE");
    // Tells a written zero from a value that strtod rounded to 0. "1e-400" has a nonzero digit
    // before the exponent and is refused below, while in "0e5" the first nonzero digit comes after
    // the "e", so it counts as 0. Without an exponent the position is npos, and any nonzero digit
    // lies before it.
    const bool nonzero = text.find_first_of("123456789") < exponent;
    // A value such as "1e999" overflows to infinity; it is reported rather than cut to
    // kLongestRun.
    if (!std::isfinite(value)) {
        throw CLI::ValidationError(name, "'" + text + "' is too large");
    }
    if (nonzero && value < kShortestRun) {
        throw CLI::ValidationError(name,
                                   "'" + text + "' is shorter than a nanosecond (0 is no limit)");
    }
    return std::min(value, kLongestRun);
}

// Accepts the text only if the number uses all of it and fits the type. With the unsigned types
// used here, from_chars takes no sign and no leading space. A false return may still have changed
// `value`: "12x" stores 12 before the leftover "x" is noticed.
template <typename Number>
bool parse_whole(const std::string& text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

// The names must match the IsMember list in add_format, since a format missing from either one
// cannot be selected.
const std::map<std::string, Format> kFormats{{"auto", Format::kAuto},
                                             {"table", Format::kTable},
                                             {"csv", Format::kCsv},
                                             {"jsonl", Format::kJsonl}};

}  // namespace

CLI::Option* add_duration(CLI::App* cmd, double& seconds, const std::string& description,
                          const DurationRange& range) {
    return add_seconds(cmd, "--duration", seconds, description, range);
}

// `seconds` is captured by reference, but name and range by value, because the callback runs after
// this function has returned.
CLI::Option* add_seconds(CLI::App* cmd, const std::string& name, double& seconds,
                         const std::string& description, const DurationRange& range) {
    return cmd
        ->add_option_function<std::string>(
            name,
            [&seconds, name, range](const std::string& text) {
                const double value = parse_seconds(name, text);
                // Both bounds are inclusive: with a range of 1-60, "60" passes and "0.5" is
                // refused. A set range with a min above 0 also refuses 0. The check sees the value
                // after it was cut to kLongestRun.
                if (range.set && (value < range.min || value > range.max)) {
                    throw CLI::ValidationError(name, fmt::format("'{}' is outside {}-{} seconds",
                                                                 text, range.min, range.max));
                }
                seconds = value;
            },
            description)
        ->type_name("SECONDS")
        ->default_str(fmt::format("{}", seconds));
}

CLI::Option* add_count(CLI::App* cmd, const std::string& name, std::uint64_t& count,
                       const std::string& description) {
    return cmd
        ->add_option_function<std::string>(
            name,
            [&count, name](const std::string& text) {
                // The type's own limit is the only upper bound; one more than UINT64_MAX fails in
                // from_chars instead of wrapping.
                if (!parse_whole(text, count)) {
                    throw CLI::ValidationError(
                        name, "'" + text + "' is not a count (a whole number from 0 to " +
                                  std::to_string(UINT64_MAX) + ")");
                }
            },
            description)
        ->type_name("N")
        ->default_str(std::to_string(count));
}

CLI::Option* add_number(CLI::App* cmd, const std::string& name, unsigned& value, unsigned min,
                        unsigned max, const std::string& what, const std::string& description) {
    return cmd
        ->add_option_function<std::string>(
            name,
            [&value, name, min, max, what](const std::string& text) {
                // Parsed into a local, so `value` keeps its default unless the number is whole and
                // within min-max. A number too large for unsigned fails in parse_whole before the
                // range is compared.
                unsigned parsed = 0;
                if (!parse_whole(text, parsed) || parsed < min || parsed > max) {
                    throw CLI::ValidationError(
                        name, fmt::format("'{}' is not {} (a whole number, {}-{})", text, what, min,
                                          max));
                }
                value = parsed;
            },
            description)
        ->type_name("N")
        ->default_str(std::to_string(value));
}

CLI::Option* add_baud(CLI::App* cmd, unsigned& baud, const std::string& description) {
    return add_number(cmd, "--baud", baud, 1, kMaxBaud, "a bit rate", description);
}

// The membership check runs before the callback, so at() is only given names that the map holds.
// The help shows "auto" as the default whatever `format` holds, so callers should start from
// Format::kAuto.
void add_format(CLI::App* cmd, Format& format, const std::string& auto_means) {
    cmd->add_option_function<std::string>(
           "--format", [&format](const std::string& name) { format = kFormats.at(name); },
           "Output: table, csv, jsonl, or auto (" + auto_means + ")")
        ->check(CLI::IsMember({"auto", "table", "csv", "jsonl"}))
        ->type_name("FORMAT")
        ->default_str("auto");
}

void add_link(CLI::App* cmd, LinkOptions& link, const std::string& note) {
    add_baud(cmd, link.baud, "Serial bit rate (8N1)" + note);
    add_number(cmd, "--type", link.type, 0, 2, "a payload type",
               "Payload type asked for in the start-upload frame: 0 monitor values, "
               "1 SBUS channels, 2 both" +
                   note);
    // The upper bound matches the std::uint8_t that start_upload_frame takes, so an accepted
    // period such as 255 survives the narrowing, while 256, which would become 0, is refused.
    add_number(cmd, "--ms", link.ms, 0, 255, "an upload period",
               "Upload period in milliseconds asked for in the start-upload frame (0-255)" + note);
}

}  // namespace orvex
