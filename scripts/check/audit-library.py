#!/usr/bin/env python3
"""Audit a built OrvexInterface shared library: exports and ELF properties.

Checks that the dynamic symbol table defines exactly the library's entry points and nothing
else, and that the file has the properties Android loaders need or reward: SONAME equal to the
file name, LOAD segments aligned for 16 KB pages, both SysV and GNU hash tables, no text
relocations, a build id, a non-executable stack, RELRO and immediate binding. With
--self-contained it must also need no other library and have no undefined symbol at all.
With --jni LIBRARY it audits the Java binding's JNI library instead: it must export JNI_OnLoad
and nothing else and need LIBRARY, and with --self-contained need nothing else and leave no
symbol undefined that LIBRARY does not export. Prints each file's ABI, size and exported
symbols, then one line per failed check.
Exit status: 0 when every check passes, 1 when one fails, 2 on bad usage or an unreadable file.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

ENTRY_POINTS = {
    "request_upload_port_data",
    "stop_upload_port_data",
    "parse_port_data",
    "parse_hid_game_controller_device",
    "parse_hid_compatible_device",
    "convert_std_sbus_data",
    "encode_sbus_data_v1",
    "encode_sbus_data_v2",
    "_Z14decode_e5_funcPhP16OrvexMonitorDataP14DoubleSBUSData",
}
# The class's constructor: complete-object and base-object symbols (compilers emit one or both).
CONSTRUCTORS = {"_ZN14OrvexInterfaceC1Ev", "_ZN14OrvexInterfaceC2Ev"}
# The JNI library registers its native methods in JNI_OnLoad and exports nothing else.
JNI_EXPORTS = {"JNI_OnLoad"}
PAGE_ALIGN = 16384
ABI_BY_MACHINE = {"AArch64": "arm64-v8a", "ARM": "armeabi-v7a", "Advanced Micro Devices X86-64": "x86_64"}


def readelf(args, path):
    tool = shutil.which("readelf") or shutil.which("llvm-readelf") or shutil.which("llvm-readelf-14")
    if tool is None:
        sys.exit("audit-library: no readelf found (install binutils or llvm)")
    result = subprocess.run([tool, "-W", *args, path], capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        sys.exit(2)
    return result.stdout


def dynamic_symbols(path):
    """Returns (defined, undefined) global names of the dynamic symbol table."""
    defined, undefined = set(), set()
    for line in readelf(["--dyn-syms"], path).splitlines():
        fields = line.split()
        if len(fields) < 8 or not fields[0].rstrip(":").isdigit():
            continue
        bind, ndx, name = fields[4], fields[6], fields[7].split("@")[0]
        if bind == "LOCAL" or not name:
            continue
        (undefined if ndx == "UND" else defined).add((name, bind))
    return defined, undefined


def dynamic_entries(path):
    entries = []
    for line in readelf(["-d"], path).splitlines():
        match = re.match(r"\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*)", line)
        if match:
            entries.append((match.group(1), match.group(2)))
    return entries


def program_headers(path):
    headers = []
    for line in readelf(["-l"], path).splitlines():
        fields = line.split()
        if fields and fields[0] in ("LOAD", "GNU_STACK", "GNU_RELRO"):
            # Type Offset VirtAddr PhysAddr FileSiz MemSiz Flg... Align (flags may hold spaces)
            headers.append((fields[0], " ".join(fields[6:-1]), int(fields[-1], 16)))
    return headers


def machine(path):
    for line in readelf(["-h"], path).splitlines():
        if line.strip().startswith("Machine:"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def audit_exports(names):
    failures = []
    missing = ENTRY_POINTS - names
    if missing:
        failures.append("entry points not exported: " + ", ".join(sorted(missing)))
    if not names & CONSTRUCTORS:
        failures.append("the OrvexInterface constructor is not exported")
    extra = names - ENTRY_POINTS - CONSTRUCTORS
    if extra:
        failures.append("symbols exported beyond the entry points: " + ", ".join(sorted(extra)))
    return failures


def audit_jni_exports(names):
    failures = []
    if JNI_EXPORTS - names:
        failures.append("JNI_OnLoad is not exported")
    extra = names - JNI_EXPORTS
    if extra:
        failures.append("symbols exported beyond JNI_OnLoad: " + ", ".join(sorted(extra)))
    return failures


def audit_dependencies(needed, undefined, self_contained, core):
    """The JNI library needs the core library; a self-contained one needs nothing else."""
    failures = []
    if core is None:
        if self_contained and needed:
            failures.append("needs other libraries: " + ", ".join(needed))
        if self_contained and undefined:
            failures.append("undefined symbols: " + ", ".join(sorted(n for n, _ in undefined)))
        if not self_contained and not needed:
            # Nothing to resolve against: only weak references, which may stay unresolved, load.
            strong = sorted(name for name, bind in undefined if bind != "WEAK")
            if strong:
                failures.append("undefined symbols and no library to resolve them: " + ", ".join(strong))
        return failures
    core_name = os.path.basename(core)
    if "Shared library: [%s]" % core_name not in needed:
        failures.append("does not need " + core_name)
    if self_contained:
        others = [n for n in needed if n != "Shared library: [%s]" % core_name]
        if others:
            failures.append("needs other libraries: " + ", ".join(others))
        core_exports = {name for name, _ in dynamic_symbols(core)[0]}
        unresolved = sorted(name for name, _ in undefined if name not in core_exports)
        if unresolved:
            failures.append("undefined symbols that %s does not define: %s" % (
                core_name, ", ".join(unresolved)))
    return failures


def audit(path, self_contained, core=None):
    defined, undefined = dynamic_symbols(path)
    names = {name for name, _ in defined}
    failures = audit_jni_exports(names) if core else audit_exports(names)
    entries = dynamic_entries(path)
    tags = {tag for tag, _ in entries}
    needed = [value for tag, value in entries if tag == "NEEDED"]
    failures += audit_dependencies(needed, undefined, self_contained, core)
    soname = [value for tag, value in entries if tag == "SONAME"]
    expected_soname = "Library soname: [%s]" % os.path.basename(path)
    if soname != [expected_soname]:
        failures.append("SONAME is %s, not the file name" % (soname or "missing"))
    for tag, what in (("HASH", "SysV hash table (DT_HASH)"), ("GNU_HASH", "GNU hash table")):
        if tag not in tags:
            failures.append("no " + what)
    if "TEXTREL" in tags or any("TEXTREL" in value for tag, value in entries if tag == "FLAGS"):
        failures.append("has text relocations")
    bind_now = any(tag == "BIND_NOW" for tag in tags) or any(
        "BIND_NOW" in value for tag, value in entries if tag == "FLAGS") or any(
        re.search(r"\bNOW\b", value) for tag, value in entries if tag == "FLAGS_1")
    if not bind_now:
        failures.append("not linked for immediate binding (-z now)")

    headers = program_headers(path)
    loads = [align for kind, _, align in headers if kind == "LOAD"]
    if not loads or any(align < PAGE_ALIGN or align % PAGE_ALIGN for align in loads):
        failures.append("LOAD segments not aligned to 16 KB: %s" % [hex(a) for a in loads])
    stacks = [flags for kind, flags, _ in headers if kind == "GNU_STACK"]
    if not stacks or "E" in stacks[0]:
        failures.append("stack is executable or unmarked (no non-executable GNU_STACK)")
    if not any(kind == "GNU_RELRO" for kind, _, _ in headers):
        failures.append("no RELRO segment")
    if "Build ID" not in readelf(["-n"], path):
        failures.append("no build id")
    return names, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library", nargs="+", help="shared library files to audit")
    parser.add_argument("--self-contained", action="store_true",
                        help="require no DT_NEEDED entry and no undefined symbol")
    parser.add_argument("--jni", metavar="LIBRARY",
                        help="audit JNI libraries that must need this library")
    args = parser.parse_args()
    status = 0
    for path in args.library:
        if not os.path.isfile(path):
            print("audit-library: %s: no such file" % path, file=sys.stderr)
            return 2
        if args.jni and not os.path.isfile(args.jni):
            print("audit-library: %s: no such file" % args.jni, file=sys.stderr)
            return 2
        names, failures = audit(path, args.self_contained, args.jni)
        arch = machine(path)
        abi = ABI_BY_MACHINE.get(arch, arch)
        print("%s\n  ABI: %s\n  size: %d bytes\n  exports: %s" % (
            os.path.basename(path), abi, os.path.getsize(path), " ".join(sorted(names))))
        for failure in failures:
            print("  FAIL: " + failure)
        print("  audit: %s" % ("FAILED" if failures else "passed"))
        status = status or (1 if failures else 0)
    return status


if __name__ == "__main__":
    sys.exit(main())
