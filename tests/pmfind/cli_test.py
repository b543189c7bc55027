"""pmfind end to end: exit statuses, the three formats read back by real
parsers, error lines, argument order under -j, --annotate, --compare, and
the program's independence from any display.

Run by ctest with the system's python3: cli_test.py PMFIND
"""
import base64
import csv
import io
import json
import os
import random
import re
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

    def test_a_search_that_runs_out_of_memory_fails_alone(self):
        # A 1 x 1 pattern of the colour of a one-colour 4096 x 4096 target:
        # loaded within the limit, but 16.8 million matches are not. On
        # every thread (-j 2) the target's error, never an abort.
        libs = subprocess.run(["ldd", PMFIND], capture_output=True, text=True).stdout
        if "libasan" in libs:
            self.skipTest("address-space limits do not apply to a sanitizer build")
        d = self.dir.name
        flat, px, small = (os.path.join(d, n) for n in ("flat4k.png", "px.png", "px4.png"))
        Image.new("RGB", (4096, 4096), (9, 90, 200)).save(flat)
        Image.new("RGB", (1, 1), (9, 90, 200)).save(px)
        Image.new("RGB", (2, 2), (9, 90, 200)).save(small)

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                status, out, err = run("-j", jobs, "-c", px, flat, small, preexec_fn=limit)
                self.assertEqual(2, status, err)
                self.assertEqual("%s:4\n" % small, out)
                self.assertEqual(1, len(err.splitlines()), err)
                self.assertTrue(err.startswith("pmfind: %s: not enough memory for " % flat), err)


def run_bytes(*args, stdin=None):
    """Runs pmfind; returns (status, stdout bytes, stderr text)."""
    p = subprocess.run([PMFIND] + list(args), capture_output=True, input=stdin, timeout=120)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


