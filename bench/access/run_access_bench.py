#!/usr/bin/env python3
"""The access check of a document against the floor, a hash-map lookup of the same command name: runs
access_bench with its cases interleaved in random order over several repetitions, and prints for each call
the median time and range of both, then the ratio (check / floor) last.
usage: run_access_bench.py <access_bench> [repetitions]"""
import json
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    out = subprocess.run([sys.argv[1], "--benchmark_filter=^(document_check|hash_find)/",
                          f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
                          "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    times = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"], []).append(run["real_time"])
    print(f"one check by command name, ns, median of {repetitions} interleaved repetitions [range]:")
    ratios = []
    for case in range(3):
        ours, floor = times[f"document_check/{case}"], times[f"hash_find/{case}"]
        ratio = statistics.median(ours) / statistics.median(floor)
        ratios.append(ratio)
        print(f"  call {case}: check {statistics.median(ours):6.2f} [{min(ours):.2f}-{max(ours):.2f}]  "
              f"hash map {statistics.median(floor):6.2f} [{min(floor):.2f}-{max(floor):.2f}]  ratio {ratio:.2f}")
    print(f"ratio check / hash map: {min(ratios):.2f}-{max(ratios):.2f} over the three calls")


if __name__ == "__main__":
    main()
