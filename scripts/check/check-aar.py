#!/usr/bin/env python3
"""Check OrvexInterface's Android archives (AARs) before anyone consumes them.

There are two archives: the Kotlin and Java one (OrvexInterface.aar: the binding, jni/ and the
keep rules) and the native one (OrvexInterface-native.aar: a prefab package). An archive with a
prefab/ folder is checked as the native one, any other as the Kotlin and Java one; one that holds
a library both under jni/ and in a prefab module is refused, since an app whose native code links
the module would get two files for one path in its APK.

Checks what a consuming Gradle build and the app on a device rely on:
- the entries: AndroidManifest.xml, classes.jar, R.txt, the aar metadata, and proguard.txt with
  jni/ (Kotlin and Java) or prefab/ (native), and nothing else at the top level or inside
  META-INF/, jni/ and prefab/;
- proguard.txt is the binding's keep rules, the same file as classes.jar's
  META-INF/proguard/orvexinterface.pro;
- AndroidManifest.xml parses, names a Java package and declares minSdkVersion 21;
- classes.jar is a zip of class files no newer than Java 8 (version 52), which D8 takes for
  minSdk 21 (the native archive's has none);
- jni/<abi>/ holds the core and the JNI library for arm64-v8a and armeabi-v7a, each a
  little-endian ELF shared object of the ABI's class and machine (armeabi-v7a: EABI 5, soft-float
  calling convention), whose SONAME is its file name; the JNI library needs the core library of
  its own ABI;
- prefab/: prefab.json of schema 2 (schema_version 2, name, dependencies, optional version of
  dotted numbers); per module only known module.json keys of the right types, the public header
  under include/, and per libs/android.<abi>/ an abi.json of known keys and types beside the
  module's library. The abi must match the folder and the library's machine; api must be 21
  exactly: the libraries are built for API 21, the level the manifest declares; a higher one
  would make a consumer skip the module for a minSdk 21 app, a lower one would claim devices
  the libraries were not built for. Each ABI's core library must be some module's.

Prints every problem found, one per line, and exits 1 if there is any; otherwise prints a
one-line summary and exits 0. Exit status 2: bad usage, or no readelf.
"""
import argparse
import io
import json
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
import zlib

# Android ABI: (ELF class, e_machine)
ABIS = {"arm64-v8a": (64, 183), "armeabi-v7a": (32, 40)}
MACHINE_NAMES = {3: "x86", 40: "ARM", 62: "x86-64", 183: "AArch64"}
MIN_SDK = 21
MAX_CLASS_MAJOR = 52  # Java 8
HEADER = "orvexinterface.h"
METADATA = "META-INF/com/android/build/gradle/aar-metadata.properties"
METADATA_VALUES = {"aarFormatVersion": "1.0", "aarMetadataVersion": "1.0", "minCompileSdk": "1"}
TOP_LEVEL_FILES = ("AndroidManifest.xml", "classes.jar", "R.txt", "proguard.txt")
REQUIRED_FILES = ("AndroidManifest.xml", "classes.jar", "R.txt", METADATA)
RULES = "proguard.txt"
RULES_IN_JAR = "META-INF/proguard/orvexinterface.pro"
TOP_LEVEL_FOLDERS = ("META-INF", "jni", "prefab")
ANDROID_NS = "{http://schemas.android.com/apk/res/android}"
JAVA_PACKAGE_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)+")
VERSION_RE = re.compile(r"\d+(\.\d+){0,3}")
STLS = ("none", "system", "c++_shared", "c++_static")
ET_DYN = 3
EF_ARM_EABIMASK = 0xFF000000
EF_ARM_ABI_FLOAT_HARD = 0x400


def core_library(abi):
    return "libOrvexInterface_%s.so" % abi


def jni_library(abi):
    return "libOrvexInterfaceJni_%s.so" % abi


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


