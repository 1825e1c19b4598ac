#!/usr/bin/env bash
# Installs the Debian packages that building and testing the project needs, if any is missing.
# Idempotent: with everything present it only checks. Needs root or sudo when it installs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang lld llvm python3 binutils   # host and Android builds, audit
  libgtest-dev googletest                                  # unit tests (source in /usr/src)
  clang-tidy cppcheck                                      # lint
  libclang-rt-14-dev                                       # sanitizers and libFuzzer
  g++-aarch64-linux-gnu g++-arm-linux-gnueabi qemu-user    # tests on both Android ABIs
  libcli11-dev libfmt-dev                                  # the orvex host tool
  libmicrohttpd-dev libssl-dev nlohmann-json3-dev          # orvex serve (HTTP, base64, JSON)
  pkg-config                                               # finds libmicrohttpd and libcrypto
  chromium                                                 # the monitor page's browser tests
  libbenchmark-dev                                         # benchmarks
  valgrind                                                 # instruction counts, the speed guard
  default-jdk-headless junit5 kotlin                       # the Java binding, its tests, examples
  proguard-cli unzip                                       # release shrinking of the binding
  strip-nondeterminism                                     # jars the same bytes in every build
  maven libmaven-dependency-plugin-java                    # the Maven repository, resolved offline
)

# Node.js runs the wasm module's tests. It is often installed without a Debian package, so only
# a machine without any node gets Debian's.
if ! command -v node >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  [[ "$package" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  echo "setup: every package is installed"
  exit 0
fi

sudo=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
# One line per step here; apt's own output goes to the log, which a failure prints.
log="build/setup.log"
mkdir -p build
: >"$log"
run() {
  local what="$1"
  shift
  echo "setup: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "setup: that failed; the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
export DEBIAN_FRONTEND=noninteractive
run "apt-get update" "${sudo[@]}" apt-get update
run "installing ${missing[*]}" \
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done (apt's output in $log)"
