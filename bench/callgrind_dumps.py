"""Reads the dumps that callgrind writes when orvex_bench_driver asks for them by name."""
import re


def read_dump(path):
    """The name that the driver gave a dump, or None, and the dump's totals by event (Ir, Bcm...)."""
    name, events, summary = None, [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"desc: Trigger: Client Request: (\S+)", line)
            if m:
                name = m.group(1)
            elif line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("summary:"):
                summary = [int(x) for x in line.split()[1:]]
    return name, dict(zip(events, summary))
