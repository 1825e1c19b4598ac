// Ctrl-C and SIGTERM end a running subcommand cleanly instead of killing the process, so that the
// stop-upload frame is still sent and the terminal is restored.
#pragma once

namespace orvex {

// Installs handlers for SIGINT and SIGTERM that only set a flag (without SA_RESTART, so a
// blocking poll() returns early), and ignores SIGPIPE so a closed pipe is an error, not a kill.
void install_stop_signals();

bool stop_requested();

}  // namespace orvex
