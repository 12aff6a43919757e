"""libepd-panel.so.0 through ctypes: the C names this package calls, their
types, and the records they take (epd_panel.h, epd_picture.h, epd_update.h).

The library is loaded on first use, not on import: ``import epd_panel``
costs no library load, and a machine without it can still import the
package (``help(epd_panel)``). Where it is looked for, first match wins:

1. ``EPD_PANEL_LIBRARY``, a path (a build tree's
   ``build/release/sharedlib/libepd-panel.so.0``);
2. the soname, as the dynamic loader finds it (``LD_LIBRARY_PATH``, the
   ``ldconfig`` cache): the ``epd-panel`` package on a Raspberry Pi,
   ``epd-panel-emulator`` elsewhere;
3. the library ``cmake --install`` put beside this package
   (``_installed.py``, written by that install for a prefix outside the
   system's library folders, such as ``/usr/local`` before ``ldconfig``).

ctypes' ``CDLL`` lets go of the GIL for every foreign call, so another
Python thread runs while the panel refreshes or a picture is converted.
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import (
    POINTER,
    Structure,
    c_char,
    c_char_p,
    c_double,
    c_int,
    c_size_t,
    c_uint,
    c_uint32,
    c_uint64,
    c_void_p,
)

SONAME = "libepd-panel.so.0"

FRAME_WIDTH = 800
FRAME_HEIGHT = 480
FRAME_BYTES = 48000

# epd_picture.h
PICTURE_OK = 0
PICTURE_FAILED = 1
PICTURE_BAD_INPUT = 2
EXACT, FIT, CENTER = 0, 1, 2
THRESHOLD, FS, ATKINSON, ORDERED = 0, 1, 2, 3
INK, WHITE = 0, 1
GREY8, RGB8, RGBA8 = 1, 3, 4

# epd_update.h
NOTHING, PARTIAL, FULL, FAST = 0, 1, 2, 3
UNCHANGED, SMALL_CHANGE, FIRST, ASLEEP, REQUESTED, CLEAN_EVERY, LARGE_CHANGE, FULL_EVERY = range(8)
MAX_WINDOWS = 4


class PictureOptions(Structure):
    _fields_ = [
        ("width", c_uint),
        ("height", c_uint),
        ("placement", c_int),
        ("orientation", c_int),
        ("rotate", c_uint),
        ("mirror", c_int),
        ("dither", c_int),
        ("threshold", c_uint),
        ("gamma", c_double),
        ("contrast", c_double),
        ("brightness", c_double),
        ("invert", c_int),
        ("polarity", c_int),
        ("input_wait_ms", c_uint),
    ]


class PictureResult(Structure):
    _fields_ = [
        ("format", c_char * 8),
        ("kind", c_char * 40),
        ("width", c_uint),
        ("height", c_uint),
        ("orientation", c_uint),
        ("shown_width", c_uint),
        ("shown_height", c_uint),
        ("x", c_uint),
        ("y", c_uint),
        ("w", c_uint),
        ("h", c_uint),
        ("summary", c_char * 400),
        ("error", c_char * 400),
    ]


class UpdateSettings(Structure):
    _fields_ = [
        ("full_every", c_uint32),
        ("clean_every_s", c_double),
        ("sleep_after_s", c_double),
        ("large_percent", c_uint32),
        ("fast", c_int),
    ]


class UpdateWindow(Structure):
    _fields_ = [("x", c_uint32), ("y", c_uint32), ("width", c_uint32), ("height", c_uint32)]


class UpdateDecision(Structure):
    _fields_ = [
        ("refresh", c_int),
        ("reason", c_int),
        ("windows", c_uint32),
        ("window", UpdateWindow * MAX_WINDOWS),
        ("changed_pixels", c_uint32),
        ("window_pixels", c_uint32),
        ("picture_bytes", c_uint32),
    ]


class UpdateCounters(Structure):
    _fields_ = [
        ("updates", c_uint64),
        ("unchanged", c_uint64),
        ("partial", c_uint64),
        ("full", c_uint64),
        ("windows", c_uint64),
        ("sleeps", c_uint64),
        ("partials_since_full", c_uint32),
        ("last_full_s", c_double),
        ("last_change_s", c_double),
        ("shown", c_int),
        ("asleep", c_int),
    ]


# name: (result type, argument types)
_SIGNATURES = {
    # the panel link (epd_panel.h)
    "EPD_GPIO_Init": (None, []),
    "EPD_GPIO_Check": (c_int, [c_char_p]),
    "EPD_GPIO_Last_Error": (c_char_p, []),
    "EPD_GPIO_Error_Count": (c_uint, []),
    "EPD_Set_Block_Transfers": (None, [c_int]),
    # the picture conversion (epd_picture.h)
    "epd_picture_default_options": (None, [POINTER(PictureOptions)]),
    "epd_picture_convert_pixels": (
        c_int,
        [c_void_p, c_uint, c_uint, c_size_t, c_int, POINTER(PictureOptions), c_void_p, c_size_t,
         POINTER(PictureResult)],
    ),
    "epd_picture_convert_file": (
        c_int,
        [c_char_p, POINTER(PictureOptions), c_void_p, c_size_t, POINTER(PictureResult)],
    ),
    # the update policy and its refreshes (epd_update.h)
    "epd_update_default_settings": (None, [POINTER(UpdateSettings)]),
    "epd_update_check_settings": (c_int, [POINTER(UpdateSettings)]),
    "epd_update_new": (c_void_p, [POINTER(UpdateSettings)]),
    "epd_update_free": (None, [c_void_p]),
    "epd_update_decide": (c_int, [c_void_p, c_void_p, c_double, POINTER(UpdateDecision)]),
    "epd_update_decide_window": (c_int, [c_void_p, c_void_p, POINTER(UpdateWindow), POINTER(UpdateDecision)]),
    "epd_update_apply": (c_int, [c_void_p, c_void_p, POINTER(UpdateDecision), c_double]),
    "epd_update_sleep": (None, [c_void_p]),
    "epd_update_sleep_at": (c_double, [c_void_p]),
    "epd_update_sleep_due": (c_int, [c_void_p, c_double]),
    "epd_update_frame": (c_void_p, [c_void_p]),
    "epd_update_get_counters": (None, [c_void_p, POINTER(UpdateCounters)]),
    "epd_update_reason_text": (c_char_p, [c_int]),
}

_lock = threading.Lock()
_lib: ctypes.CDLL | None = None


class LibraryMissing(OSError):
    """libepd-panel.so.0 could not be loaded; the text says where it was looked for."""


def _installed_path() -> str | None:
    try:
        from . import _installed  # written by cmake --install, for its prefix
    except ImportError:
        return None
    return getattr(_installed, "LIBRARY", None)


def load(loader=ctypes.CDLL) -> ctypes.CDLL:
    """The library with the signatures above set, loaded once per process."""
    global _lib
    with _lock:
        if _lib is not None:
            return _lib
        override = os.environ.get("EPD_PANEL_LIBRARY")
        if override:
            candidates = [override]
        else:
            candidates = [SONAME]
            installed = _installed_path()
            if installed:
                candidates.append(installed)
        failures = []
        lib = None
        for name in candidates:
            try:
                lib = loader(name)
                break
            except OSError as e:
                failures.append(str(e))
        if lib is None:
            where = (
                "EPD_PANEL_LIBRARY=" + override
                if override
                else "install the epd-panel package (epd-panel-emulator on a machine without a panel), "
                "run ldconfig after installing it under /usr/local, or name the library in EPD_PANEL_LIBRARY"
            )
            raise LibraryMissing(f"{SONAME} cannot be loaded ({'; '.join(failures)}): {where}")
        for name, (restype, argtypes) in _SIGNATURES.items():
            try:
                f = getattr(lib, name)
            except AttributeError as e:
                raise LibraryMissing(f"{lib._name} lacks {name}: not libepd-panel.so.0 of this version") from e
            f.restype = restype
            f.argtypes = argtypes
        _lib = lib
        return lib


def text(b: bytes) -> str:
    return b.decode("utf-8", "replace")


def flush_c_stdout() -> None:
    """The C side's standard output, flushed (the set-up's console line)."""
    libc = ctypes.CDLL(None)
    libc.fflush.argtypes = [c_void_p]
    libc.fflush(None)
