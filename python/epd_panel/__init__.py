"""The 7.5-inch, 800 x 480 one-bit e-paper panel from Python.

    from PIL import Image
    from epd_panel import Panel

    with Panel() as panel:                                  # sets up the link
        panel.show(Image.open("photo.jpg"), fit=True, dither=True)   # full refresh
        panel.show(dashboard, refresh="fast")                # fast full refresh
        panel.show(clock_frame, refresh="auto")              # partial when little changed
    # leaving the block puts the panel into deep sleep

A picture is a Pillow image of any mode, a NumPy array (H x W, bool or
uint8), a packed frame of 48 000 bytes, or the path of a PNG, JPEG or WebP
file. It is converted by the project's C library, libepd-panel.so.0 (the
conversion ``epd_show`` uses: the same picture and options give the same
frame, byte for byte), and the panel is driven by the same library: on a
Raspberry Pi over lgpio, elsewhere on the panel emulator, which writes a PNG
of every screen.

Errors are exceptions: PanelError for the link and the panel (its text is
the driver's one line), ValueError and TypeError for bad arguments (nothing
reaches the panel then).
"""

from __future__ import annotations

import ctypes
import os
import threading
import time
import weakref
from typing import TYPE_CHECKING, Any, Optional, Tuple, Union

from . import _library
from . import _picture

if TYPE_CHECKING:  # only for the type hints: neither is imported at run time
    import numpy
    from PIL import Image

    Picture = Union[Image.Image, numpy.ndarray, bytes, bytearray, memoryview, str, os.PathLike]

__version__ = "0.1.0"
__all__ = ["Panel", "PanelError", "Update", "frame_of", "WIDTH", "HEIGHT", "FRAME_BYTES"]

WIDTH = _library.FRAME_WIDTH
HEIGHT = _library.FRAME_HEIGHT
FRAME_BYTES = _library.FRAME_BYTES

Box = Tuple[int, int, int, int]


class PanelError(Exception):
    """The panel link or the panel failed: its text is the driver's one line,
    e.g. ``epd_panel: SPI device 0.0 cannot be opened (can not open SPI
    device, -28): is SPI enabled (dtparam=spi=on)?``."""


class Update:
    """What one ``Panel.show`` did.

    refresh  "full", "fast", "partial", or "nothing" (refresh="auto" found
             the frame unchanged)
    reason   why: "asked for", or the update policy's reason ("small change",
             "large change", "the panel was in deep sleep", ...)
    windows  for a partial refresh, the windows refreshed, each (x, y, width,
             height) in pixels, x and width whole bytes
    seconds  wall time the panel took (on the emulator: time spent here, not
             the panel's modeled time)
    summary  the conversion's one line ("" for a packed frame)
    """

    __slots__ = ("refresh", "reason", "windows", "seconds", "summary")

    def __init__(self, refresh: str, reason: str, windows: Tuple[Box, ...], seconds: float, summary: str):
        self.refresh = refresh
        self.reason = reason
        self.windows = windows
        self.seconds = seconds
        self.summary = summary

    def __repr__(self) -> str:
        return (f"Update(refresh={self.refresh!r}, reason={self.reason!r}, windows={self.windows!r}, "
                f"seconds={self.seconds:.3f})")

    def __str__(self) -> str:
        if self.refresh == "nothing":
            return "unchanged: nothing sent"
        what = "fast full" if self.refresh == "fast" else self.refresh
        if self.windows:
            where = "; ".join(f"columns {x}..{x + w - 1}, rows {y}..{y + h - 1}" for x, y, w, h in self.windows)
        else:
            where = "the whole panel"
        return f"{what} refresh of {where}, {self.reason}, {self.seconds:.3f} s"


_REFRESH = ("full", "fast", "partial", "auto")
_NAMES = {_library.NOTHING: "nothing", _library.PARTIAL: "partial", _library.FULL: "full", _library.FAST: "fast"}

# The link is set up once per process (lgpio's handles are opened once and
# never closed), and one Panel at a time has it.
_link_lock = threading.Lock()
_link_setup: Optional[str] = None  # None: not yet; "": set up; else the set-up's failure line
_link_open: Optional[_Session] = None


