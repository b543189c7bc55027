"""pmfind end to end: exit statuses, the three formats read back by real
parsers, error lines, argument order under -j, --annotate, --compare, and
the program's independence from any display.

Run by ctest with the system's python3: cli_test.py PMFIND
"""
import csv
import io
import json
import os
import resource
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

from PIL import Image

PMFIND = None

YELLOW, ORANGE, BLUE, BLACK = (255, 255, 0), (255, 128, 0), (0, 0, 255), (0, 0, 0)
# The methods' curves on the comparison plot, as the workbench draws them.
PLOT_COLOURS = (BLACK, ORANGE, BLUE)


def run(*args, env=None, preexec_fn=None, cwd=None):
    """Runs pmfind; returns (status, stdout text, stderr text)."""
    cmd = [PMFIND] + [os.fsencode(a) if isinstance(a, bytes) else a for a in args]
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=120, preexec_fn=preexec_fn,
                       cwd=cwd)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Fixture(unittest.TestCase):
    """A 12 x 10 source with a 3 x 2 motif at (1, 1); targets holding it
    0, 1 and 2 times; a text file and a missing name."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        motif = [[(200 + x, 10 * y, 77) for x in range(3)] for y in range(2)]

        def picture(w, h, places, name):
            im = Image.new("RGB", (w, h), (5, 6, 7))
            for (px, py) in places:
                for y in range(2):
                    for x in range(3):
                        im.putpixel((px + x, py + y), motif[y][x])
            path = os.path.join(d, name)
            im.save(path)
            return path

        cls.source = picture(12, 10, [(1, 1)], "source.png")
        cls.none = picture(20, 15, [], "none.png")
        cls.one = picture(20, 15, [(8, 4)], "one.png")
        cls.two = picture(20, 15, [(2, 3), (16, 12)], "two.png")
        cls.tiny = picture(2, 2, [], "tiny.png")
        cls.text = os.path.join(d, "notes.png")
        with open(cls.text, "w") as f:
            f.write("not a picture\n")
        cls.missing = os.path.join(d, "missing.png")
        cls.rect = "1,1,3,2"

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()


class ExitStatus(Fixture):
    def test_like_grep(self):
        cases = [
            ("found", [self.one], 0),
            ("nothing", [self.none], 1),
            ("found in one of two", [self.none, self.two], 0),
            ("an error beside a match", [self.one, self.missing], 2),
            ("an error beside nothing", [self.none, self.text], 2),
        ]
        for name, targets, status in cases:
            with self.subTest(name):
                got, _, _ = run("--rect", self.rect, self.source, *targets)
                self.assertEqual(status, got)

    def test_refused_command_lines(self):
        cases = [
            ("no target", [self.source], "at least one target"),
            ("unknown option", ["--fast", self.source, self.one], "--fast"),
            ("bad method", ["--method", "quick", self.source, self.one], "quick"),
            ("bad rectangle", ["--rect", "1,1,0,2", self.source, self.one], "W and H"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                status, out, err = run(*args)
                self.assertEqual(2, status)
                self.assertEqual("", out)
                self.assertIn(reason, err)
                self.assertIn("pmfind --help", err)


class Errors(Fixture):
    def test_each_error_names_the_file_and_the_reason(self):
        cases = [
            ("missing target", ["--rect", self.rect, self.source, self.missing],
             self.missing + ": No such file or directory"),
            ("not an image", ["--rect", self.rect, self.source, self.text],
             self.text + ": not a PNG or JPEG file"),
            ("missing source", ["--rect", self.rect, self.missing, self.one],
             self.missing + ": No such file or directory"),
            ("rectangle outside", ["--rect", "10,1,3,2", self.source, self.one],
             self.source + ": the rectangle 10,1,3,2 does not lie inside the image (12 x 10)"),
            # The source is prepared while other threads decode targets: its
            # error stays the only line, and nothing reaches standard output.
            ("missing source, several targets",
             ["-j", "2", "--format", "json", "--rect", self.rect, self.missing, self.one,
              self.text, self.two],
             self.missing + ": No such file or directory"),
            ("rectangle outside, several targets",
             ["-j", "3", "--format", "csv", "--rect", "10,1,3,2", self.source, self.text,
              self.one, self.two],
             self.source + ": the rectangle 10,1,3,2 does not lie inside the image (12 x 10)"),
            ("pattern larger", ["--rect", self.rect, self.source, self.tiny],
             self.tiny + ": the pattern (3 x 2) is larger than the target (2 x 2)"),
        ]
        for name, args, line in cases:
            with self.subTest(name):
                status, out, err = run(*args)
                self.assertEqual(2, status)
                self.assertEqual(["pmfind: " + line], err.splitlines())

    def test_a_failed_target_does_not_stop_the_others(self):
        status, out, err = run("--rect", self.rect, self.source, self.one, self.missing, self.two)
        self.assertEqual(2, status)
        lines = out.splitlines()
        self.assertEqual(self.one + ":8 4", lines[0])
        self.assertCountEqual([self.two + ":2 3", self.two + ":16 12"], lines[1:])
        self.assertEqual(1, len(err.splitlines()))

    def test_progress_and_notices_stay_off_a_pipe(self):
        status, _, err = run("--rect", self.rect, self.source, self.one, self.two)
        self.assertEqual(0, status)
        self.assertEqual("", err)


class OutOfMemory(Fixture):
    def test_a_target_too_big_for_the_memory_fails_alone(self):
        # An AddressSanitizer build reserves more address space than any
        # limit that would still let the others load.
        libs = subprocess.run(["ldd", PMFIND], capture_output=True, text=True).stdout
        if "libasan" in libs:
            self.skipTest("address-space limits do not apply to a sanitizer build")
        # A 12000 x 12000 black PNG: small on disk, 432 MB as a raster.
        big = os.path.join(self.dir.name, "big.png")
        side = 12000

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data +
                    struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

        z = zlib.compressobj(9)
        rows = b"\0" * ((1 + 3 * side) * 100)
        idat = b"".join(z.compress(rows) for _ in range(side // 100)) + z.flush()
        with open(big, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", idat))
            f.write(chunk(b"IEND", b""))

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

        status, out, err = run("-j", "1", "--rect", self.rect, self.source, big, self.one,
                               preexec_fn=limit)
        self.assertEqual(2, status)
        self.assertEqual("%s:8 4\n" % self.one, out)
        self.assertEqual(["pmfind: %s: not enough memory for an image of 12000 x 12000 pixels"
                          % big], err.splitlines())


class HelpAndVersion(unittest.TestCase):
    def test_answers_on_standard_output(self):
        for opt, start in (("--help", "Usage: pmfind"), ("-h", "Usage: pmfind"),
                           ("--version", "pmfind ")):
            with self.subTest(opt):
                status, out, err = run(opt)
                self.assertEqual((0, ""), (status, err))
                self.assertTrue(out.startswith(start), out)


class Formats(Fixture):
    def test_plain(self):
        cases = [
            ("one target", [self.two], [], ["2 3", "16 12"]),
            ("two targets", [self.one, self.two], [],
             [self.one + ":8 4", self.two + ":2 3", self.two + ":16 12"]),
            ("all methods", [self.one], ["--method", "all"], ["abf 8 4", "kod 8 4", "naive 8 4"]),
            ("count", [self.one, self.two, self.none], ["--count"],
             [self.one + ":1", self.two + ":2", self.none + ":0"]),
        ]
        for name, targets, opts, lines in cases:
            with self.subTest(name):
                _, out, _ = run(*opts, "--rect", self.rect, self.source, *targets)
                self.assertEqual(lines, sorted(lines, key=lines.index))
                # The positions of a method are its list's order; here the
                # engine's lists are in scan order for ABF's two copies.
                self.assertCountEqual(lines, out.splitlines())

    def test_csv(self):
        _, out, _ = run("--format", "csv", "--method", "naive", "--rect", self.rect, self.source,
                        self.two, self.one)
        rows = list(csv.reader(io.StringIO(out)))
        self.assertEqual(["target", "method", "x", "y", "width", "height"], rows[0])
        self.assertCountEqual([[self.two, "naive", "2", "3", "3", "2"],
                               [self.two, "naive", "16", "12", "3", "2"]], rows[1:3])
        self.assertEqual([self.one, "naive", "8", "4", "3", "2"], rows[3])

    def test_json(self):
        _, out, _ = run("--format", "json", "--method", "all", "--rect", self.rect, self.source,
                        self.two, self.missing)
        doc = json.loads(out)
        self.assertEqual({"file": self.source, "x": 1, "y": 1, "width": 3, "height": 2},
                         doc["pattern"])
        first, second = doc["targets"]
        self.assertEqual((self.two, 20, 15), (first["file"], first["width"], first["height"]))
        self.assertEqual(["abf", "kod", "naive"], [m["method"] for m in first["methods"]])
        for m in first["methods"]:
            self.assertCountEqual([[2, 3], [16, 12]], m["matches"])
            self.assertEqual(2, m["count"])
            self.assertIsInstance(m["time_us"], int)
        self.assertEqual({"file": self.missing, "error": "No such file or directory"}, second)

    def test_json_names_that_need_escaping(self):
        # Names with quotes, backslashes, a newline and a byte that is not
        # UTF-8 still give a document a real parser reads.
        d = self.dir.name
        names = [os.path.join(d, 'q"uote\\.png'), os.path.join(d, "new\nline.png"),
                 os.fsdecode(os.path.join(d, "lat\xe9.png").encode("latin-1"))]
        for n in names:
            with open(self.one, "rb") as src, open(n, "wb") as dst:
                dst.write(src.read())
        status, out, _ = run("--format", "json", "--rect", self.rect, self.source, *names)
        self.assertEqual(0, status)
        files = [t["file"] for t in json.loads(out)["targets"]]
        self.assertEqual(names[:2], files[:2])
        self.assertTrue(files[2].endswith("lat\ufffd.png"))


class Parallel(Fixture):
    def test_output_follows_the_arguments_whatever_the_jobs(self):
        targets = [self.two, self.missing, self.one, self.none] * 6
        outputs = {}
        for jobs in ("1", "3", "8"):
            with self.subTest(jobs=jobs):
                status, out, err = run("-j", jobs, "--method", "all", "--rect", self.rect,
                                       self.source, *targets)
                self.assertEqual(2, status)
                self.assertEqual(6, len(err.splitlines()))
                outputs[jobs] = out
        self.assertEqual(outputs["1"], outputs["3"])
        self.assertEqual(outputs["1"], outputs["8"])
        names = [line.split(":")[0] for line in outputs["1"].splitlines()]
        self.assertEqual(([self.two] * 6 + [self.one] * 3) * 6, names)


class Headless(Fixture):
    def test_runs_without_a_display(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        status, out, _ = run("--rect", self.rect, self.source, self.one, env=env)
        self.assertEqual((0, "8 4\n"), (status, out))

    def test_links_no_toolkit_x_or_gl(self):
        libs = subprocess.run(["ldd", PMFIND], capture_output=True, text=True).stdout
        for lib in ("libX11", "libGL", "libGLU", "libforms", "libformsGL", "libxcb"):
            self.assertNotIn(lib, libs)


class Annotate(Fixture):
    def test_writes_each_target_with_outlines_in_the_method_colours(self):
        for method, colour in (("abf", YELLOW), ("kod", ORANGE), ("naive", BLUE)):
            with self.subTest(method):
                out_dir = os.path.join(self.dir.name, "annotated-" + method)
                status, _, _ = run("--annotate", out_dir, "--method", method, "--rect",
                                   self.rect, "source.png", "two.png", "none.png",
                                   cwd=self.dir.name)
                self.assertEqual(0, status)
                self.assertEqual(["none.png.png", "two.png.png"], sorted(os.listdir(out_dir)))
                im = Image.open(os.path.join(out_dir, "two.png.png")).convert("RGB")
                for corner in ((2, 3), (4, 4), (16, 12), (18, 13)):
                    self.assertEqual(colour, im.getpixel(corner))
                self.assertEqual((5, 6, 7), im.getpixel((0, 0)))
                self.assertEqual((5, 6, 7), im.getpixel((5, 3)))
                plain = Image.open(os.path.join(out_dir, "none.png.png")).convert("RGB")
                self.assertEqual({(5, 6, 7)}, set(plain.getdata()))

    def test_a_folder_that_cannot_be_made_is_an_error(self):
        status, _, err = run("--annotate", os.path.join(self.missing, "sub"), "--rect", self.rect,
                             self.source, self.one)
        self.assertEqual(2, status)
        self.assertIn("No such file or directory", err)


class Compare(Fixture):
    def test_records_and_plot(self):
        d = self.dir.name
        for ext in ("svg", "png"):
            with self.subTest(ext):
                csv_path, plot = os.path.join(d, "c.csv"), os.path.join(d, "plot." + ext)
                status, out, err = run("--compare", "--csv", csv_path, "--plot", plot, "--rect",
                                       self.rect, "--rect", "0,0,2,2", self.source, self.two,
                                       self.one)
                self.assertEqual((0, "", ""), (status, out, err))
                with open(csv_path, newline="") as f:
                    rows = list(csv.reader(f))
                self.assertEqual(["source", "target", "x", "y", "width", "height", "matches",
                                  "abf_us", "kod_us", "naive_us"], rows[0])
                got = [(r[1], r[2:6], r[6]) for r in rows[1:]]
                self.assertEqual([(self.two, ["1", "1", "3", "2"], "2"),
                                  (self.two, ["0", "0", "2", "2"], "2"),
                                  (self.one, ["1", "1", "3", "2"], "1"),
                                  (self.one, ["0", "0", "2", "2"], "1")], got)
                for r in rows[1:]:
                    self.assertTrue(all(int(v) >= 0 for v in r[7:10]))
                if ext == "svg":
                    root = ET.parse(plot).getroot()
                    self.assertTrue(root.tag.endswith("svg"))
                    words = "".join(root.itertext())
                    for name in ("Amir-Benson-Farach", "Korrin-Obrad-Dasvel", "Naive Method"):
                        self.assertIn(name, words)
                    # The curves and the legend's lines are the wide strokes
                    # (the axes are one unit wide)
                    wide = {e.get("stroke") for e in root.iter()
                            if e.get("stroke") and float(e.get("stroke-width", "1")) > 1}
                    self.assertEqual({"#%02X%02X%02X" % c for c in PLOT_COLOURS}, wide)
                else:
                    with open(plot, "rb") as f:
                        self.assertEqual(b"\x89PNG\r\n\x1a\n", f.read(8))
                    im = Image.open(plot).convert("RGB")
                    colours = set(im.getdata())
                    for c in PLOT_COLOURS:
                        self.assertIn(c, colours)
                    self.assertNotIn(YELLOW, colours)  # an outline colour, no curve's

    def test_records_go_to_standard_output_without_csv(self):
        status, out, _ = run("--compare", "--rect", self.rect, self.source, self.none)
        self.assertEqual(1, status)
        self.assertEqual(2, len(out.splitlines()))


if __name__ == "__main__":
    PMFIND = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
