"""One pattern searched in many image files on a Dask cluster.

The files are read by the workers: give paths they all see (shared storage).
Each worker needs this package (with its NumPy) and Dask's distributed
installed for the same Python.

    >>> from dask.distributed import Client
    >>> import patternmatch.dask
    >>> client = Client("tcp://scheduler:8786")
    >>> table = patternmatch.dask.find_files("icon.png", paths, client)

From a shell, printing what ``pmfind PATTERN FILES...`` prints:

    python3 -m patternmatch.dask --scheduler tcp://scheduler:8786 icon.png shots/*.png
"""

from __future__ import annotations

import argparse
import logging
import os
import sys
from typing import Any, Optional, Sequence, Union

import numpy as np

import patternmatch

COLUMNS = ("path", "method", "x", "y", "error")

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _search_chunk(paths: list[str], pattern: np.ndarray, method: str, sort: bool) -> list:
    """The task a worker runs: one slice of the files, on the worker's thread."""
    return [tuple(r) for r in patternmatch.find_files(pattern, paths, jobs=1, method=method, sort=sort)]


def _chunks(items: list, count: int) -> list[list]:
    """items in `count` runs of consecutive items, as even as can be."""
    size, extra = divmod(len(items), count)
    out, start = [], 0
    for i in range(count):
        end = start + size + (i < extra)
        out.append(items[start:end])
        start = end
    return out


def run(
    pattern: Union[np.ndarray, PathLike],
    paths: Sequence[PathLike],
    client: Any,
    method: str = "abf",
    sort: bool = True,
) -> list[patternmatch.FileResult]:
    """The files searched on the client's workers: one FileResult per path,
    in their order, as patternmatch.find_files returns them."""
    if isinstance(pattern, (str, bytes, os.PathLike)):
        pattern = patternmatch.load(pattern)
    names = [os.fsdecode(p) for p in paths]
    # Checks the pattern and the method here, before anything is sent.
    patternmatch.find_files(pattern, [], method=method)
    if not names:
        return []
    threads = sum(client.nthreads().values()) or 1
    # A few tasks a thread: the slow files even out, the tasks stay few.
    chunks = [c for c in _chunks(names, min(len(names), 4 * threads)) if c]
    shared = client.scatter(pattern, broadcast=True)
    futures = client.map(_search_chunk, chunks, pattern=shared, method=method, sort=sort, pure=False)
    found: list[patternmatch.FileResult] = []
    for part in client.gather(futures):
        found.extend(patternmatch.FileResult(*r) for r in part)
    return found


def _import_pandas() -> Any:
    """pandas, or None when it is not installed (imported only for a table:
    the command does without)."""
    try:
        import pandas
    except ImportError:
        return None
    return pandas


def to_table(results: Sequence[patternmatch.FileResult], method: str) -> Any:
    """One row per match (path, method, x, y, error=None) and one per failed
    file (x and y missing, error its reason): a pandas DataFrame when pandas
    is installed (x and y of the nullable Int64 dtype), else a list of
    dicts."""
    _pandas = _import_pandas()
    if _pandas is None:
        rows: list[dict[str, Any]] = []
        for r in results:
            if r.matches is None:  # the file failed: its error says why
                rows.append(dict(path=r.path, method=method, x=None, y=None, error=r.error))
            else:
                rows.extend(
                    dict(path=r.path, method=method, x=int(x), y=int(y), error=None) for x, y in r.matches
                )
        return rows
    counts = [1 if r.matches is None else len(r.matches) for r in results]
    places = [np.full((1, 2), -1, np.int64) if r.matches is None else r.matches for r in results]
    xy = np.concatenate(places) if places else np.empty((0, 2), np.int64)
    failed = np.repeat(np.array([r.error is not None for r in results], dtype=bool), counts)
    x = _pandas.array(xy[:, 0], dtype="Int64")
    y = _pandas.array(xy[:, 1], dtype="Int64")
    x[failed] = _pandas.NA
    y[failed] = _pandas.NA
    return _pandas.DataFrame(
        {
            "path": np.repeat(np.array([r.path for r in results], dtype=object), counts),
            "method": method,
            "x": x,
            "y": y,
            "error": np.repeat(np.array([r.error for r in results], dtype=object), counts),
        },
        columns=list(COLUMNS),
    )


