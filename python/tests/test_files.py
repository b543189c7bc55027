# find_files: the finder's parallel run over files, one result per path in
# the order given, a failed file a result with its reason.
import numpy as np
import pytest
from PIL import Image

import patternmatch as pm
from conftest import brute_force, few_colours


@pytest.fixture
def folder(tmp_path, rng):
    pattern = few_colours(rng, 3, 4, colours=2)
    Image.fromarray(pattern).save(tmp_path / "pattern.png")
    targets = []
    for i in range(7):
        t = few_colours(rng, 30 + i, 40, colours=2)
        t[5 + i : 8 + i, 10:14] = pattern  # at least one match each
        name = tmp_path / f"t{i}.png"
        Image.fromarray(t).save(name)
        targets.append((name, t))
    (tmp_path / "notes.txt").write_text("text\n")
    Image.fromarray(pattern[:2, :2]).save(tmp_path / "tiny.png")
    return tmp_path, pattern, targets


@pytest.mark.parametrize("jobs", [1, 3, None])
@pytest.mark.parametrize("method", pm.methods)
def test_find_files_matches_find_on_each_file(folder, method, jobs):
    tmp, pattern, targets = folder
    paths = [tmp / "t0.png", tmp / "missing.png", tmp / "t1.png", tmp / "notes.txt"]
    paths += [tmp / "tiny.png"] + [name for name, _ in targets[2:]] + [str(tmp / "t0.png")]
    results = pm.find_files(pattern, paths, jobs=jobs, method=method)
    assert [r.path for r in results] == [str(p) for p in paths]
    pixels = dict((str(n), t) for n, t in targets)
    for r in results:
        if r.path in pixels:
            assert r.error is None
            np.testing.assert_array_equal(r.matches, brute_force(pattern, pixels[r.path]), err_msg=r.path)
        else:
            assert r.matches is None and r.error
    errors = {r.path.rsplit("/", 1)[1]: r.error for r in results if r.error}
    assert errors["missing.png"] == "No such file or directory"
    assert errors["notes.txt"] == "not a PNG or JPEG file"
    assert errors["tiny.png"] == "the pattern (4 x 3) is larger than the target (2 x 2)"


def test_find_files_takes_the_pattern_from_a_file(folder):
    tmp, pattern, targets = folder
    names = [name for name, _ in targets]
    by_file = pm.find_files(tmp / "pattern.png", names, jobs=2)
    by_array = pm.find_files(pattern, names, jobs=2)
    for a, b in zip(by_file, by_array):
        np.testing.assert_array_equal(a.matches, b.matches)
    with pytest.raises(FileNotFoundError):
        pm.find_files(tmp / "no-pattern.png", names)


def test_find_files_unsorted_keeps_the_methods_order(folder):
    tmp, pattern, targets = folder
    name, target = targets[3]
    (r,) = pm.find_files(pattern, [name], sort=False, method="naive")
    np.testing.assert_array_equal(r.matches, pm.find(pattern, target, "naive", sort=False))
    assert pm.find_files(pattern, []) == []
