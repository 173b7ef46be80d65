#!/usr/bin/env python3
"""Before/after figures of two bench_engine builds in one run.

Runs the binaries in interleaved rounds (alternating which goes first) on one
pinned core and prints a Markdown table of ns per frame: median and the
range over the rounds for each binary, and the ratio of the medians.

  python3 scripts/bench_compare.py --rounds 10 --core 12 \\
      /path/to/old/bench_engine build/bin/Release/bench_engine

The machine may be shared: compare minima as well as medians.
"""
import argparse
import json
import statistics
import subprocess


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--core", default="2", help="CPU to pin to (taskset -c)")
    ap.add_argument("--filter", default="workload", help="--benchmark_filter")
    ap.add_argument("--min-time", default="0.1", help="--benchmark_min_time, seconds")
    ap.add_argument("binaries", nargs="+")
    args = ap.parse_args()

    figures = {b: {} for b in args.binaries}
    labels = {}
    order = []
    for r in range(args.rounds):
        for b in args.binaries if r % 2 == 0 else list(reversed(args.binaries)):
            out = subprocess.run(
                ["taskset", "-c", args.core, b, "--benchmark_filter=" + args.filter,
                 "--benchmark_min_time=" + args.min_time, "--benchmark_format=json"],
                capture_output=True, text=True, check=True).stdout
            for bm in json.loads(out)["benchmarks"]:
                if bm.get("run_type") != "iteration" or "ns_per_frame" not in bm:
                    continue
                name = bm["name"]
                if name not in labels:
                    labels[name] = bm.get("label") or name
                    order.append(name)
                # the counter is reported in seconds per frame
                figures[b].setdefault(name, []).append(bm["ns_per_frame"] * 1e9)

    heads = " | ".join(f"[{i}] median (min-max)" for i in range(len(args.binaries)))
    print(f"| case | {heads} | [last]/[0] |")
    print("|---" * (len(args.binaries) + 2) + "|")
    for name in order:
        cells, medians = [], []
        for b in args.binaries:
            v = figures[b].get(name, [])
            if not v:
                cells.append("-")
                medians.append(float("nan"))
                continue
            m = statistics.median(v)
            medians.append(m)
            cells.append(f"{m:.2f} ({min(v):.2f}-{max(v):.2f})")
        print(f"| {labels[name]} | " + " | ".join(cells) + f" | {medians[-1] / medians[0]:.2f} |")
    for i, b in enumerate(args.binaries):
        print(f"\n[{i}] {b}")


if __name__ == "__main__":
    main()
