#!/usr/bin/python3
"""The Dask run against the finder program on the same files.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/dask_vs_pmfind.py build/pmfind/pmfind

Writes 200 screenshot-like 1280 x 720 PNG targets (a few flat colours, text-
like noise, the pattern pasted into some), starts a local Dask cluster of 2
worker processes with one thread each, and times, interleaved round by
round, the wall time of:
  pmfind -j 2 PATTERN TARGETS...        (the program, start to end)
  patternmatch.dask.find_files(...)     (on the running cluster: the table)
  python3 -m patternmatch.dask ...      (the command, start to end)
  patternmatch.find_files(..., jobs=2)  (the module's own threads)
and prints the medians and their ratios to pmfind's, for the wall time and
for the CPU time of every process that worked (pmfind; the workers, the
scheduler's and the calling process; the command's process).
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image


def make_targets(folder, count, rng):
    base = np.full((720, 1280, 3), 236, np.uint8)
    base[:40] = (40, 60, 90)  # a title bar
    base[40:, :220] = (250, 250, 250)  # a side panel
    pattern = rng.integers(0, 256, (24, 24, 3), dtype=np.uint8)
    names = []
    for i in range(count):
        t = base.copy()
        rows = rng.integers(50, 700, 30)
        for r in rows:  # lines of "text"
            t[r : r + 8, 240:1200] = rng.integers(0, 2, (8, 960, 1), dtype=np.uint8) * 200
        for k in range(i % 4):
            y, x = 60 + 150 * k, 300 + 200 * k
            t[y : y + 24, x : x + 24] = pattern
        names.append(os.path.join(folder, f"shot-{i:03d}.png"))
        Image.fromarray(t).save(names[-1], compress_level=6)
    path = os.path.join(folder, "pattern.png")
    Image.fromarray(pattern).save(path)
    return path, names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pmfind")
    parser.add_argument("--targets", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--folder", help="write the targets here and keep them (default: a temporary folder)")
    args = parser.parse_args()

    import patternmatch
    import patternmatch.dask
    from dask.distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory() as temporary:
        folder = args.folder or temporary
        os.makedirs(folder, exist_ok=True)
        t0 = time.perf_counter()
        pattern, names = make_targets(folder, args.targets, np.random.default_rng(1))
        print(f"{len(names)} targets written in {time.perf_counter() - t0:.1f} s", file=sys.stderr)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:

            def run_pmfind():
                subprocess.run([args.pmfind, "-j", "2", pattern] + names, check=True,
                               stdout=subprocess.DEVNULL)

            def run_table():
                table = patternmatch.dask.find_files(pattern, names, client)
                assert len(table) == sum(i % 4 for i in range(len(names)))

            def run_command():
                subprocess.run([sys.executable, "-m", "patternmatch.dask", "--scheduler",
                                cluster.scheduler_address, pattern] + names, check=True,
                               stdout=subprocess.DEVNULL)

            def run_module():
                patternmatch.find_files(pattern, names, jobs=2)

            def workers_cpu():
                def cpu():
                    import psutil

                    t = psutil.Process().cpu_times()
                    return t.user + t.system

                return sum(client.run(cpu).values())

            def cpu_now():
                children = resource.getrusage(resource.RUSAGE_CHILDREN)
                return (time.process_time() + children.ru_utime + children.ru_stime + workers_cpu())

            runs = {"pmfind -j 2": run_pmfind, "dask find_files": run_table,
                    "dask command": run_command, "module find_files -j 2": run_module}
            times = {k: [] for k in runs}
            cpus = {k: [] for k in runs}
            for f in runs.values():  # warm the caches and the workers
                f()
            for _ in range(args.rounds):
                for k, f in runs.items():
                    c0 = cpu_now()
                    t0 = time.perf_counter()
                    f()
                    times[k].append(time.perf_counter() - t0)
                    cpus[k].append(cpu_now() - c0)
    ref = statistics.median(times["pmfind -j 2"])
    cref = statistics.median(cpus["pmfind -j 2"])
    print(f"{'':24s} {'wall (median, range)':>28s} {'CPU (median)':>22s}")
    for k, v in times.items():
        m, c = statistics.median(v), statistics.median(cpus[k])
        print(f"{k:24s} {m * 1000:6.0f} ms ({min(v) * 1000:.0f}-{max(v) * 1000:.0f}) {m / ref:5.2f}x"
              f"   {c * 1000:6.0f} ms {c / cref:5.2f}x")


if __name__ == "__main__":
    main()
