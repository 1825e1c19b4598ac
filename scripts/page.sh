#!/usr/bin/env bash
# Opens the monitor page: builds dist/ when it is missing, then the page and the orvex tool, and
# runs `orvex serve --open` on 127.0.0.1, by default with the simulated transmitter.
#   scripts/page.sh [--port N]                       the simulated transmitter
#   scripts/page.sh /dev/ttyUSB0 [--baud 115200]     a transmitter on a serial device
# Other arguments go to `orvex serve` (see `orvex serve --help`). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
[[ -f dist/OrvexInterface.wasm ]] || scripts/dist.sh
scripts/build/page-bundle.sh >/dev/null   # quick, and the page is then that of these sources
cmake --preset dev >/dev/null
cmake --build --preset dev --target orvex >/dev/null
# Without a DEVICE first, the simulated transmitter.
if [[ $# -eq 0 || ( "$1" == -* && " $* " != *" --simulate "* ) ]]; then
  set -- --simulate "$@"
fi
exec build/dev/tools/orvex/orvex serve --open "$@"
