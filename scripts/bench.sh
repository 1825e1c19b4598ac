#!/usr/bin/env bash
# Builds the benchmarks with gcc (release preset) and clang (release-clang), each at -O3 and at
# -O2, runs all four, counts instructions with valgrind's callgrind, times the arm64 library under
# qemu-aarch64 against the plain parser cross-built, times the Java binding against a plain Java
# parser on the host JVM and the arm64 JVM under qemu (scripts/bench-java.sh), and prints every
# table with each target's verdict as Markdown: pass, MISS, or CROSSES when the range of the runs
# reaches across it.
# A missed target is reported, not a failure; a failed build, check or run is.
#
#   scripts/bench.sh                  default run, some 15 minutes
#   scripts/bench.sh --full           adds the 100 MB streams and more repetitions
#   ORVEX_BENCH_REPETITIONS=N         repetitions of every benchmark, each a round of all of them
#                                     in a process of its own (default 5, 10 with --full; fewer
#                                     than 5 gives no figure fit for BENCHMARKS.md)
#   scripts/bench.sh -- ARGS          ARGS go to orvex_bench (for instance --benchmark_filter=x)
set -euo pipefail
cd "$(dirname "$0")/.."

full=()
bench_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --full) full=(--full); shift ;;
    --) shift; bench_args=("$@"); break ;;
    *) echo "bench.sh: unknown option $1 (use --full, or -- before benchmark arguments)" >&2; exit 2 ;;
  esac
done
repetitions="${ORVEX_BENCH_REPETITIONS:-$([[ ${#full[@]} -gt 0 ]] && echo 10 || echo 5)}"
[[ "$repetitions" =~ ^[0-9]+$ ]] && ((repetitions >= 1)) ||
  { echo "bench.sh: ORVEX_BENCH_REPETITIONS must be a number of at least 1" >&2; exit 2; }

for tool in valgrind qemu-aarch64 objdump lscpu; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

log="build/bench-log.txt"
mkdir -p build
: >"$log"
started=$SECONDS

# The floor and the plain parser must copy through the C library's routines, never inlined copies.
check_library_calls() {
  local so="$1" fn routine code
  for fn in floor_memcpy_chunk:memcpy peer_plain_parse:memcpy peer_plain_parse:memmove; do
    routine="${fn#*:}"
    fn="${fn%%:*}"
    code=$(objdump -d --no-show-raw-insn "$so" | awk -v f="<$fn>:" '$2 == f {on = 1; next} /^$/ {on = 0} on')
    if ! grep -qE "(call|jmp) +[0-9a-f]+ <$routine@plt>" <<<"$code"; then
      echo "bench.sh: $fn in $so does not call the C library's $routine" >&2
      exit 1
    fi
  done
}

# Each compiler at -O3 (the release presets) and at -O2 (the same presets in a directory of their
# own with the release flags replaced): "name preset directory release-flags".
configs=(
  "gcc-O3 release build/release -"
  "clang-O3 release-clang build/release-clang -"
  "gcc-O2 release build/release-O2 -O2"
  "clang-O2 release-clang build/release-clang-O2 -O2"
)
builds=()
for config in "${configs[@]}"; do
  read -r name preset dir opt <<<"$config"
  flags=()
  [[ $opt != - ]] && flags=(-B "$dir" "-DCMAKE_CXX_FLAGS_RELEASE=$opt -DNDEBUG")
  echo "[$((SECONDS - started))s] $name: building" >&2
  cmake --preset "$preset" "${flags[@]}" >>"$log" 2>&1 ||
    { echo "bench.sh: configuring $name failed, see $log" >&2; exit 1; }
  cmake --build "$dir" --target orvex_bench orvex_bench_driver >>"$log" 2>&1 ||
    { echo "bench.sh: building $name failed, see $log" >&2; exit 1; }
  check_library_calls "$dir/bench/liborvex_bench_baselines.so"

  # Each repetition runs in a process of its own: where a process's code, stack and streams land
  # moves a ratio more than the repetitions within one process move it, so a range taken in one
  # process would understate the spread a user meets.
  rm -rf "$dir/bench-results"
  mkdir -p "$dir/bench-results"
  for ((round = 1; round <= repetitions; round++)); do
    echo "[$((SECONDS - started))s] $name: benchmarks, repetition $round of $repetitions" >&2
    "$dir/bench/orvex_bench" "${full[@]}" \
      --benchmark_repetitions=1 \
      --benchmark_enable_random_interleaving=true \
      --benchmark_min_time=0.1 \
      --benchmark_out="$dir/bench-results/$round.json" --benchmark_out_format=json \
      "${bench_args[@]}" >>"$log" 2>&1 ||
      { echo "bench.sh: orvex_bench ($name, repetition $round) failed, see $log" >&2; exit 1; }
  done

  echo "[$((SECONDS - started))s] $name: callgrind" >&2
  rm -rf "$dir/callgrind"
  mkdir -p "$dir/callgrind"
  valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$dir/callgrind/out" \
    "$dir/bench/orvex_bench_driver" count >"$dir/callgrind-units.txt" 2>>"$log" ||
    { echo "bench.sh: callgrind run ($name) failed, see $log" >&2; exit 1; }
  builds+=(--build "$name=$dir")
done

echo "[$((SECONDS - started))s] arm64: building the library and the driver" >&2
{ cmake --preset bench-android-arm64-v8a && cmake --build --preset bench-android-arm64-v8a &&
  cmake --preset bench-arm64 && cmake --build --preset bench-arm64 --target orvex_bench_driver; } \
  >>"$log" 2>&1 || { echo "bench.sh: arm64 build failed, see $log" >&2; exit 1; }
echo "[$((SECONDS - started))s] arm64: timing under qemu-aarch64" >&2
qemu-aarch64 -cpu cortex-a53 -L /usr/aarch64-linux-gnu build/bench-arm64/bench/orvex_bench_driver time \
  >build/bench-arm64/qemu-times.txt 2>>"$log" ||
  { echo "bench.sh: the arm64 driver failed under qemu, see $log" >&2; exit 1; }

sizes=(--so build/release/libOrvexInterface.so --so build/release-clang/libOrvexInterface.so
       --so build/bench-android-arm64-v8a/libOrvexInterface_arm64-v8a.so)
for so in dist/libOrvexInterface_arm64-v8a.so dist/libOrvexInterface_armeabi-v7a.so; do
  [[ -f "$so" ]] && sizes+=(--so "$so")
done

python3 bench/bench_report.py "${builds[@]}" --arm64 build/bench-arm64/qemu-times.txt "${sizes[@]}"
echo
scripts/bench-java.sh
echo
echo "Run took $((SECONDS - started)) s; build and run output in $log."