class Checker:
    def __init__(self, files):
        self.files = files  # entry name -> bytes, directory entries left out
        self.problems = []
        self.classes = 0
        self.modules = set()
        self.native = any(name.startswith("prefab/") for name in files)

    def problem(self, message):
        self.problems.append(message)

    # --- the entries -------------------------------------------------------------------------

    def check_entries(self):
        required = REQUIRED_FILES + (("prefab/prefab.json",) if self.native else (RULES,))
        for name in required:
            if name not in self.files:
                self.problem("missing %s" % name)
        if self.native and RULES in self.files:
            self.problem("unexpected entry %s: the native archive has no Java code" % RULES)
        stray = []
        for name in self.files:
            top, _, rest = name.partition("/")
            if name.startswith("/") or ".." in name.split("/"):
                self.problem("%s: entry name leaves the archive" % name)
            elif (top not in TOP_LEVEL_FOLDERS) if rest else (top not in TOP_LEVEL_FILES):
                if top + "/" * bool(rest) not in stray:
                    stray.append(top + "/" * bool(rest))
                    self.problem("unexpected top-level entry %s" % stray[-1])
            elif top == "META-INF" and name != METADATA:
                self.problem("unexpected entry %s" % name)

    def check_manifest(self):
        data = self.files.get("AndroidManifest.xml")
        if data is None:
            return
        try:
            root = ET.fromstring(data)
        except ET.ParseError as error:
            self.problem("AndroidManifest.xml does not parse: %s" % error)
            return
        if root.tag != "manifest":
            self.problem("AndroidManifest.xml: root element is <%s>, not <manifest>" % root.tag)
        package = root.get("package")
        if not package:
            self.problem("AndroidManifest.xml has no package attribute")
        elif not JAVA_PACKAGE_RE.fullmatch(package):
            self.problem("AndroidManifest.xml: package %r is not a Java package name" % package)
        uses_sdk = root.findall("uses-sdk")
        if len(uses_sdk) != 1:
            self.problem("AndroidManifest.xml has %d <uses-sdk> elements, expected 1"
                         % len(uses_sdk))
            return
        min_sdk = uses_sdk[0].get(ANDROID_NS + "minSdkVersion")
        if min_sdk != str(MIN_SDK):
            self.problem("AndroidManifest.xml: minSdkVersion is %s, expected %d" % (
                min_sdk or "missing", MIN_SDK))

    def check_metadata(self):
        data = self.files.get(METADATA)
        if data is None:
            return
        values = {}
        for line in data.decode("utf-8", "replace").splitlines():
            line = line.strip()
            if line and not line.startswith(("#", "!")):
                key, _, value = line.partition("=")
                values[key.strip()] = value.strip()
        for key, expected in METADATA_VALUES.items():
            if values.get(key) != expected:
                self.problem("%s: %s is %s, expected %s" % (
                    METADATA, key, values.get(key, "missing"), expected))

    def check_classes(self):
        data = self.files.get("classes.jar")
        if data is None:
            return
        try:
            jar = zipfile.ZipFile(io.BytesIO(data))
            contents = {name: jar.read(name) for name in jar.namelist() if name.endswith(".class")}
        except (zipfile.BadZipFile, zlib.error) as error:
            self.problem("classes.jar is not a readable zip: %s" % error)
            return
        if not contents and not self.native:
            self.problem("classes.jar holds no class file")
        if not self.native and RULES in self.files:
            try:
                rules = jar.read(RULES_IN_JAR)
            except KeyError:
                self.problem("classes.jar has no %s" % RULES_IN_JAR)
            else:
                if rules != self.files[RULES]:
                    self.problem("%s differs from classes.jar's %s" % (RULES, RULES_IN_JAR))
        for name, content in sorted(contents.items()):
            if len(content) < 8 or content[:4] != b"\xca\xfe\xba\xbe":
                self.problem("classes.jar: %s is not a class file" % name)
                continue
            major = struct.unpack(">H", content[6:8])[0]
            if major > MAX_CLASS_MAJOR:
                self.problem("classes.jar: %s is Java %d bytecode (class file version %d), newer "
                             "than Java 8 (%d)" % (name, major - 44, major, MAX_CLASS_MAJOR))
        self.classes = len(contents)

    # --- the libraries -----------------------------------------------------------------------

    def check_elf(self, name, data, abi):
        """Checks the ELF header against the ABI; returns True when the file is an ELF of it."""
        bits, machine = ABIS[abi]
        if len(data) < 52 or data[:4] != b"\x7fELF":
            self.problem("%s is not an ELF file" % name)
            return False
        elf_class, encoding = {1: 32, 2: 64}.get(data[4]), data[5]
        if encoding != 1:
            self.problem("%s is not little-endian" % name)
            return False
        ok = True
        if elf_class != bits:
            self.problem("%s is ELF%s, expected ELF%d for %s" % (name, elf_class, bits, abi))
            ok = False
        e_type, e_machine = struct.unpack_from("<HH", data, 16)
        if e_machine != machine:
            self.problem("%s: e_machine %d (%s), expected %d (%s) for %s" % (
                name, e_machine, MACHINE_NAMES.get(e_machine, "unknown"), machine,
                MACHINE_NAMES[machine], abi))
            ok = False
        if e_type != ET_DYN:
            self.problem("%s is not a shared object (e_type %d)" % (name, e_type))
            ok = False
        if ok and machine == 40:
            e_flags = struct.unpack_from("<I", data, 36)[0]
            if e_flags & EF_ARM_EABIMASK != 0x05000000:
                self.problem("%s: ARM EABI version %d, expected 5" % (name, e_flags >> 24))
            if e_flags & EF_ARM_ABI_FLOAT_HARD:
                self.problem("%s uses the hard-float calling convention; armeabi-v7a is soft-float"
                             % name)
        return ok

    def check_jni(self):
        if self.native:
            for name in sorted(self.files):
                if name.startswith("jni/"):
                    self.problem("%s: a prefab archive packages no library under jni/ (an app "
                                 "that links the prefab module would get it twice)" % name)
            return
        folders = {}
        for name in self.files:
            if name.startswith("jni/"):
                parts = name.split("/")
                if (len(parts) != 3 or parts[1] not in ABIS
                        or not re.fullmatch(r"lib.+\.so", parts[2])):
                    self.problem("unexpected entry %s (jni/ holds jni/<abi>/lib*.so for %s)" % (
                        name, " and ".join(ABIS)))
                    continue
                folders.setdefault(parts[1], []).append(parts[2])
        for abi in ABIS:
            present = folders.get(abi, [])
            expected = (core_library(abi), jni_library(abi))
            for library in expected:
                if library not in present:
                    self.problem("jni/%s/ lacks %s" % (abi, library))
            for library in present:
                name = "jni/%s/%s" % (abi, library)
                if library not in expected:
                    self.problem("unexpected entry %s" % name)
                elif self.check_elf(name, self.files[name], abi):
                    self.check_dynamic(name, library, abi)

    def check_dynamic(self, name, library, abi):
        soname, needed = dynamic_entries(self.files[name])
        if soname != library:
            self.problem("%s: SONAME is %s, not the file name" % (name, soname or "missing"))
        if library == jni_library(abi) and core_library(abi) not in needed:
            self.problem("%s does not need %s (DT_NEEDED: %s)" % (
                name, core_library(abi), ", ".join(needed) or "none"))
        for dependency in needed:
            if dependency.startswith("libOrvexInterface") and dependency not in (
                    core_library(abi), jni_library(abi)):
                self.problem("%s needs %s, which jni/%s/ does not hold" % (name, dependency, abi))

    # --- prefab ------------------------------------------------------------------------------

    def load_json(self, name):
        try:
            value = json.loads(self.files[name])
        except (ValueError, UnicodeDecodeError) as error:
            self.problem("%s is not JSON: %s" % (name, error))
            return None
        if not isinstance(value, dict):
            self.problem("%s is not a JSON object" % name)
            return None
        return value

    def check_keys(self, name, value, types, required=()):
        """Checks an object's keys and their types; types maps key -> (check, description)."""
        for key in required:
            if key not in value:
                self.problem("%s: missing key %r" % (name, key))
        for key, item in value.items():
            if key not in types:
                self.problem("%s: unknown key %r" % (name, key))
            elif not types[key][0](item):
                self.problem("%s: %s must be %s, not %s" % (
                    name, key, types[key][1], json.dumps(item)))

    def check_prefab_json(self):
        name = "prefab/prefab.json"
        if name not in self.files:
            return None
        value = self.load_json(name)
        if value is None:
            return None
        self.check_keys(name, value, {
            "schema_version": (lambda v: v == 2 and is_int(v), "the integer 2"),
            "name": (lambda v: isinstance(v, str) and v, "a non-empty string"),
            "dependencies": (lambda v: isinstance(v, list) and all(isinstance(d, str) for d in v),
                             "a list of strings"),
            "version": (lambda v: isinstance(v, str) and VERSION_RE.fullmatch(v),
                        "a string of dotted numbers such as \"1.0.0\""),
        }, required=("schema_version", "name", "dependencies"))
        return value

    def check_prefab(self):
        package = self.check_prefab_json()
        modules = {}
        for name in self.files:
            if not name.startswith("prefab/") or name == "prefab/prefab.json":
                continue
            parts = name.split("/")
            if len(parts) < 4 or parts[1] != "modules":
                self.problem("unexpected entry %s (prefab/ holds prefab.json and modules/)" % name)
                continue
            modules.setdefault(parts[2], {})["/".join(parts[3:])] = name
        provided = set()
        for module, entries in sorted(modules.items()):
            provided |= self.check_module(module, entries)
        for abi in ABIS:
            if (abi, core_library(abi)) not in provided:
                self.problem("no prefab module provides %s for %s" % (core_library(abi), abi))
        self.modules = set(modules)
        return package

    def check_module(self, module, entries):
        """Checks one module; returns the (abi, library file) pairs it provides."""
        base = "prefab/modules/%s/" % module
        library_name = module
        if "module.json" in entries:
            library_name = self.check_module_json(base + "module.json", module)
        if "include/" + HEADER not in entries:
            self.problem("%s lacks include/%s" % (base, HEADER))
        abi_folders = {}
        for path in entries:
            parts = path.split("/")
            if path == "module.json" or parts[0] == "include" and len(parts) > 1:
                continue
            if len(parts) == 3 and parts[0] == "libs" and parts[1].startswith("android."):
                abi_folders.setdefault(parts[1][len("android."):], []).append(parts[2])
            else:
                self.problem("unexpected entry %s%s" % (base, path))
        if not abi_folders:
            self.problem("%s has no libs/android.<abi>/ folder" % base)
        provided = set()
        for abi, names in sorted(abi_folders.items()):
            folder = "%slibs/android.%s/" % (base, abi)
            if abi not in ABIS:
                self.problem("%s: %s is not an ABI of this library (%s)" % (
                    folder, abi, ", ".join(ABIS)))
                continue
            static = self.check_abi_json(folder, abi) if "abi.json" in names else False
            if "abi.json" not in names:
                self.problem("%s lacks abi.json" % folder)
            library = "lib%s.%s" % (library_name, "a" if static else "so")
            if library not in names:
                self.problem("%s has no %s beside abi.json (the module's library)" % (
                    folder, library))
            for other in names:
                if other not in ("abi.json", library):
                    self.problem("unexpected entry %s%s (the module's library is %s)" % (
                        folder, other, library))
            if library in names and not static:
                provided.add((abi, library))
                self.check_prefab_library(folder + library, library, abi)
        return provided

    def check_module_json(self, name, module):
        """Checks module.json; returns the name of the module's library for Android."""
        value = self.load_json(name)
        if value is None:
            return module
        types = {
            "export_libraries": (
                lambda v: isinstance(v, list) and all(isinstance(e, str) for e in v),
                "a list of strings"),
            "library_name": (lambda v: isinstance(v, str) and v, "a non-empty string"),
        }
        android = value.get("android")
        self.check_keys(name, value, dict(types, android=(
            lambda v: isinstance(v, dict), "an object")))
        if isinstance(android, dict):
            self.check_keys(name + " (android)", android, types)
        for names in (android if isinstance(android, dict) else {}, value):
            if isinstance(names.get("library_name"), str) and names["library_name"]:
                return names["library_name"]
        return module

    def check_abi_json(self, folder, abi):
        """Checks abi.json; returns whether it declares a static library."""
        name = folder + "abi.json"
        value = self.load_json(name)
        if value is None:
            return False
        self.check_keys(name, value, {
            "abi": (lambda v: v == abi, "%r, the folder's ABI" % abi),
            "api": (lambda v: is_int(v) and v == MIN_SDK, "the integer %d" % MIN_SDK),
            "ndk": (lambda v: is_int(v) and v > 0, "a positive integer (the NDK major version)"),
            "stl": (lambda v: v in STLS, "one of %s" % ", ".join(STLS)),
            "static": (lambda v: isinstance(v, bool), "a boolean"),
        }, required=("abi", "api", "ndk", "stl"))
        return value.get("static") is True

    def check_prefab_library(self, name, library, abi):
        if self.check_elf(name, self.files[name], abi):
            self.check_dynamic(name, library, abi)

    def run(self):
        self.check_entries()
        self.check_manifest()
        self.check_metadata()
        self.check_classes()
        self.check_jni()
        if not self.native:
            return "keep rules in proguard.txt"
        package = self.check_prefab()
        if package and isinstance(package.get("name"), str):
            return "prefab %s %s" % (package["name"], package.get("version", "(no version)"))
        return "prefab"


