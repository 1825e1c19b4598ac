// Command-line pieces that several subcommands share: how durations, counts, output formats and
// the upload request are given, so that each is declared, checked and described once.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "output.h"
#include "session.h"

namespace orvex {

// --duration: seconds, 0 or more; a value beyond any real run is cut to one that cannot
// overflow a deadline. The caller may chain further checks on the returned option.
CLI::Option* add_duration(CLI::App* cmd, double& seconds, const std::string& description);

// A count option (--count, --frames): a whole number from 0 to 2^64 - 1.
CLI::Option* add_count(CLI::App* cmd, const std::string& name, std::uint64_t& count,
                       const std::string& description);

// --format: table, csv, jsonl, or auto (`auto_means` says what auto picks here).
void add_format(CLI::App* cmd, Format& format, const std::string& auto_means);

// --baud, --type and --ms of the start-upload request; `note` ends each description.
void add_link(CLI::App* cmd, LinkOptions& link, const std::string& note = "");

}  // namespace orvex
