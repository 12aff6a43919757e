"""Errors are exceptions, never a crash or an exit: PanelError carrying the
driver's one line for the link (set-up and mid-run), ValueError and
TypeError for bad arguments, which send nothing to the panel."""

from __future__ import annotations

import pytest

from conftest import commands, run_python, screens

SETUP_FAILURES = [
    ({"EPD_SIM_SPIDEVS": "1"},
     "epd_panel: SPI device 0.0 cannot be opened (can not open SPI device, -28): is SPI enabled (dtparam=spi=on)?"),
    ({"EPD_SIM_GPIOCHIPS": ""},
     "epd_panel: GPIO chip 0 cannot be opened (can not open gpiochip, -78): is /dev/gpiochip0 there, and may "
     "this user open it (group gpio)?"),
    ({"EPD_SIM_GPIO_HELD": "24"},
     "epd_panel: GPIO 24 (the panel's BUSY line) cannot be claimed (GPIO busy, -79): is another program or a "
     "device-tree overlay using it?"),
]


@pytest.mark.parametrize("env, line", SETUP_FAILURES, ids=["spi", "chip", "busy-line"])
def test_a_set_up_that_fails_raises_its_line_each_time(work, env, line):
    out = work / ("setup-" + next(iter(env)))
    r = run_python("""
        from epd_panel import Panel, PanelError
        for attempt in range(2):
            try:
                Panel()
            except PanelError as e:
                print(e)
        print("still running")
    """, out, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[-3:] == [line, line, "still running"]
    assert r.stderr.count(line) == 1, "the driver prints its line once"
    assert commands(out) == [] and screens(out) == []


def test_the_program_name_starts_the_line(work):
    r = run_python("""
        from epd_panel import Panel, PanelError
        try:
            Panel(program="clock")
        except PanelError as e:
            print(e)
    """, work / "name", env={"EPD_SIM_SPIDEVS": "1"})
    assert r.stdout.splitlines()[-1].startswith("clock: SPI device 0.0 cannot be opened")


@pytest.mark.parametrize("byte_transfers", [False, True])
def test_a_write_that_fails_mid_run_stops_the_link_with_its_line(work, byte_transfers):
    out = work / f"midrun-{byte_transfers}"
    r = run_python(f"""
        from epd_panel import Panel, PanelError
        p = Panel(byte_transfers={byte_transfers})
        for attempt in range(2):
            try:
                p.show(bytes(48000))
            except PanelError as e:
                print(e)
        p.close()
        try:
            Panel()
        except PanelError as e:
            print(e)
        print("still running")
    """, out, env={"EPD_SIM_SPI_FAIL_AFTER": "40"})
    # The program runs to its end; the emulator then ends it with status 1
    # for the half-loaded plane it saw, as it does every program's run.
    assert r.returncode == 1 and ", 1 diagnostic," in r.stderr and "bad plane load" in r.stderr, r.stderr
    lines = r.stdout.splitlines()[-4:]
    assert lines[0].startswith("epd_panel: SPI write failed after command 0x"), lines
    assert lines[0].endswith(" (spi xfer/read/write failed, -48); nothing more is sent to the panel")
    assert lines[1:] == [lines[0], lines[0], "still running"]
    assert r.stderr.count("SPI write failed") == 1
    assert screens(out) == []


def test_bad_arguments_raise_and_send_nothing(work, tmp_path):
    """Each bad call raises the exception named, with nothing sent; a
    refused Panel() does not even set up the link. Then a good call works."""
    out = work / "arguments"
    text = tmp_path / "notes.txt"
    text.write_text("not a picture\n")
    r = run_python("""
        import sys
        import numpy as np
        from PIL import Image
        from epd_panel import Panel

        img = Image.new("L", (800, 480), 255)

        def refused(call, kind, says=""):
            try:
                call()
            except kind as e:
                assert says in str(e), (says, str(e))
                return
            except Exception as e:
                raise AssertionError(f"{call}: {type(e).__name__}: {e}, not {kind.__name__}")
            raise AssertionError(f"{call}: nothing raised")

        for kwargs, kind in [({"full_every": -1}, ValueError), ({"large_percent": 0}, ValueError),
                             ({"clean_every": float("inf")}, ValueError), ({"sleep_after": float("nan")}, ValueError),
                             ({"sleep_after": "60"}, TypeError), ({"program": ""}, ValueError),
                             ({"fast": 1}, TypeError)]:
            refused(lambda: Panel(**kwargs), kind)
        print("no set-up yet")
        sys.stdout.flush()

        p = Panel()
        cases = [
            (lambda: p.show(sys.argv[1] + ".missing"), ValueError, ".missing"),
            (lambda: p.show(sys.argv[1]), ValueError, "not a picture this program reads"),
            (lambda: p.show(Image.new("L", (640, 480))), ValueError,
             "picture is 640 x 480, not the 800 x 480 asked for (fit=True scales it"),
            (lambda: p.show(bytes(100)), ValueError, "a packed frame is 48000 bytes"),
            (lambda: p.show(bytes(48000), dither=True), ValueError, "shown as it is"),
            (lambda: p.show(12), TypeError, "not int"),
            (lambda: p.show(np.zeros((480, 800), np.float32)), TypeError, "float32"),
            (lambda: p.show(np.zeros((480, 800, 2), np.uint8)), ValueError, "shape"),
            (lambda: p.show(np.zeros((0, 800), np.uint8)), ValueError, "no pixels"),
            (lambda: p.show(""), ValueError, ""),
            (lambda: p.show("a\\0b"), ValueError, ""),
            (lambda: p.show(img, refresh="slow"), ValueError, "refresh takes"),
            (lambda: p.show(img, refresh="partial"), ValueError, "box="),
            (lambda: p.show(img, box=(0, 0, 8, 8)), ValueError, "box goes with"),
            (lambda: p.show(img, refresh="partial", box=(790, 0, 20, 8)), ValueError, "inside the panel"),
            (lambda: p.show(img, refresh="partial", box=(0, 0, 0, 8)), ValueError, "inside the panel"),
            (lambda: p.show(img, refresh="partial", box=(0, 0, 8)), TypeError, ""),
            (lambda: p.show(img, refresh="partial", box=(0.5, 0, 8, 8)), TypeError, ""),
            (lambda: p.show(img, fit=True, center=True), ValueError, "fit and center"),
            (lambda: p.show(img, dither="floyd"), ValueError, "dither"),
            (lambda: p.show(img, threshold=0), ValueError, "threshold"),
            (lambda: p.show(img, threshold=2**32 + 128), ValueError, "threshold"),
            (lambda: p.show(img, threshold="128"), TypeError, "threshold"),
            (lambda: p.show(img, threshold=True), TypeError, "threshold"),
            (lambda: p.show(img, rotate=45), ValueError, "rotate"),
            (lambda: p.show(img, gamma=float("nan")), ValueError, "gamma"),
            (lambda: p.show(img, contrast=11), ValueError, "contrast"),
            (lambda: p.show(img, brightness=-2), ValueError, "brightness"),
            (lambda: p.show(img, mirror=1), TypeError, "mirror"),
        ]
        for call, kind, says in cases:
            refused(call, kind, says)
        print("refused", len(cases))
        p.show(img)
        p.close()
    """, out, args=[str(text)])
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.splitlines() == ["no set-up yet", "open pi gpiochip", "refused 29"]
    # The panel got what the one good call sends, and nothing besides.
    alone = work / "arguments-alone"
    r = run_python("""
        from PIL import Image
        from epd_panel import Panel
        with Panel() as p:
            p.show(Image.new("L", (800, 480), 255))
    """, alone)
    assert r.returncode == 0, r.stderr
    assert commands(out) == commands(alone)
    assert len(screens(out)) == 1


def test_a_bad_emulator_setting_ends_the_process_as_for_every_program(work):
    """The emulator's own rule, not the package's: a setting it cannot read
    ends the process at its first use with one line and status 2. A real
    Raspberry Pi has no such settings."""
    r = run_python("""
        from epd_panel import Panel
        Panel()
        print("not reached")
    """, work / "setting", env={"EPD_SIM_VERBOSE": "7"})
    assert r.returncode == 2
    assert r.stderr.strip().splitlines()[-1].startswith("epd-sim: EPD_SIM_VERBOSE=7 is not")
    assert "not reached" not in r.stdout