def _load() -> ctypes.CDLL:
    try:
        return _library.load()
    except _library.LibraryMissing as e:
        raise PanelError(str(e)) from None


def _box(box: Any) -> Box:
    if not isinstance(box, (tuple, list)) or len(box) != 4:
        raise TypeError(f"box takes (x, y, width, height), not {box!r}")
    x, y, w, h = (_picture.whole("box", v, -2**31, 2**31) for v in box)
    if x < 0 or y < 0 or w < 1 or h < 1 or x + w > WIDTH or y + h > HEIGHT:
        raise ValueError(f"box {(x, y, w, h)} is not inside the panel ({WIDTH} x {HEIGHT}) "
                         "with a width and height of 1 or more")
    return x, y, w, h


def _splice(old: bytes, new: bytes, box: Box) -> bytes:
    """`old` with the box's pixels taken from `new`."""
    x, y, w, h = box
    row = (((1 << w) - 1) << (WIDTH - x - w)).to_bytes(WIDTH // 8, "big")
    mask = int.from_bytes(bytes(WIDTH // 8 * y) + row * h + bytes(WIDTH // 8 * (HEIGHT - y - h)), "big")
    keep = int.from_bytes(old, "big") & ~mask
    return ((int.from_bytes(new, "big") & mask) | keep).to_bytes(FRAME_BYTES, "big")


class _Session:
    """An open panel: the update record (the frame on the panel, the
    controller's state, the counters), the lock every panel call takes, and
    the thread that puts the panel to deep sleep when the policy says so."""

    def __init__(self, record: int, program: bytes, sleep_after: float):
        self.record = record
        self.program = program
        self.sleep_after = sleep_after
        self.lock = threading.Lock()
        self.wake = threading.Condition(self.lock)
        self.closed = False
        self.sleep_at: Optional[float] = None
        self.sleeper: Optional[threading.Thread] = None
        self.late_error: Optional[PanelError] = None
        # What the panel showed and whether it slept, kept when closing.
        self.final_frame: Optional[bytes] = None
        self.final_asleep = False

    # ---- with self.lock held ----

    def link_error(self) -> Optional[str]:
        lib = _library.load()
        if lib.EPD_GPIO_Check(self.program) != 0:
            return _library.text(lib.EPD_GPIO_Last_Error())
        return None

    def check(self, count_before: int) -> None:
        """PanelError when the link failed or reported a failure since."""
        lib = _library.load()
        failed = self.link_error()
        if failed is None and lib.EPD_GPIO_Error_Count() != count_before:
            failed = _library.text(lib.EPD_GPIO_Last_Error())
        if failed is not None:
            raise PanelError(failed)

    def counters(self) -> _library.UpdateCounters:
        c = _library.UpdateCounters()
        _library.load().epd_update_get_counters(self.record, ctypes.byref(c))
        return c

    def frame(self) -> Optional[bytes]:
        p = _library.load().epd_update_frame(self.record)
        return ctypes.string_at(p, FRAME_BYTES) if p else None

    def update(self, frame: bytes, refresh: str, box: Optional[Box], summary: str) -> Update:
        lib = _library.load()
        if self.late_error is not None:
            e, self.late_error = self.late_error, None
            raise e
        failed = self.link_error()
        if failed is not None:
            raise PanelError(failed)
        now = time.monotonic()
        d = _library.UpdateDecision()
        reason = "asked for"
        windows: Tuple[Box, ...] = ()
        if refresh == "auto":
            lib.epd_update_decide(self.record, frame, now, ctypes.byref(d))
            reason = _library.text(lib.epd_update_reason_text(d.reason))
            windows = tuple((w.x, w.y, w.width, w.height) for w in d.window[: d.windows])
        elif refresh in ("full", "fast"):
            d.refresh = _library.FULL if refresh == "full" else _library.FAST
            d.reason = _library.REQUESTED
        else:
            assert box is not None
            # The box over the frame shown (the whole picture before the
            # first); the policy widens it to the window the controller can
            # be told, or takes a full refresh where it holds no base.
            shown = self.frame()
            if shown is not None:
                frame = _splice(shown, frame, box)
            window = _library.UpdateWindow(*box)
            if lib.epd_update_decide_window(self.record, frame, ctypes.byref(window), ctypes.byref(d)) < 0:
                raise ValueError(f"box {box} is not inside the panel ({WIDTH} x {HEIGHT})")
            if d.refresh == _library.PARTIAL:
                windows = tuple((w.x, w.y, w.width, w.height) for w in d.window[: d.windows])
            else:
                reason = _library.text(lib.epd_update_reason_text(d.reason))
        count = lib.EPD_GPIO_Error_Count()
        start = time.perf_counter()
        if d.refresh != _library.NOTHING and lib.epd_update_apply(self.record, frame, ctypes.byref(d), now) < 0:
            raise PanelError(f"the {_NAMES[d.refresh]} refresh was refused by the update policy")
        seconds = time.perf_counter() - start
        self.check(count)
        if d.refresh != _library.NOTHING:
            self.schedule_sleep()
        return Update(_NAMES[d.refresh], reason, windows, seconds, summary)

    def deep_sleep(self) -> bool:
        """Deep sleep unless the panel sleeps already or nothing was shown."""
        lib = _library.load()
        c = self.counters()
        if not c.shown or c.asleep:
            return False
        count = lib.EPD_GPIO_Error_Count()
        lib.epd_update_sleep(self.record)
        self.sleep_at = None
        self.check(count)
        return True

    def schedule_sleep(self) -> None:
        if self.sleep_after == 0:
            self.deep_sleep()
            return
        at = _library.load().epd_update_sleep_at(self.record)
        before, self.sleep_at = self.sleep_at, (at if at >= 0 else None)
        if self.sleeper is None:
            self.sleeper = threading.Thread(target=self.sleep_when_due, name="epd_panel deep sleep", daemon=True)
            self.sleeper.start()
        elif self.sleep_at is not None and (before is None or self.sleep_at < before):
            # Woken only for an earlier time: for a later one it wakes at the
            # time it waits for and waits on (a thread woken for every update
            # would take turns at the GIL with the caller).
            self.wake.notify()

    # ---- the sleeper thread ----

    def sleep_when_due(self) -> None:
        with self.wake:
            while not self.closed:
                at = self.sleep_at
                left = None if at is None else at - time.monotonic()
                if left is None or left > 0:
                    self.wake.wait(left)
                    continue
                self.sleep_at = None
                if _library.load().epd_update_sleep_due(self.record, time.monotonic()):
                    try:
                        self.deep_sleep()
                    except PanelError as e:  # for the next call to raise
                        self.late_error = e

    # ---- closing ----

    def close(self) -> None:
        global _link_open
        with self.lock:
            if self.closed:
                return
            self.closed = True
            self.wake.notify_all()
            try:
                if self.link_error() is None:
                    self.deep_sleep()
            finally:
                self.final_frame = self.frame()
                self.final_asleep = bool(self.counters().asleep)
                _library.load().epd_update_free(self.record)
                self.record = None
                with _link_lock:
                    if _link_open is self:
                        _link_open = None

    def close_quietly(self) -> None:
        """Closing from the garbage collector or at exit: nothing to raise to."""
        try:
            self.close()
        except PanelError:
            pass


class Panel:
    """The panel, open: ``with Panel() as panel: panel.show(picture)``.

    Opening sets up the panel's link (GPIO lines and SPI) the first time in
    the process and raises PanelError with the driver's one line when that
    fails. One Panel at a time has the panel: a second one while the first
    is open raises PanelError; after ``close()`` (or the end of the ``with``
    block) a new Panel opens the same link again. A set-up that failed is
    not tried again in the same process (lgpio's handles are opened once and
    never closed): each Panel() then raises the same PanelError.

    Leaving the ``with`` block, ``close()``, or the program's end with the
    panel still open puts the panel into deep sleep.

    Keyword arguments (the update policy's settings apply to refresh="auto"):

    full_every     the full_every-th partial refresh since the last full one
                   is a full refresh instead (0: no limit). Default 10.
    clean_every    seconds: the first update this long after the last full
                   refresh is a full one (0: never). Default 3600.
    sleep_after    seconds without a change after which the panel goes to
                   deep sleep by itself (0: right after each update).
                   Default 3600.
    large_percent  a change whose windows cover more than this share of the
                   panel gets a full refresh. Default 50.
    fast           the policy's full refreshes are fast ones. Default False.
    byte_transfers one byte per SPI transfer instead of blocks. Default False.
    program        the name the driver's failure lines start with.
                   Default "epd_panel".

    Between updates the controller is left awake, powered off, in its
    partial-refresh configuration, so that the next partial refresh has its
    base; deep sleep (then the next update is a full refresh) comes after
    ``sleep_after`` seconds without a change, with ``sleep()``, or on
    closing. Every call is serialised: a Panel may be used from several
    threads, and other threads run while one waits for the panel.
    """

    def __init__(self, *, full_every: int = 10, clean_every: float = 3600.0, sleep_after: float = 3600.0,
                 large_percent: int = 50, fast: bool = False, byte_transfers: bool = False,
                 program: str = "epd_panel"):
        global _link_setup, _link_open
        self._session: Optional[_Session] = None
        s = _library.UpdateSettings()
        s.full_every = _picture.whole("full_every", full_every, 0, 2**32 - 1)
        s.clean_every_s = _picture.real("clean_every", clean_every, 0, 1e9, "seconds")
        s.sleep_after_s = _picture.real("sleep_after", sleep_after, 0, 1e9, "seconds")
        s.large_percent = _picture.whole("large_percent", large_percent, 1, 100)
        if not isinstance(fast, bool) or not isinstance(byte_transfers, bool):
            raise TypeError("fast and byte_transfers take True or False")
        s.fast = int(fast)
        if not isinstance(program, str):
            raise TypeError(f"program takes a name, not {type(program).__name__}")
        if not program or "\0" in program:
            raise ValueError(f"program takes a name, not {program!r}")
        name = program.encode("utf-8", "replace")
        with _link_lock:
            if _link_open is not None:
                raise PanelError("the panel is open already in this process: close the other Panel first")
            lib = _load()
            if _link_setup is None:
                lib.EPD_GPIO_Init()
                _library.flush_c_stdout()
                _link_setup = "" if lib.EPD_GPIO_Check(name) == 0 else _library.text(lib.EPD_GPIO_Last_Error())
            if _link_setup:
                raise PanelError(_link_setup)
            if lib.EPD_GPIO_Check(name) != 0:  # a failure in the middle of an earlier Panel's work
                raise PanelError(_library.text(lib.EPD_GPIO_Last_Error()))
            lib.EPD_Set_Block_Transfers(0 if byte_transfers else 1)
            record = lib.epd_update_new(ctypes.byref(s))
            if not record:
                raise MemoryError("no memory for the panel's update record")
            self._session = _Session(record, name, s.sleep_after_s)
            _link_open = self._session
        # Deep sleep also when the Panel is dropped unclosed, or at exit.
        self._finalizer = weakref.finalize(self, self._session.close_quietly)

    def __enter__(self) -> Panel:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        s = self._session
        if s is None or s.closed:
            return "<Panel closed>"
        with s.lock:
            c = s.counters()
        state = "asleep" if c.asleep else "showing a frame" if c.shown else "nothing shown yet"
        return f"<Panel open, {state}, {c.full} full and {c.partial} partial updates>"

    def _open(self) -> _Session:
        s = self._session
        if s is None or s.closed:
            raise ValueError("the panel is closed")
        return s

    def show(self, picture: Picture, refresh: str = "full", *, box: Optional[Box] = None, fit: bool = False,
             center: bool = False, dither: Union[bool, str] = False, threshold: int = 128, rotate: int = 0,
             mirror: bool = False, orientation: bool = True, gamma: float = 1.0, contrast: float = 1.0,
             brightness: float = 0.0, invert: bool = False) -> Update:
        """Shows `picture` and returns what was done (an Update).

        picture    a Pillow image (any mode; its camera orientation applied),
                   a NumPy array (H x W bool, True white, or uint8 grey; or
                   H x W x 3 or 4 uint8 RGB or RGBA), a packed frame (48 000
                   bytes, 1 bit black, shown as it is), or the path of a PNG,
                   JPEG or WebP file ("-": standard input)
        refresh    "full" (the default), "fast" (a fast full refresh),
                   "partial" (only `box` changes: box=(x, y, width, height)
                   of the picture, which is the whole panel's), or "auto"
                   (the update policy: nothing when nothing changed, partial
                   windows for a small change, full when the policy says so)

        The picture options are epd_show's: fit (scaled to fit, aspect kept,
        centred on white), center (centred, cropped, not scaled), dither
        (True or "fs", "atkinson", "ordered"; False: the threshold), threshold
        (1 to 256: grey below it is black), rotate (0, 90, 180, 270 degrees
        clockwise), mirror, orientation (the camera's, from EXIF), gamma
        (0.1 to 10), contrast (0 to 10), brightness (-1 to 1), invert.
        Without fit or center the picture must be 800 x 480 as shown.

        A partial refresh needs the frame shown in the controller's
        memories: before the first frame and after deep sleep it is a full
        refresh instead (the Update says so).

        ValueError or TypeError for a bad argument or picture (nothing is
        sent); PanelError when the link or the panel fails.
        """
        if refresh not in _REFRESH:
            raise ValueError(f"refresh takes 'full', 'fast', 'partial' or 'auto', got {refresh!r}")
        if refresh == "partial":
            if box is None:
                raise ValueError("refresh='partial' takes box=(x, y, width, height)")
            box = _box(box)
        elif box is not None:
            raise ValueError("box goes with refresh='partial'")
        o = _picture.options(fit=fit, center=center, dither=dither, threshold=threshold, rotate=rotate,
                             mirror=mirror, orientation=orientation, gamma=gamma, contrast=contrast,
                             brightness=brightness, invert=invert)
        self._open()
        frame, summary = _picture.frame(picture, o)
        s = self._open()
        with s.lock:
            if s.closed:
                raise ValueError("the panel is closed")
            return s.update(frame, refresh, box, summary)

    def sleep(self) -> bool:
        """Deep sleep now; the next update is a full refresh. False when the
        panel sleeps already or nothing was shown."""
        s = self._open()
        with s.lock:
            return s.deep_sleep()

    def close(self) -> None:
        """Deep sleep (unless the panel sleeps already or nothing was shown),
        and the panel is free for another Panel of this process."""
        if self._session is not None:
            self._session.close()

    @property
    def closed(self) -> bool:
        """close() was called (or the with block ended)."""
        return self._session is None or self._session.closed

    @property
    def asleep(self) -> bool:
        """The panel is in deep sleep (by sleep(), sleep_after or closing)."""
        s = self._session
        if s is None:
            return False
        with s.lock:
            return s.final_asleep if s.closed else bool(s.counters().asleep)

    @property
    def frame(self) -> Optional[Image.Image]:
        """The frame the panel shows, as a Pillow image of mode "1" (a copy),
        or None before the first frame; after closing, the last one."""
        f = self.frame_bytes
        return None if f is None else _picture.image_of(f)

    @property
    def frame_bytes(self) -> Optional[bytes]:
        """The frame the panel shows, packed (48 000 bytes, 1 bit black), or
        None before the first frame; after closing, the last one."""
        s = self._session
        if s is None:
            return None
        with s.lock:
            return s.final_frame if s.closed else s.frame()


def frame_of(picture: Picture, *, fit: bool = False, center: bool = False, dither: Union[bool, str] = False,
             threshold: int = 128, rotate: int = 0, mirror: bool = False, orientation: bool = True,
             gamma: float = 1.0, contrast: float = 1.0, brightness: float = 0.0, invert: bool = False) -> bytes:
    """The packed frame (48 000 bytes, 1 bit black) that Panel.show would
    send for `picture` with these options, without a panel: to look at
    beforehand or to keep. Takes what show takes."""
    try:
        o = _picture.options(fit=fit, center=center, dither=dither, threshold=threshold, rotate=rotate,
                             mirror=mirror, orientation=orientation, gamma=gamma, contrast=contrast,
                             brightness=brightness, invert=invert)
        return _picture.frame(picture, o)[0]
    except _library.LibraryMissing as e:
        raise PanelError(str(e)) from None
