"""Exact two-dimensional colour pattern matching on NumPy arrays.

Images are arrays of shape (H, W, 3) and dtype uint8 (RGB). A place where a
pattern occurs is the (x, y) of the target pixel under the pattern's top-left
pixel: x the column, y the row.

    >>> import patternmatch
    >>> shot = patternmatch.load("screen.png")
    >>> patternmatch.find(shot[10:30, 40:60], shot)
    array([[40, 10]])

find, count          one pattern in one target
compare              every method's count and time on one pair
Matcher              one target searched for many patterns
load                 a PNG or JPEG file as an array
find_files           one pattern in many files, on several threads
rgb                  the RGB of an RGBA array
patternmatch.dask    find_files on a Dask cluster
"""

from __future__ import annotations

import os
from typing import Iterable, NamedTuple, Optional, Union

import numpy as np

from ._core import Matcher, count, find, load, methods
from ._core import _compare as _core_compare
from ._core import _find_files as _core_find_files

__all__ = [
    "FileResult",
    "Matcher",
    "MethodTiming",
    "compare",
    "count",
    "find",
    "find_files",
    "load",
    "methods",
    "rgb",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def rgb(array: np.ndarray) -> np.ndarray:
    """The RGB channels of an (H, W, 4) RGBA array, its alpha dropped.

    Returns a view, not a copy (the searches copy it once, as they do any
    view whose pixels are not adjacent). An (H, W, 3) array is returned as it
    is. Pixels are compared on their colour only: a transparent pixel matches
    by whatever colour it stores.

    Raises TypeError for anything but a uint8 NumPy array and ValueError for
    another shape.
    """
    if not isinstance(array, np.ndarray):
        raise TypeError(
            "rgb() takes a NumPy array of shape (H, W, 4) or (H, W, 3) and dtype uint8, "
            f"not {type(array).__name__}"
        )
    if array.dtype != np.uint8:
        raise TypeError(f"the array has dtype {array.dtype}; wanted uint8")
    if array.ndim != 3 or array.shape[2] not in (3, 4):
        raise ValueError(
            f"the array has shape {array.shape}; wanted (H, W, 4) (RGBA) or (H, W, 3)"
        )
    return array[:, :, :3]


class MethodTiming(NamedTuple):
    """One method's search in compare(): what it found and how long it took.

    ``timing.count`` reads the number as ``timing.found`` does (the field's
    earlier name, kept for the code that reads it).
    """

    #: The number of places the method found.
    found: int
    #: CPU time of the search's timed section, microseconds (the engine's clock).
    micros: int


# The field was first named `count`, which shadows tuple.count(): the type
# checker refuses that name for a field or a property of a tuple, so the
# alias that keeps `timing.count` reading the number is set on the class
# here.
setattr(MethodTiming, "count", property(lambda self: self[0], doc="The same as found."))


def compare(pattern: np.ndarray, target: np.ndarray) -> dict[str, MethodTiming]:
    """Searches with every method in turn: {method: MethodTiming(found, micros)}.

    The methods come in the order of `patternmatch.methods`, each timed by
    the engine on the thread that ran it (CPU time, microseconds). Arguments
    and errors as for `find`.
    """
    return {name: MethodTiming(n, us) for name, n, us in _core_compare(pattern, target)}


class FileResult(NamedTuple):
    """One file of find_files(): its places, or why it could not be searched."""

    path: str
    #: (N, 2) int64 array of (x, y), or None when the file failed.
    matches: Optional[np.ndarray]
    #: None when the file was searched, else the reason (the loader's, or
    #: a pattern larger than the file's picture).
    error: Optional[str]


def find_files(
    pattern: Union[np.ndarray, PathLike],
    paths: Iterable[PathLike],
    jobs: Optional[int] = None,
    method: str = "abf",
    sort: bool = True,
) -> list[FileResult]:
    """Searches many image files for one pattern, on several threads.

    pattern: an (H, W, 3) uint8 array, or the path of a PNG or JPEG file
        (read with load(), whose errors it raises).
    paths: the PNG or JPEG files to search.
    jobs: the number of threads; None for one per core. Each thread keeps
        its picture buffer and matcher from file to file.
    method, sort: as for find().

    Returns one FileResult per path, in the order given: a file that cannot
    be read (or whose picture is smaller than the pattern) is a result with
    its error, not an exception. The GIL is released during the run;
    Ctrl+C stops it (files not started yet are not read) and raises
    KeyboardInterrupt.
    """
    if isinstance(pattern, (str, bytes, os.PathLike)):
        pattern = load(pattern)
    if jobs is None:
        jobs = 0
    elif not isinstance(jobs, int) or isinstance(jobs, bool):
        raise TypeError(f"jobs must be None or an int, not {type(jobs).__name__}")
    elif jobs < 1:
        raise ValueError(f"jobs is {jobs}; wanted 1 or more, or None for one per core")
    names = [os.fsencode(p) for p in paths]
    found = _core_find_files(pattern, names, method, jobs, sort)
    return [FileResult(os.fsdecode(n), m, e) for n, (m, e) in zip(names, found)]

