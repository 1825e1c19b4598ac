#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, AddressSanitizer, UBSan, the library built
# from source with coverage) and runs every target from its seed corpus in fuzz/corpus for a
# bounded time. A finding (crash, sanitizer report, broken check, timeout) fails the run; its
# input is kept in build/fuzz/fuzz/artifacts/. Inputs that found new coverage collect in
# build/fuzz/fuzz/corpus/<target>/ and are reused by the next run.
#
#   scripts/fuzz.sh                      bounded run, 12 s per target (what CI runs)
#   scripts/fuzz.sh --seconds 3600       long run: an hour per target
#   scripts/fuzz.sh --seconds 600 --target parse_chunking   only the targets matching a regex
#   scripts/fuzz.sh --jobs 2             how many targets run at once (default: one per processor)
#
# To replay a crash input: build/fuzz/fuzz/<target> build/fuzz/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

bounded_seconds=12
seconds=$bounded_seconds
target=""
jobs=$(nproc)
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--target REGEX] [--jobs N]" >&2; exit 2 ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: --jobs needs a positive number, not '$jobs'" >&2; exit 2; }

cmake --preset fuzz -DORVEX_FUZZ_SECONDS="$seconds" >/dev/null
if ((seconds != bounded_seconds)); then
  # Leave the build's own CTest runs bounded afterwards.
  trap 'cmake --preset fuzz -DORVEX_FUZZ_SECONDS='"$bounded_seconds"' >/dev/null' EXIT
fi
cmake --build --preset fuzz

status=0
# --parallel, not --jobs: CMake 3.25 ignores --jobs next to --preset.
ctest --preset fuzz --parallel "$jobs" ${target:+--tests-regex "$target"} || status=1

# Executions and time of each target, from libFuzzer's closing lines in CTest's log (the build's
# lint tests of the fuzz targets run no fuzzer and are left out).
echo
echo "fuzz: executions and time per target"
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; runs = ""; secs = "" }
  name !~ /^fuzz\./ { next }
  /^Done [0-9]+ runs in [0-9]+ second/ { runs = $2; secs = $5 }
  /^Test time =/ {
    if (runs == "") printf "  %-34s FINDING or error (see the log above)\n", name
    else printf "  %-34s %12d executions in %s s, no finding\n", name, runs, secs
  }
' build/fuzz/Testing/Temporary/LastTest.log
exit $status
