#!/usr/bin/python3
"""An exact pattern search written with NumPy, the finder benchmark's peer.

    pmfind_numpy.py PATTERN TARGET

prints the matches as the finder does, "x y" a line (in row order), and
exits with 0 when something was found, 1 when nothing was. Without
arguments it serves requests on standard input, one a line: "TARGET PATTERN" (two image
file names, read with Pillow). Each answer is one line on standard output:

    MATCHES WALL_MS CPU_MS MINOR_FAULTS

the time and the page faults of reading both files and searching, measured
in this process (the interpreter's start and the imports are paid once and
left out). With a third word "list" the answer line is followed by the
matches, "x y" a line in row order, then an empty line.

The search packs each pixel into one 32-bit word, finds the candidates of
the pattern's first pixel with one vectorised compare over the target, then
keeps the candidates that also match the next pattern pixel, pixel after
pixel, until few are left; those few are checked whole, block against
pattern.
"""
import resource
import sys
import time

import numpy as np
from PIL import Image

# Below this many candidates each one is compared as a whole block.
FEW = 32


def packed(name):
    with Image.open(name) as im:
        a = np.asarray(im.convert("RGB"), dtype=np.uint8)
    return (a[:, :, 0].astype(np.uint32) << 16) | (a[:, :, 1].astype(np.uint32) << 8) | a[:, :, 2]


def search(t, p):
    """Positions (y, x) of every exact copy of p in t, in row order."""
    th, tw = t.shape
    ph, pw = p.shape
    if ph > th or pw > tw:
        return np.empty(0, np.intp), np.empty(0, np.intp)
    ys, xs = np.nonzero(t[: th - ph + 1, : tw - pw + 1] == p[0, 0])
    k = 1
    n = ph * pw
    while k < n and ys.size > FEW:
        dy, dx = divmod(k, pw)
        keep = t[ys + dy, xs + dx] == p[dy, dx]
        ys, xs = ys[keep], xs[keep]
        k += 1
    if k < n and ys.size:
        keep = np.fromiter(
            (np.array_equal(t[y : y + ph, x : x + pw], p) for y, x in zip(ys, xs)),
            dtype=bool,
            count=ys.size,
        )
        ys, xs = ys[keep], xs[keep]
    return ys, xs


def main():
    if len(sys.argv) == 3:
        ys, xs = search(packed(sys.argv[2]), packed(sys.argv[1]))
        sys.stdout.write("".join("%d %d\n" % (x, y) for y, x in zip(ys.tolist(), xs.tolist())))
        return 0 if ys.size else 1
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        f0 = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        c0 = time.process_time()
        w0 = time.perf_counter()
        ys, xs = search(packed(words[0]), packed(words[1]))
        w1 = time.perf_counter()
        c1 = time.process_time()
        f1 = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        out = ["%d %.3f %.3f %d" % (ys.size, (w1 - w0) * 1e3, (c1 - c0) * 1e3, f1 - f0)]
        if len(words) > 2 and words[2] == "list":
            out += ["%d %d" % (x, y) for y, x in zip(ys.tolist(), xs.tolist())]
            out.append("")
        sys.stdout.write("\n".join(out) + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
