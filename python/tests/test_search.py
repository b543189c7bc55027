# The searches against a NumPy brute force: every method, the one-shot
# functions and a matcher reused across patterns, on generated images whose
# arrays come in every layout.
import numpy as np
import pytest

import patternmatch as pm
from conftest import brute_force, few_colours


def tiled(rng):
    tile = few_colours(rng, 2, 3, colours=3)
    target = np.tile(tile, (9, 7, 1))  # 18 x 21, the tile every 2 rows, 3 columns
    return target[:4, :6].copy(), target  # overlapping copies in both directions


def one_colour(rng):
    target = np.full((12, 17, 3), 7, np.uint8)
    return target[:3, :5].copy(), target  # every position


def cut_from_random(rng):
    target = few_colours(rng, 40, 50)
    return target[10:14, 20:23].copy(), target


def one_pixel(rng):
    target = few_colours(rng, 9, 11, colours=3)
    return target[4:5, 6:7].copy(), target


def whole_target(rng):
    target = few_colours(rng, 8, 6)
    return target.copy(), target


def absent(rng):
    target = np.zeros((10, 10, 3), np.uint8)
    return np.full((2, 2, 3), 255, np.uint8), target


def one_row_and_column(rng):
    target = few_colours(rng, 30, 30)
    return target[5:6, 3:11].copy(), target


def one_column(rng):
    target = few_colours(rng, 30, 30)
    return target[3:12, 5:6].copy(), target


def strided_views(rng):
    # A target read every other row, columns reversed; the pattern a crop.
    big = few_colours(rng, 60, 40)
    target = big[::2, ::-1]
    return target[7:10, 4:8], target


def fortran_and_channel_slice(rng):
    rgba = np.dstack([few_colours(rng, 25, 31), np.full((25, 31), 9, np.uint8)])
    target = np.asfortranarray(rgba[:, :, :3])
    return pm.rgb(rgba[5:8, 2:6]), target


def read_only(rng):
    target = few_colours(rng, 20, 20)
    target.setflags(write=False)
    return target[2:5, 2:5], target


CASES = [
    tiled,
    one_colour,
    cut_from_random,
    one_pixel,
    whole_target,
    absent,
    one_row_and_column,
    one_column,
    strided_views,
    fortran_and_channel_slice,
    read_only,
]


@pytest.mark.parametrize("method", pm.methods)
@pytest.mark.parametrize("case", CASES, ids=lambda c: c.__name__)
def test_find_matches_brute_force(case, method, rng):
    pattern, target = case(rng)
    want = brute_force(pattern, target)

    got = pm.find(pattern, target, method=method)
    assert got.dtype == np.int64 and got.shape == (len(want), 2)
    np.testing.assert_array_equal(got, want)

    unsorted = pm.find(pattern, target, method, sort=False)
    assert sorted(map(tuple, unsorted)) == sorted(map(tuple, want))
    assert pm.count(pattern, target, method) == len(want)
    for limit in (0, 1, 5):
        np.testing.assert_array_equal(pm.find(pattern, target, method, max_count=limit), want[:limit])
        assert len(pm.find(pattern, target, method, max_count=limit, sort=False)) == min(limit, len(want))

    m = pm.Matcher(target)
    np.testing.assert_array_equal(m.find(pattern, method), want)
    assert m.count(pattern, method) == len(want)


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.__name__)
def test_compare_counts_every_method(case, rng):
    pattern, target = case(rng)
    result = pm.compare(pattern, target)
    assert list(result) == list(pm.methods)
    for name, timing in result.items():
        assert timing.found == timing.count == len(brute_force(pattern, target)), name
        assert timing.micros >= 0


def test_matcher_serves_many_patterns(rng):
    # One target, patterns of several sizes and places in turn, the methods
    # interleaved, the same shapes with other pixels, a pattern array changed
    # in place between searches: no table of an earlier pattern may serve a
    # later one.
    target = few_colours(rng, 64, 80)
    m = pm.Matcher(target)
    assert m.shape == (64, 80, 3)
    places = [(0, 0, 4, 3), (10, 5, 4, 3), (33, 20, 1, 1), (7, 50, 6, 2), (10, 5, 4, 3), (0, 0, 80, 64)]
    for i, (y, x, w, h) in enumerate(places):
        pattern = target[y : y + h, x : x + w]
        want = brute_force(pattern, target)
        for method in pm.methods[i % 3 :] + pm.methods[: i % 3]:
            np.testing.assert_array_equal(m.find(pattern, method), want, err_msg=f"{places[i]} {method}")

    pattern = target[20:23, 30:34].copy()
    np.testing.assert_array_equal(m.find(pattern), brute_force(pattern, target))
    pattern[:] = target[40:43, 60:64]
    np.testing.assert_array_equal(m.find(pattern), brute_force(pattern, target))
    np.testing.assert_array_equal(m.find(pattern, "kod"), brute_force(pattern, target))


def test_matcher_keeps_its_own_target(rng):
    target = few_colours(rng, 16, 16)
    pattern = target[3:6, 3:6].copy()
    want = brute_force(pattern, target)
    m = pm.Matcher(target)
    target[:] = 0  # the caller's array changes; the matcher searched its copy
    np.testing.assert_array_equal(m.find(pattern), want)


def test_rgb_takes_the_colour_of_rgba(rng):
    colours = few_colours(rng, 12, 12)
    rgba = np.dstack([colours, rng.integers(0, 256, (12, 12), dtype=np.uint8)])
    view = pm.rgb(rgba)
    assert np.shares_memory(view, rgba) and view.shape == (12, 12, 3)
    np.testing.assert_array_equal(view, colours)
    assert pm.rgb(colours) is not None and pm.rgb(colours).shape == (12, 12, 3)
    np.testing.assert_array_equal(pm.find(pm.rgb(rgba[2:4, 2:4]), view), brute_force(colours[2:4, 2:4], colours))
