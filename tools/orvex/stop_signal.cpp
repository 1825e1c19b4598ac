#include "stop_signal.h"

#include "errors.h"

namespace orvex {
namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): set by the signal handler
volatile std::sig_atomic_t stop_flag = 0;

extern "C" void on_stop_signal(int /*signal*/) { stop_flag = 1; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t make_stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kStopSignals) {
        sigaddset(&set, s);
    }
    return set;
}

const sigset_t stop_set = make_stop_set();

}  // namespace

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // While one stop signal is handled the others wait; the flag is all they would set.
    action.sa_mask = stop_set;
    action.sa_flags = 0;
    for (const int s : kStopSignals) {
        if (::sigaction(s, &action, nullptr) != 0) {
            throw Failure(with_errno("cannot install a signal handler"));
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        throw Failure(with_errno("cannot ignore SIGPIPE"));
    }
}

bool stop_requested() { return stop_flag != 0; }

const sigset_t& stop_signal_set() { return stop_set; }

}  // namespace orvex
