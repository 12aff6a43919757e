"""Panel on the emulated panel, each scenario a Python process of its own:
every refresh kind and what each screen shows, the update policy behind
refresh="auto", power off between updates and deep sleep on leaving the
block, deep sleep by time, the emulator's idle end, and the link opened
once per process by one Panel at a time."""

from __future__ import annotations

import pytest
from PIL import Image

from conftest import card, commands, events, run_epd_show, run_python, screen_frame, screens

POWER_OFF, DEEP_SLEEP, POWER_ON = 0x02, 0x07, 0x04


def run(code: str, out, env=None, args=None):
    r = run_python(code, out, env=env, args=args)
    assert r.returncode == 0, r.stdout + r.stderr
    assert ", 0 diagnostics" in r.stderr, r.stderr
    assert "panel care" not in r.stderr, r.stderr  # never left powered, no partial refresh too many
    lines = r.stdout.splitlines()
    # The link's set-up, once a process, says which GPIO chip it opened.
    assert lines.count("open pi gpiochip") == 1, lines
    lines.remove("open pi gpiochip")
    return lines


def frames(out, count):
    return [(out / f"frame-{i}.bin").read_bytes() for i in range(count)]


def kinds(out):
    return [p.stem.split("-")[1] for p in screens(out)]


def test_every_refresh_kind_shows_its_frame_then_deep_sleep(work):
    """The sequence of the README: a photo by a full refresh, a dashboard by
    a fast one, then the update policy and a partial refresh of a box."""
    out = work / "kinds"
    photo = work / "photo.png"
    card((1024, 683)).save(photo)
    lines = run("""
        import sys
        from pathlib import Path
        from PIL import Image, ImageDraw
        from epd_panel import Panel

        out, photo = Path(sys.argv[1]), sys.argv[2]
        dash = Image.new("L", (800, 480), 255)
        ImageDraw.Draw(dash).rectangle((20, 20, 780, 100), outline=0, width=3)
        clock = dash.copy()
        ImageDraw.Draw(clock).rectangle((603, 300, 700, 340), fill=0)
        black = Image.new("1", (800, 480), 0)
        with Panel() as panel:
            steps = [lambda: panel.show(photo, fit=True, dither=True),
                     lambda: panel.show(dash, refresh="fast"),
                     lambda: panel.show(clock, refresh="auto"),
                     lambda: panel.show(clock, refresh="auto"),
                     lambda: panel.show(black, refresh="auto"),
                     lambda: panel.show(dash, refresh="partial", box=(13, 0, 50, 1))]
            for i, step in enumerate(steps):
                u = step()
                print(u.refresh, "|", u.reason, "|", u.windows)
                (out / f"frame-{i}.bin").write_bytes(panel.frame_bytes)
            print("asleep inside:", panel.asleep)
        last = Image.open(out / "05-partial.png").convert("1")
        print("asleep after:", panel.asleep, panel.frame.tobytes() == last.tobytes())
    """, out, args=[str(out), str(photo)])
    assert lines[:6] == [
        "full | asked for | ()",
        "fast | asked for | ()",
        "partial | small change | ((600, 300, 104, 41),)",
        "nothing | unchanged | ()",
        "full | large change | ()",
        "partial | asked for | ((8, 0, 56, 2),)",  # whole bytes, and row 1 with row 0
    ]
    assert lines[6:] == ["asleep inside: False", "asleep after: True True"]
    assert kinds(out) == ["full", "fast", "partial", "full", "partial"]
    f = frames(out, 6)
    shown = [f[0], f[1], f[2], f[4], f[5]]
    assert [screen_frame(p) for p in screens(out)] == shown
    assert f[0] == run_epd_show(["--fit", "--dither", str(photo)], work / "show"), "epd_show's frame"
    assert f[3] == f[2]
    # The box's pixels of the dashboard (white) over the black frame, nothing else.
    row0 = bytearray(f[4])
    for x in range(13, 63):
        row0[x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
    assert f[5] == bytes(row0)

    # Each update ends with the power off; deep sleep once, as the last command.
    codes = commands(out)
    assert codes[-1] == DEEP_SLEEP and codes.count(DEEP_SLEEP) == 1
    # Between one update's screen and the next, the panel is powered off.
    between = [[]]
    for e in events(out):
        if e["event"] == "screen":
            between.append([])
        elif e["event"] == "command":
            between[-1].append(e["code"])
    assert all(POWER_OFF in codes for codes in between[1:]), between


def test_partial_without_a_base_is_a_full_refresh_and_sleep(work):
    """Before the first frame and after deep sleep the controller's memories
    hold no base: the box comes by a full refresh (of the whole picture
    first, of the frame shown with the box over it after a sleep)."""
    out = work / "nobase"
    lines = run("""
        import sys
        from pathlib import Path
        from PIL import Image
        from epd_panel import Panel

        out = Path(sys.argv[1])
        grey = Image.new("L", (800, 480), 100)
        with Panel() as p:
            print(p.show(grey, refresh="partial", box=(100, 100, 50, 50), dither=True).reason)
            (out / "frame-0.bin").write_bytes(p.frame_bytes)
            print(p.sleep(), p.asleep, p.sleep())
            print(p.show(Image.new("1", (800, 480), 0), refresh="partial", box=(0, 0, 80, 40)).reason)
            (out / "frame-1.bin").write_bytes(p.frame_bytes)
    """, out, args=[str(out)])
    assert lines == ["first frame", "True True False", "the panel was in deep sleep"]
    assert kinds(out) == ["full", "full"]
    f0, f1 = frames(out, 2)
    want = bytearray(f0)
    for y in range(40):
        want[y * 100:y * 100 + 10] = b"\xff" * 10
    assert f1 == bytes(want)
    assert [screen_frame(p) for p in screens(out)] == [f0, f1]
    assert commands(out).count(DEEP_SLEEP) == 2


def test_auto_follows_the_policys_settings(work):
    """full_every=3 with fast: the third partial refresh is a fast full one."""
    out = work / "policy"
    lines = run("""
        from PIL import Image, ImageDraw
        from epd_panel import Panel

        with Panel(full_every=3, fast=True) as p:
            img = Image.new("1", (800, 480), 1)
            for minute in range(5):
                ImageDraw.Draw(img).rectangle((100 + 40 * minute, 200, 130 + 40 * minute, 260), fill=0)
                u = p.show(img, refresh="auto")
                print(u.refresh, "|", u.reason)
    """, out)
    assert lines == ["fast | first frame", "partial | small change", "partial | small change",
                     "fast | partial refresh count reached", "partial | small change"]
    assert kinds(out) == ["fast", "partial", "partial", "fast", "partial"]


@pytest.mark.parametrize("sleep_after, wait, last", [(0.3, 1.5, "False"), (0, 0, "True")])
def test_deep_sleep_after_a_time_without_change(work, sleep_after, wait, last):
    out = work / f"sleep-{sleep_after}"
    lines = run(f"""
        import time
        from epd_panel import Panel

        with Panel(sleep_after={sleep_after}) as p:
            p.show(bytes(48000))
            time.sleep({wait})
            print(p.asleep)
            print(p.show(b"\\x80" + bytes(47999), refresh="auto").reason)
            print(p.asleep)
    """, out)
    assert lines == ["True", "the panel was in deep sleep", last]
    assert commands(out).count(DEEP_SLEEP) == 2


def test_the_emulators_idle_end_never_ends_a_python_program(work):
    """The emulator ends a program that only sleeps in lgpio's sleep for
    EPD_SIM_IDLE_END_S of its virtual time. Python's own waiting (time.sleep,
    the deep-sleep timer, input) does not go through lgpio, and the driver's
    own pauses lie between the panel's work: a program resting for longer
    than that between updates goes on."""
    out = work / "idle"
    lines = run("""
        import time
        from epd_panel import Panel

        with Panel(sleep_after=0.2) as p:
            p.show(bytes(48000))
            time.sleep(1.0)
            p.show(b"\\xff" * 48000, refresh="auto")
            time.sleep(1.0)
        print("done")
    """, out, env={"EPD_SIM_IDLE_END_S": "0.1"})
    assert lines == ["done"]
    assert kinds(out) == ["full", "full"]


def test_one_panel_at_a_time_the_link_set_up_once(work):
    out = work / "twice"
    lines = run("""
        import gc
        from epd_panel import Panel, PanelError

        a = Panel()
        try:
            Panel()
        except PanelError as e:
            print("second:", e)
        a.show(bytes(48000))
        a.close()
        a.close()
        print(repr(a), a.closed)
        try:
            a.show(bytes(48000))
        except ValueError as e:
            print("closed:", e)
        with Panel() as b:
            b.show(b"\\xff" * 48000)
        c = Panel()
        c.show(bytes(48000))
        del c
        gc.collect()
        d = Panel()  # the dropped one was closed, its panel put to sleep
        print(repr(d))
        d.show(b"\\xff" * 48000)
        # d is left open: the program's end puts the panel to sleep
    """, out)
    assert lines == ["second: the panel is open already in this process: close the other Panel first",
                     "<Panel closed> True", "closed: the panel is closed",
                     "<Panel open, nothing shown yet, 0 full and 0 partial updates>"]
    assert kinds(out) == ["full"] * 4
    assert commands(out).count(DEEP_SLEEP) == 4
    assert sum(e["event"] == "note" and "lgGpiochipOpen" in e["text"] for e in events(out)) == 1
