#!/usr/bin/env bash
# Runs every test of the project: installs what the machine lacks (setup.sh), builds dist/ (the
# Android libraries, the Java binding, the AAR, the wasm module and the monitor page) and audits
# it (dist.sh fails on a library or archive that does not pass), then runs the suites (the wasm
# module under Node, host, sanitized, the library's generic code without its SSE2 lines (scalar), the monitor page in headless Chromium, both Android ABIs
# under emulation against the dist/ files, the Java binding on the host JVM and on Arm JVMs under
# emulation, the binding shrunk as a release build shrinks it, the Maven repository resolved by
# Maven, the archives built twice and compared byte for byte, the AAR check, the links between the
# Markdown documents, the CMake package consumer), lint, the bounded fuzz runs and a brief run of every benchmark (no timing threshold). scripts/README.md lists the steps.
# Every step runs even when an earlier one fails; the exit status is non-zero if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
# CTest runs as many tests at once as the machine has processors, unless told otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

log_dir="build/test-logs"
mkdir -p "$log_dir"
failed_steps=()
passed_total=0
failed_total=0

# Runs one step, shows its output live and keeps a log, and adds up its counts: CTest's summary
# lines, or else the last "NAME: N passed, N failed" line of a step that is not CTest.
step() {
  local name="$1"
  shift
  echo
  echo "=== $name: $*"
  "$@" 2>&1 | tee "$log_dir/$name.log"
  local status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log_dir/$name.log" || true)
  while read -r line; do
    [[ -z "$line" ]] && continue
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
  done <<<"$summary"
  if [[ -z "$summary" ]]; then
    summary=$(grep -E '^[A-Za-z0-9 -]+: [0-9]+ passed, [0-9]+ failed$' "$log_dir/$name.log" | tail -n 1)
    if [[ -n "$summary" ]]; then
      passed_total=$((passed_total + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$summary")))
      failed_total=$((failed_total + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$summary")))
    fi
  fi
  if ((status != 0)); then
    failed_steps+=("$name")
  fi
}

scripts/setup.sh || { echo "test: could not install the build dependencies" >&2; exit 1; }

step dist scripts/dist.sh
step wasm cmake --workflow --preset wasm
step host cmake --workflow --preset dev
step sanitize cmake --workflow --preset sanitize
step scalar cmake --workflow --preset scalar
step browser scripts/test/browser.sh
step cross scripts/test/cross.sh
step java scripts/test/java.sh
step shrink scripts/test/shrink.sh
step maven scripts/test/maven.sh
step reproducible scripts/test/reproducible.sh
step aar python3 tests/aar/test_check_aar.py
step docs python3 tests/docs/test_check_links.py
step package scripts/test/package.sh
step fuzz scripts/fuzz.sh
step bench-smoke cmake --workflow --preset release
step bench-smoke-clang cmake --workflow --preset release-clang

echo
if ((${#failed_steps[@]})); then
  echo "test: failed steps: ${failed_steps[*]} (logs in $log_dir)"
else
  echo "test: every step passed (logs in $log_dir)"
fi
echo "tests: $passed_total passed, $failed_total failed"
((${#failed_steps[@]} == 0))