def readelf_tool():
    for tool in ("readelf", "llvm-readelf", "llvm-readelf-14"):
        if shutil.which(tool):
            return shutil.which(tool)
    print("check-aar: no readelf found (install binutils or llvm)", file=sys.stderr)
    sys.exit(2)


def dynamic_entries(data):
    """Returns (SONAME or None, [DT_NEEDED names]) of an ELF shared object's dynamic section."""
    with tempfile.NamedTemporaryFile(suffix=".so") as copy:
        copy.write(data)
        copy.flush()
        result = subprocess.run([readelf_tool(), "-d", "-W", copy.name],
                                capture_output=True, text=True)
    soname, needed = None, []
    for line in result.stdout.splitlines():
        match = re.search(r"\((SONAME|NEEDED)\)\s+.*\[(.*)\]", line)
        if match and match.group(1) == "SONAME":
            soname = match.group(2)
        elif match:
            needed.append(match.group(2))
    return soname, needed


def read_archive(path):
    """Returns (entry name -> bytes, problems reading the archive)."""
    problems = []
    try:
        archive = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as error:
        return None, ["cannot read the archive: %s" % error]
    with archive:
        names = [info.filename for info in archive.infolist()]
        for name in sorted({n for n in names if names.count(n) > 1}):
            problems.append("%s appears more than once" % name)
        files = {}
        for info in archive.infolist():
            if info.is_dir():
                continue
            try:
                files[info.filename] = archive.read(info)
            except (zipfile.BadZipFile, zlib.error) as error:
                problems.append("%s cannot be read: %s" % (info.filename, error))
    return files, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("aar", help="the archive to check")
    args = parser.parse_args()
    files, problems = read_archive(args.aar)
    summary = None
    if files is not None:
        checker = Checker(files)
        summary = checker.run()
        problems += checker.problems
    for problem in problems:
        print("check-aar: %s: %s" % (args.aar, problem))
    if problems:
        print("check-aar: %s: %d problem%s" % (
            args.aar, len(problems), "" if len(problems) == 1 else "s"))
        return 1
    jni = sum(1 for name in files if name.startswith("jni/"))
    print("check-aar: %s: passed (%d ABIs, %d libraries under jni/, %d prefab modules, "
          "%d class files of Java 8 or older, %s)" % (
              args.aar, len(ABIS), jni, len(checker.modules), checker.classes, summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
