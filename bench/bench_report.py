#!/usr/bin/env python3
"""Prints the figures of one scripts/bench.sh run as Markdown tables, and each target's verdict.

Reads, for every build given with --build NAME=DIR:
  DIR/bench-results/*.json what orvex_bench wrote with --benchmark_out, one file per process:
                          each a repetition of every benchmark, in random order (a file that
                          holds several repetitions counts as that many);
  DIR/callgrind/          the dumps of `valgrind --tool=callgrind orvex_bench_driver count`;
  DIR/callgrind-units.txt the driver's output: each dump's name and its bytes or calls.
and with --arm64 FILE the output of `orvex_bench_driver time` under qemu-aarch64.

Every time is the median of the repetitions, shown with its range (lowest-highest); a ratio is
the median of the ratios taken repetition by repetition (each repetition of every benchmark runs
in the same randomly ordered round), with their range. The targets are judged on the pairs
(benchmarks named pair/...), which time the two sides of a target in turn within one benchmark,
so that both meet the same machine: their ratio is taken from each repetition's a_ns and b_ns. A
target passes only when its whole range meets it; a range that reaches across it is reported as
CROSSES. Instruction counts come from
callgrind and do not move from run to run, nor do the mispredicted branches of callgrind's
branch simulator (a model, not the CPU's own predictor). A missed target is reported, never an error: the exit
status is 1 only if a result is missing or a benchmark reported an error.
"""
import argparse
import json
import os
import platform
import re
import statistics
import subprocess
import sys
from collections import defaultdict

from callgrind_dumps import read_dump

KINDS = ["realistic", "noise", "all_start", "long_unknown", "bad_end", "stop_storm",
         "random_length", "eight_length", "start_pairs", "start_triples"]
KIND_TEXT = {
    "realistic": "realistic: type-2 upload frames",
    "noise": "random bytes, 0xFA one in eight",
    "all_start": "all 0xFA",
    "long_unknown": "FA 5F ED 01 repeated",
    "bad_end": "upload frames, bad end byte",
    "stop_storm": "stop-upload storm",
    "random_length": "random commands and lengths",
    "eight_length": "FA 5F lo hi, eight lengths in turn",
    "start_pairs": "FA FA x 00 00 5F, start byte pairs",
    "start_triples": "FA FA FA 01 00 00 5F, start byte triples",
}
CHUNKINGS = ["chunks1-255", "chunks64", "chunks255", "chunks1"]
CHUNK_TEXT = {"chunks1-255": "1-255", "chunks64": "64", "chunks255": "255", "chunks1": "1"}
PARSERS = ["library", "plain", "state_machine", "memcpy"]

# (label, benchmark, baseline benchmark, callgrind name, baseline callgrind name, baseline label)
CALLS = [
    ("decode_e5_func, type 0", "BM_decode_e5_func_type0", "BM_memcpy_type0",
     "call/decode_e5_func/type0", "call/memcpy/type0", "memcpy of 30 bytes"),
    ("decode_e5_func, type 1", "BM_decode_e5_func_type1", "BM_memcpy_type1",
     "call/decode_e5_func/type1", "call/memcpy/type1", "memcpy of 64 bytes"),
    ("decode_e5_func, type 2", "BM_decode_e5_func_type2", "BM_memcpy_type2",
     "call/decode_e5_func/type2", "call/memcpy/type2", "memcpy of 30 + 64 bytes"),
    ("decode_e5_func, unknown type", "BM_decode_e5_func_unknown", "BM_empty_call", None, None,
     "empty call"),
    ("parse_hid_game_controller_device", "BM_parse_hid_game_controller_device",
     "BM_memcpy_game_controller", "call/parse_hid_game_controller_device",
     "call/memcpy/game_controller", "memcpy of 17 bytes"),
    ("parse_hid_compatible_device", "BM_parse_hid_compatible_device", "BM_memcpy_compatible",
     "call/parse_hid_compatible_device", "call/memcpy/compatible", "memcpy of 30 bytes"),
    ("convert_std_sbus_data", "BM_convert_std_sbus_data", "BM_memcpy_channels",
     "call/convert_std_sbus_data", None, "memcpy of 32 bytes"),
    ("encode_sbus_data_v1", "BM_encode_sbus_data_v1", "BM_bitfield_encode",
     "call/encode_sbus_data_v1", "call/bitfield_encode", "bitfield struct"),
    ("encode_sbus_data_v1", "BM_encode_sbus_data_v1", "BM_plain_encode",
     "call/encode_sbus_data_v1", "call/plain_encode", "plain peer encoder"),
    ("encode_sbus_data_v2", "BM_encode_sbus_data_v2", "BM_bitfield_encode",
     "call/encode_sbus_data_v2", "call/bitfield_encode", "bitfield struct"),
    ("encode_sbus_data_v2", "BM_encode_sbus_data_v2", "BM_plain_encode",
     "call/encode_sbus_data_v2", "call/plain_encode", "plain peer encoder"),
]


