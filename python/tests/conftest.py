"""What the package's tests share: the build's programs, a work folder per
test file, small pictures made here, and running a Python scenario in a
process of its own on the emulated panel (the emulator keeps one run, with
its own output folder, per process).

CTest sets the environment (python/tests/CMakeLists.txt): EPD_PANEL_LIBRARY,
PYTHONPATH, EPD_TEST_EPD_SHOW, EPD_TEST_LAYOUT, EPD_TEST_PYTHON,
EPD_TEST_SOURCE, EPD_TEST_WORK.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from PIL import Image, ImageDraw

PYTHON = os.environ.get("EPD_TEST_PYTHON", sys.executable)
EPD_SHOW = os.environ["EPD_TEST_EPD_SHOW"]
SOURCE = Path(os.environ["EPD_TEST_SOURCE"])
SANITIZED = os.environ.get("EPD_TEST_SANITIZED") == "1"


@pytest.fixture(scope="module")
def work(request) -> Path:
    """An empty folder for this test file, kept after the run to look at."""
    d = Path(os.environ["EPD_TEST_WORK"]) / Path(request.module.__file__).stem
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    return d


def screen_frame(png: Path) -> bytes:
    """An emulator screen (a grey PNG, 0 ink) as a packed frame, 1 bit black."""
    a = np.asarray(Image.open(png).convert("L")) < 128
    return np.packbits(a, axis=1).tobytes()


def screens(out: Path) -> list[Path]:
    return sorted(out.glob("[0-9][0-9]-*.png"))


def run_python(code: str, out: Path, env: dict | None = None, timeout: float = 120,
               args: list[str] | None = None) -> subprocess.CompletedProcess:
    """Runs `code` in Debian's Python with the emulator's output in `out`
    (EPD_SIM_VERBOSE 1: its summary and diagnostics on stderr)."""
    e = dict(os.environ, EPD_SIM_OUT=str(out), EPD_SIM_VERBOSE="1")
    e.update(env or {})
    return subprocess.run([PYTHON, "-c", textwrap.dedent(code)] + (args or []), env=e, capture_output=True,
                          text=True, timeout=timeout)


def run_epd_show(args: list[str], out: Path) -> bytes:
    """epd_show's frame: what its one full refresh put on the emulated panel."""
    shutil.rmtree(out, ignore_errors=True)
    r = subprocess.run([EPD_SHOW, "-q"] + args, env=dict(os.environ, EPD_SIM_OUT=str(out), EPD_SIM_VERBOSE="0"),
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    (png,) = screens(out)
    return screen_frame(png)


def card(size=(800, 480), mode="RGB") -> Image.Image:
    """A picture with flat areas, lines, text-like detail and smooth tones:
    something of everything the conversion treats differently."""
    w, h = size
    x = np.linspace(0, 1, w)[None, :]
    y = np.linspace(0, 1, h)[:, None]
    rgb = np.stack([np.broadcast_to(x, (h, w)), np.broadcast_to(y, (h, w)),
                    np.broadcast_to((x + y) / 2, (h, w))], axis=2)
    img = Image.fromarray((rgb * 255).astype(np.uint8), "RGB")
    d = ImageDraw.Draw(img)
    d.rectangle((w // 10, h // 10, w // 3, h // 3), fill=(20, 20, 20))
    d.ellipse((w // 2, h // 4, w // 2 + h // 3, h // 4 + h // 3), fill=(230, 230, 230), outline=(0, 0, 0))
    for i in range(0, w, 23):
        d.line((i, h - 40, i + 15, h - 5), fill=(0, 0, 0), width=2)
    return img.convert(mode)




def events(out: Path) -> list[dict]:
    """The emulator's event stream of a run."""
    import json

    return [json.loads(line) for line in (out / "events.jsonl").read_text().splitlines()]


def commands(out: Path) -> list[int]:
    return [e["code"] for e in events(out) if e["event"] == "command"]
