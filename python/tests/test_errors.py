# What the module refuses, and what it says: the error raised and the words
# that tell the caller what was given and what is wanted.
import errno
import os

import numpy as np
import pytest

import patternmatch as pm

OK = np.zeros((6, 8, 3), np.uint8)
SMALL = np.zeros((2, 2, 3), np.uint8)

ARRAY_CASES = [
    # (given, error, words in the message)
    ([[[0, 0, 0]]], TypeError, ["NumPy array", "list"]),
    ("image.png", TypeError, ["NumPy array", "str"]),
    (np.zeros((2, 2, 3), np.float64), TypeError, ["float64", "uint8"]),
    (np.zeros((2, 2, 3), np.int64), TypeError, ["int64", "uint8"]),
    (np.zeros((2, 2), np.uint8), ValueError, ["(2, 2)", "(H, W, 3)", "grey"]),
    (np.zeros((1, 2, 2, 3), np.uint8), ValueError, ["(1, 2, 2, 3)", "(H, W, 3)"]),
    (np.zeros((2, 2, 4), np.uint8), ValueError, ["4 channels", "patternmatch.rgb"]),
    (np.zeros((2, 2, 1), np.uint8), ValueError, ["1 channels", "3"]),
    (np.zeros((0, 2, 3), np.uint8), ValueError, ["empty", "(0, 2, 3)"]),
    (np.zeros((3, 0, 3), np.uint8), ValueError, ["empty", "(3, 0, 3)"]),
]


def calls_with(role, arg):
    """Every entry point given `arg` as its pattern or its target."""
    if role == "pattern":
        return [
            lambda: pm.find(arg, OK),
            lambda: pm.count(arg, OK),
            lambda: pm.compare(arg, OK),
            lambda: pm.Matcher(OK).find(arg),
            lambda: pm.Matcher(OK).count(arg),
        ] + ([] if isinstance(arg, str) else [lambda: pm.find_files(arg, [])])  # a str is a path there
    return [
        lambda: pm.find(SMALL, arg),
        lambda: pm.count(SMALL, arg),
        lambda: pm.compare(SMALL, arg),
        lambda: pm.Matcher(arg),
    ]


@pytest.mark.parametrize("role", ["pattern", "target"])
@pytest.mark.parametrize("given,error,words", ARRAY_CASES, ids=lambda v: repr(v)[:30])
def test_bad_arrays(role, given, error, words):
    for call in calls_with(role, given):
        with pytest.raises(error) as e:
            call()
        message = str(e.value)
        if not isinstance(given, str) and not isinstance(given, list):
            assert message.startswith(role), message
        for w in words:
            assert w in message, message


def test_too_large_side_is_refused_before_any_search():
    wide = np.broadcast_to(np.zeros(3, np.uint8), (1, 20000, 3))
    with pytest.raises(ValueError, match="at most 16384"):
        pm.count(SMALL[:1, :1], wide)


CALL_CASES = [
    (lambda: pm.find(OK, SMALL), ValueError, ["pattern (8 x 6, W x H) is larger than the target (2 x 2)"]),
    (lambda: pm.find(np.zeros((1, 9, 3), np.uint8), OK), ValueError, ["(9 x 1, W x H)", "(8 x 6)"]),
    (lambda: pm.Matcher(SMALL).find(OK), ValueError, ["larger than the target"]),
    (lambda: pm.compare(OK, SMALL), ValueError, ["larger than the target"]),
    (lambda: pm.find(SMALL, OK, method="fast"), ValueError, ["'fast'", "'abf', 'kod', 'naive'"]),
    (lambda: pm.find(SMALL, OK, method="ABF"), ValueError, ["'ABF'"]),
    (lambda: pm.count(SMALL, OK, method=1), TypeError, ["method", "int"]),
    (lambda: pm.Matcher(OK).count(SMALL, method=None), TypeError, ["method", "NoneType"]),
    (lambda: pm.find(SMALL, OK, max_count=-1), ValueError, ["max_count is -1"]),
    (lambda: pm.find(SMALL, OK, max_count=2.0), TypeError, ["max_count", "float"]),
    (lambda: pm.find(SMALL, OK, max_count=True), TypeError, ["max_count", "bool"]),
    (lambda: pm.find_files(SMALL, [], jobs=0), ValueError, ["jobs is 0"]),
    (lambda: pm.find_files(SMALL, [], jobs=1.5), TypeError, ["jobs", "float"]),
    (lambda: pm.find_files(SMALL, [], method="x"), ValueError, ["'x'"]),
    (lambda: pm.find_files(SMALL, [3]), TypeError, ["int"]),
    (lambda: pm.rgb([1, 2]), TypeError, ["list"]),
    (lambda: pm.rgb(np.zeros((2, 2, 4), np.int32)), TypeError, ["int32", "uint8"]),
    (lambda: pm.rgb(np.zeros((2, 2, 2), np.uint8)), ValueError, ["(2, 2, 2)", "(H, W, 4)"]),
    (lambda: pm.load(3), TypeError, ["int"]),
    (lambda: pm.load("a\0b.png"), ValueError, ["NUL"]),
]


@pytest.mark.parametrize("call,error,words", CALL_CASES, ids=range(len(CALL_CASES)))
def test_bad_calls(call, error, words):
    with pytest.raises(error) as e:
        call()
    for w in words:
        assert w in str(e.value), str(e.value)


def png_bytes():
    from io import BytesIO

    from PIL import Image

    out = BytesIO()
    Image.fromarray(np.full((40, 30, 3), 200, np.uint8)).save(out, "PNG")
    return out.getvalue()


@pytest.fixture
def files(tmp_path):
    data = png_bytes()
    (tmp_path / "truncated.png").write_bytes(data[: len(data) // 2])
    (tmp_path / "notes.txt").write_text("not a picture\n")
    (tmp_path / "locked.png").write_bytes(data)
    (tmp_path / "locked.png").chmod(0)
    (tmp_path / "folder.png").mkdir()
    return tmp_path


LOAD_CASES = [
    ("missing.png", FileNotFoundError, "No such file or directory"),
    ("folder.png", IsADirectoryError, "directory"),
    ("notes.txt", ValueError, "not a PNG or JPEG file"),
    ("truncated.png", ValueError, "truncated.png: "),
]


@pytest.mark.parametrize("name,error,words", LOAD_CASES)
def test_load_failures_carry_the_loaders_reason(files, name, error, words):
    path = files / name
    with pytest.raises(error) as e:
        pm.load(path)
    assert words in str(e.value)
    if issubclass(error, OSError):
        assert e.value.filename == str(path)
        assert e.value.errno in (errno.ENOENT, errno.EISDIR)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads a file without read permission")
def test_load_unreadable_file_is_permission_error(files):
    with pytest.raises(PermissionError):
        pm.load(files / "locked.png")


def test_load_reads_what_pil_wrote(tmp_path, rng):
    from PIL import Image

    pixels = rng.integers(0, 256, (13, 17, 3), dtype=np.uint8)
    rgba = np.dstack([pixels, np.full((13, 17), 128, np.uint8)])
    Image.fromarray(pixels).save(tmp_path / "rgb.png")
    Image.fromarray(rgba, "RGBA").save(tmp_path / "rgba.png")
    for name in ("rgb.png", "rgba.png"):
        got = pm.load(str(tmp_path / name))
        assert got.dtype == np.uint8 and got.shape == (13, 17, 3) and got.flags.c_contiguous
        np.testing.assert_array_equal(got, pixels)
    assert pm.load(os.fsencode(tmp_path / "rgb.png")).shape == (13, 17, 3)
