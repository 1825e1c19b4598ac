// The subcommands of orvex. Each lives in cmd_<name>.cpp: its options, the checks that parsing
// alone cannot make, and its body. A runtime failure is thrown as Failure and a command line
// that parses but makes no sense as UsageError; main() turns them into a message and a status.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace orvex {

struct Subcommand {
    CLI::App* app;             // parsed by main(); parsed() tells whether the command line named it
    std::function<int()> run;  // checks the options, runs and returns the exit status
};

Subcommand add_simulate(CLI::App& app);
Subcommand add_monitor(CLI::App& app);
Subcommand add_replay(CLI::App& app);
Subcommand add_sbus(CLI::App& app);
Subcommand add_hid(CLI::App& app);
Subcommand add_demo(CLI::App& app);
Subcommand add_serve(CLI::App& app);

}  // namespace orvex
