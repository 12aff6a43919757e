#!/usr/bin/python3
"""A clock: the time in large digits and the date, redrawn each minute and
shown by refresh="auto", the update policy: a partial refresh of the digits
that changed, and a full refresh every tenth update to clear the faint
traces partial refreshes leave.

    clock.py [--start HH:MM] [--minutes N] [--interval SECONDS]

Without options it shows the time of day and runs until stopped (Ctrl-C,
SIGTERM), which puts the panel into deep sleep. --start shows a made-up
time from HH:MM on, one minute a step, --minutes N stops after N updates,
and --interval waits that many seconds between them instead of until the
next minute. On a machine without a panel, from the project's build tree,
twelve minutes at once:

    build/release/python/epd-python examples/python/clock.py --start 09:55 --minutes 12 --interval 0
"""

from __future__ import annotations

import argparse
import datetime
import signal
import sys
import time

from PIL import Image, ImageDraw, ImageFont

from epd_panel import HEIGHT, WIDTH, Panel, PanelError

FONTS = "/usr/share/fonts/truetype/dejavu/"
DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]


def font(name: str, size: int) -> ImageFont.FreeTypeFont:
    try:
        return ImageFont.truetype(FONTS + name, size)
    except OSError:
        sys.exit(f"clock.py: {FONTS + name} is missing (Debian: sudo apt install fonts-dejavu-core)")


DIGITS = font("DejaVuSansMono-Bold.ttf", 200)  # every digit as wide: the others stay put
DATE = font("DejaVuSans.ttf", 34)


def draw(t: datetime.datetime) -> Image.Image:
    img = Image.new("1", (WIDTH, HEIGHT), 1)
    g = ImageDraw.Draw(img)
    g.text((WIDTH // 2, 200), f"{t:%H:%M}", font=DIGITS, fill=0, anchor="mm")
    g.line((120, 330, WIDTH - 120, 330), fill=0, width=3)
    g.text((WIDTH // 2, 380), f"{DAYS[t.weekday()]} {t.day} {t:%B %Y}", font=DATE, fill=0, anchor="mm")
    return img


def main() -> int:
    parser = argparse.ArgumentParser(description="A clock on the e-paper panel, by partial refreshes.")
    parser.add_argument("--start", help="a made-up start time HH:MM, one minute a step")
    parser.add_argument("--minutes", type=int, help="stop after this many updates")
    parser.add_argument("--interval", type=float, help="seconds between updates (default: to the next minute)")
    a = parser.parse_args()
    made_up = None
    if a.start:
        try:
            made_up = datetime.datetime.combine(datetime.date.today(), datetime.time.fromisoformat(a.start))
        except ValueError:
            parser.error(f"--start takes HH:MM, got {a.start!r}")
    # SIGTERM (a service manager's stop) ends the loop as Ctrl-C does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        with Panel(program="clock.py") as panel:
            step = 0
            while a.minutes is None or step < a.minutes:
                now = made_up + datetime.timedelta(minutes=step) if made_up else datetime.datetime.now()
                print(f"{now:%H:%M}", panel.show(draw(now), refresh="auto"), flush=True)
                step += 1
                if a.minutes is not None and step >= a.minutes:
                    break
                if a.interval is not None:
                    time.sleep(a.interval)
                else:
                    time.sleep(60 - time.time() % 60 + 0.05)
    except KeyboardInterrupt:
        pass  # the panel is in deep sleep: leaving the with block put it there
    except PanelError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
