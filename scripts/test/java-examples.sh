#!/usr/bin/env bash
# Compiles the README's Kotlin and Java examples (the code blocks after "<!-- example: kotlin -->"
# and "<!-- example: java -->") against the binding's jar, with the runners in java/examples/, and
# runs each against a simulated transmitter from `orvex simulate`; and checks that kotlinc refuses the
# README's block after "<!-- example: kotlin-refused -->", a nullable array where the binding takes
# a non-null one. With an arm64 library folder (dist/), the Kotlin example also runs on Debian's
# arm64 JVM under qemu (scripts/test/arm-java.sh) against the arm64-v8a libraries there.
#
#   scripts/test/java-examples.sh JAR ORVEX-TOOL LIBRARY-PATH [ARM64-LIBRARY-PATH]
# Exit status 0 when every run checked out.
set -euo pipefail
cd "$(dirname "$0")/../.."
(($# == 3 || $# == 4)) || { echo "usage: $0 JAR ORVEX-TOOL LIBRARY-PATH [ARM64-LIBRARY-PATH]" >&2; exit 2; }
jar="$1" tool="$2" library_path="$3" arm_library_path="${4:-}"
out=build/java-examples
rm -rf "$out"
mkdir -p "$out/kotlin" "$out/java"

# The code block that follows a marker line in the README.
extract() {
  python3 - "$1" <<'PY'
import re, sys
text = open("README.md", encoding="utf-8").read()
match = re.search(r"<!-- example: %s -->\n```\w+\n(.*?)```" % re.escape(sys.argv[1]), text, re.S)
if not match:
    sys.exit("test-java-examples: README.md has no block after <!-- example: %s -->" % sys.argv[1])
sys.stdout.write(match.group(1))
PY
}
extract kotlin >"$out/kotlin/TransmitterReader.kt"
extract java >"$out/java/SbusRelay.java"
mkdir -p "$out/kotlin-refused"
extract kotlin-refused >"$out/kotlin-refused/NullableArgument.kt"

# The simulator prints its pseudo-terminal's path first; it ends with this script.
simulator_pid=""
trap '[[ -n "$simulator_pid" ]] && kill "$simulator_pid" 2>/dev/null; true' EXIT
start_simulator() {
  exec {events}< <(exec "$tool" simulate --duration 60 2>/dev/null)
  simulator_pid=$!
  read -r -t 10 pty <&"$events" || { echo "test-java-examples: the simulator did not start" >&2; exit 1; }
}
stop_simulator() {
  kill "$simulator_pid" 2>/dev/null || true
  wait "$simulator_pid" 2>/dev/null || true
  simulator_pid=""
}
run() {
  timeout 60 java -Xcheck:jni -Djava.library.path="$library_path" "$@"
}

echo "=== Kotlin example: kotlinc $(kotlinc -version 2>&1 | sed -n 's/.*kotlinc-jvm \([^ ]*\).*/\1/p')"
kotlin_stdlib=/usr/share/java/kotlin-stdlib.jar
kotlinc -nowarn -jvm-target 1.8 -cp "$jar" -d "$out/kotlin" \
  "$out/kotlin/TransmitterReader.kt" java/examples/KotlinExampleMain.kt 2>&1 | grep -v -- '-Xverify:none' || true
[[ -f "$out/kotlin/KotlinExampleMainKt.class" ]] || { echo "test-java-examples: the Kotlin example did not compile" >&2; exit 1; }
start_simulator
run -cp "$out/kotlin:$jar:$kotlin_stdlib" KotlinExampleMainKt "$pty"
stop_simulator
if [[ -n "$arm_library_path" ]]; then
  echo "=== Kotlin example on the arm64 JVM under qemu"
  scripts/test/arm-java.sh fetch arm64-v8a >/dev/null
  start_simulator
  timeout 180 scripts/test/arm-java.sh run arm64-v8a -Xcheck:jni -Djava.library.path="$arm_library_path" \
    -cp "$out/kotlin:$jar:$kotlin_stdlib" KotlinExampleMainKt "$pty"
  stop_simulator
fi

# The jar alone, without the annotation classes: Kotlin reads the nullability by name.
echo "=== Kotlin: a nullable array where the binding takes a non-null one is a compile error"
if kotlinc -nowarn -jvm-target 1.8 -cp "$jar" -d "$out/kotlin-refused" \
  "$out/kotlin-refused/NullableArgument.kt" >"$out/kotlin-nullable.log" 2>&1; then
  echo "test-java-examples: the README's refused Kotlin compiled; a nullable array must be refused" >&2
  exit 1
fi
expected="type mismatch: inferred type is ByteArray? but ByteArray was expected"
grep -F "$expected" "$out/kotlin-nullable.log" ||
  { cat "$out/kotlin-nullable.log" >&2; echo "test-java-examples: not the expected error" >&2; exit 1; }
if grep -F "inferred type is MonitorData?" "$out/kotlin-nullable.log"; then
  echo "test-java-examples: a null record, which the binding skips, was refused" >&2
  exit 1
fi

echo "=== Java example: javac --release 8"
javac --release 8 -Xlint:all,-options -Werror -cp "$jar" -d "$out/java" \
  "$out/java/SbusRelay.java" java/examples/JavaExampleMain.java
start_simulator
run -cp "$out/java:$jar" JavaExampleMain "$pty"
stop_simulator
echo "=== both examples ran"
