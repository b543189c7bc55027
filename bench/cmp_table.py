#!/usr/bin/env python3
"""Prints the benchmark tables of docs/PERFORMANCE.md from one pm_bench run.

    build/bench/pm_bench --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true \
        --benchmark_format=json > run.json
    bench/cmp_table.py run.json

Every figure is a ratio of medians (CPU time) from that one run: this
machine's speed drifts between runs, so figures from different runs are
not put side by side. A run filtered to some rows (--benchmark_filter)
gives the table rows and measures it holds; the others are left out.
"""
import json
import sys

TARGETS = ["Photo", "Smooth", "Screen", "Tiled"]
PATTERNS = ["1x1", "4x1", "10x3", "40x40"]
PEERS = ["Plain", "Memchr", "Hash", "OpenCV"]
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

    reads = [med["Cmp/%s/Read" % t] for t in TARGETS if "Cmp/%s/Read" % t in med]
    if reads:
        comparison_table(med, found, min(reads))
    if "BM_ReadTarget" in med:
        other_rows(med, med["BM_ReadTarget"])
    real = sorted({k.split("/")[1] for k in med if k.startswith("Real/") and k.endswith("/Read")})
    if real:
        real_table(med, found, real)
    if not reads and "BM_ReadTarget" not in med and not real:
        sys.exit("cmp_table.py: %s has no Cmp/<target>/Read or BM_ReadTarget row, "
                 "the unit of the tables" % path)


def comparison_table(med, found, read):
    have = [p for p in PEERS if any("Cmp/%s/%s/%s" % (t, q, p) in med
                                    for t in TARGETS for q in PATTERNS)]
    print("Each cell: time / one plain read of the target (%.3f ms)." % read)
    print()
    print("| Case | found | " + " | ".join(have + [m[1] for m in METHODS]) + " |")
    print("|---" * (2 + len(have) + len(METHODS)) + "|")
    for t in TARGETS:
        for p in PATTERNS:
            key = "Cmp/%s/%s/" % (t, p)
            names = have + [m for m, _ in METHODS]
            if not any(key + q in med for q in names):
                continue
            peers = [med[key + q] for q in have if key + q in med]
            best = min(peers) if peers else None
            cells = [fig(med[key + q] / read) if key + q in med else "-" for q in have]
            for m, _ in METHODS:
                if key + m not in med:
                    cells.append("-")
                elif best is None:
                    cells.append(fig(med[key + m] / read))
                else:
                    cells.append("%s / %.2f" % (fig(med[key + m] / read), med[key + m] / best))
            n = next((found[key + q] for q in names if key + q in found), None)
            print("| %s %s | %s | %s |" % (t, p, "-" if n is None else "%d" % round(n),
                                          " | ".join(cells)))


REAL_ROWS = ["Plain", "Memchr", "ABF", "ABFcold", "KOD", "KODcold"]


def real_table(med, found, pictures):
    """Real/<picture>/...: each cell in reads of that picture."""
    print()
    print("Real pictures: time / one plain read of the picture; "
          "ABFcold / Memchr the last column.")
    print()
    print("| Picture | Pattern | found | " + " | ".join(REAL_ROWS) + " | ABFcold / Memchr |")
    print("|---" * (4 + len(REAL_ROWS)) + "|")
    for pic in pictures:
        read = med["Real/%s/Read" % pic]
        sizes = sorted({k.split("/")[2] for k in med
                        if k.startswith("Real/%s/" % pic) and k.count("/") == 3},
                       key=lambda v: [int(n) for n in v.split("x")])
        for size in sizes:
            key = "Real/%s/%s/" % (pic, size)
            cells = [fig(med[key + r] / read) if key + r in med else "-" for r in REAL_ROWS]
            ratio = ("%.2f" % (med[key + "ABFcold"] / med[key + "Memchr"])
                     if key + "ABFcold" in med and key + "Memchr" in med else "-")
            n = next((found[key + r] for r in REAL_ROWS if key + r in found), None)
            print("| %s | %s | %s | %s | %s |" % (pic, size, "-" if n is None else "%d" % round(n),
                                                 " | ".join(cells), ratio))
        for row, what in (("KODcounts", "warm"), ("KODcountsCold", "cold")):
            if "Real/%s/%s" % (pic, row) in med:
                print("| %s | KOD's colour counts alone, %s | | %s |" % (
                    pic, what, fig(med["Real/%s/%s" % (pic, row)] / read))
                      + " |" * (len(REAL_ROWS) - 1))


def other_rows(med, r):
    print()
    print("Other rows, against one plain read of the 1024 x 1024 target (%.3f ms):" % r)
    print()
    print("| Measure | Ratio |")
    print("|---|---|")
    for m, name in METHODS:
        if "BM_Photo_%s/1024" % m in med:
            print("| (a) 1024: %s / read | %s |" % (name, fig(med["BM_Photo_%s/1024" % m] / r)))
    for m, name in METHODS[:2]:
        keys = ["BM_Photo_%s/%d" % (m, n) for n in (256, 512, 1024, 2048)]
        if all(k in med for k in keys):
            per = [med[k] / (n * n) for k, n in zip(keys, (256, 512, 1024, 2048))]
            print("| (a) %s, time per target pixel at 512 / 1024 / 2048, relative to 256 | %s |"
                  % (name, " / ".join("%.2f" % (x / per[0]) for x in per[1:])))
    if "BM_Uniform_Naive" in med and "BM_Uniform_ABF" in med:
        print("| (b) Naive Method / Amir-Benson-Farach | %s |"
              % fig(med["BM_Uniform_Naive"] / med["BM_Uniform_ABF"]))
    if "BM_Uniform_KOD" in med and "BM_Uniform_Naive" in med:
        print("| (b) Korrin-Obrad-Dasvel / Naive Method | %.2f |"
              % (med["BM_Uniform_KOD"] / med["BM_Uniform_Naive"]))
    if "BM_Witness64" in med:
        print("| (c) witness table 64 x 64 / read | %.2f |" % (med["BM_Witness64"] / r))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/dev/stdin")