class Build:
    """The figures of one compiler's build."""

    def __init__(self, name, directory):
        self.name = name
        self.times = defaultdict(dict)  # benchmark -> {repetition: ns per iteration}
        self.pairs = defaultdict(dict)  # pair benchmark -> {repetition: (a_ns, b_ns)}
        self.stream_bytes = {}
        self.errors = []
        self.counts = {}  # callgrind name -> instructions per byte or per call
        self.mispredicts = {}  # callgrind name -> mispredicted branches per byte or per call
        self.context = {}
        self.library = os.path.join(directory, "libOrvexInterface.so")
        self.flags = self._flags(os.path.join(directory, "CMakeCache.txt"))
        results = os.path.join(directory, "bench-results")
        if not os.path.isdir(results):
            sys.exit(f"bench_report.py: no results in {results} (scripts/bench.sh writes them)")
        for entry in sorted(os.listdir(results)):
            if entry.endswith(".json"):
                self._load_json(os.path.join(results, entry), entry)
        self._load_counts(os.path.join(directory, "callgrind"),
                          os.path.join(directory, "callgrind-units.txt"))

    @staticmethod
    def _flags(path):
        """The compiler and the release flags from the build's CMake cache."""
        cache = {}
        try:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    m = re.match(r"(CMAKE_CXX_COMPILER|CMAKE_CXX_FLAGS_RELEASE):\w+=(.*)", line)
                    if m:
                        cache[m.group(1)] = m.group(2).strip()
        except OSError:
            return "flags unknown"
        return (f"{os.path.basename(cache.get('CMAKE_CXX_COMPILER', '?'))} "
                f"{cache.get('CMAKE_CXX_FLAGS_RELEASE', '?')}")

    def _load_json(self, path, process):
        """Adds one process's repetitions, keyed (process, repetition index)."""
        with open(path, encoding="utf-8") as f:
            run = json.load(f)
        self.context = self.context or run.get("context", {})
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
        for b in run["benchmarks"]:
            if b.get("error_occurred"):
                self.errors.append(f"{self.name}: {b['name']}: {b.get('error_message', '')}")
                continue
            if b.get("run_type", "iteration") != "iteration":
                continue
            rep = (process, b.get("repetition_index", 0))
            if "a_ns" in b:
                self.pairs[b["run_name"]][rep] = (b["a_ns"], b["b_ns"])
                continue
            self.times[b["run_name"]][rep] = b["real_time"] * scale[b["time_unit"]]
            if "stream_bytes" in b:
                self.stream_bytes[b["run_name"]] = b["stream_bytes"]

    def _load_counts(self, directory, units_path):
        units = {}
        with open(units_path, encoding="utf-8") as f:
            for line in f:
                name, value = line.split()
                units[name] = int(value)
        for entry in os.listdir(directory):
            name, totals = read_dump(os.path.join(directory, entry))
            if name not in units or "Ir" not in totals:
                continue
            self.counts[name] = totals["Ir"] / units[name]
            if "Bcm" in totals:
                # Mispredicted conditional and indirect branches, from callgrind's simulator.
                self.mispredicts[name] = (totals["Bcm"] + totals.get("Bim", 0)) / units[name]

    def median(self, bench):
        t = self.times.get(bench)
        return statistics.median(t.values()) if t else None

    def spread(self, bench):
        """(median, lowest, highest) ns of a benchmark's repetitions, or None."""
        t = self.times.get(bench)
        return (statistics.median(t.values()), min(t.values()), max(t.values())) if t else None

    def mbps(self, bench):
        """(median, lowest, highest) MB/s over the repetitions, or None."""
        t = self.spread(bench)
        if not t:
            return None
        n = self.stream_bytes[bench] * 1e3
        return (n / t[0], n / t[2], n / t[1])

    def ratio(self, num, den):
        """(median, lowest, highest) of time(num) / time(den), repetition by repetition: with
        random interleaving, repetition k of every benchmark runs in the same round."""
        a, b = self.times.get(num), self.times.get(den)
        if not a or not b:
            return None
        r = [a[k] / b[k] for k in a if k in b and b[k] > 0]
        return (statistics.median(r), min(r), max(r)) if r else None

    def speedup(self, num, den):
        """(median, lowest, highest) of time(den) / time(num): how many times faster num is."""
        r = self.ratio(den, num)
        return r

    def pair_reps(self, name, b_over_a=True):
        """Each repetition of a pair as (ratio, a_ns, b_ns), the ratio b_ns / a_ns (or a_ns /
        b_ns): the time of one side over the other's, both taken in the same repetition."""
        return [(b / a if b_over_a else a / b, a, b)
                for a, b in self.pairs.get(name, {}).values() if a > 0 and b > 0]

    def paired(self, name, b_over_a=True):
        """(median, lowest, highest) of a pair's ratios over its repetitions."""
        r = [ratio for ratio, _, _ in self.pair_reps(name, b_over_a)]
        return (statistics.median(r), min(r), max(r)) if r else None

    def judged_pair(self, name, target, at_least, sides, b_over_a=True, extra=""):
        """The verdict of a pair's ratios against the target, then each repetition beyond it with
        both sides' times over their fastest repetition in the run: whether both ran slow there,
        as in the machine's busy moments, or the ratio moved with the code's speed alone."""
        reps = self.pair_reps(name, b_over_a)
        out = []
        if reps:
            fastest_a = min(a for _, a, _ in reps)
            fastest_b = min(b for _, _, b in reps)
            for r, a, b in sorted(reps, reverse=not at_least):
                if (r < target) if at_least else (r > target):
                    out.append(f"{r:.2f} ({sides[0]} {a / fastest_a:.2f}, {sides[1]} "
                               f"{b / fastest_b:.2f} times its fastest)")
        listed = "; beyond the target: " + ", ".join(out) if out else ""
        return judged(self.paired(name, b_over_a), target, at_least, extra=extra + listed)

    def stream(self, kind, chunking, parser):
        return f"stream/{kind}/{chunking}/{parser}"