class GrepOptions(Fixture):
    """The options of grep and ripgrep: what each prints and its status."""

    def test_output_and_status(self):
        one, two, none, missing = self.one, self.two, self.none, self.missing
        cases = [
            ("-l", ["-l"], [one, none, two], "%s\n%s\n" % (one, two), 0),
            ("-l nothing", ["-l"], [none], "", 1),
            ("-L", ["--files-without-match"], [one, none, two], none + "\n", 0),
            # grep's -L: status 0 when a name was printed
            ("-L nothing to print", ["-L"], [one, two], "", 1),
            ("-L skips a failed target", ["-L"], [missing, one], "", 2),
            ("-l -0", ["-l0"], [one, none, two], "%s\0%s\0" % (one, two), 0),
            ("-H on one target", ["-cH"], [two], two + ":2\n", 0),
            ("--no-filename", ["--no-filename"], [one, two], "8 4\n2 3\n16 12\n", 0),
            ("-0 after each name prefix", ["-0", "-c"], [one, none],
             "%s\x001\n%s\x000\n" % (one, none), 0),
            ("-m keeps the first by position", ["-m", "1"], [two], "2 3\n", 0),
            ("-m with -c", ["--max-count=1", "--count"], [two], "1\n", 0),
            ("-m 0", ["-m0"], [two], "", 1),
            ("-m per method", ["-m1", "--method=all"], [two],
             "abf 2 3\nkod 2 3\nnaive 2 3\n", 0),
            ("-q found", ["-q"], [none, one], "", 0),
            ("-q nothing", ["-q"], [none], "", 1),
            # grep's -q: a match wins over an error
            ("-q after an error", ["-q"], [missing, one], "", 0),
            ("-q error and nothing", ["-q"], [missing, none], "", 2),
            ("--json", ["--json", "-c"], [one], None, 0),
        ]
        for name, opts, targets, expected, status in cases:
            with self.subTest(name):
                got, out, err = run_bytes(*opts, "--rect", self.rect, self.source, *targets)
                self.assertEqual(status, got, err)
                if expected is None:
                    self.assertEqual(1, json.loads(out)["targets"][0]["methods"][0]["count"])
                else:
                    self.assertEqual(expected.encode(), out)
                if missing not in targets:
                    self.assertEqual("", err)

    def test_quiet_stops_at_the_first_match(self):
        # One job: the target after the match is never opened, so its error
        # is never met.
        status, out, err = run_bytes("-q", "-j1", "--rect", self.rect, self.source, self.one,
                                     self.missing, self.text)
        self.assertEqual((0, b"", ""), (status, out, err))

    def test_null_keeps_any_name_apart(self):
        # A name holding a colon and a newline: ambiguous in plain lines,
        # whole before the NUL with -0.
        name = os.path.join(self.dir.name, "odd:\n9 9.png")
        with open(self.one, "rb") as src, open(name, "wb") as dst:
            dst.write(src.read())
        _, out, _ = run_bytes("-0", "--rect", self.rect, self.source, self.two, name)
        # Read as a program would: a name up to the NUL, a position to the newline.
        records, rest = [], out
        while rest:
            name_end = rest.index(b"\0")
            line_end = rest.index(b"\n", name_end)
            records.append((rest[:name_end], rest[name_end + 1:line_end]))
            rest = rest[line_end + 1:]
        names = [os.fsencode(self.two)] * 2 + [os.fsencode(name)]
        self.assertEqual(list(zip(names, [b"2 3", b"16 12", b"8 4"])), records)

    def test_standard_input_as_target_and_as_pattern(self):
        with open(self.two, "rb") as f:
            target = f.read()
        with open(self.one, "rb") as f:
            one = f.read()
        _, pattern, _ = run_bytes("--format=csv", "--rect", self.rect, self.source, self.one)
        cases = [
            ("target", ["--rect", self.rect, self.source, "-", self.one], target,
             "(standard input):2 3\n(standard input):16 12\n%s:8 4\n" % self.one),
            ("pattern", ["-c", "-", self.one], one, "1\n"),
            ("JSON name", ["--json", "--rect", self.rect, self.source, "-"], target, None),
        ]
        for name, args, data, expected in cases:
            with self.subTest(name):
                status, out, err = run_bytes(*args, stdin=data)
                self.assertEqual((0, ""), (status, err))
                if expected is None:
                    self.assertEqual("(standard input)", json.loads(out)["targets"][0]["file"])
                else:
                    self.assertEqual(expected.encode(), out)
        status, out, err = run_bytes("--rect", self.rect, self.source, "-", stdin=b"no picture")
        self.assertEqual((2, "pmfind: (standard input): not a PNG or JPEG file\n"),
                         (status, err))

    def test_recursive_takes_the_pictures_of_folders_in_sorted_order(self):
        with tempfile.TemporaryDirectory() as d:
            def put(rel, src):
                path = os.path.join(d, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(src, "rb") as f, open(path, "wb") as g:
                    g.write(f.read())
                return path

            put("b/z.png", self.one)
            put("b/a", self.two)  # no extension: found by its first bytes
            put("a.png", self.none)
            put("c/notes.png", self.text)  # skipped silently
            with open(os.path.join(d, "c", "readme"), "w") as f:
                f.write("text\n")
            Image.open(self.one).save(os.path.join(d, "c", "one.jpg"), quality=100)
            os.symlink(os.path.join(d, "b", "z.png"), os.path.join(d, "link.png"))
            status, out, err = run_bytes("-rc", "--rect", self.rect, self.source, d)
            self.assertEqual((0, ""), (status, err))
            names = [line.rsplit(b":", 1)[0] for line in out.splitlines()]
            self.assertEqual([os.fsencode(os.path.join(d, n))
                              for n in ("a.png", "b/a", "b/z.png", "c/one.jpg")], names)
            # Named on the command line, a non-picture is an error; a folder
            # without -r too.
            status, _, err = run_bytes("-r", "--rect", self.rect, self.source, d,
                                       os.path.join(d, "c", "notes.png"))
            self.assertEqual(2, status)
            self.assertIn("notes.png: not a PNG or JPEG file", err)
            status, _, err = run_bytes("--rect", self.rect, self.source, d)
            self.assertEqual(2, status)
            self.assertIn(d + ": ", err)

    def test_every_method_prints_the_same_bytes(self):
        # A target holding the motif at many places; each method's own list
        # order differs, the printed order is by row then column.
        places = [(x, y) for y in range(0, 60, 7) for x in range(0, 60, 11)]
        random.Random(4).shuffle(places)
        d = self.dir.name
        motif = Image.open(self.source).crop((1, 1, 4, 3))
        im = Image.new("RGB", (70, 70), (5, 6, 7))
        for p in places:
            im.paste(motif, p)
        target = os.path.join(d, "many.png")
        im.save(target)
        expected = "".join("%d %d\n" % (x, y) for x, y in sorted(places, key=lambda p: p[::-1]))
        unsorted = set()
        for m in ("abf", "kod", "naive"):
            with self.subTest(m):
                _, out, _ = run_bytes("--method", m, "--rect", self.rect, self.source, target)
                self.assertEqual(expected.encode(), out)
                _, out, _ = run_bytes("--sort=none", "--method", m, "--rect", self.rect,
                                      self.source, target)
                self.assertCountEqual(expected.encode().splitlines(), out.splitlines())
                unsorted.add(out)
        # The methods' own orders are not all the row order.
        self.assertTrue(len(unsorted) > 1 or expected.encode() not in unsorted)


class Streaming(Fixture):
    def test_the_first_target_arrives_before_the_last_is_done(self):
        # A 1 x 1 pattern in a large one-colour target: a long search with
        # many matches, after a small target.
        d = self.dir.name
        big = os.path.join(d, "flat.png")
        Image.new("RGB", (3000, 3000), (200, 0, 77)).save(big)
        px = os.path.join(d, "px.png")
        Image.new("RGB", (1, 1), (200, 0, 77)).save(px)
        small = os.path.join(d, "small.png")
        Image.new("RGB", (4, 4), (200, 0, 77)).save(small)
        with subprocess.Popen([PMFIND, "-j1", "-c", px, small, big, big],
                              stdout=subprocess.PIPE) as p:
            first = p.stdout.readline()
            still_running = p.poll() is None
            rest = p.stdout.read()
            p.wait(timeout=120)
        self.assertEqual(("%s:16\n" % small).encode(), first)
        self.assertTrue(still_running, "the first line came only at the end")
        self.assertEqual(("%s:9000000\n" % big).encode() * 2, rest)


class Documentation(unittest.TestCase):
    """The examples of the README and the manual page print what they show,
    run in samples/ with standard error joined to standard output."""

    def test_examples_print_what_they_show(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        blocks = []
        with open(os.path.join(root, "README.md")) as f:
            readme = [line[4:] for line in f.read().splitlines()]
        with open(os.path.join(root, "dist", "pmfind.1")) as f:
            page = f.read().split(".Bd -literal -offset indent\n", 1)[1].split("\n.Ed", 1)[0]
        for name, lines in (("README.md", readme), ("pmfind.1", page.splitlines())):
            command, shown = None, []
            for line in lines + [""]:
                if command and (not line or line.startswith("$ ")):
                    if "pmfind" in command:
                        blocks.append((name, command, shown))
                    command = None
                if line.startswith("$ "):
                    command, shown = line[2:], []
                elif command and line:
                    shown.append(line)
        self.assertGreater(len(blocks), 12)
        env = dict(os.environ, PATH=os.path.dirname(PMFIND) + os.pathsep + os.environ["PATH"])
        for name, command, shown in blocks:
            with self.subTest(name, command=command):
                p = subprocess.run(["sh", "-c", "exec 2>&1; " + command], capture_output=True,
                                   text=True, cwd=os.path.join(root, "samples"), env=env,
                                   timeout=120)
                times = re.compile(r'"time_us": \d+')
                self.assertEqual([times.sub("", l) for l in shown],
                                 [times.sub("", l) for l in p.stdout.splitlines()])


class HelpAndVersion(unittest.TestCase):
    def test_answers_on_standard_output(self):
        for opt, start in (("--help", "Usage: pmfind"), ("-h", "Usage: pmfind"),
                           ("--version", "pmfind "), ("-V", "pmfind "), ("--vers", "pmfind ")):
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
        self.assertEqual(["target", "method", "x", "y", "width", "height", "error"], rows[0])
        self.assertEqual([[self.two, "naive", "2", "3", "3", "2", ""],
                          [self.two, "naive", "16", "12", "3", "2", ""]], rows[1:3])
        self.assertEqual([self.one, "naive", "8", "4", "3", "2", ""], rows[3])

    def test_a_failed_target_has_its_row_in_csv(self):
        for opts, header in ((["--format", "csv"], ["target", "method", "x", "y", "width",
                                                      "height", "error"]),
                             (["--format=csv", "-c"], ["target", "method", "count", "error"])):
            with self.subTest(opts):
                status, out, err = run(*opts, "--rect", self.rect, self.source, self.missing,
                                       self.one)
                self.assertEqual(2, status)
                rows = list(csv.reader(io.StringIO(out)))
                self.assertEqual(header, rows[0])
                self.assertEqual([self.missing] + [""] * (len(header) - 2)
                                 + ["No such file or directory"], rows[1])
                self.assertEqual(self.one, rows[2][0])
                self.assertEqual(["pmfind: %s: No such file or directory" % self.missing],
                                 err.splitlines())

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
        # Two names that differ only in a byte that is not UTF-8 stay apart.
        names.append(os.fsdecode(os.path.join(d, "lat\xe8.png").encode("latin-1")))
        with open(self.one, "rb") as src, open(names[3], "wb") as dst:
            dst.write(src.read())
        status, out, _ = run("--format", "json", "--rect", self.rect, self.source, *names)
        self.assertEqual(0, status)
        files = [t["file"] for t in json.loads(out)["targets"]]
        self.assertEqual(names[:2], files[:2])
        # The others as their bytes in base64: each opens its own file.
        for name, entry in zip(names[2:], files[2:]):
            self.assertEqual(["bytes"], list(entry))
            self.assertEqual(os.fsencode(name), base64.b64decode(entry["bytes"]))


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
                                  "abf_us", "kod_us", "naive_us", "error"], rows[0])
                self.assertTrue(all(r[10] == "" for r in rows[1:]))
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

    def test_a_rectangle_that_fails_on_a_target_fails_alone(self):
        # A rectangle too large for the small target: its row carries the
        # reason; the other rectangle of that target and the other targets
        # keep theirs, and the plot has every valid record.
        d = self.dir.name
        src, small, big = (os.path.join(d, n) for n in ("csrc.png", "csmall.png", "cbig.png"))
        Image.new("RGB", (40, 40), (1, 2, 3)).save(src)
        Image.new("RGB", (20, 20), (1, 2, 3)).save(small)
        Image.new("RGB", (40, 40), (1, 2, 3)).save(big)
        plot = os.path.join(d, "cplot.svg")
        status, out, err = run("--compare", "--plot", plot, "--rect", "0,0,5,5", "--rect",
                               "0,0,30,30", src, small, self.missing, big)
        self.assertEqual(2, status)
        rows = list(csv.reader(io.StringIO(out)))
        got = [(r[1], r[2:7], r[10]) for r in rows[1:]]
        self.assertEqual([(small, ["0", "0", "5", "5", "256"], ""),
                          (small, ["0", "0", "30", "30", ""],
                           "the pattern (30 x 30) is larger than the target (20 x 20)"),
                          (self.missing, ["", "", "", "", ""], "No such file or directory"),
                          (big, ["0", "0", "5", "5", "1296"], ""),
                          (big, ["0", "0", "30", "30", "121"], "")], got)
        self.assertEqual(["", "", ""], rows[2][7:10])
        self.assertEqual(["pmfind: %s: the rectangle 0,0,30,30: the pattern (30 x 30) is larger "
                          "than the target (20 x 20)" % small,
                          "pmfind: %s: No such file or directory" % self.missing],
                         err.splitlines())
        # The plot is drawn from the valid records despite the errors
        root = ET.parse(plot).getroot()
        self.assertTrue(root.tag.endswith("svg"))

    def test_records_go_to_standard_output_without_csv(self):
        status, out, _ = run("--compare", "--rect", self.rect, self.source, self.none)
        self.assertEqual(1, status)
        self.assertEqual(2, len(out.splitlines()))


if __name__ == "__main__":
    PMFIND = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
