// orvex: host-side tool built on the OrvexInterface library. main() only sets up the process,
// parses the command line and runs the subcommand that it names; each subcommand is in
// cmd_<name>.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "serial.h"
#include "stop_signal.h"

namespace {

// A message on standard error that cannot throw: it is the last word of a run.
void say(const std::string& message) noexcept {
    static_cast<void>(std::fputs(("orvex: " + message + "\n").c_str(), stderr));
}

bool is_top_level_option(const std::string& arg) {
    return arg == "-h" || arg == "--help" || arg == "--version";
}

// The first word that is not one of orvex's own options names the subcommand. An unknown word
// there is named as such, and a subcommand's option given before the subcommand is said to
// belong after it, rather than CLI11 taking the option's value for a subcommand.
bool names_a_subcommand(int argc, char** argv, const std::vector<orvex::Subcommand>& commands) {
    std::vector<std::string> names(commands.size());
    std::transform(commands.begin(), commands.end(), names.begin(),
                   [](const orvex::Subcommand& command) { return command.app->get_name(); });
    const auto is_name = [&names](const char* arg) {
        return std::find(names.begin(), names.end(), arg) != names.end();
    };
    auto* const word = std::find_if(argv + 1, argv + argc,
                                    [](const char* arg) { return !is_top_level_option(arg); });
    if (word == argv + argc || is_name(*word)) {
        return true;
    }
    if ((*word)[0] == '-') {
        auto* const command = std::find_if(word, argv + argc, is_name);
        say(
            fmt::format("{} is an option of a subcommand: give it after the subcommand, as in "
                        "orvex {} ... {}",
                        *word, command != argv + argc ? *command : "SUBCOMMAND", *word));
        return false;
    }
    say(fmt::format("unknown subcommand '{}' (one of {}; see orvex --help)", *word,
                    fmt::join(names, ", ")));
    return false;
}

// A parse error in the tool's words: the arguments that were not expected in the order given
// (CLI11 lists them backwards), and where to look for help.
std::string parse_error_message(const CLI::App& app, const CLI::ParseError& e) {
    const std::vector<CLI::App*> given = app.get_subcommands();
    const std::string command = given.empty() ? "orvex" : "orvex " + given.front()->get_name();
    std::string message = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        const std::vector<std::string> extras = app.remaining(true);
        if (!extras.empty() && extras.front()[0] == '-') {
            message = fmt::format("unknown option {}", extras.front());
        } else {
            message = fmt::format("unexpected argument{} {}", extras.size() > 1 ? "s" : "",
                                  fmt::join(extras, " "));
        }
    }
    return fmt::format("{}; see {} --help", message, command);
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
    const std::vector<orvex::Subcommand> commands{orvex::add_simulate(app), orvex::add_monitor(app),
                                                  orvex::add_replay(app),   orvex::add_sbus(app),
                                                  orvex::add_hid(app),      orvex::add_demo(app),
                                                  orvex::add_serve(app)};

    if (!names_a_subcommand(argc, argv, commands)) {
        return orvex::kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) {
            say(parse_error_message(app, e));
            return orvex::kExitUsage;
        }
        // Help and version: a success only once they reached standard output.
        app.exit(e);
        std::cout.flush();
        if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            say(orvex::with_errno("error: cannot write to standard output"));
            return orvex::kExitFailure;
        }
        return orvex::kExitOk;
    }

    int status = orvex::kExitUsage;
    try {
        orvex::install_stop_signals();
        // require_subcommand(1): exactly one was given.
        const auto given =
            std::find_if(commands.begin(), commands.end(),
                         [](const orvex::Subcommand& command) { return command.app->parsed(); });
        status = given->run();
    } catch (const orvex::UsageError& e) {
        say(e.what());
        return orvex::kExitUsage;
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
