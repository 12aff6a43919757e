"""From what a program hands over to a panel frame: 48 000 bytes, 480 rows
of 100, the most significant bit the leftmost pixel, a 1 bit black.

Pixels go to the C library's conversion (epd_picture_convert_pixels), files
to its file conversion (epd_picture_convert_file), so that a picture gives
the same frame, byte for byte, as ``epd_show`` with the same options. Pillow
and NumPy are not imported here: a picture of theirs comes with its module
already imported.
"""

from __future__ import annotations

import ctypes
import numbers
import operator
import os
import sys
from typing import Any

from . import _library as L

# A Pillow image's camera orientation (EXIF 0x0112) as Pillow's transposes,
# the picture then as the camera saw it: what epd_show does for a file.
_ORIENTATION_TAG = 0x0112
_TRANSPOSE_FOR = {2: "FLIP_LEFT_RIGHT", 3: "ROTATE_180", 4: "FLIP_TOP_BOTTOM", 5: "TRANSPOSE",
                  6: "ROTATE_270", 7: "TRANSVERSE", 8: "ROTATE_90"}

_DITHER = {False: L.THRESHOLD, None: L.THRESHOLD, True: L.FS, "fs": L.FS, "atkinson": L.ATKINSON,
           "ordered": L.ORDERED}


def whole(name: str, value: Any, low: int, high: int) -> int:
    """A whole number (int, or NumPy's) in low..high; True and False are not."""
    try:
        if isinstance(value, bool):
            raise TypeError
        v = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} takes a whole number, not {type(value).__name__}") from None
    if not low <= v <= high:
        raise ValueError(f"{name} takes {low} to {high}, got {v}")
    return v


def real(name: str, value: Any, low: float, high: float, what: str = "a number") -> float:
    """A real number (int, float, or NumPy's) in low..high; not NaN."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} takes {what}, not {type(value).__name__}")
    v = float(value)
    if not (low <= v <= high):  # NaN fails too
        raise ValueError(f"{name} takes {low:g} to {high:g}, got {value!r}")
    return v


def _flag(name: str, value: Any) -> int:
    if not isinstance(value, bool):
        raise TypeError(f"{name} takes True or False, not {type(value).__name__}")
    return int(value)


def options(*, fit: bool = False, center: bool = False, dither: Any = False, threshold: int = 128,
            rotate: int = 0, mirror: bool = False, orientation: bool = True, gamma: float = 1.0,
            contrast: float = 1.0, brightness: float = 0.0, invert: bool = False) -> L.PictureOptions:
    """The conversion's options for a whole frame, checked; TypeError or
    ValueError for one that is not right (nothing is converted then)."""
    o = L.PictureOptions()
    L.load().epd_picture_default_options(ctypes.byref(o))
    if _flag("fit", fit) and _flag("center", center):
        raise ValueError("choose one of fit and center")
    o.placement = L.FIT if fit else L.CENTER if center else L.EXACT
    try:
        o.dither = _DITHER[dither]
    except (KeyError, TypeError):
        raise ValueError(f"dither takes True, False, 'fs', 'atkinson' or 'ordered', got {dither!r}") from None
    o.threshold = whole("threshold", threshold, 1, 256)
    o.rotate = whole("rotate", rotate, 0, 270)
    if o.rotate % 90:
        raise ValueError(f"rotate takes 0, 90, 180 or 270, got {rotate}")
    o.mirror = _flag("mirror", mirror)
    o.orientation = _flag("orientation", orientation)
    o.gamma = real("gamma", gamma, 0.1, 10)
    o.contrast = real("contrast", contrast, 0, 10)
    o.brightness = real("brightness", brightness, -1, 1)
    o.invert = _flag("invert", invert)
    o.width, o.height, o.polarity = L.FRAME_WIDTH, L.FRAME_HEIGHT, L.INK
    return o


def _is_default(o: L.PictureOptions) -> bool:
    d = L.PictureOptions()
    L.load().epd_picture_default_options(ctypes.byref(d))
    return all(getattr(o, f) == getattr(d, f) for f, _ in L.PictureOptions._fields_)


def _pillow_pixels(image: Any, o: L.PictureOptions) -> tuple[bytes, int, int, int, int]:
    """A Pillow image's pixels as 8-bit grey, RGB or RGBA rows."""
    Image = sys.modules["PIL.Image"]
    if o.orientation:
        turn = _TRANSPOSE_FOR.get(image.getexif().get(_ORIENTATION_TAG, 1))
        if turn:
            transpose = getattr(Image, "Transpose", None)  # Pillow 9.1 and later
            image = image.transpose(getattr(transpose, turn) if transpose else getattr(Image, turn))
    mode = image.mode
    if mode in ("I", "I;16", "I;16L", "I;16B", "I;16N"):
        # 16-bit samples (what Pillow gives for 16-bit grey PNG and TIFF):
        # to 8 bits by rounding, not by clipping at 255 as convert("L") would.
        import numpy as np

        a = (np.asarray(image).astype(np.int64).clip(0, 65535) * 255 + 32767) // 65535
        data = a.astype(np.uint8).tobytes()
        return data, image.width, image.height, image.width, L.GREY8
    if mode == "1" or mode == "F":
        image, mode = image.convert("L"), "L"
    elif mode in ("LA", "La", "PA", "RGBa") or (mode == "P" and "transparency" in image.info):
        if mode == "La":  # premultiplied grey: Pillow takes it to RGBA by way of LA
            image = image.convert("LA")
        image, mode = image.convert("RGBA"), "RGBA"
    elif mode not in ("L", "RGB", "RGBA"):
        try:
            image, mode = image.convert("RGB"), "RGB"
        except ValueError as e:
            raise ValueError(f"a picture of mode {image.mode} cannot be shown ({e})") from None
    fmt = {"L": L.GREY8, "RGB": L.RGB8, "RGBA": L.RGBA8}[mode]
    return image.tobytes(), image.width, image.height, image.width * fmt, fmt


