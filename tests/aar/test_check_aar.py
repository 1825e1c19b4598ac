#!/usr/bin/env python3
"""make-aar.py builds an archive that check-aar.py passes; check-aar.py rejects broken ones.

The inputs are the files that scripts/dist.sh puts in dist/: both ABIs' libraries and JNI
libraries, the header and the binding's jar.

Run: python3 tests/aar/test_check_aar.py. The last line reads "aar: N passed, N failed", each
broken variant counting as one test; the exit status is non-zero on any failure.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

# The shared runner that counts each case for scripts/test.sh.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import counted_unittest  # noqa: E402  (found through the path above)

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
WORK = ROOT / "build" / "aar-test"
MAKE_AAR = ROOT / "scripts" / "build" / "make-aar.py"
CHECK_AAR = ROOT / "scripts" / "check" / "check-aar.py"
ABIS = ("arm64-v8a", "armeabi-v7a")
ARM64_CORE = "jni/arm64-v8a/libOrvexInterface_arm64-v8a.so"
V7A_CORE = "jni/armeabi-v7a/libOrvexInterface_armeabi-v7a.so"
ARM64_MODULE = "prefab/modules/OrvexInterface_arm64-v8a/"
ARM64_ABI_JSON = ARM64_MODULE + "libs/android.arm64-v8a/abi.json"
NDK_MAJOR = "27"  # any NDK major version: the archive records the one it is given


def run(*command):
    return subprocess.run([str(arg) for arg in command], capture_output=True, text=True)


def make_aar(dist, out, *flags):
    return run(sys.executable, MAKE_AAR, "--dist", dist, "--out", out, *flags)


def prepare_inputs(folder):
    """Fills folder with the inputs of an archive, copied from dist/."""
    folder.mkdir(parents=True)
    needed = ["orvexinterface.h", "OrvexInterface.jar"]
    for abi in ABIS:
        needed += ["libOrvexInterface_%s.so" % abi, "libOrvexInterfaceJni_%s.so" % abi]
    missing = [name for name in needed if not (DIST / name).is_file()]
    if missing:
        raise RuntimeError("dist/ lacks %s: run scripts/dist.sh first" % ", ".join(missing))
    for name in needed:
        shutil.copy(DIST / name, folder / name)


def read_entries(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def write_entries(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)


def edit_json(name, change):
    def edit(entries):
        value = json.loads(entries[name])
        change(value)
        entries[name] = json.dumps(value).encode()
    return edit


def replace_text(name, old, new):
    def edit(entries):
        assert old in entries[name], "%s does not hold %s" % (name, old)
        entries[name] = entries[name].replace(old, new)
    return edit


def java11_jar(entries):
    jar = io.BytesIO(entries["classes.jar"])
    with zipfile.ZipFile(jar) as source:
        classes = {name: source.read(name) for name in source.namelist()}
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for name, data in classes.items():
            if name.endswith(".class"):
                # 55: the class file version of Java 11
                data = data[:6] + (55).to_bytes(2, "big") + data[8:]
            target.writestr(name, data)
    entries["classes.jar"] = out.getvalue()


def remove(*names):
    def edit(entries):
        for name in names:
            del entries[name]
    return edit


def combine(*edits):
    def edit(entries):
        for each in edits:
            each(entries)
    return edit


MIN_SDK_23 = replace_text("AndroidManifest.xml", b'minSdkVersion="21"', b'minSdkVersion="23"')

# (what is broken, the change to a good archive, messages check-aar must print); the prefab
# variants change the native archive, the others the Kotlin and Java one.
VARIANTS = [
    ("missing classes.jar", remove("classes.jar"), ["missing classes.jar"]),
    ("missing R.txt", remove("R.txt"), ["missing R.txt"]),
    ("minSdk 23", MIN_SDK_23, ["minSdkVersion is 23, expected 21"]),
    ("Java 11 class file", java11_jar,
     ["dev/orvexinterface/", "is Java 11 bytecode (class file version 55)"]),
    ("arm64 library under jni/armeabi-v7a",
     lambda entries: entries.__setitem__(V7A_CORE, entries[ARM64_CORE]),
     [V7A_CORE + ": e_machine 183 (AArch64), expected 40 (ARM) for armeabi-v7a",
      V7A_CORE + " is ELF64, expected ELF32"]),
    ("missing keep rules", remove("proguard.txt"), ["missing proguard.txt"]),
    ("keep rules other than the jar's",
     lambda entries: entries.__setitem__("proguard.txt", b"-dontwarn dev.orvexinterface.**\n"),
     ["proguard.txt differs from classes.jar's META-INF/proguard/orvexinterface.pro"]),
]
NATIVE_VARIANTS = [
    ("a prefab library also under jni/",
     lambda entries: entries.__setitem__(
         ARM64_CORE, entries[ARM64_MODULE + "libs/android.arm64-v8a/libOrvexInterface_arm64-v8a.so"]),
     [ARM64_CORE + ": a prefab archive packages no library under jni/"]),
    ("abi.json api as a string", edit_json(ARM64_ABI_JSON, lambda v: v.update(api="21")),
     [ARM64_ABI_JSON + ': api must be the integer 21, not "21"']),
    ("unknown key in module.json",
     edit_json(ARM64_MODULE + "module.json", lambda v: v.update(exported_libraries=[])),
     [ARM64_MODULE + "module.json: unknown key 'exported_libraries'"]),
    ("prefab version with a suffix",
     edit_json("prefab/prefab.json", lambda v: v.update(version="1.0-rc1")),
     ['prefab/prefab.json: version must be a string of dotted numbers such as "1.0.0", '
      'not "1.0-rc1"']),
    ("a module's library missing",
     remove(ARM64_MODULE + "libs/android.arm64-v8a/libOrvexInterface_arm64-v8a.so"),
     [ARM64_MODULE + "libs/android.arm64-v8a/ has no libOrvexInterface_arm64-v8a.so beside "
      "abi.json", "no prefab module provides libOrvexInterface_arm64-v8a.so for arm64-v8a"]),
]
VARIANTS_AFTER = [
    ("stray top-level entry", lambda entries: entries.__setitem__("notes/readme.txt", b"x"),
     ["unexpected top-level entry notes/"]),
    ("two faults at once: every problem is printed", combine(remove("R.txt"), MIN_SDK_23),
     ["missing R.txt", "minSdkVersion is 23, expected 21", ": 2 problems"]),
]


class AarTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        cls.inputs = WORK / "dist"
        prepare_inputs(cls.inputs)
        cls.good = WORK / "OrvexInterface.aar"
        cls.native = WORK / "OrvexInterface-native.aar"
        for path, flags in ((cls.good, ()), (cls.native, ("--native", "--ndk-major", NDK_MAJOR))):
            result = make_aar(cls.inputs, path, *flags)
            if result.returncode != 0:
                raise RuntimeError("make-aar.py failed:\n" + result.stdout + result.stderr)

    def check(self, path):
        return run(sys.executable, CHECK_AAR, path)

    def test_good_archives_pass(self):
        for path in (self.good, self.native):
            result = self.check(path)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout.count("\n"), 1, result.stdout)
            self.assertIn(": passed (", result.stdout)
        # No library file is in both: an app may take the two archives together.
        java, native = read_entries(self.good), read_entries(self.native)
        self.assertFalse(any(name.startswith("prefab/") for name in java))
        self.assertFalse(any(name.startswith("jni/") for name in native))

    def test_archive_is_reproducible(self):
        for path in self.inputs.iterdir():
            os.utime(path, (1_000_000_000, 1_000_000_000))
        again = WORK / "again.aar"
        result = make_aar(self.inputs, again)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(again.read_bytes(), self.good.read_bytes())

    def test_native_archive_records_the_ndk_given(self):
        entries = read_entries(self.native)
        for abi in ABIS:
            abi_json = "prefab/modules/OrvexInterface_%s/libs/android.%s/abi.json" % (abi, abi)
            self.assertEqual(json.loads(entries[abi_json])["ndk"], int(NDK_MAJOR))
        # No number of its own: an archive without the build's NDK version is refused.
        for flags in (("--native",), ("--native", "--ndk-major", "0")):
            with self.subTest(flags=flags):
                out = WORK / "no-ndk.aar"
                result = make_aar(self.inputs, out, *flags)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn("--ndk-major", result.stderr)
                self.assertFalse(out.exists())

    def test_missing_input_is_named(self):
        partial = WORK / "partial"
        shutil.copytree(self.inputs, partial)
        (partial / "libOrvexInterfaceJni_armeabi-v7a.so").unlink()
        out = WORK / "partial.aar"
        result = make_aar(partial, out)
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing input %s" % (partial / "libOrvexInterfaceJni_armeabi-v7a.so"),
                      result.stderr)
        self.assertFalse(out.exists())

    def test_broken_archives_are_rejected(self):
        good, native = read_entries(self.good), read_entries(self.native)
        (WORK / "broken").mkdir()
        cases = ([(good, v) for v in VARIANTS] + [(native, v) for v in NATIVE_VARIANTS]
                 + [(good, v) for v in VARIANTS_AFTER])
        for number, (archive, (what, change, messages)) in enumerate(cases):
            with self.subTest(what):
                entries = dict(archive)
                change(entries)
                path = WORK / "broken" / ("%02d.aar" % number)
                write_entries(path, entries)
                result = self.check(path)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                for message in messages:
                    self.assertIn(message, result.stdout)


if __name__ == "__main__":
    counted_unittest.run(AarTest, "aar")
