"""The examples of examples/python/ run on the emulated panel and show what
they should: the dashboard its picture, the clock its minutes by partial
refreshes with the policy's full ones, the photo frame each picture fitted
and dithered; the clock and the photo frame stop on SIGTERM with the panel
in deep sleep."""

from __future__ import annotations

import os
import signal
import subprocess
import time

from PIL import Image

from conftest import PYTHON, SOURCE, card, commands, screen_frame, screens
from epd_panel import frame_of

EXAMPLES = SOURCE / "examples" / "python"
DEEP_SLEEP = 0x07


def example(name: str, args: list[str], out) -> subprocess.CompletedProcess:
    r = subprocess.run([PYTHON, str(EXAMPLES / name)] + args, env=dict(os.environ, EPD_SIM_OUT=str(out)),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout + r.stderr
    assert ", 0 diagnostics" in r.stderr, r.stderr
    return r


def kinds(out):
    return [p.stem.split("-")[1] for p in screens(out)]


def test_dashboard(work):
    out, drawn = work / "dashboard", work / "dashboard.png"
    r = example("dashboard.py", ["--now", "2026-12-21 10:42", "--save", str(drawn)], out)
    assert r.stdout.splitlines()[-1].startswith("full refresh of the whole panel")
    assert kinds(out) == ["full"]
    assert screen_frame(screens(out)[0]) == frame_of(Image.open(drawn))
    # Text with accents, a degree sign and a minus sign was drawn: much ink, all of it black.
    ink = sum(bin(b).count("1") for b in frame_of(drawn))
    assert 30000 < ink < 150000


def test_clock_partial_updates_and_the_policys_full_ones(work):
    out = work / "clock"
    r = example("clock.py", ["--start", "09:55", "--minutes", "12", "--interval", "0"], out)
    lines = r.stdout.splitlines()[-12:]
    assert [line.split()[0] for line in lines] == [f"09:{m}" for m in range(55, 60)] + [f"10:0{m}" for m in range(7)]
    assert kinds(out) == ["full"] + ["partial"] * 9 + ["full", "partial"]
    assert "partial refresh count reached" in lines[10]
    # Each minute changes the digits only: the date stays as it was.
    first, last = screen_frame(screens(out)[0]), screen_frame(screens(out)[-1])
    assert first[300 * 100:] == last[300 * 100:] and first[:300 * 100] != last[:300 * 100]
    assert commands(out).count(DEEP_SLEEP) == 1


def test_photo_frame(work):
    out, photos = work / "frame", work / "photos"
    photos.mkdir()
    card((1200, 900)).save(photos / "a.jpg", quality=92)
    card((300, 600)).save(photos / "b.png")
    (photos / "c.png").write_text("not a picture")
    r = example("photo_frame.py", ["--once", "--interval", "0", str(photos)], out)
    assert "photo_frame.py: skipped: " in r.stderr and "c.png: not a picture" in r.stderr
    assert [line.split(":")[0] for line in r.stdout.splitlines()[-2:]] == ["a.jpg", "b.png"]
    assert [screen_frame(p) for p in screens(out)] == [frame_of(photos / n, fit=True, dither=True)
                                                      for n in ("a.jpg", "b.png")]
    assert commands(out).count(DEEP_SLEEP) == 2, "deep sleep after each picture"


def test_sigterm_stops_with_the_panel_asleep(work):
    photo = work / "stop.png"
    card((300, 600)).save(photo)
    for name, args in [("clock.py", []), ("photo_frame.py", [str(photo)])]:
        out = work / ("stop-" + name)
        p = subprocess.Popen([PYTHON, str(EXAMPLES / name)] + args, env=dict(os.environ, EPD_SIM_OUT=str(out)),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert p.stdout.readline()  # the set-up's line
        assert p.stdout.readline()  # the first update's
        time.sleep(0.2)
        p.send_signal(signal.SIGTERM)
        stdout, stderr = p.communicate(timeout=60)
        assert p.returncode == 0, stdout + stderr
        assert commands(out)[-1] == DEEP_SLEEP, name