def fmt(value, digits=0, missing="-"):
    return missing if value is None else f"{value:.{digits}f}"


def fmtr(triple, digits=0):
    """A median with its range: "m (lo-hi)"."""
    if triple is None:
        return "-"
    m, lo, hi = triple
    return f"{m:.{digits}f} ({lo:.{digits}f}-{hi:.{digits}f})"


def med(triple):
    return None if triple is None else triple[0]


def per_kb(per_byte):
    return None if per_byte is None else per_byte * 1000


def div(a, b):
    return None if a is None or b is None or b == 0 else a / b


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(lines)


def stream_table(b):
    header = ["stream", "chunks", "library MB/s", "plain MB/s", "state machine MB/s",
              "memcpy MB/s", "library / plain (speed)", "library i/B", "plain i/B",
              "state machine i/B", "memcpy i/B", "library mispredicts/KB",
              "plain mispredicts/KB"]
    rows = []
    for kind in KINDS:
        for ch in CHUNKINGS:
            tp = {p: b.mbps(b.stream(kind, ch, p)) for p in PARSERS}
            ipb = {p: b.counts.get(b.stream(kind, ch, p)) for p in PARSERS}
            rows.append([KIND_TEXT[kind], CHUNK_TEXT[ch]] + [fmtr(tp[p]) for p in PARSERS] +
                        [fmtr(b.speedup(b.stream(kind, ch, "library"),
                                        b.stream(kind, ch, "plain")), 2)] +
                        [fmt(ipb[p], 2) for p in PARSERS] +
                        [fmt(per_kb(b.mispredicts.get(b.stream(kind, ch, p))), 1)
                         for p in ("library", "plain")])
    return table(header, rows)


