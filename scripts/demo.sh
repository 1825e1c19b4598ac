#!/usr/bin/env bash
# The main job: builds the two Android libraries into dist/ (and prints each one's ABI, size and
# exported entry points), builds the orvex host tool on the same library source, and runs its
# demo: a simulated transmitter streaming upload frames over a pseudo-terminal, decoded live and
# turned into SBUS frames. Arguments go to `orvex demo` (for instance --duration 10 --type 1).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/dist.sh
echo
echo "=== building the orvex host tool"
cmake --preset dev >/dev/null
cmake --build --preset dev --target orvex
echo
echo "=== orvex demo $*"
exec build/dev/tools/orvex/orvex demo "$@"
