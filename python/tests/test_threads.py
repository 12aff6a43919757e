"""The GIL is let go while the panel works, and a Panel may be shared by
threads.

On the emulator a refresh's wait is virtual time, so the work that takes
real time here is the transfer: with byte transfers a frame is 96 000 calls
into the emulated lgpio, tens of milliseconds in one call of the library.
A thread spinning in Python meanwhile must keep running: the longest pause
between two of its turns stays well below that call's time. The same
measurement with the library loaded through ctypes.PyDLL, which holds the
GIL through every call, shows the pause a held GIL makes, so the test can
tell the two apart."""

from __future__ import annotations

import pytest

from conftest import run_python

MEASURE = """
    import ctypes, sys, threading, time
    import epd_panel._library as L
    from epd_panel import Panel

    L.load(ctypes.PyDLL if sys.argv[1] == "held" else ctypes.CDLL)
    sys.setswitchinterval(0.001)
    gap, measuring, stop = 0.0, False, False

    def spin():
        global gap
        last = time.perf_counter()
        while not stop:
            now = time.perf_counter()
            if measuring and now - last > gap:
                gap = now - last
            last = now

    t = threading.Thread(target=spin)
    t.start()
    with Panel(byte_transfers=True) as p:
        for i in range(4):
            time.sleep(0.01)
            gap, measuring = 0.0, True
            u = p.show(bytes([i * 17]) * 48000)
            measuring = False
            print(f"{u.seconds:.4f} {gap:.4f}")
    stop = True
    t.join()
"""


@pytest.mark.parametrize("gil", ["released", "held"])
def test_another_thread_runs_while_the_panel_works(work, gil):
    r = run_python(MEASURE, work / gil, args=[gil])
    assert r.returncode == 0, r.stderr
    runs = [tuple(map(float, line.split())) for line in r.stdout.splitlines()[-4:]]
    assert all(seconds >= 0.005 for seconds, _ in runs), f"the transfer is too short to tell: {runs}"
    ratios = [gap / seconds for seconds, gap in runs]
    if gil == "released":
        # The best of four, as a loaded machine may stop any thread a while.
        assert min(ratios) < 0.5, runs
    else:
        assert max(ratios) > 0.7, runs


def test_threads_sharing_a_panel_take_turns(work):
    out = work / "shared"
    r = run_python("""
        import threading
        from epd_panel import Panel

        with Panel() as p:
            def updates(k):
                for i in range(5):
                    f = bytearray(48000)
                    f[k * 12000 + i * 100] = 0xFF
                    p.show(bytes(f), refresh="auto")
            threads = [threading.Thread(target=updates, args=(k,)) for k in range(3)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            print(repr(p))
    """, out)
    assert r.returncode == 0, r.stderr
    assert ", 0 diagnostics" in r.stderr
    assert r.stdout.splitlines()[-1].endswith("updates>")
