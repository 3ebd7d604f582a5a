#!/usr/bin/env python3
"""Every vector set of one or more builds of the DLL through `qvf-host bench --cpu`.

Runs `qvf-host bench DLL --cpu V --format F --size S --switches X` for every
vector set the CPU has, both layouts, SD and HD, and each operation, for each
named DLL in turn (so that two builds meet the same load, one after the
other), `--runs` times, and appends one JSON line per measurement to `--out`.
`--table` turns such a file into a Markdown table: per row the median of the
runs and, in brackets, the lowest and highest.

    python3 bench/dll_variants.py --host build/win32/bin/qvf-host.exe \\
        --dll before=old/QVF_Inverse.dll --dll after=build/win32/bin/QVF_Inverse.dll \\
        --runs 3 --out variants.jsonl
    python3 bench/dll_variants.py --table variants.jsonl

wine runs the host; WINEPREFIX and WINEDEBUG come from the environment.
"""
import argparse
import json
import re
import statistics
import subprocess
import sys

SETS = ["sse2", "ssse3", "avx2", "avx512"]
FRAMES = [("yuy2", "720x576"), ("yuy2", "1920x1080"), ("rgb24", "720x576"), ("rgb24", "1920x1080")]
OPERATIONS = [("h", "mirror"), ("v", "flip"), ("i", "invert"), ("hvi", "all3")]
SIZE_NAMES = {"720x576": "SD", "1920x1080": "HD"}

RATIO = re.compile(r"^ratio:\s+([0-9.]+) .*rounds ([0-9.]+) to ([0-9.]+)", re.M)
PROCESS = re.compile(r"^Process:.*?([0-9.]+) MB/s", re.M)
PASS = re.compile(r"^memory pass:.*?([0-9.]+) MB/s", re.M)


def measure(host, dll, cpu, layout, size, switches, seconds, offset=0):
    command = ["wine", host, "bench", dll, "--cpu", cpu, "--format", layout, "--size", size,
               "--switches", switches, "--seconds", str(seconds), "--offset", str(offset)]
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    ratio = RATIO.search(result.stdout)
    if result.returncode != 0 or not ratio:
        return {"error": (result.stdout + result.stderr).strip().splitlines()[-1:] or ["no output"],
                "exit": result.returncode}
    return {"ratio": float(ratio.group(1)), "low": float(ratio.group(2)), "high": float(ratio.group(3)),
            "process_mbs": float(PROCESS.search(result.stdout).group(1)),
            "pass_mbs": float(PASS.search(result.stdout).group(1))}


def cpu_sets(host, dll):
    """The vector sets this CPU runs: the ones bench does not refuse."""
    usable = []
    for cpu in SETS:
        if "error" not in measure(host, dll, cpu, "yuy2", "64x4", "i", 0.1):
            usable.append(cpu)
    return usable


def run(args):
    builds = [entry.split("=", 1) for entry in args.dll]
    sets = args.cpu.split(",") if args.cpu else cpu_sets(args.host, builds[0][1])
    if not sets:
        sys.exit("qvf-host bench refused every vector set; is the host or the DLL broken?")
    with open(args.out, "a", encoding="utf-8") as out:
        for run_index in range(1, args.runs + 1):
            for cpu in sets:
                for layout, size in FRAMES:
                    for switches, operation in OPERATIONS:
                        if args.ops and operation not in args.ops.split(","):
                            continue
                        for name, dll in builds:
                            row = {"run": run_index, "build": name, "cpu": cpu, "layout": layout, "size": size,
                                   "operation": operation, "offset": args.offset}
                            row.update(measure(args.host, dll, cpu, layout, size, switches, args.seconds,
                                               args.offset))
                            out.write(json.dumps(row) + "\n")
                            out.flush()
                            print(json.dumps(row), file=sys.stderr)


def table(path):
    rows = {}
    builds = []
    for line in open(path, encoding="utf-8"):
        row = json.loads(line)
        if row["build"] not in builds:
            builds.append(row["build"])
        key = (row["cpu"], row["layout"], row["size"], row["operation"])
        rows.setdefault(key, {}).setdefault(row["build"], []).append(row.get("ratio"))

    def cell(values):
        if not values or None in values:
            return "failed"
        return "%.2f [%.2f–%.2f]" % (statistics.median(values), min(values), max(values))

    print("| variant | frame | op | " + " | ".join(builds) + " |")
    print("|---|---|---|" + "---|" * len(builds))
    order = {name: index for index, name in enumerate(SETS)}
    for key in sorted(rows, key=lambda k: (order.get(k[0], 9), k[1] == "rgb24", k[2] != "720x576",
                                           [o for _, o in OPERATIONS].index(k[3]))):
        cpu, layout, size, operation = key
        frame = "%s_%s" % (SIZE_NAMES.get(size, size), layout)
        print("| %s | %s | %s | %s |" % (cpu, frame, operation,
                                        " | ".join(cell(rows[key].get(name)) for name in builds)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", help="qvf-host.exe")
    parser.add_argument("--dll", action="append", default=[], help="NAME=path, one per build; in this order")
    parser.add_argument("--cpu", help="comma-separated vector sets (default: every one the CPU runs)")
    parser.add_argument("--ops", help="comma-separated operations of " + ",".join(o for _, o in OPERATIONS) +
                        " (default: all)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=2)
    parser.add_argument("--offset", type=int, default=0, help="the frame's bytes past a 64-byte boundary")
    parser.add_argument("--out", default="variants.jsonl")
    parser.add_argument("--table", metavar="JSONL", help="print the table of such a file and stop")
    args = parser.parse_args()
    if args.table:
        table(args.table)
    elif args.host and args.dll:
        run(args)
    else:
        parser.error("give --table, or --host and at least one --dll")


if __name__ == "__main__":
    main()
