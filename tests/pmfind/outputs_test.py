"""pmfind's output files end to end: what stands at an output's name is
written into, never over (devices, links, FIFOs, descriptors, '-'); inputs
and other outputs are never overwritten; an interrupted or failed write
leaves no part-file and no truncated file in place.

Some cases need root (mknod, chattr, mounting a small tmpfs); they are
skipped with the reason otherwise.

Run by ctest with the system's python3: outputs_test.py PMFIND
"""
import csv
import io
import json
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

from PIL import Image

PMFIND = None
IS_ROOT = os.geteuid() == 0


def run(*args, cwd=None, pass_fds=(), timeout=120):
    """Runs pmfind; returns (status, stdout bytes, stderr text)."""
    p = subprocess.run([PMFIND] + list(args), capture_output=True, cwd=cwd, pass_fds=pass_fds,
                       timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def parts_under(folder):
    """The part-files left anywhere under folder."""
    return [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names
            if n.endswith(".part")]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def complete(kind, data):
    """The bytes are a whole output of that kind."""
    if kind == "csv":
        rows = list(csv.reader(io.StringIO(data.decode())))
        return len(rows) >= 2 and rows[0][0] == "source" and all(len(r) == 11 for r in rows)
    if kind == "svg":
        return data.startswith(b"<?xml") and data.rstrip().endswith(b"</svg>")
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")


class Fixture(unittest.TestCase):
    """A source with a 3 x 2 motif at (1, 1), a noisy target holding it
    twice (its outlined copy is tens of KB), in a fresh folder per test."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        motif = [[(200 + x, 10 * y, 77) for x in range(3)] for y in range(2)]
        src = Image.new("RGB", (12, 10), (5, 6, 7))
        tgt = Image.frombytes("RGB", (120, 90), os.urandom(120 * 90 * 3))
        for (im, places) in ((src, [(1, 1)]), (tgt, [(4, 5), (60, 40)])):
            for (px, py) in places:
                for y in range(2):
                    for x in range(3):
                        im.putpixel((px + x, py + y), motif[y][x])
        self.source = os.path.join(self.dir, "source.png")
        self.target = os.path.join(self.dir, "target.png")
        src.save(self.source)
        tgt.save(self.target)
        self.rect = "1,1,3,2"

    def tearDown(self):
        self.tmp.cleanup()

    def compare(self, *outputs, cwd=None):
        return run("--compare", *outputs, "--rect", self.rect, self.source, self.target, cwd=cwd)

    # The three kinds of output file, each with the arguments that write
    # it to `path` and the bytes it is to hold afterwards checked by
    # complete(). --annotate writes DIR/target.png.png: its folder is made
    # first and path must be that name.
    def write_args(self, kind, path):
        if kind == "csv":
            return ["--compare", "--csv", path, "--rect", self.rect, self.source, self.target]
        if kind in ("svg", "png"):
            # The records go to standard output; the plot's name must show
            # its format, so a link or device is reached through its folder.
            return ["--compare", "--plot", path, "--rect", self.rect, self.source, self.target]
        return ["--annotate", os.path.dirname(path), "--rect", self.rect, "source.png",
                "target.png"]

    def out_name(self, kind, folder):
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, {"csv": "o.csv", "svg": "o.svg", "png": "o.png",
                                     "annotate": "target.png.png"}[kind])


KINDS = ("csv", "svg", "png", "annotate")


class WritesIntoWhatIsThere(Fixture):
    def test_a_symlink_stays_and_its_target_gets_the_contents(self):
        for kind in KINDS:
            with self.subTest(kind):
                path = self.out_name(kind, os.path.join(self.dir, "ln-" + kind))
                real = os.path.join(self.dir, "real-" + kind)
                with open(real, "w") as f:
                    f.write("old")
                os.chmod(real, 0o640)
                os.symlink(real, path)
                status, _, err = run(*self.write_args(kind, path), cwd=self.dir)
                self.assertEqual((0, ""), (status, err))
                self.assertTrue(os.path.islink(path))
                self.assertEqual(real, os.readlink(path))
                self.assertTrue(complete("png" if kind == "annotate" else kind, read(real)))
                self.assertEqual(0o640, stat.S_IMODE(os.stat(real).st_mode))
                self.assertEqual([], parts_under(self.dir))

    def test_a_fifo_is_written_in_place(self):
        for kind in KINDS:
            with self.subTest(kind):
                path = self.out_name(kind, os.path.join(self.dir, "fifo-" + kind))
                os.mkfifo(path)
                reader = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
                status, _, err = run(*self.write_args(kind, path), cwd=self.dir)
                got = reader.communicate(timeout=60)[0]
                self.assertEqual((0, ""), (status, err))
                self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode))
                self.assertTrue(complete("png" if kind == "annotate" else kind, got))

    @unittest.skipUnless(IS_ROOT, "mknod needs root")
    def test_a_character_device_stays_one(self):
        # A node of the null device (the machine's /dev/null once became a
        # plain file), and one of the full device, whose every write fails:
        # written in place, and checked there too.
        for kind in KINDS:
            for dev, status, reason in (((1, 3), 0, ""), ((1, 7), 2, "No space left on device")):
                with self.subTest(kind=kind, dev=dev):
                    node = self.out_name(kind, os.path.join(self.dir, "dev-%s-%d" % (kind,
                                                                                    dev[1])))
                    os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(*dev))
                    got, _, err = run(*self.write_args(kind, node), cwd=self.dir)
                    self.assertEqual(status, got)
                    self.assertEqual(reason, err[err.rfind(": ") + 2:].strip() if reason else err)
                    self.assertTrue(stat.S_ISCHR(os.lstat(node).st_mode))
                    self.assertEqual(os.makedev(*dev), os.lstat(node).st_rdev)
                    self.assertEqual([], parts_under(self.dir))

    def test_a_terminal_receives_the_bytes(self):
        # A pseudo-terminal in raw mode: what pmfind wrote to the device
        # comes out at the other end.
        for kind in KINDS:
            with self.subTest(kind):
                master, slave = os.openpty()
                tty.setraw(slave)
                name = os.ttyname(slave)
                got = bytearray()
                done = threading.Event()

                def drain():
                    while not done.is_set():
                        if select.select([master], [], [], 0.1)[0]:
                            got.extend(os.read(master, 65536))

                t = threading.Thread(target=drain)
                t.start()
                if kind == "annotate":
                    # the annotation's name is a link to the terminal
                    link = self.out_name(kind, os.path.join(self.dir, "tty"))
                    os.symlink(name, link)
                    status, _, err = run(*self.write_args(kind, link), cwd=self.dir)
                else:
                    flag = "--csv" if kind == "csv" else "--plot"
                    link = os.path.join(self.dir, "tty." + kind)
                    os.symlink(name, link)
                    status, _, err = self.compare(flag, link)
                    os.unlink(link)
                time.sleep(0.3)
                done.set()
                t.join()
                os.close(master)
                os.close(slave)
                self.assertEqual((0, ""), (status, err))
                self.assertTrue(complete("png" if kind == "annotate" else kind, bytes(got)))
                self.assertEqual([], parts_under(self.dir))

    def test_standard_output_and_descriptors(self):
        cases = [
            ("--plot -", ["--csv", os.path.join(self.dir, "r.csv"), "--plot", "-"], "svg"),
            ("--plot - --plot-format png",
             ["--csv", os.path.join(self.dir, "r.csv"), "--plot", "-", "--plot-format", "png"], "png"),
            ("--csv -", ["--csv", "-"], "csv"),
            ("--csv /dev/stdout", ["--csv", "/dev/stdout"], "csv"),
        ]
        for name, outs, kind in cases:
            with self.subTest(name):
                status, out, err = self.compare(*outs)
                self.assertEqual((0, ""), (status, err))
                self.assertTrue(complete(kind, out), out[:200])
        with self.subTest("/dev/fd/N, as a process substitution gives"):
            r, w = os.pipe()
            got = bytearray()
            t = threading.Thread(target=lambda: got.extend(os.fdopen(r, "rb").read()))
            t.start()
            # Not handed to the child: an error, never a file made in /dev/fd
            status, out, err = self.compare("--csv", "/dev/fd/%d" % w)
            self.assertEqual((2, b""), (status, out))
            self.assertEqual("pmfind: /dev/fd/%d: Bad file descriptor\n" % w, err)
            p = subprocess.run([PMFIND, "--compare", "--csv", "/dev/fd/%d" % w, "--rect",
                                self.rect, self.source, self.target], pass_fds=(w,),
                               capture_output=True, timeout=120)
            os.close(w)
            t.join()
            self.assertEqual((0, b""), (p.returncode, p.stderr))
            self.assertTrue(complete("csv", bytes(got)))

    def test_a_read_only_file_is_refused_and_kept(self):
        path = os.path.join(self.dir, "kept.csv")
        with open(path, "w") as f:
            f.write("old")
        undo = None
        if IS_ROOT and shutil.which("chattr") and \
                subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
            reason = "Operation not permitted"  # immutable: even root may not write it
            undo = ["chattr", "-i", path]
        elif not IS_ROOT:
            os.chmod(path, 0o444)
            reason = "Permission denied"
        else:
            self.skipTest("root writes any file here and chattr +i is refused")
        try:
            status, out, err = self.compare("--csv", path)
        finally:
            if undo:
                subprocess.run(undo, check=True)
        self.assertEqual(2, status)
        self.assertEqual(b"", out)
        self.assertEqual("pmfind: %s: %s\n" % (path, reason), err)
        self.assertEqual(b"old", read(path))
        self.assertEqual([], parts_under(self.dir))


class NeverOverwritesItsInputs(Fixture):
    def test_an_output_that_is_an_input_or_another_output_is_refused(self):
        d = self.dir
        os.link(self.target, os.path.join(d, "hard.png"))
        os.symlink("source.png", os.path.join(d, "soft.svg"))
        os.makedirs(os.path.join(d, "ann"))
        os.symlink("../target.png", os.path.join(d, "ann", "source.png.png"))
        cases = [
            ("csv is the source", ["--compare", "--csv", "source.png"],
             "source.png: would overwrite the input source.png"),
            ("csv is a hard link of the target", ["--compare", "--csv", "hard.png"],
             "hard.png: would overwrite the input target.png"),
            ("plot is a link to the source", ["--compare", "--plot", "soft.svg"],
             "soft.svg: would overwrite the input source.png"),
            # the source is a target too: its annotation meets the link
            ("annotation links to the target", ["--annotate", "ann"],
             "ann/source.png.png: would overwrite the input target.png"),
            ("csv and plot the same new file", ["--compare", "--csv", "x.svg", "--plot",
                                                "./x.svg"],
             "./x.svg: would overwrite the output x.svg"),
        ]
        before = {n: read(os.path.join(d, n)) for n in ("source.png", "target.png")}
        listing = sorted(os.listdir(d))
        for name, opts, line in cases:
            with self.subTest(name):
                status, out, err = run(*opts, "--rect", self.rect, "source.png", "target.png",
                                       "source.png", cwd=d)
                self.assertEqual(2, status)
                self.assertEqual(b"", out)
                self.assertEqual("pmfind: %s\n" % line, err)
                self.assertEqual(before, {n: read(os.path.join(d, n)) for n in before})
                self.assertEqual(listing, sorted(os.listdir(d)))
                self.assertEqual(["source.png.png"], os.listdir(os.path.join(d, "ann")))

    def test_annotations_keep_path_and_extension_and_are_listed(self):
        d = self.dir
        os.makedirs(os.path.join(d, "mix"))
        os.makedirs(os.path.join(d, "other"))
        Image.open(self.target).save(os.path.join(d, "mix", "a.png"))
        Image.open(self.target).save(os.path.join(d, "mix", "a.jpg"), quality=95)
        shutil.copy(self.target, os.path.join(d, "other", "a.png"))
        targets = ["mix/a.png", "mix/a.jpg", "other/a.png"]
        status, out, err = run("--annotate", "out", "--format", "json", "--rect", self.rect,
                               "source.png", *targets, cwd=d)
        self.assertEqual((0, ""), (status, err))
        listed = {t["file"]: t["annotation"] for t in json.loads(out)["targets"]}
        self.assertEqual({t: "out/" + t + ".png" for t in targets}, listed)
        for t in targets:
            Image.open(os.path.join(d, "out", t + ".png")).verify()
        status, out, err = run("--annotate", "out", "--format", "csv", "--rect", self.rect,
                               "source.png", "mix/a.png", cwd=d)
        rows = list(csv.reader(io.StringIO(out.decode())))
        self.assertEqual("annotation", rows[0][-2])
        self.assertEqual({"out/mix/a.png.png"}, {r[-2] for r in rows[1:]})
        self.assertEqual(2, len(rows) - 1)


class Interrupted(Fixture):
    def test_a_signal_removes_the_part_files_and_ends_the_usual_way(self):
        # Big noisy targets (under different names of one file) keep the
        # annotation writes busy; the signal comes as soon as a part-file
        # shows, through a shell that reports the status it saw.
        big = os.path.join(self.dir, "big.png")
        Image.frombytes("RGB", (1500, 1500), os.urandom(1500 * 1500 * 3)).save(
            big, compress_level=0)
        names = []
        for k in range(12):
            names.append("t%02d.png" % k)
            os.link(big, os.path.join(self.dir, names[-1]))
        for sig, shell_status in ((signal.SIGINT, 130), (signal.SIGTERM, 143),
                                  (signal.SIGHUP, 129)):
                # (the shell itself names the signal on its standard error)
            with self.subTest(sig.name):
                out = os.path.join(self.dir, "out-" + sig.name)
                status_file = os.path.join(self.dir, "status-" + sig.name)
                sh = subprocess.Popen(
                    ["sh", "-c", '"$@"; echo $? > ' + status_file, "sh", PMFIND, "-j", "2",
                     "--annotate", out, "--rect", "0,0,2,2", "source.png"] + names,
                    cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                child = None
                deadline = time.time() + 60
                seen = []
                while time.time() < deadline and not seen:
                    if child is None:
                        kids = "/proc/%d/task/%d/children" % (sh.pid, sh.pid)
                        try:
                            child = int(open(kids).read().split()[0])
                        except (OSError, IndexError, ValueError):
                            pass
                    seen = parts_under(out) if os.path.isdir(out) else []
                self.assertTrue(seen and child, "no part-file showed")
                os.kill(child, sig)
                sh.communicate(timeout=60)
                self.assertEqual(str(shell_status), open(status_file).read().strip())
                self.assertEqual([], parts_under(out))
                for name in os.listdir(out):  # the complete ones stay
                    self.assertTrue(complete("png", read(os.path.join(out, name))), name)


@unittest.skipUnless(IS_ROOT, "mounting a small file system needs root")
class FullDisk(Fixture):
    """Each output on a small tmpfs filled up to a few KB: the run fails
    with the reason, the old file stays and no part-file is left."""

    def setUp(self):
        super().setUp()
        self.mnt = os.path.join(self.dir, "mnt")
        os.makedirs(self.mnt)
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", self.mnt],
                           capture_output=True)
        if p.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + p.stderr.decode().strip())

    def tearDown(self):
        subprocess.run(["umount", self.mnt])
        super().tearDown()

    def fill(self, leave):
        """Fills the file system, leaving `leave` bytes free."""
        slack = os.path.join(self.mnt, "slack")
        with open(slack, "wb") as f:
            f.write(b"s" * leave)
        with open(os.path.join(self.mnt, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"f" * 4096)
            except OSError:
                pass
        os.unlink(slack)

    def test_every_output_fails_whole(self):
        # The CSV records are small: no room at all; the others are cut.
        for kind, leave in (("csv", 0), ("svg", 8192), ("png", 8192), ("annotate", 8192)):
            with self.subTest(kind):
                for n in os.listdir(self.mnt):
                    shutil.rmtree(os.path.join(self.mnt, n), ignore_errors=True) \
                        if os.path.isdir(os.path.join(self.mnt, n)) else \
                        os.unlink(os.path.join(self.mnt, n))
                path = self.out_name(kind, os.path.join(self.mnt, "d"))
                with open(path, "w") as f:
                    f.write("old")
                self.fill(leave)
                args = self.write_args(kind, path)
                records = os.path.join(self.dir, "records-%s.csv" % kind)
                if kind in ("svg", "png"):  # the records, written first, elsewhere
                    args[1:1] = ["--csv", records]
                status, _, err = run(*args, cwd=self.dir)
                self.assertEqual(2, status)
                self.assertIn("No space left on device", err)
                self.assertIn(path, err)
                self.assertEqual(b"old", read(path))
                self.assertEqual([], parts_under(self.mnt))
                if kind in ("svg", "png"):  # an earlier complete output stays
                    self.assertTrue(complete("csv", read(records)))


if __name__ == "__main__":
    PMFIND = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
