#!/usr/bin/env bash
# Runs the unit suite and the golden-output check on both Android ABIs against the very libraries
# in dist/: the tests are cross-compiled with Debian's GNU cross compilers (aarch64-linux-gnu for
# arm64-v8a; arm-linux-gnueabi with ARMv7-A and softfp for armeabi-v7a), linked against
# dist/libOrvexInterface_<abi>.so and run under qemu-aarch64 and qemu-arm through CTest.
#
# Then checks that the ABIs ran the same cases as each other and as the host build, and that their
# golden dumps are byte for byte the same as the host's.
#
#   scripts/test-cross.sh [--dist DIR] [--host-build DIR] [ABI...]
#     --dist DIR        where the libraries are (default: dist, as scripts/dist.sh leaves them)
#     --host-build DIR  host build to compare with (default: build/dev; skipped if absent)
#     ABI               arm64-v8a and/or armeabi-v7a (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

dist=dist
host_build=build/dev
abis=()
while (($#)); do
  case "$1" in
    --dist) dist="$2"; shift 2 ;;
    --host-build) host_build="$2"; shift 2 ;;
    arm64-v8a | armeabi-v7a) abis+=("$1"); shift ;;
    *) echo "usage: $0 [--dist DIR] [--host-build DIR] [arm64-v8a] [armeabi-v7a]" >&2; exit 2 ;;
  esac
done
((${#abis[@]})) || abis=(arm64-v8a armeabi-v7a)

# Tests that belong to every build's suite; lint runs on the host only.
suite_filter='^lint\.'
status=0

# The names of the suite's tests in a build tree, sorted. A parameter that GoogleTest prints as
# raw bytes (addresses included) is dropped from the name: it differs between ABIs.
list_tests() {
  ctest --test-dir "$1" -N -E "$suite_filter" | sed -n 's/^ *Test *#[0-9]*: //p' |
    sed 's/  # GetParam() = .*//' | sort
}

for abi in "${abis[@]}"; do
  library="$dist/libOrvexInterface_$abi.so"
  if [[ ! -f "$library" ]]; then
    echo "test-cross: $library is missing; build it with scripts/dist.sh" >&2
    exit 1
  fi
  echo "=== $abi: tests against $library"
  cmake --preset "cross-$abi" -DORVEX_PREBUILT_LIBRARY="$(realpath "$library")" >/dev/null
  cmake --build --preset "cross-$abi"
  ctest --preset "cross-$abi" || status=1
done

echo
echo "=== the same cases and the same golden dump on every build"
reference=""
reference_name=""
builds=()
[[ -d "$host_build" ]] && builds+=("$host_build")
for abi in "${abis[@]}"; do builds+=("build/cross-$abi"); done
for build in "${builds[@]}"; do
  list_tests "$build" >"$build/suite-tests.txt"
  dump="$build/tests/golden/golden-dump.txt"
  if [[ ! -f "$dump" ]]; then
    echo "test-cross: $build has no golden dump (was golden.dump run?)" >&2
    status=1
    continue
  fi
  if [[ -z "$reference" ]]; then
    reference="$build"
    echo "$build: $(wc -l <"$build/suite-tests.txt") tests, golden dump $(sha256sum "$dump" | cut -c1-16)"
    continue
  fi
  if ! diff -u "$reference/suite-tests.txt" "$build/suite-tests.txt"; then
    echo "test-cross: $build does not run the same tests as $reference" >&2
    status=1
  fi
  if ! cmp "$reference/tests/golden/golden-dump.txt" "$dump"; then
    echo "test-cross: the golden dumps of $build and $reference differ" >&2
    status=1
  fi
  echo "$build: $(wc -l <"$build/suite-tests.txt") tests, golden dump $(sha256sum "$dump" | cut -c1-16)"
done
exit $status
