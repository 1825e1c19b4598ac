#!/usr/bin/env bash
# Two builds of one commit must ship the same bytes. Runs the archive steps of scripts/dist.sh
# (scripts/build/archives.sh: the Java build, the AARs, the Maven repository) twice from clean,
# each in a build folder of its own, around the native files of dist/, and compares every file
# the two give byte for byte: jars, AARs, POMs, metadata and their .sha1 and .md5 files. The
# second run is in another time zone and under another umask, so an entry that records the time
# of the build or a file's permissions differs even when both runs fall in the same second.
# A file that differs is named with the first entry (inside nested jars too) where it does.
#
#   scripts/test/reproducible.sh    (after scripts/dist.sh)    Ends with "reproducible: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

work=build/reproducible
natives=(orvexinterface.h)
for abi in arm64-v8a armeabi-v7a; do
  natives+=("libOrvexInterface_$abi.so" "libOrvexInterfaceJni_$abi.so")
done
for file in "${natives[@]}" OrvexInterface-native.aar; do
  [[ -f "dist/$file" ]] || { echo "reproducible: no dist/$file (run scripts/dist.sh first)" >&2
    echo "reproducible: 0 passed, 1 failed"; exit 1; }
done
# The NDK major version dist/ was built with, so that both runs pass make-aar.py what dist.sh did.
ndk=$(unzip -p dist/OrvexInterface-native.aar 'prefab/modules/*/libs/android.arm64-v8a/abi.json' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["ndk"])')

rm -rf "$work"
for run in a b; do
  mkdir -p "$work/$run/dist"
  for file in "${natives[@]}"; do
    cp "dist/$file" "$work/$run/dist/"
  done
done
(umask 022; TZ=UTC scripts/build/archives.sh "$work/a/dist" "$work/a/java" --ndk-major "$ndk") \
  >"$work/a.log" 2>&1 || { tail -n 20 "$work/a.log" >&2; echo "reproducible: 0 passed, 1 failed"; exit 1; }
(umask 077; TZ=Pacific/Kiritimati scripts/build/archives.sh "$work/b/dist" "$work/b/java" --ndk-major "$ndk") \
  >"$work/b.log" 2>&1 || { tail -n 20 "$work/b.log" >&2; echo "reproducible: 0 passed, 1 failed"; exit 1; }

python3 - "$work/a/dist" "$work/b/dist" <<'PYTHON'
"""Compares two folders file by file; names each differing file and its first differing entry."""
import io
import itertools
import os
import sys
import zipfile

ARCHIVES = (".jar", ".aar")
FIELDS = ("date_time", "external_attr", "create_system", "compress_type", "extra", "comment")


def zip_difference(a, b):
    """The first difference between two zips, as text (an entry or a field), or None."""
    with zipfile.ZipFile(io.BytesIO(a)) as first, zipfile.ZipFile(io.BytesIO(b)) as second:
        for one, other in itertools.zip_longest(first.infolist(), second.infolist()):
            if one is None or other is None or one.filename != other.filename:
                return "entry %s where the other has %s" % (
                    one.filename if one else "none", other.filename if other else "none")
            for field in FIELDS:
                if getattr(one, field) != getattr(other, field):
                    return "%s: %s %r, then %r" % (one.filename, field, getattr(one, field),
                                                   getattr(other, field))
            data, again = first.read(one), second.read(other)
            if data != again:
                inner = zip_difference(data, again) if one.filename.endswith(ARCHIVES) else None
                return "%s: %s" % (one.filename, inner or "its contents")
    return "the zip's own headers"


def files(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _, names in os.walk(root) for name in names}


first, second = sys.argv[1:]
names = files(first)
problems = ["only in the %s run: %s" % (run, name)
            for run, name in sorted([("first", n) for n in names - files(second)]
                                    + [("second", n) for n in files(second) - names])]
for name in sorted(names & files(second)):
    with open(os.path.join(first, name), "rb") as a, open(os.path.join(second, name), "rb") as b:
        a, b = a.read(), b.read()
    if a != b:
        problems.append("%s differs: %s" % (
            name, zip_difference(a, b) if name.endswith(ARCHIVES) else "its bytes"))
for problem in problems:
    print("FAILED: %s" % problem, file=sys.stderr)
if not problems:
    archives = sum(1 for name in names if name.endswith(ARCHIVES))
    checksums = sum(1 for name in names if name.endswith((".sha1", ".md5")))
    print("ok: two builds give the same %d files, %d archives and %d checksum files among them"
          % (len(names), archives, checksums))
sys.exit(1 if problems else 0)
PYTHON
status=$?
echo "reproducible: $((status == 0)) passed, $((status != 0)) failed"
exit "$status"