def size_table(b):
    header = ["stream", "bytes", "library MB/s", "library ns per byte", "memcpy MB/s",
              "library / memcpy time"]
    rows, spread = [], []
    for kind in ("realistic", "start_pairs"):
        per_byte = []
        names = sorted((n for n in b.times if n.startswith(f"size/{kind}/")
                        and n.endswith("/library")), key=lambda n: int(n.split("/")[2]))
        for n in names:
            mb = b.mbps(n)
            floor = n[: -len("library")] + "memcpy"
            if b.stream_bytes[n] >= 16000:
                per_byte.append(1e3 / mb[0])
            rows.append([KIND_TEXT[kind], f"{int(b.stream_bytes[n]):,}", fmtr(mb),
                         fmt(1e3 / mb[0], 3), fmtr(b.mbps(floor)), fmtr(b.ratio(n, floor), 2)])
        if per_byte:
            spread.append(f"{KIND_TEXT[kind]}: largest / smallest median cost per byte "
                          f"{max(per_byte) / min(per_byte):.2f}")
    return (table(header, rows) + "\n\nEvery stream ends with 512 bytes free of start bytes, "
            "a third of the smallest one, so the spread is taken from 16 KB up. " +
            "; ".join(spread) + ".")


def call_table(b):
    header = ["entry point", "ns", "baseline", "baseline ns", "time ratio", "instructions",
              "baseline instructions"]
    rows = []
    for label, bench, base, count, base_count, base_label in CALLS:
        rows.append([label, fmtr(b.spread(bench), 2), base_label, fmtr(b.spread(base), 2),
                     fmtr(b.ratio(bench, base), 2),
                     fmt(b.counts.get(count), 1) if count else "-",
                     fmt(b.counts.get(base_count), 1) if base_count else "-"])
    return table(header, rows)


def verdict(triple, target, at_least):
    """pass when the whole range meets the target, MISS when none of it does, and CROSSES when
    the range reaches across the target: never a pass."""
    if triple is None:
        return "MISS -"
    _, lo, hi = triple
    ok_all = lo >= target if at_least else hi <= target
    ok_none = hi < target if at_least else lo > target
    word = "pass" if ok_all else "MISS" if ok_none else "CROSSES"
    return word


def judged(triple, target, at_least, digits=2, extra=""):
    return f"{verdict(triple, target, at_least)} {fmtr(triple, digits)}{extra}"


def worst_hostile(b, ch, paired=True):
    """The hostile stream with the lowest median throughput ratio to the realistic stream in the
    same chunks, both fed in turn (the pair) or in separate benchmarks, as (ratio triple, kind)."""
    worst = None
    for kind in KINDS[1:]:
        r = (b.paired(f"pair/{kind}/{ch}/library/realistic") if paired else
             b.speedup(b.stream(kind, ch, "library"), b.stream("realistic", ch, "library")))
        if r is not None and (worst is None or r[0] < worst[0][0]):
            worst = (r, kind)
    return worst


# Chunkings in which the hostile streams are reported against the realistic stream without a
# target: their floor is argued in BENCHMARKS.md ("What limits the hostile streams").
HOSTILE_REPORTED = ("chunks64", "chunks255")

