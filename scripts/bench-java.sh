#!/usr/bin/env bash
# The Java binding's parsePortData against a plain Java parser (java/bench, BindingBench) at
# 64-byte chunks, in one run: on the host JVM with the JNI library built by gcc (preset java) and
# by clang (java-clang), and on Debian's arm64 JVM under qemu-aarch64 with the arm64-v8a library
# and JNI library as dist/ has them (preset bench-android-arm64-v8a). Prints a Markdown table of
# medians and ranges with each ratio's verdict against the target, the binding at most half of
# plain Java's time. A missed target is reported, not a failure; a failed build or run, or
# records that differ between the binding and the plain parser, is. scripts/bench.sh runs it.
#
#   scripts/bench-java.sh
#   ORVEX_BENCH_JAVA_REPETITIONS=N   repetitions on each JVM (default 9; at least 5)
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${ORVEX_BENCH_JAVA_REPETITIONS:-9}"
[[ "$repetitions" =~ ^[0-9]+$ ]] && ((repetitions >= 5)) ||
  { echo "bench-java: ORVEX_BENCH_JAVA_REPETITIONS must be a number of at least 5" >&2; exit 2; }
target=0.5
log="build/bench-java-log.txt"
mkdir -p build
: >"$log"
started=$SECONDS

for tool in java qemu-aarch64 valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "bench-java: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

echo "[$((SECONDS - started))s] java: building the binding with gcc and clang, and for arm64" >&2
for preset in java java-clang; do
  { cmake --preset "$preset" && cmake --build --preset "$preset"; } >>"$log" 2>&1 ||
    { echo "bench-java: building preset $preset failed, see $log" >&2; exit 1; }
done
{ cmake --preset bench-android-arm64-v8a && cmake --build --preset bench-android-arm64-v8a &&
  scripts/test/arm-java.sh fetch arm64-v8a; } >>"$log" 2>&1 ||
  { echo "bench-java: the arm64 build or the arm64 JVM failed, see $log" >&2; exit 1; }
jars="build/java/java/OrvexInterfaceBench.jar:build/java/java/OrvexInterface.jar"
arm=build/bench-android-arm64-v8a

# run LABEL JAVA... -- BENCH-ARGS...: one JVM; prints its summary line.
run() {
  local label="$1"
  shift
  local java=()
  while [[ "$1" != "--" ]]; do java+=("$1"); shift; done
  shift
  echo "[$((SECONDS - started))s] java: $label" >&2
  local out
  if ! out=$("${java[@]}" -cp "$jars" dev.orvexinterface.bench.BindingBench \
    --repetitions "$repetitions" "$@" 2>&1); then
    printf '%s\n' "$out" >>"$log"
    echo "bench-java: $label failed, see $log" >&2
    exit 1
  fi
  printf '%s\n' "=== $label" "$out" >>"$log"
  grep '^binding-bench: chunk ' <<<"$out"
}

gcc_line=$(run "host JVM, gcc" java -Djava.library.path=build/java:build/java/jni -- --warmup 3)
clang_line=$(run "host JVM, clang" java -Djava.library.path=build/java-clang:build/java-clang/jni -- --warmup 3)
# Under emulation the JIT takes longer to compile both loops, and each call is dearer.
arm_line=$(run "arm64 JVM under qemu" scripts/test/arm-java.sh run arm64-v8a \
  -Djava.library.path="$arm:$arm/jni" -- --warmup 20 --stream 65536 --passes 2)