def _numpy_pixels(a: Any) -> tuple[Any, int, int, int, int]:
    """An array's pixels: H x W bool (True white, as numpy.asarray gives for
    a mode "1" image) or uint8 grey, or H x W x 3 / 4 uint8 RGB / RGBA."""
    np = sys.modules["numpy"]
    if a.dtype == np.bool_:
        if a.ndim != 2:
            raise ValueError(f"a bool array is H x W, not of shape {a.shape}")
        # astype: a bool's byte may be any non-zero value (Pillow's are 255)
        a = a.astype(np.uint8) * np.uint8(255)
    elif a.dtype != np.uint8:
        raise TypeError(f"an array of bool or uint8, not {a.dtype}")
    if a.ndim == 2:
        fmt = L.GREY8
    elif a.ndim == 3 and a.shape[2] in (3, 4):
        fmt = L.RGB8 if a.shape[2] == 3 else L.RGBA8
    else:
        raise ValueError(f"an array is H x W (grey) or H x W x 3 or 4 (RGB, RGBA), not of shape {a.shape}")
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError(f"an array of shape {a.shape} has no pixels")
    # Rows one after the other, each pixel's samples side by side; a row may
    # be longer (a slice of a wider array).
    if a.strides[-1] != 1 or (a.ndim == 3 and a.strides[1] != fmt) or a.strides[0] < a.shape[1] * fmt:
        a = np.ascontiguousarray(a)
    return a, a.shape[1], a.shape[0], a.strides[0], fmt


def _convert(call: Any, o: L.PictureOptions) -> tuple[bytes, str]:
    out = (ctypes.c_ubyte * L.FRAME_BYTES)()
    r = L.PictureResult()
    status = call(ctypes.byref(o), out, L.FRAME_BYTES, ctypes.byref(r))
    if status != L.PICTURE_OK:
        why = L.text(r.error)
        if status == L.PICTURE_FAILED:
            raise MemoryError(why)
        if o.placement == L.EXACT and why.endswith(" asked for"):
            why += " (fit=True scales it, center=True places it as it is)"
        raise ValueError(why)
    return bytes(out), L.text(r.summary)


def frame(picture: Any, o: L.PictureOptions) -> tuple[bytes, str]:
    """The panel frame of `picture` and the conversion's one line (empty for
    a packed frame, which is taken as it is)."""
    lib = L.load()
    pil = sys.modules.get("PIL.Image")
    if pil is not None and isinstance(picture, pil.Image):
        data, w, h, stride, fmt = _pillow_pixels(picture, o)
        return _convert(lambda *a: lib.epd_picture_convert_pixels(data, w, h, stride, fmt, *a), o)
    np = sys.modules.get("numpy")
    if np is not None and isinstance(picture, np.ndarray):
        a, w, h, stride, fmt = _numpy_pixels(picture)
        return _convert(lambda *args: lib.epd_picture_convert_pixels(a.ctypes.data, w, h, stride, fmt, *args), o)
    if isinstance(picture, (bytes, bytearray, memoryview)):
        data = bytes(picture)
        if len(data) != L.FRAME_BYTES:
            raise ValueError(f"a packed frame is {L.FRAME_BYTES} bytes (800 x 480, 1 bit black), got {len(data)}; "
                             "a picture file goes by its path, or as PIL.Image.open(io.BytesIO(data))")
        if not _is_default(o):
            raise ValueError("a packed frame is shown as it is: no fit, center, dither or other picture options")
        return data, ""
    if isinstance(picture, (str, os.PathLike)):
        path = os.fsencode(picture)
        if not path or b"\0" in path:
            raise ValueError(f"not a file name: {picture!r}")
        return _convert(lambda *a: lib.epd_picture_convert_file(path, *a), o)
    raise TypeError("show takes a Pillow image, a NumPy array (H x W bool or uint8), a packed frame "
                    f"of {L.FRAME_BYTES} bytes, or a path, not {type(picture).__name__}")


def image_of(frame_bytes: bytes) -> Any:
    """A panel frame as a Pillow image of mode "1" (whose 1 bits are white)."""
    from PIL import Image

    return Image.frombytes("1", (L.FRAME_WIDTH, L.FRAME_HEIGHT), frame_bytes.translate(_INVERT))


_INVERT = bytes(255 - i for i in range(256))
