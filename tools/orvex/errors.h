// Exit statuses and the failure type shared by the subcommands.
#pragma once

#include <stdexcept>
#include <string>

namespace orvex {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a device, a file or the system failed at run time
constexpr int kExitUsage = 2;    // the command line was wrong

// A failure at run time. main() prints its message on one line and exits with kExitFailure.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that parses but cannot be run as given (two options naming one device, say).
// main() prints its message and exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "what: <text of errno>", for messages about a failed system call.
std::string with_errno(const std::string& what);

}  // namespace orvex