def find_files(
    pattern: Union[np.ndarray, PathLike],
    paths: Sequence[PathLike],
    client: Any,
    method: str = "abf",
) -> Any:
    """Searches the files for the pattern on a Dask cluster: one table.

    pattern: an (H, W, 3) uint8 array, or a PNG or JPEG file read here.
    paths: PNG or JPEG files, as the workers see them.
    client: a dask.distributed.Client.
    method: 'abf', 'kod' or 'naive'.

    Returns a pandas DataFrame when pandas is installed, else a list of
    dicts, with the columns path, method, x, y, error: one row per match
    (files in the order given, each file's matches by row then column) and
    one per file that failed (x and y missing, error the reason). Errors in
    the pattern or the method raise here, as for patternmatch.find.
    """
    return to_table(run(pattern, paths, client, method), method)


def _close_quietly(client: Any, timeout: float) -> None:
    """Closes the client once its results are in. On a loaded machine the
    teardown of its connections can leave a timed-out future that asyncio
    logs when it is collected ("Future exception was never retrieved"): it
    says nothing about the results, so the command keeps asyncio's log for
    critical messages from here to its end."""
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    try:
        client.close(timeout=timeout)
    except (OSError, TimeoutError):
        pass


def main(argv: Optional[Sequence[str]] = None) -> int:
    """python3 -m patternmatch.dask: the finder's plain output, the files
    searched on a Dask cluster. Exit status 0 when something was found, 1
    when nothing was, 2 on an error."""
    prog = "patternmatch.dask"
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {prog}",
        description="Finds every exact copy of PATTERN in each FILE on the workers of a Dask "
        "cluster and prints them as pmfind does: 'x y' a line, after 'FILE:' when there are "
        "several files. The workers read the files: give paths they all see.",
    )
    parser.add_argument("--scheduler", required=True, metavar="ADDRESS",
                        help="the Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument("--timeout", type=float, default=30, metavar="SECONDS",
                        help="how long to wait for the scheduler (default: 30)")
    parser.add_argument("--method", default="abf", choices=patternmatch.methods,
                        help="the search method (default: abf)")
    parser.add_argument("pattern", metavar="PATTERN", help="the pattern, a PNG or JPEG file")
    parser.add_argument("files", metavar="FILE", nargs="+", help="the PNG or JPEG files to search")
    args = parser.parse_args(argv)

    try:
        pattern = patternmatch.load(args.pattern)
    except OSError as e:
        print(f"{prog}: {args.pattern}: {e.strerror}", file=sys.stderr)
        return 2
    except ValueError as e:
        print(f"{prog}: {e}", file=sys.stderr)
        return 2

    from dask.distributed import Client

    try:
        client = Client(args.scheduler, timeout=args.timeout)
    except (OSError, ValueError) as e:
        print(f"{prog}: cannot reach the scheduler {args.scheduler}: {e}", file=sys.stderr)
        return 2
    try:
        results = run(pattern, args.files, client, args.method, sort=True)
    finally:
        _close_quietly(client, args.timeout)

    with_name = len(args.files) > 1
    found = failed = False
    for name, r in zip(args.files, results):
        if r.error is not None:
            failed = True
            sys.stdout.flush()
            print(f"{prog}: {name}: {r.error}", file=sys.stderr)
            continue
        if r.matches is not None and len(r.matches):
            found = True
            head = f"{name}:" if with_name else ""
            sys.stdout.write("".join(f"{head}{x} {y}\n" for x, y in r.matches.tolist()))
    sys.stdout.flush()
    return 2 if failed else 0 if found else 1


if __name__ == "__main__":
    # The real module's main, so that the workers find its functions by name.
    from patternmatch.dask import main as _main

    sys.exit(_main())
