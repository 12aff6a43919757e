#!/usr/bin/python3
"""A photo frame: photographs one after another, each scaled to fit the
panel, dithered and shown by a full refresh.

    photo_frame.py [--interval SECONDS] [--once] [--dither fs|atkinson|ordered] PHOTO|FOLDER ...

A folder gives its PNG, JPEG and WebP files in name order. Each picture is
read and converted by the driver's own library, as `epd_show --fit
--dither` does it: the orientation the camera recorded applied, tones in
linear light. A picture that cannot be read is named and skipped. Between
pictures the panel rests in deep sleep, which a full refresh wakes it from.
Runs until stopped (Ctrl-C, SIGTERM), or once through with --once.

On a machine without a panel, from the project's build tree (the
photographs of Debian's mate-backgrounds, say):

    build/release/python/epd-python examples/python/photo_frame.py --once --interval 0 /usr/share/backgrounds/mate/nature
"""

from __future__ import annotations

import argparse
import signal
import sys
import time
from pathlib import Path

from epd_panel import Panel, PanelError

SUFFIXES = {".png", ".jpg", ".jpeg", ".webp"}


def pictures(names: list[str]) -> list[Path]:
    found = []
    for name in names:
        p = Path(name)
        if p.is_dir():
            found += sorted(f for f in p.iterdir() if f.suffix.lower() in SUFFIXES and f.is_file())
        else:
            found.append(p)
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description="A photo frame on the e-paper panel.")
    parser.add_argument("photos", nargs="+", metavar="PHOTO|FOLDER")
    parser.add_argument("--interval", type=float, default=300, help="seconds a picture stays (default 300)")
    parser.add_argument("--once", action="store_true", help="each picture once, then stop")
    parser.add_argument("--dither", default="fs", choices=["fs", "atkinson", "ordered"])
    a = parser.parse_args()
    photos = pictures(a.photos)
    if not photos:
        parser.error("no PNG, JPEG or WebP file found")
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        # sleep_after=0: deep sleep right after each picture.
        with Panel(sleep_after=0, program="photo_frame.py") as panel:
            while True:
                for photo in photos:
                    try:
                        u = panel.show(photo, fit=True, dither=a.dither)
                    except ValueError as e:
                        print(f"photo_frame.py: skipped: {e}", file=sys.stderr)
                        continue
                    print(f"{photo.name}: {u.summary}", flush=True)
                    time.sleep(a.interval)
                if a.once:
                    break
    except KeyboardInterrupt:
        pass
    except PanelError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
