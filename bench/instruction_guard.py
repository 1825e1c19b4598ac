#!/usr/bin/env python3
"""Holds the parser's instruction counts to budgets: a speed guard that no machine load moves.

Runs `valgrind --tool=callgrind DRIVER guard`, which feeds every stream kind of the benchmarks in
chunks of 1-255 (64 KB each) to the library, each pass between a reset and a dump of callgrind's
counters, and reads each dump's instructions (Ir) over the bytes fed. Two budgets, in instructions
per byte:
  realistic  the realistic stream (type-2 upload frames);
  hostile    the worst of the hostile streams, whichever that is.
Prints every count with its budget (and the plain parser's count on the realistic stream, for
comparison) and exits 1 if a count is over its budget or missing, 77 if valgrind is not installed
(the test is then reported as skipped, never as passed).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

from callgrind_dumps import read_dump

SKIPPED = 77
REALISTIC = "stream/realistic/chunks1-255/library"
PLAIN = "stream/realistic/chunks1-255/plain"
HOSTILE = re.compile(r"stream/(\w+)/chunks1-255/library$")


def read_counts(directory, units):
    """Instructions per unit of every dump in the directory that the driver named."""
    counts = {}
    for entry in os.listdir(directory):
        if not entry.startswith("callgrind.out"):
            continue
        name, totals = read_dump(os.path.join(directory, entry))
        if name in units and "Ir" in totals:
            counts[name] = totals["Ir"] / units[name]
    return counts


def budget(text):
    name, _, value = text.partition("=")
    if name not in ("realistic", "hostile"):
        raise argparse.ArgumentTypeError(f"no budget named {name!r} (realistic, hostile)")
    try:
        return name, float(value)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of instructions per byte: {value!r}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("driver", help="the orvex_bench_driver to run")
    ap.add_argument("--budget", type=budget, action="append", default=[], metavar="NAME=I_PER_B",
                    help="realistic=N and hostile=N, both needed")
    ap.add_argument("--work", required=True, metavar="DIR",
                    help="where callgrind's dumps are written (emptied of earlier ones first)")
    args = ap.parse_args()
    budgets = dict(args.budget)
    if set(budgets) != {"realistic", "hostile"}:
        ap.error("give both budgets: --budget realistic=N --budget hostile=N")

    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print("instruction_guard: valgrind is not installed (scripts/setup.sh installs it): "
              "skipped")
        return SKIPPED

    os.makedirs(args.work, exist_ok=True)
    for entry in os.listdir(args.work):
        if entry.startswith("callgrind.out"):
            os.remove(os.path.join(args.work, entry))
    run = subprocess.run([valgrind, "--tool=callgrind",
                          f"--callgrind-out-file={os.path.join(args.work, 'callgrind.out')}",
                          args.driver, "guard"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(f"instruction_guard: {args.driver} guard under callgrind exited {run.returncode}:\n"
              + run.stderr[-4000:], file=sys.stderr)
        return 1
    units = {}
    for line in run.stdout.splitlines():
        name, value = line.split()
        units[name] = int(value)
    counts = read_counts(args.work, units)

    failed = []
    missing = sorted(set(units) - set(counts))
    if missing or REALISTIC not in counts:
        failed.append("no instruction count for " + ", ".join(missing or [REALISTIC]))
    hostile = sorted(((counts[n], HOSTILE.match(n).group(1)) for n in counts
                      if HOSTILE.match(n) and n != REALISTIC), reverse=True)
    if not hostile:
        failed.append("no instruction count for a hostile stream")

    print("library, instructions per byte fed, chunks of 1-255 (callgrind):")
    if REALISTIC in counts:
        plain = counts.get(PLAIN)
        print(f"  realistic       {counts[REALISTIC]:7.2f}  budget {budgets['realistic']:.2f}"
              + (f" (the plain parser: {plain:.2f})" if plain is not None else ""))
        if counts[REALISTIC] > budgets["realistic"]:
            failed.append(f"the realistic stream takes {counts[REALISTIC]:.2f} i/B, over its "
                          f"budget of {budgets['realistic']:g}")
    for k, (ipb, kind) in enumerate(hostile):
        mark = f"  budget {budgets['hostile']:.2f} (the worst)" if k == 0 else ""
        print(f"  {kind:15s} {ipb:7.2f}{mark}")
    if hostile and hostile[0][0] > budgets["hostile"]:
        failed.append(f"the worst hostile stream, {hostile[0][1]}, takes {hostile[0][0]:.2f} i/B, "
                      f"over the budget of {budgets['hostile']:g}")
    for f in failed:
        print(f"instruction_guard: {f}", file=sys.stderr)
    if failed:
        print("instruction_guard: the budgets and their reasons are in bench/CMakeLists.txt",
              file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
