# The GIL is let go while the engine works, and Ctrl+C stops a search.
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import patternmatch as pm


@pytest.fixture(scope="module")
def big_png(tmp_path_factory):
    from PIL import Image

    # Large enough that loading it keeps the engine busy some 25 ms on a
    # fast machine: a load of 1200 x 1200 took 4 ms, too short for the
    # spinner to be seen inside it on a loaded machine.
    path = tmp_path_factory.mktemp("big") / "noise.png"
    noise = np.random.default_rng(1).integers(0, 256, (3000, 3000, 3), dtype=np.uint8)
    Image.fromarray(noise).save(path, compress_level=1)
    return path


FLAT = np.zeros((700, 700, 3), np.uint8)
FLAT_PATTERN = np.zeros((20, 20, 3), np.uint8)

# Calls that keep the engine busy a while (tens of milliseconds or more).
LONG_CALLS = {
    "find": lambda png: pm.find(FLAT_PATTERN, FLAT, "naive"),
    "count": lambda png: pm.count(FLAT_PATTERN, FLAT, "naive"),
    "compare": lambda png: pm.compare(FLAT_PATTERN, FLAT[:500]),
    "Matcher.find": lambda png: pm.Matcher(FLAT).find(FLAT_PATTERN, "naive"),
    "load": lambda png: pm.load(png),
    "find_files": lambda png: pm.find_files(FLAT_PATTERN, [png, png], jobs=1),
}


def ticks_during(call, call_on_main):
    """Runs call on the main thread or on another, while the other thread
    spins in Python noting the time; returns the call's start and end and
    the spinner's times."""
    ticks = []
    span = []
    done = threading.Event()

    def timed_call():
        span.append(time.perf_counter())
        call()
        span.append(time.perf_counter())
        done.set()

    def spin():
        while not done.is_set():
            ticks.append(time.perf_counter())

    first, second = (timed_call, spin) if call_on_main else (spin, timed_call)
    other = threading.Thread(target=second)
    other.start()
    first()
    other.join()
    return span, ticks


@pytest.mark.parametrize("call_on_main", [True, False], ids=["call on main", "call on a thread"])
@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_python_runs_while_the_engine_works(name, call_on_main, big_png):
    # Holding the GIL, the call would leave the spinner no time at all
    # between its start and its end.
    (start, end), ticks = ticks_during(lambda: LONG_CALLS[name](big_png), call_on_main)
    quarter = (end - start) / 4
    inside = [t for t in ticks if start + quarter < t < end - quarter]
    assert len(inside) > 100, f"{len(inside)} ticks in a {end - start:.3f} s call"


def test_threads_share_a_matcher_safely():
    rng = np.random.default_rng(5)
    target = rng.integers(0, 2, (200, 300, 3), dtype=np.uint8) * 255
    patterns = [target[y : y + 2, x : x + 3].copy() for y, x in [(0, 0), (50, 60), (100, 7), (150, 250)]]
    want = [pm.find(p, target) for p in patterns]
    m = pm.Matcher(target)
    failures = []

    def work(k):
        for i in range(20):
            j = (k + i) % len(patterns)
            if not np.array_equal(m.find(patterns[j], pm.methods[i % 3]), want[j]):
                failures.append((k, i))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


CHILD = textwrap.dedent(
    """
    import sys, time
    import numpy as np
    import patternmatch as pm
    target = np.zeros((2000, 2000, 3), np.uint8)
    pattern = np.zeros((40, 40, 3), np.uint8)
    # The matcher is made before the clock starts: what is timed is the
    # search's answer to Ctrl+C, not the preparation of the target.
    m = pm.Matcher(target) if sys.argv[1] == "Matcher.count" else None
    files = []
    if sys.argv[1] == "find_files":
        from PIL import Image
        files = [sys.argv[2] + "/flat.png"] * 4
        Image.fromarray(target).save(files[0], compress_level=1)
    call = {
        "find": lambda: pm.find(pattern, target, "naive"),
        "Matcher.count": lambda: m.count(pattern, "naive"),
        "compare": lambda: pm.compare(pattern, target),
        # Two files searched at once, each for seconds: the flag must reach
        # the searches in progress, not only the files still to start.
        "find_files": lambda: pm.find_files(pattern, files, jobs=2, method="naive"),
    }[sys.argv[1]]
    print("searching", flush=True)
    try:
        call()
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    # The module works on after a cancelled search.
    print("after", pm.count(pattern[:2, :2], target[:3, :3], "naive"))
    """
)


@pytest.mark.parametrize(
    "name,bound",
    [
        ("find", 0.5),
        ("Matcher.count", 0.5),
        # Its first method, abf, reads the flag less often on this pair (up
        # to half a second apart); the methods after it do not start.
        ("compare", 1.5),
        ("find_files", 0.5),
    ],
)
def test_ctrl_c_cancels_a_long_search(name, bound, tmp_path):
    # Uncancelled, the naive search of this pair takes seconds (compare:
    # the three methods, six seconds).
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, name, str(tmp_path)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=os.environ,
    )
    assert child.stdout.readline() == "searching\n"
    time.sleep(0.3)  # well inside the search
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), (out, err)
    latency = float(lines[0].split()[1]) - sent
    assert latency < bound, f"the search stopped {latency:.3f} s after Ctrl+C"
    assert lines[1] == "after 4", out
    assert child.returncode == 0, err


def test_search_in_a_forked_child():
    # The child has no copy of the parent's threads: its searches must not
    # wait for one.
    pm.count(FLAT_PATTERN, FLAT[:50, :50])  # the parent's searches have run
    pid = os.fork()
    if pid == 0:
        ok = pm.count(FLAT_PATTERN, FLAT[:30, :30]) == 121
        os._exit(0 if ok else 1)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            assert os.waitstatus_to_exitcode(status) == 0
            return
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    pytest.fail("the forked child's search did not end")


def test_search_from_a_signal_handler_during_a_search():
    counts = []

    def handler(signum, frame):
        counts.append(pm.count(FLAT_PATTERN, FLAT[:25, :25]))

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
        found = pm.count(FLAT_PATTERN, FLAT, "naive")
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert found == 681 * 681
    assert counts and set(counts) == {36}
