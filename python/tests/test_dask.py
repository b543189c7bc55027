# The Dask run: on a local cluster of two worker processes, its table against
# the module's own run, and its command against the finder program on the
# same files.
import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import patternmatch as pm
import patternmatch.dask as pmdask
from conftest import few_colours

distributed = pytest.importorskip("dask.distributed")


@pytest.fixture(scope="module")
def cluster():
    cluster = distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        silence_logs=40,
    )
    client = distributed.Client(cluster)
    yield cluster, client
    client.close()
    cluster.close()


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("dask")
    rng = np.random.default_rng(7)
    pattern = few_colours(rng, 3, 3, colours=2)
    Image.fromarray(pattern).save(tmp / "pattern.png")
    names = []
    for i in range(12):
        t = few_colours(rng, 20 + i, 24, colours=2)
        if i % 4 == 3:
            t[:] = [250, 250, 250]  # no match
        else:
            t[i % 5 : i % 5 + 3, 4:7] = pattern
            t[10:13, 2 + i : 5 + i] = pattern
        names.append(str(tmp / f"shot {i}.png"))
        Image.fromarray(t).save(names[-1])
    (tmp / "notes.txt").write_text("text\n")
    Image.fromarray(pattern[:2, :2]).save(tmp / "tiny.png")
    return tmp, pattern, names


def test_table_matches_the_local_run(cluster, files, monkeypatch):
    _, client = cluster
    tmp, pattern, names = files
    paths = names[:5] + [str(tmp / "missing.png"), str(tmp / "tiny.png")] + names[5:]
    local = pm.find_files(pattern, paths, method="kod")
    want = [
        (r.path, "kod", x, y, None) for r in local if r.error is None for x, y in r.matches.tolist()
    ] + [(r.path, "kod", None, None, r.error) for r in local if r.error is not None]

    table = pmdask.find_files(tmp / "pattern.png", paths, client, method="kod")
    assert list(table.columns) == ["path", "method", "x", "y", "error"]
    assert str(table["x"].dtype) == "Int64"
    rows = [
        tuple(None if v is None or v is pd_na() else v for v in row)
        for row in table.astype(object).itertuples(index=False)
    ]
    assert sorted(rows, key=repr) == sorted(want, key=repr)
    # Files in the order given, each one's matches by row then column.
    assert [r[0] for r in rows] == [w[0] for w in sorted(want, key=lambda w: paths.index(w[0]))]

    monkeypatch.setattr(pmdask, "_import_pandas", lambda: None)
    records = pmdask.find_files(pattern, paths, client, method="kod")
    assert [tuple(r[c] for c in pmdask.COLUMNS) for r in records] == rows


def pd_na():
    import pandas

    return pandas.NA


def test_pattern_errors_raise_before_anything_is_sent(cluster, files):
    _, client = cluster
    tmp, pattern, names = files
    with pytest.raises(FileNotFoundError):
        pmdask.find_files(tmp / "none.png", names, client)
    with pytest.raises(ValueError, match="'x'"):
        pmdask.find_files(pattern, names, client, method="x")
    assert len(pmdask.find_files(pattern, [], client)) == 0


CLI_CASES = {
    "several files and errors": lambda tmp, names: names[:6]
    + [str(tmp / "missing.png"), str(tmp / "notes.txt"), str(tmp / "tiny.png")]
    + names[6:],
    "one file": lambda tmp, names: names[:1],
    "nothing found": lambda tmp, names: [names[3], names[7]],
}


@pytest.mark.parametrize("case", list(CLI_CASES))
def test_command_prints_what_pmfind_prints(cluster, files, case):
    dask_cluster, _ = cluster
    tmp, _, names = files
    targets = CLI_CASES[case](tmp, names)
    pattern = str(tmp / "pattern.png")
    finder = subprocess.run(
        [os.environ["PMFIND"], pattern] + targets, capture_output=True, text=True, timeout=60
    )
    ours = subprocess.run(
        [sys.executable, "-m", "patternmatch.dask", "--scheduler", dask_cluster.scheduler_address, pattern]
        + targets,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert ours.stdout == finder.stdout
    assert ours.returncode == finder.returncode
    assert ours.stderr.replace("patternmatch.dask: ", "pmfind: ") == finder.stderr
    assert finder.stdout or case == "nothing found"


def test_command_reports_a_missing_pattern_and_scheduler(cluster, files):
    dask_cluster, _ = cluster
    tmp, _, names = files
    command = [sys.executable, "-m", "patternmatch.dask", "--scheduler"]
    r = subprocess.run(
        command + [dask_cluster.scheduler_address, str(tmp / "none.png")] + names,
        capture_output=True, text=True, timeout=60,
    )
    assert (r.returncode, r.stdout) == (2, "")
    assert r.stderr == f"patternmatch.dask: {tmp / 'none.png'}: No such file or directory\n"
    r = subprocess.run(
        command + ["tcp://127.0.0.1:9", "--timeout", "1", str(tmp / "pattern.png")] + names,
        capture_output=True, text=True, timeout=60,
    )
    assert r.returncode == 2 and "cannot reach the scheduler tcp://127.0.0.1:9" in r.stderr, r.stderr
