#!/usr/bin/env python3
"""Turns a JSON run of bench_transforms into the table of ratios.

    bench_transforms --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
        --benchmark_min_time=0.05 --benchmark_format=json --benchmark_out=run.json
    python3 bench/ratios.py run.json

For every frame and operation: the throughput of each implementation divided
by that of the XOR pass over the same frame in the same run (the fastest
repetition of each, the least disturbed on a shared machine), and the best
vector variant against the 8-byte-unit implementation.
"""
import json
import sys
from collections import defaultdict


def main(path):
    with open(path) as f:
        run = json.load(f)
    best = defaultdict(float)  # benchmark name -> best bytes per second
    for b in run["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        best[name] = max(best[name], b.get("bytes_per_second", 0.0))
    frames, ops, impls = [], [], []
    for name in best:
        parts = name.split("/")
        if parts[0] not in frames:
            frames.append(parts[0])
        if len(parts) == 3:
            if parts[1] not in ops:
                ops.append(parts[1])
            if parts[2] not in impls:
                impls.append(parts[2])
    def ordered(found, canonical):
        return [x for x in canonical if x in found] + [x for x in found if x not in canonical]

    frames = ordered(frames, ["SD_yuy2", "HD_yuy2", "SD_rgb24", "HD_rgb24", "UHD_rgb24"])
    ops = ordered(ops, ["mirror", "flip", "invert", "all3"])
    impls = ordered(impls, ["unit8", "ref", "sse2", "ssse3", "avx2", "avx512"])
    vector = [i for i in impls if i not in ("unit8", "ref")]
    print("| frame | op | xor GB/s | " + " | ".join(impls) + " | best/unit8 |")
    print("|---|---|---|" + "---|" * len(impls) + "---|")
    for frame in frames:
        xor = best.get(frame + "/xor", 0.0)
        for op in ops:
            row = [frame, op, "%.1f" % (xor / 1e9)]
            for impl in impls:
                v = best.get("%s/%s/%s" % (frame, op, impl), 0.0)
                row.append("%.2f" % (v / xor) if xor else "-")
            top = max((best.get("%s/%s/%s" % (frame, op, i), 0.0) for i in vector), default=0.0)
            unit8 = best.get("%s/%s/unit8" % (frame, op), 0.0)
            row.append("%.1f" % (top / unit8) if unit8 else "-")
            print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
