#!/usr/bin/env python3
"""Build OrvexInterface.aar, the Android archive of the library, from the files in dist/.

The archive holds the Java binding (classes.jar), both ABIs' libraries under jni/<abi>/ for the
APK, and a prefab package that hands the public header and the core libraries to a consumer's
native build (find_package(OrvexInterface REQUIRED CONFIG), then link
OrvexInterface::OrvexInterface_<abi>).

Each core library's file name carries its ABI, and a prefab module names its library once for
every ABI, so each core library is a module of its own, named after the library
(OrvexInterface_arm64-v8a, OrvexInterface_armeabi-v7a). The JNI libraries are for Java only and
are no prefab modules.

The same inputs give the same archive, byte for byte: the entries go in a fixed order with a fixed
time stamp and fixed permissions, and every generated file is written the same way each time.
Exit status: 0 when the archive is written, 1 when an input is missing, 2 on bad usage.
"""
import argparse
import json
import os
import re
import sys
import zipfile

PACKAGE = "dev.orvexinterface"
NAME = "OrvexInterface"
ABIS = ("arm64-v8a", "armeabi-v7a")
MIN_SDK = 21
HEADER = "orvexinterface.h"
JAR = "OrvexInterface.jar"
# The NDK major version recorded without an NDK. The freestanding build uses nothing of an NDK: no
# libc, no C++ runtime (stl "none"), no NDK headers, so no NDK release is a requirement of the
# libraries. A consumer's NDK is expected to be no older than this number, so a low one turns no
# consumer away; 21 (r21, from 2020) is older than any NDK a current Android build uses.
FREESTANDING_NDK = 21
FIXED_TIME = (1980, 1, 1, 0, 0, 0)  # the earliest a zip entry can record
VERSION_RE = re.compile(r"\d+(\.\d+){0,3}")  # what a CMake package version takes: no suffix

MANIFEST = """<?xml version="1.0" encoding="utf-8"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android"
    package="{package}">
    <uses-sdk android:minSdkVersion="{min_sdk}"/>
</manifest>
"""
AAR_METADATA = "aarFormatVersion=1.0\naarMetadataVersion=1.0\nminCompileSdk=1\n"


def core_library(abi):
    return "libOrvexInterface_%s.so" % abi


def jni_library(abi):
    return "libOrvexInterfaceJni_%s.so" % abi


def project_version():
    """The version in the project's CMakeLists.txt, the default version of the package."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as cmake_lists:
            text = cmake_lists.read()
    except OSError:
        return None
    match = re.search(r"project\(\s*OrvexInterface\s+VERSION\s+([0-9.]+)", text)
    return match.group(1) if match else None


def to_json(value):
    return (json.dumps(value, indent=2) + "\n").encode()


def entries(dist, ndk, version):
    """The archive's entries in order, as (name, bytes or path of the file to copy)."""
    manifest = MANIFEST.format(package=PACKAGE, min_sdk=MIN_SDK)
    listing = [
        ("AndroidManifest.xml", manifest.encode()),
        ("classes.jar", os.path.join(dist, JAR)),
        ("R.txt", b""),
        ("META-INF/com/android/build/gradle/aar-metadata.properties", AAR_METADATA.encode()),
    ]
    for abi in ABIS:
        for library in (core_library(abi), jni_library(abi)):
            listing.append(("jni/%s/%s" % (abi, library), os.path.join(dist, library)))
    listing.append(("prefab/prefab.json", to_json(
        {"schema_version": 2, "name": NAME, "dependencies": [], "version": version})))
    for abi in ABIS:
        module = "prefab/modules/%s_%s" % (NAME, abi)
        # No library_name: the module is named after its library, which is what prefab assumes.
        listing.append((module + "/module.json", to_json({"export_libraries": []})))
        listing.append((module + "/include/" + HEADER, os.path.join(dist, HEADER)))
        libs = "%s/libs/android.%s" % (module, abi)
        listing.append((libs + "/abi.json", to_json(
            {"abi": abi, "api": MIN_SDK, "ndk": ndk, "stl": "none", "static": False})))
        listing.append((libs + "/" + core_library(abi), os.path.join(dist, core_library(abi))))
    return listing


def write_archive(out, listing):
    temporary = out + ".part"  # a failed run leaves no half-written archive under the real name
    try:
        with zipfile.ZipFile(temporary, "w") as archive:
            for name, content in listing:
                if isinstance(content, str):
                    with open(content, "rb") as source:
                        content = source.read()
                info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
                info.create_system = 3  # Unix, so the permissions below are read as such
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, content, compresslevel=9)
        os.replace(temporary, out)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="folder of the libraries, header and jar")
    parser.add_argument("--out", required=True, help="the archive to write")
    parser.add_argument("--ndk-major", type=int, metavar="N",
                        help="major version of the NDK that built the libraries "
                             "(default %d, for the freestanding build)" % FREESTANDING_NDK)
    parser.add_argument("--version", help="the package's version, dotted numbers "
                                          "(default: the project's version)")
    args = parser.parse_args()

    version = args.version or project_version()
    if version is None:
        parser.error("no --version given and no project version found in CMakeLists.txt")
    if not VERSION_RE.fullmatch(version):
        parser.error("--version %r: dotted numbers only, such as 1.0.0 (at most four)" % version)
    ndk = FREESTANDING_NDK if args.ndk_major is None else args.ndk_major
    if ndk < 1:
        parser.error("--ndk-major %d: an NDK major version is a positive number" % ndk)

    listing = entries(args.dist, ndk, version)
    inputs = {path for _, path in listing if isinstance(path, str)}
    missing = sorted(path for path in inputs if not os.path.isfile(path))
    if missing:
        for path in missing:
            print("make-aar: missing input %s" % path, file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    write_archive(args.out, listing)
    print("make-aar: wrote %s (%d entries, version %s, ndk %d)" % (
        args.out, len(listing), version, ndk))
    return 0


if __name__ == "__main__":
    sys.exit(main())
