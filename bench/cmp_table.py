#!/usr/bin/env python3
"""Prints the README's benchmark tables from one pm_bench run.

    build/bench/pm_bench --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true \
        --benchmark_format=json > run.json
    bench/cmp_table.py run.json

Every figure is a ratio of medians (CPU time) from that one run: this
machine's speed drifts between runs, so figures from different runs are
not put side by side.
"""
import json
import sys

TARGETS = ["Photo", "Smooth", "Screen", "Tiled"]
PATTERNS = ["1x1", "4x1", "10x3", "40x40"]
PEERS = ["Plain", "Hash", "OpenCV"]
METHODS = [("Naive", "Naive Method"), ("ABF", "Amir-Benson-Farach"),
           ("KOD", "Korrin-Obrad-Dasvel")]


def fig(v):
    """Three significant figures, whole numbers from 1000 up."""
    if v >= 1000:
        return "%d" % round(v)
    return "%.3g" % v


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    med, found = {}, {}
    for b in runs:
        if b.get("aggregate_name", "median") != "median":
            continue
        med[b["run_name"]] = b["cpu_time"]
        if "found" in b:
            found[b["run_name"]] = b["found"]

    read = min(med["Cmp/%s/Read" % t] for t in TARGETS)
    have = [p for p in PEERS if "Cmp/Photo/1x1/%s" % p in med]
    print("Each cell: time / one plain read of the target (%.3f ms)." % read)
    print()
    print("| Case | found | " + " | ".join(have + [m[1] for m in METHODS]) + " |")
    print("|---" * (2 + len(have) + len(METHODS)) + "|")
    for t in TARGETS:
        for p in PATTERNS:
            key = "Cmp/%s/%s/" % (t, p)
            best = min(med[key + q] for q in have)
            cells = [fig(med[key + q] / read) for q in have]
            cells += ["%s / %.2f" % (fig(med[key + m] / read), med[key + m] / best)
                      for m, _ in METHODS]
            print("| %s %s | %d | %s |" % (t, p, round(found[key + "Plain"]), " | ".join(cells)))

    r = med["BM_ReadTarget"]
    print()
    print("Other rows, against one plain read of the 1024 x 1024 target (%.3f ms):" % r)
    print()
    print("| Measure | Ratio |")
    print("|---|---|")
    for m, name in METHODS:
        print("| (a) 1024: %s / read | %s |" % (name, fig(med["BM_Photo_%s/1024" % m] / r)))
    for m, name in METHODS[:2]:
        per = [med["BM_Photo_%s/%d" % (m, n)] / (n * n) for n in (256, 512, 1024, 2048)]
        print("| (a) %s, time per target pixel at 512 / 1024 / 2048, relative to 256 | %s |"
              % (name, " / ".join("%.2f" % (x / per[0]) for x in per[1:])))
    print("| (b) Naive Method / Amir-Benson-Farach | %s |"
          % fig(med["BM_Uniform_Naive"] / med["BM_Uniform_ABF"]))
    print("| (b) Korrin-Obrad-Dasvel / Naive Method | %.2f |"
          % (med["BM_Uniform_KOD"] / med["BM_Uniform_Naive"]))
    print("| (c) witness table 64 x 64 / read | %.2f |" % (med["BM_Witness64"] / r))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/dev/stdin")
