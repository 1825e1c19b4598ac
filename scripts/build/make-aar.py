#!/usr/bin/env python3
"""Build OrvexInterface's Android archives (AARs) from the files in dist/.

Two archives, so that no app gets the same library file twice:
- OrvexInterface.aar, for Kotlin and Java: the binding (classes.jar), both ABIs' libraries and
  JNI libraries under jni/<abi>/ for the APK, and the binding's keep rules as proguard.txt, which
  the Android build applies to every app that shrinks its code;
- OrvexInterface-native.aar (--native), for an app whose own native code links the library: a
  prefab package with the public header and the core libraries (find_package(OrvexInterface
  REQUIRED CONFIG), then link OrvexInterface::OrvexInterface_<abi>), and no jni/. The Android
  build packages a prefab library that the app's native code links; if the same file were also
  under jni/<abi>/ of an archive the app uses, the build would fail on two files for one path.

Each core library's file name carries its ABI, and a prefab module names its library once for
every ABI, so each core library is a module of its own, named after the library
(OrvexInterface_arm64-v8a, OrvexInterface_armeabi-v7a).

The same inputs give the same archive, byte for byte: the entries go in a fixed order with a fixed
time stamp and fixed permissions, and every generated file is written the same way each time.
Exit status: 0 when the archive is written, 1 when an input is missing, 2 on bad usage.
"""
import argparse
import io
import json
import os
import re
import sys
import zipfile

PACKAGE = "dev.orvexinterface"
NATIVE_PACKAGE = "dev.orvexinterface.ndk"  # each archive's manifest names a package of its own
NAME = "OrvexInterface"
ABIS = ("arm64-v8a", "armeabi-v7a")
MIN_SDK = 21
HEADER = "orvexinterface.h"
JAR = "OrvexInterface.jar"
RULES_IN_JAR = "META-INF/proguard/orvexinterface.pro"  # the keep rules' one home: the jar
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
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as cmake_lists:
            text = cmake_lists.read()
    except OSError:
        return None
    match = re.search(r"project\(\s*OrvexInterface\s+VERSION\s+([0-9.]+)", text)
    return match.group(1) if match else None


def to_json(value):
    return (json.dumps(value, indent=2) + "\n").encode()


def common_entries(package, classes):
    manifest = MANIFEST.format(package=package, min_sdk=MIN_SDK)
    return [
        ("AndroidManifest.xml", manifest.encode()),
        ("classes.jar", classes),
        ("R.txt", b""),
        ("META-INF/com/android/build/gradle/aar-metadata.properties", AAR_METADATA.encode()),
    ]


def keep_rules(dist):
    """The keep rules that the binding's jar carries, or None when the jar lacks them."""
    try:
        with zipfile.ZipFile(os.path.join(dist, JAR)) as jar:
            return jar.read(RULES_IN_JAR)
    except (OSError, KeyError, zipfile.BadZipFile):
        return None


def java_entries(dist, rules):
    """The Kotlin and Java archive's entries in order, as (name, bytes or path of a file)."""
    listing = common_entries(PACKAGE, os.path.join(dist, JAR))
    listing.append(("proguard.txt", rules))
    for abi in ABIS:
        for library in (core_library(abi), jni_library(abi)):
            listing.append(("jni/%s/%s" % (abi, library), os.path.join(dist, library)))
    return listing


def empty_jar():
    """A jar with no class: the native archive has no Java code, but an AAR has a classes.jar."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as jar:
        info = zipfile.ZipInfo("META-INF/MANIFEST.MF", date_time=FIXED_TIME)
        info.external_attr = 0o100644 << 16
        jar.writestr(info, b"Manifest-Version: 1.0\r\n\r\n")
    return out.getvalue()


def native_entries(dist, ndk, version):
    """The native archive's entries in order, as (name, bytes or path of a file)."""
    listing = common_entries(NATIVE_PACKAGE, empty_jar())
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
    parser.add_argument("--native", action="store_true",
                        help="write the native archive (prefab) instead of the Kotlin and Java one")
    parser.add_argument("--ndk-major", type=int, metavar="N",
                        help="major version of the NDK that built the libraries, which the "
                             "native archive records (the build's ORVEX_NDK_MAJOR)")
    parser.add_argument("--version", help="the package's version, dotted numbers "
                                          "(default: the project's version)")
    args = parser.parse_args()

    version = args.version or project_version()
    if version is None:
        parser.error("no --version given and no project version found in CMakeLists.txt")
    if not VERSION_RE.fullmatch(version):
        parser.error("--version %r: dotted numbers only, such as 1.0.0 (at most four)" % version)
    ndk = args.ndk_major
    if args.native and ndk is None:
        parser.error("--native needs --ndk-major: the libraries' abi.json records it")
    if ndk is not None and ndk < 1:
        parser.error("--ndk-major %d: an NDK major version is a positive number" % ndk)

    if args.native:
        listing = native_entries(args.dist, ndk, version)
    else:
        rules = keep_rules(args.dist)
        if rules is None and os.path.isfile(os.path.join(args.dist, JAR)):
            print("make-aar: %s holds no %s" % (os.path.join(args.dist, JAR), RULES_IN_JAR),
                  file=sys.stderr)
            return 1
        listing = java_entries(args.dist, rules or b"")
    inputs = {path for _, path in listing if isinstance(path, str)}
    missing = sorted(path for path in inputs if not os.path.isfile(path))
    if missing:
        for path in missing:
            print("make-aar: missing input %s" % path, file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    write_archive(args.out, listing)
    print("make-aar: wrote %s (%d entries, version %s%s)" % (
        args.out, len(listing), version, ", ndk %d" % ndk if args.native else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
