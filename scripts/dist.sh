#!/usr/bin/env bash
# Builds the two Android libraries, libOrvexInterface_arm64-v8a.so and
# libOrvexInterface_armeabi-v7a.so, from the one source into dist/ with the public header, audits
# them, and prints each one's ABI, size and exported entry points.
#
# With ANDROID_NDK_HOME or ANDROID_NDK_ROOT set, the NDK's own CMake toolchain builds them (API
# level 21, linked against the NDK's libc). Without an NDK, clang and lld target Android directly
# and build them freestanding: they then need nothing at all from the system.
set -euo pipefail
cd "$(dirname "$0")/.."

abis=(arm64-v8a armeabi-v7a)
ndk="${ANDROID_NDK_HOME:-${ANDROID_NDK_ROOT:-}}"
audit_flags=()
mkdir -p dist

for abi in "${abis[@]}"; do
  if [[ -n "$ndk" ]]; then
    toolchain="$ndk/build/cmake/android.toolchain.cmake"
    [[ -f "$toolchain" ]] || { echo "dist: no NDK toolchain at $toolchain" >&2; exit 1; }
    dir="build/ndk-$abi"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DANDROID_ABI="$abi" -DANDROID_PLATFORM=android-21 -DANDROID_STL=none >/dev/null
  else
    dir="build/android-$abi"
    audit_flags=(--self-contained)
    cmake --preset "android-$abi" >/dev/null
  fi
  cmake --build "$dir"
  cp "$dir/libOrvexInterface_$abi.so" dist/
done
cp OrvexInterface/orvexinterface.h dist/

echo
echo "dist/ ($([[ -n "$ndk" ]] && echo "Android NDK at $ndk" || echo "freestanding clang, no NDK")):"
python3 scripts/audit-library.py "${audit_flags[@]}" dist/libOrvexInterface_{arm64-v8a,armeabi-v7a}.so |
  sed 's/^/  /'
