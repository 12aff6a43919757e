"""A picture gives the same frame, byte for byte, as epd_show with the same
options: from its path (the C library's file conversion), as a Pillow image
of any mode and as a NumPy array (the C library's pixel conversion of the
pixels Pillow decoded). epd_show's frame is what its full refresh put on
the emulated panel."""

from __future__ import annotations

import numpy as np
import pytest
from PIL import Image

from conftest import card, run_epd_show
from epd_panel import frame_of

# options of frame_of and Panel.show -> epd_show's
def show_args(opts: dict) -> list[str]:
    args = []
    for k, v in opts.items():
        if k in ("fit", "center", "mirror", "invert"):
            args.append("--" + k)
        elif k == "orientation":
            args.append("--no-orientation")
        elif k == "dither":
            args.append("--dither" if v is True else "--dither=" + v)
        else:
            args += ["--" + k, str(v)]
    return args


@pytest.fixture(scope="module")
def pictures(work):
    """The test pictures as files: a whole panel picture, a small one, a tall
    one with alpha, and one a camera recorded turned (EXIF orientation 6)."""
    files = {}
    card().save(files.setdefault("card", work / "card.png"))
    card((500, 300)).save(files.setdefault("small", work / "small.png"))
    tall = card((300, 700), "RGBA")
    a = np.asarray(tall).copy()
    a[..., 3] = np.linspace(0, 255, 300, dtype=np.uint8)[None, :]  # transparent on the left
    Image.fromarray(a, "RGBA").save(files.setdefault("tall", work / "tall.png"))
    exif = Image.Exif()
    exif[0x0112] = 6
    card((480, 800)).save(files.setdefault("turned", work / "turned.png"), exif=exif.tobytes())
    return files


CASES = [
    ("card", {}),
    ("card", {"dither": True}),
    ("card", {"dither": "atkinson"}),
    ("card", {"dither": "ordered"}),
    ("card", {"threshold": 90}),
    ("card", {"invert": True, "mirror": True}),
    ("card", {"gamma": 1.8, "contrast": 1.3, "brightness": -0.1, "dither": True}),
    ("card", {"rotate": 180}),
    ("small", {"fit": True, "dither": True}),
    ("small", {"center": True}),
    ("tall", {"fit": True}),
    ("tall", {"fit": True, "rotate": 90, "dither": True}),
    ("turned", {}),
    ("turned", {"orientation": False, "fit": True, "dither": True}),
]


@pytest.mark.parametrize("name, opts", CASES, ids=[f"{n}-{'-'.join(o) or 'plain'}" for n, o in CASES])
def test_a_picture_gives_epd_shows_frame(work, pictures, name, opts):
    path = pictures[name]
    want = run_epd_show(show_args(opts) + [str(path)], work / "show")
    assert frame_of(path, **opts) == want, "from the path"
    assert frame_of(str(path), **opts) == want, "from the path as text"
    assert frame_of(Image.open(path), **opts) == want, "as a Pillow image"
    if name != "turned":  # an array has no camera orientation
        assert frame_of(np.asarray(Image.open(path)), **opts) == want, "as an array"


def sixteen_bit():
    """16-bit grey whose samples are exact 8-bit ones (v * 257), so that
    taking them to 8 bits loses nothing epd_show's 16-bit reading keeps."""
    a = np.asarray(card().convert("L")).astype(np.uint16) * 257
    return Image.fromarray(a)


MODES = {
    "1": lambda: card().convert("1"),
    "L": lambda: card().convert("L"),
    "LA": lambda: card().convert("LA"),
    "P": lambda: card().convert("P", palette=Image.ADAPTIVE, colors=64),
    "P with transparency": lambda: transparent_palette(),
    "RGBA": lambda: card().convert("RGBA"),
    "I;16": sixteen_bit,
}


def transparent_palette():
    p = card().convert("P", palette=Image.ADAPTIVE, colors=16)
    p.info["transparency"] = 3
    return p


@pytest.mark.parametrize("mode", list(MODES))
def test_every_mode_pillow_saves_gives_epd_shows_frame(work, mode):
    """A picture of each mode, as Pillow has it in memory and as epd_show
    reads the PNG Pillow makes of it."""
    img = MODES[mode]()
    path = work / ("mode-" + mode.replace(" ", "_").replace(";", "_") + ".png")
    img.save(path)
    want = run_epd_show(["--dither", str(path)], work / "show")
    assert frame_of(img, dither=True) == want, "the image made"
    assert frame_of(Image.open(path), dither=True) == want, "the image read back (16-bit grey reads as mode I)"


@pytest.mark.parametrize("mode, like", [("CMYK", "RGB"), ("YCbCr", "RGB"), ("RGBX", "RGB"), ("F", "L"),
                                        ("LA La", "LA"), ("RGBA RGBa", "RGBA")])
def test_modes_without_a_png_go_as_pillows_own_conversion(mode, like):
    img = card()
    for m in mode.split():
        img = img.convert(m)
    assert frame_of(img, dither=True) == frame_of(img.convert(like), dither=True)


def test_arrays_of_every_kind_give_the_frame_of_their_pixels():
    img = card()
    grey = card().convert("L")
    want_rgb = frame_of(img, dither=True)
    want_grey = frame_of(grey, dither=True)
    rgb = np.asarray(img)
    wide = np.zeros((480, 1000, 3), np.uint8)
    wide[:, 100:900] = rgb
    assert frame_of(rgb, dither=True) == want_rgb
    assert frame_of(wide[:, 100:900], dither=True) == want_rgb, "a slice of a wider array (rows apart)"
    assert frame_of(np.asfortranarray(rgb), dither=True) == want_rgb, "Fortran order"
    assert frame_of(np.asarray(img.convert("RGBA")), dither=True) == want_rgb
    assert frame_of(np.asarray(grey), dither=True) == want_grey
    assert frame_of(np.asarray(grey).T.copy().T, dither=True) == want_grey, "columns first in memory"
    one = card().convert("1")
    assert frame_of(np.asarray(one)) == frame_of(one), "bool, True white as for a mode 1 image"
    assert frame_of(np.asarray(one)[:, ::-1], mirror=True) == frame_of(one), "a reversed view"


def test_a_packed_frame_is_taken_as_it_is():
    f = bytes(range(256)) * 187 + bytes(48000 - 256 * 187)
    assert frame_of(f) == f
    assert frame_of(bytearray(f)) == f
    assert frame_of(memoryview(f)) == f


def test_numpys_numbers_count_as_numbers():
    img = card()
    assert frame_of(img, threshold=np.int64(90), rotate=np.int32(180), gamma=np.float32(1.5)) == \
        frame_of(img, threshold=90, rotate=180, gamma=float(np.float32(1.5)))
