#!/usr/bin/env python3
"""The installed workbench started the way its desktop entry starts it, with
no image names, on the test display (DISPLAY):
  - the default image missing, the installed sample pair present: both
    views load the sample pair and no alert comes up;
  - the sample pair gone too: the alert about the default image comes up.

    installedWorkbench_test.py PREFIX DEFAULT_IMAGE
exits 77 (skipped) where DEFAULT_IMAGE exists, since neither case then holds.
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINDOW = "^Kestrin Graphics Group$"


def visible(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                         capture_output=True, text=True).stdout
    return out.split()


def wait_for(cond, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.1)
    return cond()


def desktop_command(prefix):
    """The Exec line of the installed desktop entry, without field codes."""
    with open(os.path.join(prefix, "share/applications/patternmatch.desktop")) as f:
        for line in f:
            if line.startswith("Exec="):
                return [a for a in shlex.split(line[5:].strip()) if not a.startswith("%")]
    raise SystemExit("no Exec line in the desktop entry")


class Run:
    """The workbench started from the entry's command, its PATH leading to
    the prefix, in a scratch folder; its error stream kept in a file."""

    def __init__(self, prefix, work):
        env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
        self.err = os.path.join(work, "err")
        with open(self.err, "w") as err, open(os.devnull, "w") as out:
            self.proc = subprocess.Popen(desktop_command(prefix), cwd=work, env=env,
                                         stdout=out, stderr=err)

    def stderr(self):
        with open(self.err) as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def check(ok, what, run):
    if not ok:
        run.stop()
        sys.exit(f"FAIL: {what}\nstderr:\n{run.stderr()}")


def main():
    prefix, default = os.path.realpath(sys.argv[1]), sys.argv[2]
    if os.path.exists(default):
        print(f"{default} exists: the fallback is not used here")
        return 77
    samples = os.path.join(prefix, "share/patternmatch")
    if visible(WINDOW):
        sys.exit("FAIL: a workbench window is already on the test display")
    with tempfile.TemporaryDirectory(prefix="pm-installed-") as work:
        # The default missing: the sample pair, and no alert.
        run = Run(prefix, work)
        check(wait_for(lambda: visible(WINDOW)), "no workbench window", run)
        loaded = [f"Reading img file {samples}/{n}...Done\n" for n in ("left.png", "target.png")]
        check(wait_for(lambda: all(l in run.stderr() for l in loaded)),
              "the sample pair was not loaded", run)
        time.sleep(1.0)  # time enough for an alert to come up
        check(not visible("^Alert$"), "an alert came up", run)
        check("Unable to open" not in run.stderr(), "a load failed", run)
        run.stop()
        check(wait_for(lambda: not visible(WINDOW), 10), "the window stayed", run)

        # Neither the default nor the samples: the alert names the default.
        aside = samples + ".aside"
        os.rename(samples, aside)
        try:
            run = Run(prefix, work)
            check(wait_for(lambda: visible("^Alert$")), "no alert without any image", run)
            check(f"Unable to open img file {default}" in run.stderr(),
                  "the failure does not name the default image", run)
            run.stop()
        finally:
            os.rename(aside, samples)
    print("installed workbench: sample pair without alert; alert without images")
    return 0


if __name__ == "__main__":
    sys.exit(main())
