#!/usr/bin/env bash
# Builds what an Android app takes into dist/: the two libraries, libOrvexInterface_arm64-v8a.so
# and libOrvexInterface_armeabi-v7a.so, from the one source with the public header; the Java
# binding's JNI library for each ABI (libOrvexInterfaceJni_<abi>.so) and its classes
# (OrvexInterface.jar); OrvexInterface.aar, which holds them for Kotlin and Java apps with the
# binding's keep rules, and OrvexInterface-native.aar, the prefab package for native code; both
# as a Maven repository in dist/maven/ (scripts/build/make-maven.py); and
# OrvexInterface.wasm, the library for wasm32 (the wasm preset), for web/src/orvex-wasm.js; and
# the monitor page in dist/web/, which embeds it (scripts/build/page-bundle.sh).
# Audits the libraries and the AAR, and prints each library's ABI, size and exported symbols.
#
# With ANDROID_NDK_HOME or ANDROID_NDK_ROOT set, the NDK's own CMake toolchain builds the native
# libraries (API level 21, linked against the NDK's libc). Without an NDK, clang and lld target
# Android directly and build them freestanding: they then need nothing at all from the system.
set -euo pipefail
cd "$(dirname "$0")/.."

abis=(arm64-v8a armeabi-v7a)
ndk="${ANDROID_NDK_HOME:-${ANDROID_NDK_ROOT:-}}"
audit_flags=()
ndk_major=""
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
  # The NDK major version the build itself found (CMakeLists.txt), for the prefab abi.json: that
  # of the NDK which configured this build folder, or the release the freestanding build mirrors.
  major=$(sed -n 's/^ORVEX_NDK_MAJOR:INTERNAL=//p' "$dir/CMakeCache.txt")
  [[ -n "$major" ]] || { echo "dist: $dir does not know its NDK's major version" >&2; exit 1; }
  [[ -z "$ndk_major" || "$major" == "$ndk_major" ]] ||
    { echo "dist: $dir was built with NDK $major, the other ABI with $ndk_major" >&2; exit 1; }
  ndk_major="$major"
  cp "$dir/libOrvexInterface_$abi.so" "$dir/jni/libOrvexInterfaceJni_$abi.so" dist/
done
cp OrvexInterface/orvexinterface.h dist/
scripts/build/archives.sh dist build/java --ndk-major "$ndk_major"
cmake --preset wasm >/dev/null
cmake --build --preset wasm --target OrvexInterface
cp build/wasm/OrvexInterface.wasm dist/
scripts/build/page-bundle.sh

# Prints the module's size, exports and imports as the audit prints a library's; fails on an import.
describe_wasm() {
  node --input-type=module - "$1" <<'EOF'
import { readFileSync, statSync } from 'node:fs';
import { basename } from 'node:path';
const path = process.argv.at(-1);
const module = new WebAssembly.Module(readFileSync(path));
const imports = WebAssembly.Module.imports(module).map(({ module: from, name }) => `${from}.${name}`);
const exports = WebAssembly.Module.exports(module).map(({ name }) => name).sort();
console.log(`${basename(path)}\n  ABI: wasm32\n  size: ${statSync(path).size} bytes`);
console.log(`  exports: ${exports.join(' ')}\n  imports: ${imports.join(' ') || 'none'}`);
process.exitCode = imports.length === 0 ? 0 : 1;
EOF
}

echo
echo "dist/ ($([[ -n "$ndk" ]] && echo "Android NDK at $ndk" || echo "freestanding clang, no NDK")):"
for abi in "${abis[@]}"; do
  python3 scripts/check/audit-library.py "${audit_flags[@]}" "dist/libOrvexInterface_$abi.so" | sed 's/^/  /'
  python3 scripts/check/audit-library.py "${audit_flags[@]}" --jni "dist/libOrvexInterface_$abi.so" \
    "dist/libOrvexInterfaceJni_$abi.so" | sed 's/^/  /'
done
python3 scripts/check/check-aar.py dist/OrvexInterface.aar | sed 's/^/  /'
python3 scripts/check/check-aar.py dist/OrvexInterface-native.aar | sed 's/^/  /'
describe_wasm dist/OrvexInterface.wasm | sed 's/^/  /'