# The floors, each judged on its pairs: the library's speed over the plain parser's on the
# realistic stream in chunks of 1-255, 64 and 255; the worst hostile stream's throughput over the
# realistic stream's in chunks of 1-255; and the most time an SBUS encoder or the decoder may take
# over the bitfield struct's or the memcpy floor's.
REALISTIC_OVER_PLAIN = 1.0
HOSTILE_SHARE = 1 / 4
ENCODER_OVER_BITFIELD = 1.0
DECODER_OVER_MEMCPY = 1.5


def most_instructions(b, ch):
    """The hostile stream on which the library takes the most instructions per byte in these
    chunks, as (i/B, kind), or None."""
    counts = [(b.counts[b.stream(k, ch, "library")], k) for k in KINDS[1:]
              if b.stream(k, ch, "library") in b.counts]
    return max(counts) if counts else None


def worst_hostile_text(b, ch):
    """The worst hostile stream in these chunks, by the pairs' share of the realistic throughput
    and by the library's instructions per byte."""
    w = worst_hostile(b, ch)
    c = most_instructions(b, ch)
    parts = []
    if w:
        parts.append(f"{KIND_TEXT[w[1]]}, {fmtr(w[0], 2)} of the realistic throughput (pairs)")
    if c:
        realistic = b.counts.get(b.stream("realistic", ch, "library"))
        parts.append(f"most library instructions: {KIND_TEXT[c[1]]}, {c[0]:.2f} i/B against the "
                     f"realistic stream's {fmt(realistic, 2)}")
    return "; ".join(parts) if parts else "-"


def targets(b):
    """Each target as (label, verdict text), judged on the pairs; the ratio of the separate
    benchmarks, which ran rounds apart, is shown beside the stream targets'."""
    out = []
    ipb = lambda k, ch, p: b.counts.get(b.stream(k, ch, p))  # noqa: E731
    for ch in ("chunks1-255", "chunks64", "chunks255"):
        apart = b.speedup(b.stream("realistic", ch, "library"), b.stream("realistic", ch, "plain"))
        times = "" if REALISTIC_OVER_PLAIN == 1 else f"{REALISTIC_OVER_PLAIN:g} times "
        out.append((f"realistic stream, chunks of {CHUNK_TEXT[ch]}: at least {times}the speed of "
                    "the plain parser",
                    b.judged_pair(f"pair/realistic/{ch}/library/plain", REALISTIC_OVER_PLAIN, True,
                                  ("library", "plain"),
                                  extra=f" ({fmt(ipb('realistic', ch, 'library'), 2)} against "
                                  f"{fmt(ipb('realistic', ch, 'plain'), 2)} i/B; separate "
                                  f"benchmarks {fmt(med(apart), 2)})")))
    out.append(("realistic stream, 1-byte chunks: speed over the state machine's",
                f"reported {fmtr(b.paired('pair/realistic/chunks1/library/state_machine'), 2)} "
                f"({fmt(ipb('realistic', 'chunks1', 'library'), 1)} against "
                f"{fmt(ipb('realistic', 'chunks1', 'state_machine'), 1)} i/B)"))
    w = worst_hostile(b, "chunks1-255")
    if w:
        apart = worst_hostile(b, "chunks1-255", paired=False)
        c = most_instructions(b, "chunks1-255")
        most = (f"; most i/B: {KIND_TEXT[c[1]]}, {c[0]:.2f}" if c and c[1] != w[1] else "")
        out.append((f"every hostile stream, chunks of 1-255: at least 1/{1 / HOSTILE_SHARE:g} of "
                    "the realistic throughput",
                    b.judged_pair(f"pair/{w[1]}/chunks1-255/library/realistic", HOSTILE_SHARE,
                                  True, ("hostile", "realistic"),
                                  extra=f", worst: {KIND_TEXT[w[1]]} "
                                  f"({fmt(ipb(w[1], 'chunks1-255', 'library'), 2)} i/B{most}); "
                                  f"separate benchmarks {fmt(med(apart and apart[0]), 2)}")))
    for ch in HOSTILE_REPORTED:
        w = worst_hostile(b, ch)
        if w:
            apart = worst_hostile(b, ch, paired=False)
            out.append((f"every hostile stream, chunks of {CHUNK_TEXT[ch]}: share of the realistic "
                        "throughput (the floor is argued in BENCHMARKS.md)",
                        f"reported {fmtr(w[0], 2)}, worst: {KIND_TEXT[w[1]]}; separate "
                        f"benchmarks {fmt(med(apart and apart[0]), 2)}"))
    for enc in ("v1", "v2"):
        ci = b.counts.get(f"call/encode_sbus_data_{enc}")
        cb = b.counts.get("call/bitfield_encode")
        out.append((f"encode_sbus_data_{enc}: time at most the bitfield struct's",
                    b.judged_pair(f"pair/encode_sbus_data_{enc}/bitfield", ENCODER_OVER_BITFIELD,
                                  False, ("encoder", "bitfield"), b_over_a=False,
                                  extra=f" ({fmt(ci, 1)} against {fmt(cb, 1)} instructions)")))
    for t in range(3):
        out.append((f"decode_e5_func, type {t}: time at most {DECODER_OVER_MEMCPY:g} times the "
                    "memcpy floor",
                    b.judged_pair(f"pair/decode_e5_func_type{t}/memcpy", DECODER_OVER_MEMCPY,
                                  False, ("decoder", "memcpy"), b_over_a=False)))
    state = static_state(b.library)
    out.append(("static state (.data + .bss of the library)", f"reported {fmt(state)} bytes"))
    return out


