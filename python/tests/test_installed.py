# `cmake --install` lays the package out where the system's Python finds it
# under the prefix, and it works from there alone.
import os
import subprocess
import sys


SCRIPT = """
import os, sys
import numpy as np
import patternmatch, patternmatch.dask
assert patternmatch.__file__.startswith(sys.argv[1]), patternmatch.__file__
folder = os.path.dirname(patternmatch.__file__)
assert {"py.typed", "_core.pyi", "__init__.py", "dask.py"} <= set(os.listdir(folder))
t = np.zeros((5, 6, 3), np.uint8); t[2, 3] = 9
print(patternmatch.find(t[2:3, 3:4], t).tolist())
"""


def test_installed_package_imports_and_searches(tmp_path):
    for var in ("PM_CMAKE", "PM_BUILD_DIR", "PM_PYTHON_INSTALL_DIR"):
        assert var in os.environ, f"{var} is set by CTest"
    prefix = tmp_path / "prefix"
    subprocess.run(
        [os.environ["PM_CMAKE"], "--install", os.environ["PM_BUILD_DIR"], "--component", "python",
         "--prefix", str(prefix)],
        check=True, capture_output=True,
    )
    site = prefix / os.environ["PM_PYTHON_INSTALL_DIR"]
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    r = subprocess.run([sys.executable, "-c", SCRIPT, str(site)], env=env, cwd=tmp_path,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "[[3, 2]]\n"
