#!/usr/bin/env python3
"""Prints the benchmark figures of one run as a table, each next to its baseline and target.

Reads the JSON that orvex_bench writes with --benchmark_out (repetitions of every benchmark,
randomly interleaved). A benchmark's figure is its best repetition, the one least disturbed by
the rest of the machine; the median ratio is shown beside it. --markdown prints a Markdown table.
The exit status is 1 if a benchmark reported an error or is missing, not for a missed target.
"""
import argparse
import json
import statistics
import sys
from collections import defaultdict

# (label, benchmark, baseline, kind, target)
#   kind "stream": figure in MB/s; ratio = time / baseline time.
#   kind "call": figure in ns per call; ratio = time / baseline time.
#   target: (ratio limit, "<=" or ">="), with ratio as defined by kind, or a throughput floor.
ROWS = [
    ("parse_port_data, realistic stream, chunks of 1-255", "BM_parse_port_data_realistic",
     "BM_memcpy_realistic", "stream", ("ratio", "<=", 3.0)),
    ("parse_port_data, realistic stream, chunks of 255", "BM_parse_port_data_chunks255",
     "BM_memcpy_chunks255", "stream", None),
    ("parse_port_data, realistic stream, chunks of 1", "BM_parse_port_data_chunks1",
     "BM_memcpy_chunks1", "stream", ("mbps", ">=", 200.0)),
    ("parse_port_data, hostile stream, chunks of 1-255", "BM_parse_port_data_hostile",
     "BM_memcpy_hostile", "stream", None),
    ("parse_port_data, hostile vs realistic throughput", "BM_parse_port_data_hostile",
     "BM_parse_port_data_realistic", "throughput", ("ratio", ">=", 1.0 / 3.0)),
    ("decode_e5_func, type 0 (monitor)", "BM_decode_e5_func_type0", "BM_loadstore_type0",
     "call", ("ratio", "<=", 1.0)),
    ("decode_e5_func, type 1 (two SBUS sets)", "BM_decode_e5_func_type1", "BM_loadstore_type1",
     "call", ("ratio", "<=", 1.0)),
    ("decode_e5_func, type 2 (monitor and SBUS)", "BM_decode_e5_func_type2",
     "BM_loadstore_type2", "call", ("ratio", "<=", 1.0)),
    ("decode_e5_func, unknown type", "BM_decode_e5_func_unknown", "BM_empty_call", "call", None),
    ("parse_hid_game_controller_device", "BM_parse_hid_game_controller_device",
     "BM_loadstore_game_controller", "call", ("ratio", "<=", 1.0)),
    ("parse_hid_compatible_device", "BM_parse_hid_compatible_device", "BM_loadstore_compatible",
     "call", ("ratio", "<=", 1.0)),
    ("convert_std_sbus_data", "BM_convert_std_sbus_data", "BM_loadstore_channels", "call", None),
    ("encode_sbus_data_v1 vs bitfields", "BM_encode_sbus_data_v1", "BM_bitfield_encode", "call",
     ("ratio", "<=", 1.0)),
    ("encode_sbus_data_v1 vs accumulator", "BM_encode_sbus_data_v1", "BM_accumulator_encode",
     "call", ("ratio", "<=", 1.0 / 3.0)),
    ("encode_sbus_data_v2 vs bitfields", "BM_encode_sbus_data_v2", "BM_bitfield_encode", "call",
     ("ratio", "<=", 1.0)),
    ("encode_sbus_data_v2 vs accumulator", "BM_encode_sbus_data_v2", "BM_accumulator_encode",
     "call", ("ratio", "<=", 1.0 / 3.0)),
]

BASELINE_NAMES = {
    "BM_memcpy_realistic": "memcpy of the chunks",
    "BM_memcpy_chunks255": "memcpy of the chunks",
    "BM_memcpy_chunks1": "memcpy of the chunks",
    "BM_memcpy_hostile": "memcpy of the chunks",
    "BM_parse_port_data_realistic": "realistic stream",
    "BM_loadstore_type0": "15 loads+stores",
    "BM_loadstore_type1": "32 loads+stores",
    "BM_loadstore_type2": "47 loads+stores",
    "BM_empty_call": "empty call",
    "BM_loadstore_game_controller": "11 loads+stores",
    "BM_loadstore_compatible": "15 loads+stores",
    "BM_loadstore_channels": "16 loads+stores",
    "BM_bitfield_encode": "packed bitfields",
    "BM_accumulator_encode": "bit accumulator",
}