def worst_case(b):
    lows = []
    for kind in KINDS:
        for ch in CHUNKINGS:
            mb = b.mbps(b.stream(kind, ch, "library"))
            if mb is not None:
                lows.append((mb[0], kind, ch))
    lows.sort()
    return ", ".join(f"{KIND_TEXT[k]} in chunks of {CHUNK_TEXT[c]} {mb:.0f} MB/s"
                     for mb, k, c in lows[:3])


def arm64_table(path):
    """The driver prints "<name> <median> <lowest> <highest>" MB/s per stream and parser; a ratio
    is that of the medians, with the range from the extremes (lowest over highest and back)."""
    mbps = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, m, lo, hi = line.split()
            mbps[name] = (float(m), float(lo), float(hi))
    def ratio(a, c):
        if a is None or c is None:
            return None
        return (a[0] / c[0], a[1] / c[2], a[2] / c[1])
    header = ["stream"] + [f"library / plain, chunks {CHUNK_TEXT[c]}" for c in CHUNKINGS] + \
             ["library / state machine, chunks 1"]
    rows = []
    for kind in KINDS:
        s = lambda ch, p: mbps.get(f"stream/{kind}/{ch}/{p}")  # noqa: E731
        rows.append([KIND_TEXT[kind]] +
                    [fmtr(ratio(s(c, "library"), s(c, "plain")), 2) for c in CHUNKINGS] +
                    [fmtr(ratio(s("chunks1", "library"), s("chunks1", "state_machine")), 2)])
    return table(header, rows)


