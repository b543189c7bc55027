# Shared by the module's tests: the reference search and generated images.
import numpy as np
import pytest


def brute_force(pattern, target):
    """Every (x, y) where pattern equals target pixel for pixel, row-major."""
    h, w = pattern.shape[:2]
    windows = np.lib.stride_tricks.sliding_window_view(target, (h, w, 3))[:, :, 0]
    hits = np.all(windows == pattern, axis=(2, 3, 4))
    yx = np.argwhere(hits)
    return yx[:, ::-1].astype(np.int64).reshape(-1, 2)


def few_colours(rng, h, w, colours=2):
    """An image of a few colours: many partial and overlapping matches."""
    palette = rng.integers(0, 256, size=(colours, 3), dtype=np.uint8)
    return palette[rng.integers(0, colours, size=(h, w))]


@pytest.fixture
def rng():
    return np.random.default_rng(20)
