#!/usr/bin/env bash
# Runs Java on real Arm JVMs under qemu: Debian's openjdk-17-jre-headless for arm64 (arm64-v8a,
# the HotSpot server VM) and for armel (armeabi-v7a, softfp like the Android ABI; Debian builds the
# Zero interpreter there), so that the Java binding's tests load the Arm libraries in an Arm VM.
#
#   scripts/test/arm-java.sh fetch [ABI...]       fetch and unpack the JRE (default: both ABIs)
#   scripts/test/arm-java.sh run ABI [java args]  run that ABI's java under qemu; java's exit status
#   scripts/test/arm-java.sh path ABI             print that ABI's java binary (a host path)
#     ABI  arm64-v8a or armeabi-v7a
#
# fetch keeps an apt state, list and cache directory of its own per Debian architecture under
# build/arm-jre/apt/ (with the system's sources; the system's dpkg architectures are left as they
# are), downloads the packages by name with apt-get download and unpacks them with dpkg-deb -x
# into build/arm-jre/<abi>/. The guest's dynamic loader, C and C++ runtime are links into the
# cross compiler's sysroot (/usr/aarch64-linux-gnu, /usr/arm-linux-gnueabi); zlib1g is the one
# library the VM needs beyond those (the armel VM carries its libffi inside libjvm.so); the armel
# root also gets a small preloaded readdir() (see install_readdir_shim). Once a root is complete
# (java -version ran in it) a stamp marks it and fetch skips it; remove build/arm-jre/ to fetch
# again.
#
# run starts qemu-aarch64 -cpu cortex-a53 or qemu-arm -cpu cortex-a9 (the ABIs' baseline cores)
# with -L <root>. Without binfmt_misc an Arm program cannot be exec'd from inside the guest, so
# the JVM's default way of starting a process (through the Arm jspawnhelper) fails there; run
# passes -Djdk.lang.Process.launchMechanism=FORK first, so that ProcessBuilder execs host programs
# directly (a later -Djdk.lang.Process.launchMechanism on the command line wins).
set -euo pipefail

# No cd: run's arguments (-cp, -jar, -Djava.library.path) are relative to the caller's directory.
repo="$(cd "$(dirname "$0")/../.." && pwd)"
top="$repo/build/arm-jre"
packages=(openjdk-17-jre-headless zlib1g)

usage() {
  cat >&2 <<EOF
usage: $0 fetch [arm64-v8a] [armeabi-v7a]
       $0 run ABI [java arguments...]
       $0 path ABI
EOF
  exit 2
}

die() {
  echo "arm-java: $*" >&2
  exit 1
}

# Sets the variables that describe an ABI's guest.
select_abi() {
  case "$1" in
    arm64-v8a)
      arch=arm64 triplet=aarch64-linux-gnu loader=ld-linux-aarch64.so.1
      qemu=(qemu-aarch64 -cpu cortex-a53) readdir_shim="" ;;
    armeabi-v7a)
      arch=armel triplet=arm-linux-gnueabi loader=ld-linux.so.3
      qemu=(qemu-arm -cpu cortex-a9) readdir_shim=arm-linux-gnueabi-gcc ;;
    *) echo "arm-java: unknown ABI '$1' (arm64-v8a or armeabi-v7a)" >&2; usage ;;
  esac
  abi="$1"
  sysroot="/usr/$triplet"
  root="$top/$abi"
  java="$root/usr/lib/jvm/java-17-openjdk-$arch/bin/java"
  stamp="$top/$abi.stamp"
}

# What a complete root was made from; a stamp with other contents means fetch again.
stamp_contents() {
  printf '%s\n' "abi=$abi arch=$arch sysroot=$sysroot" "packages=${packages[*]}" \
    "readdir shim=${readdir_shim:-none}"
}

is_fetched() {
  [[ -f "$stamp" && -x "$java" ]] && [[ "$(cat "$stamp")" == "$(stamp_contents)" ]]
}

# A 32-bit guest under a 64-bit qemu gets the 64-bit directory offsets that ext4 hands to 64-bit
# processes, and glibc's 32-bit readdir() fails those with EOVERFLOW. The armel JDK's libjava and
# libnio list directories with readdir() (File.list, Files.newDirectoryStream: JUnit's class path
# scan finds no tests then). The guest's loader preloads, from the root's /etc/ld.so.preload (the
# host's programs never read it), a readdir() that reads with readdir64() and keeps only the
# fields that fit; the JDK uses the names alone.
install_readdir_shim() {
  local work="$1" shim="/usr/lib/$triplet/libarm-java-readdir.so"
  mkdir -p "$work/usr/lib/$triplet" "$work/etc"
  "$readdir_shim" -shared -fPIC -O2 -Wall -Wextra -Werror -o "$work$shim" -x c - <<'EOF' ||
#define _GNU_SOURCE
#include <dirent.h>
#include <string.h>
#include <sys/types.h>

/* One entry per thread: the JDK copies the name out before it reads the next. */
struct dirent *readdir(DIR *directory) {
  static __thread struct dirent entry;
  struct dirent64 *wide = readdir64(directory);
  if (wide == NULL) return NULL;
  entry.d_ino = (ino_t)wide->d_ino;
  entry.d_off = (off_t)wide->d_off;
  entry.d_reclen = sizeof entry;
  entry.d_type = wide->d_type;
  memcpy(entry.d_name, wide->d_name, strlen(wide->d_name) + 1);
  return &entry;
}
EOF
    die "$abi: building the readdir shim with $readdir_shim failed"
  echo "$shim" >"$work/etc/ld.so.preload"
}

