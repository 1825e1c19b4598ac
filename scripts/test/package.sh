#!/usr/bin/env bash
# Tests the installed CMake package. For the host and for both Android ABIs it builds the library
# (Release, in build/package/<name>-lib), installs it into build/package/install-<name>, checks
# that the install holds the library, its header and the package files and nothing else, then
# configures and builds tests/package-consumer against it in a fresh build dir, whose two
# consumers use the header from C++ and from C:
#   - host: each consumer executable runs and checks the results of the entry points;
#   - Android (freestanding toolchain): each consumer is a shared library, whose only DT_NEEDED
#     must be libOrvexInterface_<abi>.so (the library's SONAME) and whose undefined symbols must
#     all be exports of that library.
# Last, find_package(OrvexInterface 2.0) must be refused where 1.0 is found.
# Ends with "package: N passed, M failed"; the exit status is non-zero if any check failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
out="build/package"
toolchain="$root/cmake/toolchains/android-freestanding.cmake"
abis=(arm64-v8a armeabi-v7a)

for tool in cmake ninja readelf; do
  command -v "$tool" >/dev/null || { echo "test-package: $tool not found" >&2; exit 1; }
done
mkdir -p "$out/logs"

fail() {
  echo "test-package: $*" >&2
  exit 1
}

# The files an install must hold, for the library file name $1.
expected_files() {
  printf '%s\n' ./include/orvexinterface.h "./lib/$1" \
    ./lib/cmake/OrvexInterface/OrvexInterfaceConfig.cmake \
    ./lib/cmake/OrvexInterface/OrvexInterfaceConfigVersion.cmake \
    ./lib/cmake/OrvexInterface/OrvexInterfaceTargets.cmake \
    ./lib/cmake/OrvexInterface/OrvexInterfaceTargets-release.cmake | sort
}

# build_and_install NAME LIBRARY_FILE [configure args...]: only the library target is built, so
# the install also proves that nothing else configured in the tree (tests, tools) is installed.
build_and_install() {
  local name="$1" library="$2"
  shift 2
  local build="$out/$name-lib" prefix="$out/install-$name"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" ||
    fail "$name: configuring the library failed"
  cmake --build "$build" --target OrvexInterface || fail "$name: building the library failed"
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" || fail "$name: cmake --install failed"
  diff -u <(expected_files "$library") <(cd "$prefix" && find . -type f -o -type l | sort) ||
    fail "$name: $prefix does not hold exactly the library, its header and the package files"
}

# configure_consumer NAME [configure args...]: a fresh build dir, so find_package runs again.
configure_consumer() {
  local name="$1"
  shift
  local build="$out/consumer-$name"
  rm -rf "$build"
  cmake -S tests/package-consumer -B "$build" -G Ninja "$@" ||
    fail "$name: the consumer did not configure against $out/install-$name"
  cmake --build "$build" || fail "$name: the consumer did not build against $out/install-$name"
}

check_host() {
  build_and_install host libOrvexInterface.so -DORVEX_BUILD_TESTS=ON -DORVEX_BUILD_TOOLS=ON
  configure_consumer host -DCMAKE_PREFIX_PATH="$root/$out/install-host"
  "$out/consumer-host/orvex_consumer" || fail "host: the consumer found wrong results"
  "$out/consumer-host/orvex_c_consumer" || fail "host: the C consumer found wrong results"
}

check_android() {
  local abi="$1" library="libOrvexInterface_$1.so"
  local installed="$out/install-$abi/lib/$library"
  build_and_install "$abi" "$library" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DANDROID_ABI="$abi"
  configure_consumer "$abi" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DANDROID_ABI="$abi" -DOrvexInterface_DIR="$root/$out/install-$abi/lib/cmake/OrvexInterface"

  local soname needed undefined exports stray consumer
  soname=$(readelf -dW "$installed" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
  [[ "$soname" == "$library" ]] || fail "$abi: $installed has SONAME '$soname', not $library"
  exports=$(readelf --dyn-syms -W "$installed" |
    awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" { print $8 }' | sort -u)
  for consumer in "$out/consumer-$abi/liborvex_consumer.so" "$out/consumer-$abi/liborvex_c_consumer.so"; do
    needed=$(readelf -dW "$consumer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    [[ "$needed" == "$library" ]] ||
      fail "$abi: $consumer needs '${needed//$'\n'/ }', expected $library alone"
    undefined=$(readelf --dyn-syms -W "$consumer" | awk '$7 == "UND" && $8 != "" { print $8 }' | sort -u)
    [[ -n "$undefined" ]] || fail "$abi: $consumer leaves no symbol undefined: it calls nothing"
    stray=$(comm -23 <(echo "$undefined") <(echo "$exports"))
    [[ -z "$stray" ]] || fail "$abi: $consumer needs symbols $library does not export: ${stray//$'\n'/ }"
    echo "$abi: $consumer needs $needed; its undefined symbols, all exported there: ${undefined//$'\n'/ }"
  done
  # The C consumer calls every entry point, decode_e5_func through its C++ symbol; only the
  # constructor of the C++ class is out of C's reach.
  local unreached
  unreached=$(comm -13 <(echo "$undefined") <(echo "$exports") | grep -v '^_ZN14OrvexInterfaceC[12]Ev$' || true)
  [[ -z "$unreached" ]] || fail "$abi: the C consumer does not reach ${unreached//$'\n'/ }"
}

check_version() {
  local prefix="$root/$out/install-host" probe="$out/version-probe"
  [[ -d "$prefix" ]] || fail "version: no host install at $prefix"
  rm -rf "$probe"
  cmake -S tests/package-consumer/version-probe -B "$probe/1.0" -DCMAKE_PREFIX_PATH="$prefix" \
    -DORVEX_PROBE_VERSION=1.0 || fail "version: find_package(OrvexInterface 1.0) failed"
  if cmake -S tests/package-consumer/version-probe -B "$probe/2.0" -DCMAKE_PREFIX_PATH="$prefix" \
    -DORVEX_PROBE_VERSION=2.0 >"$probe-2.0.log" 2>&1; then
    fail "version: find_package(OrvexInterface 2.0) accepted the 1.0.0 package"
  fi
  cat "$probe-2.0.log"
  grep -q 'version: 1\.0\.0' "$probe-2.0.log" ||
    fail "version: find_package(OrvexInterface 2.0) failed, but not by refusing version 1.0.0"
}

passed=0
failed=0
# run NAME COMMAND...: the command runs in a subshell with errexit on, its output in a log.
run() {
  local name="$1"
  shift
  local log="$out/logs/$name.log" status
  set +e
  (set -e; "$@") >"$log" 2>&1
  status=$?
  set -e
  if ((status == 0)); then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name (log: $log)"
    tail -n 15 "$log" | sed 's/^/     /'
    failed=$((failed + 1))
  fi
}

run host check_host
for abi in "${abis[@]}"; do
  run "$abi" check_android "$abi"
done
run version check_version

echo "package: $passed passed, $failed failed"
((failed == 0))