# row JVM BUILD SUMMARY-LINE: one table row from BindingBench's summary line.
row() {
  awk -v jvm="$1" -v build="$2" -v target="$target" '{
    for (k = 1; k <= NF; ++k) { v[$k] = k }
    b = v["binding-ns"]; p = v["plain-ns"]; r = v["ratio"]; e = v["empty-call-ns"]; n = v["no-records-ns"]
    d = v["direct-ns"]; s = v["session-ns"]; q = v["session-ratio"]
    verdict = $(r + 3) <= target ? "pass" : $(r + 2) > target ? "MISS" : "CROSSES"
    session = $(q + 3) <= 1 ? "pass" : $(q + 2) > 1 ? "MISS" : "CROSSES"
    printf "| %s | %s | %s (%s-%s) | %s (%s-%s) | %s (%s-%s) | <= %s | %s | %s (%s-%s) | %s (%s-%s) | %.2f | %s (%s-%s) | %s (%s-%s) | %s (%s-%s) %s |\n",
      jvm, build, $(b+1), $(b+2), $(b+3), $(p+1), $(p+2), $(p+3), $(r+1), $(r+2), $(r+3),
      target, verdict, $(e+1), $(e+2), $(e+3), $(n+1), $(n+2), $(n+3), $(n+1) / $(p+1),
      $(d+1), $(d+2), $(d+3), $(s+1), $(s+2), $(s+3), $(q+1), $(q+2), $(q+3), session
  }' <<<"$3"
}

# count BUILD: "INSTRUCTIONS LIBRARY-INSTRUCTIONS CALLS" of the JNI library's parse function over
# the comparison's calls (callgrind, counting inside that function only; -Xint keeps the JIT out
# of the run, and the counted code is native either way).
count() {
  local build="$1" out="$1/callgrind-parse.out" calls
  echo "[$((SECONDS - started))s] java: callgrind, $build" >&2
  calls=$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*parse_staged*' \
    java -Xint -cp "$jars" -Djava.library.path="$build:$build/jni" \
    dev.orvexinterface.bench.BindingBench --check-only --stream 65536 2>>"$log" |
    sed -n 's/.* after each of \([0-9]*\) calls$/\1/p')
  [[ -n "$calls" ]] || { echo "bench-java: the callgrind run of $build failed, see $log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes "$out" 2>>"$log" | awk -v calls="$calls" '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
    /:parse_port_data \[/ { gsub(",", "", $1); library = $1 }
    END { print total, library + 0, calls }'
}
gcc_count=$(count build/java)
clang_count=$(count build/java-clang)

# count_row COMPILER COUNT: one row of the instruction table.
count_row() {
  awk -v build="$1" '{ printf "| %s | %.0f | %.0f | %.0f | %d |\n", build, $1 / $3, $2 / $3, ($1 - $2) / $3, $3 }' <<<"$2"
}

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
echo
echo "### Java binding: parsePortData at 64-byte chunks against plain Java"
echo
echo "Type-2 upload frames (100 bytes, random values) in 64-byte chunks, records compared with the"
echo "plain Java parser's after every call first; $repetitions repetitions per JVM, median (min-max)"
echo "in ns per call; ratio = binding / plain Java in the same repetition. The empty native call and"
echo "the binding without records (both records null) bound what any binding call can reach; then"
echo "the same call on a direct ByteBuffer, and a TransmitterSession's feed (records kept where the"
echo "parser writes them), whose target is at most plain Java's time (session / plain <= 1)."
echo "Host: $cpu, $(java -version 2>&1 | head -n 1); arm64: qemu-aarch64 -cpu cortex-a53."
echo
echo "| JVM | JNI library | binding ns | plain Java ns | binding / plain | target | verdict | empty native call ns | binding without records ns | without records / plain | binding, direct buffer ns | session ns | session / plain, verdict |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
row "host" "gcc $(gcc -dumpversion), -O3" "$gcc_line"
row "host" "clang $(clang -dumpversion), -O3" "$clang_line"
row "arm64, qemu" "freestanding clang, as dist/" "$arm_line"
echo
echo "Instructions per call inside the JNI library's parse function (callgrind, the comparison's"
echo "64-byte calls with both records; the library's part is parse_port_data with what it calls):"
echo
echo "| JNI library | instructions per call | of which the library | of which the JNI library | calls |"
echo "|---|---|---|---|---|"
count_row "gcc $(gcc -dumpversion), -O3" "$gcc_count"
count_row "clang $(clang -dumpversion), -O3" "$clang_count"
echo
echo "Java run took $((SECONDS - started)) s; output in $log."
