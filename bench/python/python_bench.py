"""What the Python layer costs over libepd-panel.so.0, on the emulated panel
(no screens written: EPD_SIM_OUT is empty), printed, never judged:

  show      Panel.show(<800 x 480 RGB image>, dither=True): the conversion and
            the full refresh's transfer, against the same two calls from C
            (python_bench_c); goal: at most 1.1 times C's
  overhead  per call, show's time less C's for the same work, for that
            picture and for a packed frame shown again with refresh="auto"
            (nothing to send: the policy's decision only); goal: at most 1 ms
  import    import epd_panel, in a fresh interpreter (-X importtime, and the
            wall time against an empty interpreter); goal: at most 100 ms

    python_bench.py --c-reference PATH [--runs N]

Medians of N runs (default 30). On the emulator the transfer is the time
the emulated lgpio and panel take here, not a Raspberry Pi's.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

os.environ["EPD_SIM_OUT"] = ""
os.environ.setdefault("EPD_SIM_VERBOSE", "0")

import ctypes  # noqa: E402

from epd_panel import Panel  # noqa: E402  (after the emulator's settings)
from epd_panel import _library as L  # noqa: E402


def picture() -> Image.Image:
    """A photograph's worth of detail: smooth tones, edges and noise."""
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:480, 0:800] / np.array([480.0, 800.0])[:, None, None]
    base = np.stack([0.5 + 0.5 * np.sin(6 * x + 2 * y), y, 0.5 + 0.4 * np.cos(9 * x * y)], axis=2)
    noisy = np.clip(base + rng.normal(0, 0.05, base.shape), 0, 1)
    return Image.fromarray((noisy * 255).astype(np.uint8), "RGB")


def timed(call, runs: int) -> float:
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        call()
        times.append((time.perf_counter() - t0) * 1e3)
    return statistics.median(times)


def import_times(runs: int) -> tuple[float, float]:
    py = sys.executable
    cumulative_us = []
    for _ in range(runs):
        r = subprocess.run([py, "-X", "importtime", "-c", "import epd_panel"], capture_output=True, text=True,
                           check=True)
        line = next(ln for ln in r.stderr.splitlines() if ln.rstrip().endswith("| epd_panel"))
        cumulative_us.append(int(line.split("|")[1]))  # epd_panel with what it imports
    bare = timed(lambda: subprocess.run([py, "-c", "pass"], check=True), runs)
    full = timed(lambda: subprocess.run([py, "-c", "import epd_panel"], check=True), runs)
    return statistics.median(cumulative_us) / 1e3, full - bare


def main() -> int:
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("--c-reference", required=True, help="the python_bench_c program")
    a.add_argument("--runs", type=int, default=30)
    args = a.parse_args()
    img = picture()

    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "picture.rgb")
        with open(raw, "wb") as f:
            f.write(img.tobytes())
        r = subprocess.run([args.c_reference, raw, str(args.runs)], capture_output=True, text=True, check=True)
    c = dict(zip(*[iter(r.stdout.split()[-8:])] * 2))
    c_convert, c_apply, c_total, c_decide = (float(c[k]) for k in ("convert", "apply", "total", "decide"))

    t0 = time.perf_counter()
    panel = Panel()
    opened = (time.perf_counter() - t0) * 1e3
    with panel:
        applied = []

        def show():
            applied.append(panel.show(img, dither=True).seconds * 1e3)

        py_show = timed(show, args.runs)
        py_apply = statistics.median(applied)
        frame = panel.frame_bytes
        py_again = timed(lambda: panel.show(frame, refresh="auto"), args.runs)

        # The same two C calls from this process, by turns with show: the
        # same machine state for both, so the difference is the layer's.
        lib, pixels = L.load(), img.tobytes()
        o = L.PictureOptions()
        lib.epd_picture_default_options(ctypes.byref(o))
        o.dither = L.FS
        out, res = (ctypes.c_ubyte * L.FRAME_BYTES)(), L.PictureResult()
        record = lib.epd_update_new(None)

        def direct():
            lib.epd_picture_convert_pixels(pixels, 800, 480, 2400, L.RGB8, ctypes.byref(o), out, L.FRAME_BYTES,
                                           ctypes.byref(res))
            d = L.UpdateDecision(refresh=L.FULL, reason=L.REQUESTED)
            lib.epd_update_apply(record, out, ctypes.byref(d), time.monotonic())

        array = np.asarray(img)  # the same pixels, handed over without a copy
        turns = [(timed(direct, 1), timed(show, 1), timed(lambda: panel.show(array, dither=True), 1))
                 for _ in range(args.runs)]
        lib.epd_update_free(record)
    in_c = statistics.median(t[0] for t in turns)
    in_py = statistics.median(t[1] for t in turns)
    in_over = statistics.median(t[1] - t[0] for t in turns)
    in_array = statistics.median(t[2] - t[0] for t in turns)
    import_own, import_wall = import_times(max(5, args.runs // 3))

    print(f"machine: {os.cpu_count()} processors, Python {sys.version.split()[0]} ({sys.executable})")
    print(f"runs: {args.runs}, medians")
    print(f"C      convert {c_convert:7.2f} ms + transfer {c_apply:6.2f} ms = {c_total:7.2f} ms")
    print(f"Python show(<800 x 480 RGB>, dither=True) {py_show:7.2f} ms (of it the transfer {py_apply:6.2f} ms): "
          f"{py_show / c_total:.3f} x C (goal <= 1.1)")
    print(f"by turns in one process: the C calls {in_c:7.2f} ms, show {in_py:7.2f} ms: {in_py / in_c:.3f} x, "
          f"{in_over:.3f} ms more a call; {in_array:.3f} ms more for the picture as a NumPy array "
          "(no copy: the rest is Pillow's tobytes)")
    print(f"overhead per call: {py_show - c_total:6.3f} ms for that picture; "
          f"{py_again - c_decide:6.3f} ms for a packed frame shown again with refresh='auto' "
          f"({py_again:.3f} ms, C's decision {c_decide:.3f} ms) (goal <= 1 ms)")
    print(f"import epd_panel: {import_own:.1f} ms (-X importtime: the package with what it imports), "
          f"{import_wall:.1f} ms wall over an empty interpreter (goal <= 100 ms)")
    print(f"first Panel() (library loaded, link set up): {opened:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
