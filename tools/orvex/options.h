// Command-line pieces that several subcommands share: how durations, counts, whole numbers,
// output formats and the upload request are given, so that each is declared, checked and
// described once. A value that does not parse is a CLI::ValidationError naming the option, what
// was given and what is accepted.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "output.h"
#include "session.h"

namespace orvex {

// --duration: seconds in decimal notation without a sign ("2", "0.5", "1e3"); no hexadecimal,
// infinity or NaN. 0 means no limit where the description says so.
// A value beyond any real run is cut to one that cannot overflow a deadline; a nonzero value
// below a nanosecond is refused, since it would read as 0. A set `range` bounds the value.
struct DurationRange {
    bool set = false;
    double min = 0;
    double max = 0;
};
CLI::Option* add_duration(CLI::App* cmd, double& seconds, const std::string& description,
                          const DurationRange& range = {});
// Another option of seconds, read as --duration is.
CLI::Option* add_seconds(CLI::App* cmd, const std::string& name, double& seconds,
                         const std::string& description, const DurationRange& range = {});

// A count option (--count, --frames): a whole number from 0 to 2^64 - 1, in decimal digits.
CLI::Option* add_count(CLI::App* cmd, const std::string& name, std::uint64_t& count,
                       const std::string& description);

// A whole number from `min` to `max` in decimal digits; `what` names it in the message for a
// value that is not one: "'x' is not a bit rate (a whole number, 1-4000000)".
CLI::Option* add_number(CLI::App* cmd, const std::string& name, unsigned& value, unsigned min,
                        unsigned max, const std::string& what, const std::string& description);

// --baud: a serial bit rate, 1-4000000.
CLI::Option* add_baud(CLI::App* cmd, unsigned& baud, const std::string& description);

// --format: table, csv, jsonl, or auto (`auto_means` says what auto picks here).
void add_format(CLI::App* cmd, Format& format, const std::string& auto_means);

// --baud, --type (0, 1 or 2: the types a transmitter streams) and --ms of the start-upload
// request; `note` ends each description.
void add_link(CLI::App* cmd, LinkOptions& link, const std::string& note = "");

}  // namespace orvex
