#!/usr/bin/env bash
# Installs the Debian packages that building and testing the project needs, if any is missing.
# Idempotent: with everything present it only checks. Needs root or sudo when it installs.
set -euo pipefail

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
  default-jdk-headless junit5 kotlin                       # the Java binding, its tests, examples
  proguard-cli unzip                                       # release shrinking of the binding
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
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
