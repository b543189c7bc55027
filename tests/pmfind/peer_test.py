"""pmfind against an independent exact search written with NumPy.

Generated PNG pairs (Pillow writes them, Pillow reads them back for the
peer) are searched by `pmfind --method all --format json`; the JSON is read
with the json module and every method's positions must be exactly the set
the peer finds, each once, row by row. The grep-like options (-m, -c, -l,
-L, -q, the target on standard input) must agree with the peer too. The
cases include dense, overlapping matches.

Run by ctest with the system's python3: peer_test.py PMFIND
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

PMFIND = None


def packed(a):
    """H x W x 3 uint8 to H x W uint32, one number per colour."""
    a = a.astype(np.uint32)
    return (a[..., 0] << 16) | (a[..., 1] << 8) | a[..., 2]


def peer_search(target, pattern):
    """Every (x, y) at which pattern equals target pixel for pixel."""
    t, p = packed(target), packed(pattern)
    th, tw = t.shape
    ph, pw = p.shape
    if ph > th or pw > tw:
        return set()
    ok = np.ones((th - ph + 1, tw - pw + 1), dtype=bool)
    for dy in range(ph):
        for dx in range(pw):
            ok &= t[dy:dy + th - ph + 1, dx:dx + tw - pw + 1] == p[dy, dx]
    ys, xs = np.nonzero(ok)
    return {(int(x), int(y)) for x, y in zip(xs, ys)}


def paste(target, patch, x, y):
    h, w = patch.shape[:2]
    target[y:y + h, x:x + w] = patch


def cases(rng):
    """(name, source, rect or None, target): the pattern is rect of source,
    or the whole source."""
    out = []

    # Noise with copies pasted, two of them overlapping each other.
    src = rng.integers(0, 256, (40, 50, 3), dtype=np.uint8)
    tgt = rng.integers(0, 256, (120, 160, 3), dtype=np.uint8)
    patch = src[5:17, 7:22]
    for (x, y) in ((0, 0), (145, 108), (60, 40), (66, 44), (100, 10)):
        paste(tgt, patch, x, y)
    out.append(("pasted copies", src, (7, 5, 15, 12), tgt))

    # A periodic tiling: the pattern recurs at every period, overlapping.
    tile = rng.integers(0, 256, (3, 4, 3), dtype=np.uint8)
    tgt = np.tile(tile, (30, 25, 1))
    out.append(("periodic", tgt[:40, :40].copy(), (1, 2, 9, 7), tgt.copy()))

    # A flat area: every position of the pattern matches.
    tgt = np.full((64, 80, 3), 17, dtype=np.uint8)
    tgt[50:, 60:] = (200, 0, 0)
    out.append(("flat", tgt.copy(), (0, 0, 5, 4), tgt))

    # Two colours at random: many scattered, overlapping matches of a small
    # pattern.
    pal = np.array([[0, 0, 0], [255, 255, 255]], dtype=np.uint8)
    tgt = pal[rng.integers(0, 2, (90, 110))]
    out.append(("two colours", tgt.copy(), (10, 10, 3, 2), tgt))

    # Stripes of period 1 in x: a pattern one row high matches everywhere
    # along its row band.
    tgt = np.zeros((30, 70, 3), dtype=np.uint8)
    tgt[::2] = (9, 9, 9)
    out.append(("stripes", tgt.copy(), (3, 0, 20, 3), tgt))

    # The whole target as the pattern file; and a pattern found nowhere.
    tgt = rng.integers(0, 256, (33, 21, 3), dtype=np.uint8)
    out.append(("whole image", tgt.copy(), None, tgt))
    other = rng.integers(0, 256, (10, 10, 3), dtype=np.uint8)
    out.append(("absent", other, None, tgt))
    return out


class PeerComparison(unittest.TestCase):
    def test_every_method_finds_exactly_what_the_peer_finds(self):
        rng = np.random.default_rng(20240508)
        with tempfile.TemporaryDirectory() as d:
            for k, (name, src, rect, tgt) in enumerate(cases(rng)):
                with self.subTest(name):
                    sp, tp = os.path.join(d, "s%d.png" % k), os.path.join(d, "t%d.png" % k)
                    Image.fromarray(src, "RGB").save(sp)
                    Image.fromarray(tgt, "RGB").save(tp)
                    # The peer reads what was written, as pmfind does.
                    s = np.asarray(Image.open(sp).convert("RGB"))
                    t = np.asarray(Image.open(tp).convert("RGB"))
                    if rect is None:
                        pattern, args = s, [sp, tp]
                    else:
                        x, y, w, h = rect
                        pattern = s[y:y + h, x:x + w]
                        args = ["--rect", "%d,%d,%d,%d" % rect, sp, tp]
                    expected = peer_search(t, pattern)

                    p = subprocess.run([PMFIND, "--method", "all", "--format", "json"] + args,
                                       capture_output=True, text=True, timeout=300)
                    self.assertEqual(0 if expected else 1, p.returncode, p.stderr)
                    doc = json.loads(p.stdout)
                    (target,) = doc["targets"]
                    self.assertEqual((t.shape[1], t.shape[0]), (target["width"], target["height"]))
                    self.assertEqual(["abf", "kod", "naive"],
                                     [m["method"] for m in target["methods"]])
                    # Row by row, then by column: the peer's positions sorted.
                    in_order = sorted(expected, key=lambda v: (v[1], v[0]))
                    for m in target["methods"]:
                        got = [tuple(v) for v in m["matches"]]
                        self.assertEqual(len(got), len(set(got)), m["method"] + ": repeats")
                        self.assertEqual(expected, set(got), m["method"])
                        self.assertEqual(in_order, got, m["method"])
                        self.assertEqual(len(expected), m["count"])
                    if name in ("periodic", "flat", "two colours", "stripes"):
                        self.assertGreater(len(expected), 100)  # the case is dense
                    self.grep_options(args, tp, in_order)

    def grep_options(self, args, target_path, in_order):
        """The grep-like options on the same pair, the target also read from
        standard input, against the peer's sorted positions."""
        first = "".join("%d %d\n" % v for v in in_order[:3])
        found = 0 if in_order else 1
        with open(target_path, "rb") as f:
            data = f.read()
        runs = [
            (["--method=all", "-m3", "--sort=position"], None,
             "".join("%s %d %d\n" % (m, x, y) for m in ("abf", "kod", "naive")
                     for x, y in in_order[:3])),
            (["-c", "--method=kod"], None, "%d\n" % len(in_order)),
            (["-l"], None, target_path + "\n" if in_order else ""),
            (["-L", "--method=naive"], None, "" if in_order else target_path + "\n"),
            (["-q"], None, ""),
            (["-m", "3"], data, first),  # the target as "-"
        ]
        for opts, stdin, expected in runs:
            with self.subTest(opts=opts):
                cmd = [PMFIND] + opts + args
                if stdin is not None:
                    cmd[-1] = "-"
                p = subprocess.run(cmd, capture_output=True, input=stdin, timeout=300)
                status = (1 - found) if opts[0] == "-L" else found
                self.assertEqual((status, b""), (p.returncode, p.stderr), opts)
                self.assertEqual(expected, p.stdout.decode(), opts)


if __name__ == "__main__":
    PMFIND = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
