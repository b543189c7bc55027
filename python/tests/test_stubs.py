"""The stubs (_core.pyi) against the signatures pybind11 writes into the
extension's docstrings: the same functions, parameters in the same order,
the same defaults. mypy.stubtest (python.stubtest) checks the names the
module holds, but cannot read a pybind11 function's parameters."""

import ast
import pathlib

import pytest

import patternmatch._core as core

NO_DEFAULT = object()


def stub_functions():
    tree = ast.parse(pathlib.Path(core.__file__).with_name("_core.pyi").read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = node
        elif isinstance(node, ast.ClassDef):
            for f in node.body:
                if isinstance(f, ast.FunctionDef) and not f.decorator_list:
                    found[f"{node.name}.{f.name}"] = f
    return found


def stub_parameters(f):
    args = f.args.args
    defaults = [NO_DEFAULT] * (len(args) - len(f.args.defaults))
    defaults += [ast.literal_eval(d) for d in f.args.defaults]
    return [(a.arg, d) for a, d in zip(args, defaults)]


def split_top_level(text):
    """text split at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def runtime_parameters(name, obj):
    line = obj.__doc__.splitlines()[0]
    short = name.split(".")[-1]
    assert line.startswith(short + "("), line
    inside = line[len(short) + 1 : line.rindex(") -> ")]
    params = []
    for p in split_top_level(inside):
        head, _, default = p.partition(" = ")
        params.append(
            (head.split(":")[0].strip(), ast.literal_eval(default) if default else NO_DEFAULT)
        )
    return params


STUBS = stub_functions()


def runtime(name):
    obj = core
    for part in name.split("."):
        obj = getattr(obj, part)
    return obj


@pytest.mark.parametrize("name", sorted(STUBS))
def test_stub_has_the_runtime_parameters(name):
    assert runtime_parameters(name, runtime(name)) == stub_parameters(STUBS[name])


def test_every_function_has_a_stub():
    functions = {n for n in dir(core) if callable(getattr(core, n)) and not n.startswith("__")}
    functions -= {"Matcher"}
    functions |= {f"Matcher.{n}" for n in ("__init__", "find", "count")}
    assert functions == set(STUBS)
