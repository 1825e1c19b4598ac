#!/usr/bin/env bash
# Runs the unit suite, the golden-output check and the C consumer on both Android ABIs against the
# very libraries in dist/: the tests are cross-compiled with Debian's GNU cross compilers
# (aarch64-linux-gnu for arm64-v8a; arm-linux-gnueabi with ARMv7-A and softfp for armeabi-v7a),
# linked against dist/libOrvexInterface_<abi>.so and run under qemu-aarch64 and qemu-arm through
# CTest.
#
# Then checks that both ABIs ran the same cases, all of which the host build runs too (the host
# has more: lint and the host tool), and that the golden dumps of all three are byte for byte the
# same.
#
#   scripts/test/cross.sh [--dist DIR] [--host-build DIR] [ABI...]
#     --dist DIR        where the libraries are (default: dist, as scripts/dist.sh leaves them)
#     --host-build DIR  host build to compare with (default: build/dev; skipped if absent)
#     ABI               arm64-v8a and/or armeabi-v7a (default: both)
set -euo pipefail
cd "$(dirname "$0")/../.."
# CTest runs as many tests at once as the machine has processors, unless told otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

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

status=0

# The names of the suite's tests in a build tree, sorted. A parameter that GoogleTest prints as
# raw bytes (addresses included) is dropped from the name: it differs between ABIs.
list_tests() {
  ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' |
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
for build in "${abis[@]/#/build/cross-}"; do
  list_tests "$build" >"$build/suite-tests.txt"
  if [[ -z "$reference" ]]; then
    reference="$build"
  elif ! diff -u "$reference/suite-tests.txt" "$build/suite-tests.txt"; then
    echo "test-cross: $build does not run the same tests as $reference" >&2
    status=1
  fi
done
if [[ -d "$host_build" ]]; then
  list_tests "$host_build" >"$host_build/suite-tests.txt"
  missing=$(comm -13 "$host_build/suite-tests.txt" "$reference/suite-tests.txt")
  if [[ -n "$missing" ]]; then
    echo "test-cross: the host build $host_build does not run these tests:" >&2
    echo "$missing" >&2
    status=1
  fi
fi

dumps=()
[[ -d "$host_build" ]] && dumps+=("$host_build/tests/golden/golden-dump.txt")
for abi in "${abis[@]}"; do dumps+=("build/cross-$abi/tests/golden/golden-dump.txt"); done
for dump in "${dumps[@]}"; do
  if [[ ! -f "$dump" ]]; then
    echo "test-cross: $dump is missing (did golden.dump run?)" >&2
    status=1
  elif ! cmp "${dumps[0]}" "$dump"; then
    echo "test-cross: $dump differs from ${dumps[0]}" >&2
    status=1
  else
    echo "$dump: $(sha256sum "$dump" | cut -c1-16)"
  fi
done
echo "$reference: $(wc -l <"$reference/suite-tests.txt") tests on each ABI"
exit $status
