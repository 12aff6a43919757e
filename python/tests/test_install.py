"""The package installed three ways, each used from where it was put, with
nothing downloaded: pip from a checkout into a folder (--target), pip into
a venv that sees Debian's Pillow and NumPy (the README's way), and cmake
--install --component python under a prefix with the library beside it."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import PYTHON, SOURCE, screens

SHOW = """
import epd_panel
with epd_panel.Panel() as p:
    p.show(b"\\xf0" * 48000)
print(epd_panel.__file__)
"""


def clean_env(**extra) -> dict:
    """Without the build tree's package and library: only what was installed."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "EPD_PANEL_LIBRARY")}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env.update(extra)
    return env


def run(args, env, cwd=None) -> str:
    r = subprocess.run(args, env=env, capture_output=True, text=True, timeout=300, cwd=cwd)
    assert r.returncode == 0, " ".join(map(str, args)) + "\n" + r.stdout + r.stderr
    return r.stdout


@pytest.fixture(scope="module")
def checkout(work) -> Path:
    """The python/ folder copied, as pip builds in the folder it is given."""
    src = work / "src"
    shutil.copytree(SOURCE / "python", src, ignore=shutil.ignore_patterns("tests", "__pycache__", "build",
                                                                         "*.egg-info"))
    return src


def shows_from(python: str, where: Path, out: Path, env: dict) -> None:
    printed = run([python, "-c", SHOW], dict(env, EPD_SIM_OUT=str(out), EPD_SIM_VERBOSE="0"))
    assert Path(printed.splitlines()[-1]).resolve().is_relative_to(where.resolve()), printed
    assert len(screens(out)) == 1


def test_pip_install_target(work, checkout):
    site = work / "site"
    run([PYTHON, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", "--target", str(site),
         str(checkout)], clean_env())
    files = sorted(p.name for p in (site / "epd_panel").iterdir() if p.is_file())
    assert files == ["__init__.py", "_library.py", "_picture.py", "py.typed"]
    shows_from(PYTHON, site, work / "target-out",
               clean_env(PYTHONPATH=str(site), EPD_PANEL_LIBRARY=os.environ["EPD_PANEL_LIBRARY"]))


def test_pip_install_in_a_venv_with_debians_pillow_and_numpy(work, checkout):
    venv = work / "venv"
    run([PYTHON, "-m", "venv", "--system-site-packages", str(venv)], clean_env())
    python = str(venv / "bin" / "python")
    out = run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", str(checkout)], clean_env())
    assert "Successfully installed epd-panel-0.1.0" in out, out
    shows_from(python, venv, work / "venv-out", clean_env(EPD_PANEL_LIBRARY=os.environ["EPD_PANEL_LIBRARY"]))


def test_cmake_install_component_python(work):
    """Under a prefix of its own: the package finds the library installed
    beside it with no setting at all."""
    prefix = work / "prefix"
    build = os.environ["EPD_TEST_BUILD"]
    for component in ("python", "runtime", "emulator"):
        run(["cmake", "--install", build, "--component", component, "--prefix", str(prefix)], clean_env())
    (site,) = prefix.glob("lib/python3*/dist-packages")
    assert (site / "epd_panel" / "_installed.py").read_text().splitlines()[-1].startswith("LIBRARY = '")
    shows_from(PYTHON, site, work / "cmake-out", clean_env(PYTHONPATH=str(site)))