def machine():
    lines = []
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        keep = ("Model name", "CPU(s)", "Thread(s) per core", "Hypervisor vendor",
                "L1d cache", "L1i cache", "L2 cache", "L3 cache")
        for line in out.splitlines():
            key = line.split(":")[0].strip()
            if key in keep:
                lines.append(f"- {key}: {line.split(':', 1)[1].strip()}")
    except (OSError, subprocess.CalledProcessError) as e:
        lines.append(f"- lscpu failed: {e}")
    try:
        out = subprocess.run(["lscpu", "-C=NAME,ONE-SIZE,WAYS"], capture_output=True, text=True,
                             check=True).stdout.split("\n")[1:]
        caches = [" ".join(l.split()[:2]) + f" {l.split()[2]}-way" for l in out if l.strip()]
        lines.append("- Caches, size of one instance (lscpu -C): " + ", ".join(caches))
    except (OSError, subprocess.CalledProcessError, IndexError):
        pass
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            info = f.read()
        fields = {}
        for key in ("model name", "cpu family", "model", "stepping", "cpu MHz"):
            m = re.search(rf"^{key}\s*:\s*(.+)$", info, flags=re.M)
            if m:
                fields[key] = m.group(1).strip()
        lines.append("- /proc/cpuinfo: " + "; ".join(f"{k} {v}" for k, v in fields.items()))
    except OSError:
        pass
    lines.append(f"- Kernel: {platform.release()}; load average at the end of the run: "
                 f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return "\n".join(lines)


def static_state(path):
    """Bytes of .data and .bss in a shared object, from binutils' size, or None."""
    try:
        out = subprocess.run(["size", "-A", path], capture_output=True, text=True,
                             check=True).stdout
        sec = {l.split()[0]: int(l.split()[1]) for l in out.splitlines()
               if l.startswith(".") and len(l.split()) >= 2}
        return sec.get(".bss", 0) + sec.get(".data", 0)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return None


def so_sizes(paths):
    rows = []
    for p in paths:
        if not os.path.exists(p):
            rows.append([p, "missing", "-"])
            continue
        rows.append([p, f"{os.path.getsize(p):,}", fmt(static_state(p))])
    return table(["library", "bytes", "static state (.data + .bss bytes)"], rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", action="append", default=[], metavar="NAME=DIR")
    ap.add_argument("--arm64", metavar="FILE")
    ap.add_argument("--so", action="append", default=[], metavar="PATH")
    args = ap.parse_args()
    builds = []
    for item in args.build:
        name, _, directory = item.partition("=")
        builds.append(Build(name, directory))

    print("## Machine\n")
    print(machine())
    for b in builds:
        ctx = b.context
        print(f"- {b.name}: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz as "
              f"Google Benchmark reads them; run {ctx.get('date')}; "
              f"{min((len(v) for v in b.times.values()), default=0)} repetitions per benchmark; "
              f"{b.flags}")
    for b in builds:
        print(f"\n## Stream parser, {b.name}\n")
        print(stream_table(b))
        print(f"\nLowest library throughputs: {worst_case(b)}.")
        for ch in ("chunks1-255",) + HOSTILE_REPORTED:
            print(f"\nWorst hostile stream in chunks of {CHUNK_TEXT[ch]}: "
                  f"{worst_hostile_text(b, ch)}.")
        print(f"\n## Cost per byte against stream size, {b.name} (chunks of 1-255)\n")
        print(size_table(b))
        print(f"\n## Calls, {b.name}\n")
        print(call_table(b))
    if args.arm64:
        print("\n## arm64 library under qemu-aarch64 (throughput ratios only)\n")
        print(arm64_table(args.arm64))
    if args.so:
        print("\n## Library sizes\n")
        print(so_sizes(args.so))
    if builds:
        print("\n## Targets\n")
        per_build = [dict(targets(b)) for b in builds]
        labels = [label for label, _ in targets(builds[0])]
        print(table(["target"] + [b.name for b in builds],
                    [[label] + [t.get(label, "-") for t in per_build] for label in labels]))
        missed = [f"{b.name}: {label}" for b, t in zip(builds, per_build)
                  for label, v in t.items() if v.split()[0] in ("MISS", "CROSSES")]
        print("\nTargets missed or crossed: " + ("; ".join(missed) if missed else "none") + ".")

    problems = [e for b in builds for e in b.errors]
    for b in builds:
        for kind in KINDS:
            for ch in CHUNKINGS:
                for p in PARSERS:
                    n = b.stream(kind, ch, p)
                    if n not in b.times:
                        problems.append(f"{b.name}: no figure for {n}")
                    if n not in b.counts:
                        problems.append(f"{b.name}: no instruction count for {n}")
        for label, v in targets(b):
            if v.startswith("MISS -"):
                problems.append(f"{b.name}: no figure for the target {label}")
        # A hostile stream's missing pair would only drop out of the worst case; name it.
        for ch in ("chunks1-255",) + HOSTILE_REPORTED:
            for kind in KINDS[1:]:
                if f"pair/{kind}/{ch}/library/realistic" not in b.pairs:
                    problems.append(f"{b.name}: no pair for {kind} in {ch}")
    for p in problems:
        print(f"error: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
