// orvex: host-side tool built on the OrvexInterface library. main() only sets up the process,
// parses the command line and runs the subcommand that it names; each subcommand is in
// cmd_<name>.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The first word that is not an option names the subcommand: an unknown one is named as such
// rather than taken for a stray argument.
bool names_a_subcommand(int argc, char** argv, const std::vector<orvex::Subcommand>& commands) {
    auto* const word =
        std::find_if(argv + 1, argv + argc, [](const char* arg) { return arg[0] != '-'; });
    if (word == argv + argc) {
        return true;
    }
    std::vector<std::string> names(commands.size());
    std::transform(commands.begin(), commands.end(), names.begin(),
                   [](const orvex::Subcommand& command) { return command.app->get_name(); });
    if (std::find(names.begin(), names.end(), *word) != names.end()) {
        return true;
    }
    say(fmt::format("unknown subcommand '{}' (one of {}; see orvex --help)", *word,
                    fmt::join(names, ", ")));
    return false;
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
        const int status = app.exit(e);
        // Help and version are successes; every other parse error is a usage error.
        return status == 0 ? orvex::kExitOk : orvex::kExitUsage;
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
