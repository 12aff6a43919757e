"""The package against libepd-panel.so.0 itself: the records it hands over
are laid out as the C compiler lays them out, the defaults read back right,
finding the library (and failing to, as a PanelError), and what importing
costs."""

from __future__ import annotations

import ctypes
import os
import subprocess

import pytest

from conftest import PYTHON, run_python
from epd_panel import _library as L


def c_layout() -> dict[str, tuple[int, dict[str, int]]]:
    out = subprocess.run([os.environ["EPD_TEST_LAYOUT"]], capture_output=True, text=True, check=True).stdout
    records = {}
    for line in out.splitlines():
        name, size, *fields = line.split()
        records[name] = (int(size), {f: int(o) for f, o in (x.split(":") for x in fields)})
    return records


@pytest.mark.parametrize("name", ["PictureOptions", "PictureResult", "UpdateSettings", "UpdateWindow",
                                  "UpdateDecision", "UpdateCounters"])
def test_records_are_laid_out_as_in_c(name):
    size, fields = c_layout()[name]
    record = getattr(L, name)
    assert ctypes.sizeof(record) == size
    assert {f: getattr(record, f).offset for f, _ in record._fields_} == fields


def test_defaults_read_back_through_the_records():
    lib = L.load()
    o = L.PictureOptions()
    lib.epd_picture_default_options(ctypes.byref(o))
    assert (o.width, o.height, o.placement, o.orientation, o.threshold, o.gamma, o.contrast, o.polarity,
            o.input_wait_ms) == (800, 480, L.EXACT, 1, 128, 1.0, 1.0, L.INK, 30000)
    s = L.UpdateSettings()
    lib.epd_update_default_settings(ctypes.byref(s))
    assert (s.full_every, s.clean_every_s, s.sleep_after_s, s.large_percent, s.fast) == (10, 3600.0, 3600.0, 50, 0)
    assert L.text(lib.epd_update_reason_text(L.ASLEEP)) == "the panel was in deep sleep"


def test_importing_loads_neither_the_library_nor_pillow_nor_numpy():
    r = subprocess.run([PYTHON, "-c", "import sys, epd_panel, epd_panel._library as L; "
                                      "print(L._lib, 'PIL' in sys.modules, 'numpy' in sys.modules)"],
                       capture_output=True, text=True, check=True)
    assert r.stdout.split() == ["None", "False", "False"]


@pytest.mark.parametrize("setting, says", [
    ("/nonexistent/libepd-panel.so.0", "EPD_PANEL_LIBRARY=/nonexistent/libepd-panel.so.0"),
    ("libc.so.6", "lacks EPD_GPIO_Init"),
])
def test_a_library_that_cannot_be_used_is_a_panel_error(tmp_path, setting, says):
    r = run_python("""
        import epd_panel
        try:
            epd_panel.Panel()
        except epd_panel.PanelError as e:
            print("PanelError:", e)
        try:
            epd_panel.frame_of(bytes(48000))
        except epd_panel.PanelError as e:
            print("PanelError:", e)
    """, tmp_path / "out", env={"EPD_PANEL_LIBRARY": setting})
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert len(lines) == 2 and all(line.startswith("PanelError: ") and says in line for line in lines), r.stdout


def test_the_library_is_found_by_its_soname(tmp_path):
    """As on a Pi with the package installed: no override, the loader's search."""
    lib = os.environ["EPD_PANEL_LIBRARY"]
    link = tmp_path / "lib" / L.SONAME
    link.parent.mkdir()
    link.symlink_to(lib)
    env = {"EPD_PANEL_LIBRARY": "", "LD_LIBRARY_PATH": str(link.parent)}
    r = run_python("""
        import epd_panel, epd_panel._library as L
        with epd_panel.Panel() as p:
            p.show(bytes(48000))
        print(L._lib._name)
    """, tmp_path / "out", env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[-1] == L.SONAME


def test_the_update_policy_refuses_a_window_the_controller_cannot_be_told(tmp_path):
    """One row at row 0: the panel operations would send nothing for it and
    the record would say it was shown."""
    r = run_python("""
        import ctypes, epd_panel, epd_panel._library as L
        with epd_panel.Panel() as p:
            p.show(bytes(48000))
            lib, s = L.load(), p._session
            d = L.UpdateDecision(refresh=L.PARTIAL, windows=1)
            d.window[0] = L.UpdateWindow(0, 0, 8, 1)
            print(lib.epd_update_apply(s.record, b"\\xff" * 48000, ctypes.byref(d), 1.0))
            print(p.frame_bytes == bytes(48000))
    """, tmp_path / "out")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split()[-2:] == ["-1", "True"]
