#!/usr/bin/env bash
# Runs the Java binding's JUnit 5 suite on the host JVM against the host build, and on real Arm
# JVMs under qemu (Debian's arm64 and armel Java runtimes, fetched into build/ by
# scripts/test/arm-java.sh) against the very files in dist/; then compiles and runs the README's
# Kotlin and Java examples against the jar and the simulated transmitter.
#
# The native library keeps one stream parser and one SBUS frame counter per process, so each JVM
# runs one group: the calls without state; the stream (tag "stream"); the SBUS counter from load
# (tag "sbus-counter"); and, with an empty library path, the error of a missing library (tag
# "missing-library"), which the arm64 VM also meets with only the armeabi-v7a libraries on its
# path. Every JVM runs with -Xcheck:jni.
#
#   scripts/test/java.sh [host] [arm64-v8a] [armeabi-v7a] [examples]   (default: all)
# Needs scripts/dist.sh to have run for the Arm VMs. Ends with "java: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."

targets=("$@")
((${#targets[@]})) || targets=(host arm64-v8a armeabi-v7a examples)
junit=/usr/share/java/junit-platform-console-standalone.jar
build=build/dev
jar="$build/java/OrvexInterface.jar"
tests_jar="$build/java/OrvexInterfaceTests.jar"
tool="$(pwd)/$build/tools/orvex/orvex"
empty_dir=build/java-empty-library-path
passed=0
failed=0
mkdir -p "$empty_dir"

fail() {
  echo "test-java: $*" >&2
  failed=$((failed + 1))
}

[[ -f "$junit" ]] || { echo "test-java: no JUnit console launcher at $junit (install junit5)" >&2; exit 1; }
echo "=== building the binding, its tests and the orvex tool (preset dev)"
if ! { cmake --preset dev >/dev/null &&
  cmake --build --preset dev --target OrvexInterface OrvexInterfaceJni orvexinterface_jar \
    orvexinterface_test_jar orvexinterface_bench_jar orvex; }; then
  echo "test-java: the build failed" >&2
  echo "java: 0 passed, 1 failed"
  exit 1
fi

# junit LABEL JAVA-COMMAND... -- LIBRARY-PATH JUNIT-SELECTION...: one JVM, its counts added up.
junit() {
  local label="$1"
  shift
  local java=()
  while [[ "$1" != "--" ]]; do java+=("$1"); shift; done
  shift
  local library_path="$1"
  shift
  local log="build/test-logs/java-$label.log" start=$SECONDS
  mkdir -p build/test-logs
  echo "=== $label"
  "${java[@]}" -Xcheck:jni -Djava.library.path="$library_path" -Dorvex.tool="$tool" \
    -jar "$junit" --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests \
    --class-path "$tests_jar:$jar" "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local ok bad
  ok=$(sed -n 's/^\[ *\([0-9]*\) tests successful *\]$/\1/p' "$log")
  bad=$(sed -n 's/^\[ *\([0-9]*\) tests failed *\]$/\1/p' "$log")
  if [[ -z "$ok" || -z "$bad" ]]; then
    fail "$label: no JUnit summary (exit status $status)"
    return
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
  ((status == 0 || bad > 0)) || fail "$label: JUnit exited with $status"
  # -Xcheck:jni reports misuse of the JNI interface as a warning and goes on: count it as a failure.
  if grep -q "in native method" "$log"; then fail "$label: -Xcheck:jni reported misuse (see $log)"; fi
  if ((ok == 0)); then fail "$label: no test ran"; fi
  echo "--- $label: $ok passed, $bad failed in $((SECONDS - start)) s"
}

# suite NAME LIBRARY-PATH JAVA-COMMAND...: the four JVMs of one platform.
suite() {
  local name="$1" library_path="$2"
  shift 2
  junit "$name-stateless" "$@" -- "$library_path" --scan-class-path \
    --exclude-tag stream --exclude-tag sbus-counter --exclude-tag missing-library
  junit "$name-stream" "$@" -- "$library_path" --scan-class-path --include-tag stream
  junit "$name-sbus-counter" "$@" -- "$library_path" --scan-class-path --include-tag sbus-counter
  junit "$name-missing-library" "$@" -- "$empty_dir" --scan-class-path --include-tag missing-library
}

# bench_check LIBRARY-PATH JAVA-COMMAND...: the benchmark's plain Java parser and the binding (its
# static call and a session's feed) fed the same stream in chunks of several sizes, their records
# compared after every call, and the binding's calls allocating nothing on the Java heap (no timing; a JVM of its own per size, as
# the parser's held bytes live for the process).
bench_check() {
  local library_path="$1" chunk out
  shift
  echo "=== host-bench-check"
  for chunk in 1 7 64 255; do
    if out=$("$@" -Xcheck:jni -Djava.library.path="$library_path" \
      -cp "$build/java/OrvexInterfaceBench.jar:$jar" dev.orvexinterface.bench.BindingBench \
      --check-allocation --chunk "$chunk" --stream 20000 2>&1) && ! grep -q "in native method" <<<"$out" &&
      grep -q "allocated 0 bytes in [0-9]* calls on an array, 0 bytes in [0-9]* calls on a direct buffer, 0 bytes in [0-9]* calls of a session" <<<"$out"; then
      passed=$((passed + 1))
      echo "ok: chunks of $chunk: $out"
    else
      fail "chunks of $chunk: records that differ from the plain Java parser's, or allocation: $out"
    fi
  done
}

for target in "${targets[@]}"; do
  case "$target" in
    host)
      suite host "$build:$build/jni" java
      bench_check "$build:$build/jni" java
      ;;
    arm64-v8a | armeabi-v7a)
      for file in "dist/libOrvexInterface_$target.so" "dist/libOrvexInterfaceJni_$target.so"; do
        [[ -f "$file" ]] || { fail "$target: no $file (run scripts/dist.sh first)"; continue 2; }
      done
      scripts/test/arm-java.sh fetch "$target" || { fail "$target: could not fetch the Arm Java runtime"; continue; }
      suite "$target" dist scripts/test/arm-java.sh run "$target"
      # The arm64 VM with only the 32-bit libraries beside it, as a wrong APK would have them.
      if [[ "$target" == arm64-v8a ]]; then
        other_dir=build/java-armeabi-v7a-only
        mkdir -p "$other_dir"
        cp dist/libOrvexInterface_armeabi-v7a.so dist/libOrvexInterfaceJni_armeabi-v7a.so "$other_dir"/ ||
          { fail "arm64-v8a: no armeabi-v7a libraries in dist/"; continue; }
        junit "$target-other-abi-only" scripts/test/arm-java.sh run "$target" -- "$other_dir" \
          --scan-class-path --include-tag missing-library
      fi
      ;;
    examples)
      # The Kotlin example also on the arm64 JVM when dist/ holds the arm64 libraries.
      arm_examples=()
      [[ -f dist/libOrvexInterfaceJni_arm64-v8a.so ]] && arm_examples=(dist)
      if scripts/test/java-examples.sh "$jar" "$tool" "$build:$build/jni" "${arm_examples[@]}"; then
        passed=$((passed + 2 + ${#arm_examples[@]}))
      else
        fail "the README's examples failed"
      fi
      ;;
    *)
      echo "test-java: unknown target '$target' (host, arm64-v8a, armeabi-v7a, examples)" >&2
      exit 2
      ;;
  esac
done

echo "java: $passed passed, $failed failed"
((failed == 0))
