#!/usr/bin/env bash
# Shrinks a small app (tests/shrink/ShrinkApp.java: the stream and one SBUS encoder, nothing
# else) together with the AAR's classes.jar as a release build does, with Debian's ProGuard, the
# Android build's JNI rule and the AAR's own proguard.txt, and no rules of its own but the app's
# entry point; then runs the shrunk app on the host JVM and on the arm64 JVM under qemu, where it
# must decode frames. The same app shrunk without the AAR's rules must fail on first use, which
# shows what the rules are for; and the plain jar's META-INF/proguard/ rules must serve as well.
#
# ProGuard 6.2 cannot read JDK 17's own classes, so it runs without library jars and with
# -dontoptimize -dontpreverify -ignorewarnings, and the shrunk classes (which carry no stack maps,
# as dex code does not) run without bytecode verification.
#
#   scripts/test/shrink.sh [host] [arm64-v8a]   (default: both; after scripts/dist.sh)
# Ends with "shrink: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

targets=("$@")
((${#targets[@]})) || targets=(host arm64-v8a)
work=build/shrink-test
aar=dist/OrvexInterface.aar
host_libraries=build/dev:build/dev/jni
passed=0
failed=0

pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*" >&2; failed=$((failed + 1)); }
finish() { echo "shrink: $passed passed, $failed failed"; ((failed == 0)); exit; }

command -v proguard >/dev/null || { fail "no proguard (install proguard-cli)"; finish; }
[[ -f "$aar" ]] || { fail "no $aar (run scripts/dist.sh first)"; finish; }
if [[ " ${targets[*]} " == *" host "* ]]; then
  if ! { cmake --preset dev >/dev/null &&
    cmake --build --preset dev --target OrvexInterface OrvexInterfaceJni >/dev/null; }; then
    fail "the host build failed"
    finish
  fi
fi
echo "=== $(proguard 2>&1 | head -n 1)"
rm -rf "$work"
mkdir -p "$work/app"
unzip -p "$aar" classes.jar >"$work/classes.jar"
unzip -p "$aar" proguard.txt >"$work/aar-proguard.txt"
unzip -p "$work/classes.jar" META-INF/proguard/orvexinterface.pro >"$work/jar-rules.pro"
javac --release 8 -Xlint:all,-options -Werror -cp "$work/classes.jar" -d "$work/app" \
  tests/shrink/ShrinkApp.java || { fail "the app did not compile"; finish; }
jar cf "$work/app.jar" -C "$work/app" .

# What the Android build gives ProGuard or R8 for every app: the JNI rule of
# proguard-android-optimize.txt, and the app's entry point (aapt keeps an app's activities so).
cat >"$work/app-build.pro" <<'EOF'
-keepclasseswithmembernames class * {
    native <methods>;
}
-keep public class ShrinkApp {
    public static void main(java.lang.String[]);
}
-dontoptimize
-dontpreverify
-ignorewarnings
-dontnote
EOF

# shrink NAME [RULES...]: the app and the binding shrunk into $work/NAME.jar.
shrink() {
  local name="$1" include=()
  shift
  for rules in "$@"; do include+=(-include "$rules"); done
  proguard -injars "$work/app.jar" -injars "$work/classes.jar(!META-INF/**)" \
    -outjars "$work/$name.jar" -include "$work/app-build.pro" "${include[@]}" \
    >"$work/$name-proguard.log" 2>&1
}

# natives JAR: how many native methods NativeMethods keeps (0 without the class).
natives() {
  javap -p -cp "$1" dev.orvexinterface.NativeMethods 2>/dev/null | grep -c ' native ' || true
}

# run NAME LIBRARY-PATH JAVA...: the shrunk app NAME on a JVM; its output in $work/NAME-run.log.
run() {
  local name="$1" library_path="$2"
  shift 2
  timeout 120 "$@" -XX:+UnlockDiagnosticVMOptions -XX:-BytecodeVerificationRemote -Xcheck:jni -Djava.library.path="$library_path" \
    -cp "$work/$name.jar" ShrinkApp >"$work/$name-run.log" 2>&1
}

if shrink with-rules "$work/aar-proguard.txt" && shrink jar-rules "$work/jar-rules.pro" &&
  shrink without-rules; then
  pass "ProGuard shrank the app with the AAR's rules, with the jar's, and without"
else
  tail -n 20 "$work"/*-proguard.log >&2
  fail "ProGuard failed"
  finish
fi
echo "NativeMethods keeps $(natives "$work/with-rules.jar") native methods with the AAR's rules," \
  "$(natives "$work/without-rules.jar") without them"
# Every native method of the unshrunk classes, each of which JNI_OnLoad registers by name.
all_natives=$(natives "$work/classes.jar")
if [[ "$(natives "$work/with-rules.jar")" == "$all_natives" ]] && ((all_natives > 0)); then
  pass "the AAR's rules keep all $all_natives native methods"
else
  fail "the AAR's rules kept $(natives "$work/with-rules.jar") of the $all_natives native methods"
fi

for target in "${targets[@]}"; do
  case "$target" in
    host) java=(java) library_path="$host_libraries" ;;
    arm64-v8a)
      scripts/test/arm-java.sh fetch arm64-v8a >/dev/null || { fail "could not fetch the arm64 JVM"; continue; }
      java=(scripts/test/arm-java.sh run arm64-v8a) library_path=dist ;;
    *) echo "test-shrink: unknown target '$target' (host, arm64-v8a)" >&2; exit 2 ;;
  esac
  if run with-rules "$library_path" "${java[@]}" && grep -q " ok$" "$work/with-rules-run.log"; then
    pass "$target: the app shrunk with the AAR's rules runs: $(grep decoded "$work/with-rules-run.log")"
  else
    cat "$work/with-rules-run.log" >&2
    fail "$target: the app shrunk with the AAR's rules did not run"
  fi
  if [[ "$target" == host ]]; then
    if run jar-rules "$library_path" "${java[@]}" && grep -q " ok$" "$work/jar-rules-run.log"; then
      pass "$target: the app shrunk with the jar's META-INF/proguard rules runs"
    else
      cat "$work/jar-rules-run.log" >&2
      fail "$target: the app shrunk with the jar's rules did not run"
    fi
  fi
  if run without-rules "$library_path" "${java[@]}"; then
    fail "$target: the app shrunk without the AAR's rules ran: the test shows nothing"
  elif grep -q "NoSuchMethodError.*dev.orvexinterface.NativeMethods" "$work/without-rules-run.log"; then
    pass "$target: without the AAR's rules the app fails: $(grep -o 'NoSuchMethodError.*' \
      "$work/without-rules-run.log" | head -n 1)"
  else
    cat "$work/without-rules-run.log" >&2
    fail "$target: the app shrunk without the AAR's rules failed, but not for want of a native method"
  fi
done
finish