def load(path):
    with open(path, encoding="utf-8") as f:
        run = json.load(f)
    times = defaultdict(list)
    rates = {}
    errors = []
    for b in run["benchmarks"]:
        if b.get("error_occurred"):
            errors.append(f"{b['name']}: {b.get('error_message', '')}")
            continue
        if b.get("run_type", "iteration") != "iteration":
            continue
        times[b["run_name"]].append(b["real_time"] * unit_ns(b["time_unit"]))
        if "stream_bytes" in b:
            rates[b["run_name"]] = b["stream_bytes"]  # bytes fed per iteration
    return run.get("context", {}), times, rates, errors


def unit_ns(unit):
    return {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def figure(kind, ns, stream_bytes):
    if kind in ("stream", "throughput"):
        return f"{stream_bytes / ns * 1e3:.0f} MB/s"
    return f"{ns:.2f} ns"


def ratio_of(kind, ns, base_ns):
    # For "throughput" the ratio is of throughputs (higher is better), otherwise of times.
    return base_ns / ns if kind == "throughput" else ns / base_ns


# Run-to-run spread of a best-of-N figure on the benchmark machine: a "no slower than" target
# missed by less than this is reported as parity, not as met.
PARITY = 0.03


def verdict(target, ratio, mbps):
    if target is None:
        return "", ""
    what, op, limit = target
    value = ratio if what == "ratio" else mbps
    ok = value <= limit * (1 + 1e-9) if op == "<=" else value >= limit * (1 - 1e-9)
    shown = f"{op} {limit:.2f}" if what == "ratio" else f"{op} {limit:.0f} MB/s"
    if not ok and what == "ratio" and op == "<=" and limit == 1.0 and value <= 1.0 + PARITY:
        return shown, "parity"
    return shown, "yes" if ok else "NO"


def table(times, rates):
    header = ["Entry point", "Figure (best)", "Baseline", "Baseline (best)", "Ratio (best)",
              "Ratio (median)", "Target", "Met"]
    rows = []
    missing = []
    for label, name, base, kind, target in ROWS:
        if name not in times or base not in times:
            missing.append(label)
            continue
        best, best_base = min(times[name]), min(times[base])
        med, med_base = statistics.median(times[name]), statistics.median(times[base])
        stream_bytes = rates.get(name, 0.0)
        base_bytes = rates.get(base, 0.0)
        ratio = ratio_of(kind, best, best_base)
        mbps = stream_bytes / best * 1e3 if stream_bytes else 0.0
        shown, met = verdict(target, ratio, mbps)
        base_kind = "stream" if base_bytes else "call"
        rows.append([label, figure(kind, best, stream_bytes), BASELINE_NAMES[base],
                     figure(base_kind, best_base, base_bytes), f"{ratio:.2f}",
                     f"{ratio_of(kind, med, med_base):.2f}", shown, met])
    return header, rows, missing


def print_table(header, rows, markdown):
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
        return
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    for r in [header, ["-" * w for w in widths]] + rows:
        print("  ".join(str(x).ljust(w) for x, w in zip(r, widths)).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="JSON written by orvex_bench --benchmark_out")
    parser.add_argument("--markdown", action="store_true", help="print a Markdown table")
    args = parser.parse_args()
    context, times, rates, errors = load(args.results)
    header, rows, missing = table(times, rates)
    print_table(header, rows, args.markdown)
    reps = min((len(v) for v in times.values()), default=0)
    print()
    print(f"{reps} repetitions per benchmark, randomly interleaved; MB/s is 10^6 bytes per "
          f"second; ns per call includes the call through the PLT.")
    if context:
        print(f"Machine: {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz; "
              f"run {context.get('date')}.")
    for e in errors:
        print(f"error: {e}", file=sys.stderr)
    for m in missing:
        print(f"missing: {m}", file=sys.stderr)
    failed = [r[0] for r in rows if r[-1] == "NO"]
    if failed:
        print("targets missed: " + "; ".join(failed))
    level = [r[0] for r in rows if r[-1] == "parity"]
    if level:
        print(f"at parity (within {PARITY:.0%} above the baseline): " + "; ".join(level))
    return 1 if errors or missing else 0


if __name__ == "__main__":
    sys.exit(main())
