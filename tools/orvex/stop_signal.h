// Ctrl-C, SIGTERM and a hang-up (SIGHUP) end a running subcommand cleanly instead of killing the
// process, so that the stop-upload frame is still sent, a link is removed and the terminal is
// restored.
#pragma once

#include <csignal>

namespace orvex {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that only set a flag (without SA_RESTART, so a
// blocking wait returns early), and ignores SIGPIPE so that a closed pipe is an error, not a kill.
// Throws Failure when a handler cannot be installed.
void install_stop_signals();

bool stop_requested();

// SIGINT, SIGTERM and SIGHUP: a wait blocks them while it checks stop_requested() and lets them
// through only inside ppoll(), so that a signal arriving between the check and the wait still
// ends the wait at once.
const sigset_t& stop_signal_set();

}  // namespace orvex
