# Types of the extension patternmatch._core (the package exports them).
import os
from typing import Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

_RGB = npt.NDArray[np.uint8]  # shape (H, W, 3)
_Positions = npt.NDArray[np.int64]  # shape (N, 2): (x, y)
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]



methods: tuple[str, ...]

def find(
    pattern: _RGB,
    target: _RGB,
    method: str = "abf",
    max_count: Optional[int] = None,
    sort: bool = True,
) -> _Positions: ...
def count(pattern: _RGB, target: _RGB, method: str = "abf") -> int: ...
def load(path: _Path) -> _RGB: ...
def _compare(pattern: _RGB, target: _RGB) -> list[tuple[str, int, int]]: ...
def _find_files(
    pattern: _RGB, paths: Sequence[bytes], method: str, jobs: int, sort: bool
) -> list[tuple[Optional[_Positions], Optional[str]]]: ...

class Matcher:
    def __init__(self, target: _RGB) -> None: ...
    def find(
        self,
        pattern: _RGB,
        method: str = "abf",
        max_count: Optional[int] = None,
        sort: bool = True,
    ) -> _Positions: ...
    def count(self, pattern: _RGB, method: str = "abf") -> int: ...
    @property
    def shape(self) -> tuple[int, int, int]: ...