fetch_abi() {
  select_abi "$1"
  if is_fetched; then
    echo "arm-java: $abi: up to date in ${root#"$repo/"}"
    return
  fi
  command -v "${qemu[0]}" >/dev/null ||
    die "${qemu[0]} not found: install qemu-user (scripts/setup.sh)"
  [[ -z "$readdir_shim" ]] || command -v "$readdir_shim" >/dev/null ||
    die "$readdir_shim not found: install the cross compiler for $triplet (scripts/setup.sh)"
  [[ -x "$sysroot/lib/$loader" ]] ||
    die "$sysroot/lib/$loader not found: install the cross compiler for $triplet (scripts/setup.sh)"
  local tool
  for tool in apt-get dpkg-deb; do
    command -v "$tool" >/dev/null || die "$tool not found: it fetches and unpacks the JRE"
  done
  rm -f "$stamp"

  local apt="$top/apt/$arch"
  mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/debs"
  [[ -f "$apt/state/status" ]] || : >"$apt/state/status"
  local options=(
    -o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
    -o "Dir::State=$apt/state" -o "Dir::State::status=$apt/state/status"
    -o "Dir::Cache=$apt/cache"
    -o "Debug::NoLocking=1" -o "quiet=1"
  )
  # As root apt would hand the downloads to its sandbox user, who may not reach build/.
  ((EUID != 0)) || options+=(-o "APT::Sandbox::User=root")

  echo "arm-java: $abi: apt-get update for $arch (lists in ${apt#"$repo/"})"
  apt-get "${options[@]}" update ||
    die "$abi: apt-get update for $arch failed (see above)"

  echo "arm-java: $abi: apt-get download ${packages[*]}"
  rm -f "$apt/debs/"*.deb
  (cd "$apt/debs" && apt-get "${options[@]}" download "${packages[@]}") ||
    die "$abi: apt-get download of ${packages[*]} for $arch failed (see above)"

  local work="$root.partial"
  rm -rf "$work"
  mkdir -p "$work"
  local deb
  for deb in "$apt/debs/"*.deb; do
    dpkg-deb -x "$deb" "$work" || die "$abi: dpkg-deb -x $deb failed"
  done

  # The packages link files to absolute paths (lib/jvm.cfg to /etc/java-17-openjdk/...): those the
  # root holds are made relative, so that they resolve inside the root and not on the host.
  local link target
  while IFS= read -r -d '' link; do
    target="$(readlink "$link")"
    if [[ -e "$work$target" || -L "$work$target" ]]; then
      ln -sfnr "$work$target" "$link"
    fi
  done < <(find "$work" -type l -lname '/*' -print0)

  # The guest's loader and its shared libraries come from the cross sysroot.
  mkdir -p "$work/lib/$triplet"
  ln -sfn "$sysroot/lib/$loader" "$work/lib/$loader"
  local library
  for library in "$sysroot/lib/"*.so.*; do
    [[ "$(basename "$library")" == "$loader" ]] && continue
    [[ -e "$work/lib/$triplet/$(basename "$library")" ]] ||
      ln -sfn "$library" "$work/lib/$triplet/"
  done

  [[ -z "$readdir_shim" ]] || install_readdir_shim "$work"

  local java_in_work="$work${java#"$root"}"
  [[ -x "$java_in_work" ]] || die "$abi: the packages hold no ${java#"$root"}"
  echo "arm-java: $abi: checking that the VM starts"
  local version
  if ! version="$("${qemu[@]}" -L "$work" "$java_in_work" -version 2>&1)"; then
    printf '%s\n' "$version" >&2
    die "$abi: java -version fails under ${qemu[*]} in ${work#"$repo/"}"
  fi
  printf '%s\n' "$version" | sed 's/^/  /'

  rm -rf "$root"
  mv "$work" "$root"
  # The links made relative and the links into the sysroot stay right after the move.
  stamp_contents >"$stamp"
  echo "arm-java: $abi: ready in ${root#"$repo/"}"
}

(($#)) || usage
command="$1"
shift
case "$command" in
  fetch)
    abis=()
    for abi in "$@"; do
      case "$abi" in
        arm64-v8a | armeabi-v7a) abis+=("$abi") ;;
        *) echo "arm-java: unknown ABI '$abi' (arm64-v8a or armeabi-v7a)" >&2; usage ;;
      esac
    done
    ((${#abis[@]})) || abis=(arm64-v8a armeabi-v7a)
    mkdir -p "$top"
    command -v flock >/dev/null || die "flock not found (util-linux)"
    for abi in "${abis[@]}"; do
      # One fetch per ABI at a time: others may share this working tree.
      (
        flock 9
        fetch_abi "$abi"
      ) 9>"$top/$abi.lock"
    done
    ;;
  run)
    (($#)) || usage
    select_abi "$1"
    shift
    is_fetched || die "$abi: no JRE in ${root#"$repo/"}: run '$0 fetch $abi' first"
    command -v "${qemu[0]}" >/dev/null ||
      die "${qemu[0]} not found: install qemu-user (scripts/setup.sh)"
    exec "${qemu[@]}" -L "$root" "$java" -Djdk.lang.Process.launchMechanism=FORK "$@"
    ;;
  path)
    (($# == 1)) || usage
    select_abi "$1"
    is_fetched || die "$abi: no JRE in ${root#"$repo/"}: run '$0 fetch $abi' first"
    echo "$java"
    ;;
  *) usage ;;
esac
