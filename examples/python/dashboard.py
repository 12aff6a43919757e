#!/usr/bin/python3
"""A home dashboard drawn with Pillow and shown by a full refresh.

    dashboard.py [--now "YYYY-MM-DD HH:MM"] [--fast] [--save FILE]

The weather, the forecast and the list are sample data: put your own in
`sample()`. The text is set in DejaVu Sans (Debian's fonts-dejavu-core),
which has the accents, the degree sign, the true minus sign and the check
mark used here. --save writes the picture as drawn (before the panel's
one-bit conversion) to look at without a panel; --fast shows it by a fast
full refresh.

On a machine without a panel, from the project's build tree:

    build/release/python/epd-python examples/python/dashboard.py     # screen in epd-sim-out/
"""

from __future__ import annotations

import argparse
import datetime
import sys

from PIL import Image, ImageDraw, ImageFont

from epd_panel import HEIGHT, WIDTH, Panel, PanelError

FONTS = "/usr/share/fonts/truetype/dejavu/"
DAYS = ["lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"]
MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
          "novembre", "décembre"]
MINUS = "\u2212"


def sample(now: datetime.datetime) -> dict:
    return {
        "place": "Genève",
        "temperature": -3.5,
        "feels": -7,
        "humidity": 82,
        "wind": "14 km/h, bise du nord-est",
        "hours": [(now.hour + 3 * i) % 24 for i in range(6)],
        "forecast": [-3, -2, 1, 2, -1, -3],
        "todo": ["Récupérer le colis à la poste", "Réunion à 14 h 30, salle Léman",
                 "Gâteau pour l’anniversaire de Zoë ✓"],
    }


def number(v: float, decimals: int = 0) -> str:
    """A number as written in French: a decimal comma, a true minus sign."""
    text = f"{abs(v):.{decimals}f}".replace(".", ",")
    return (MINUS if v < 0 else "") + text


def font(size: int, bold: bool = False) -> ImageFont.FreeTypeFont:
    name = FONTS + ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf")
    try:
        return ImageFont.truetype(name, size)
    except OSError:
        sys.exit(f"dashboard.py: {name} is missing (Debian: sudo apt install fonts-dejavu-core)")


def draw(now: datetime.datetime) -> Image.Image:
    d = sample(now)
    img = Image.new("L", (WIDTH, HEIGHT), 255)
    g = ImageDraw.Draw(img)

    # The title bar: the place and the date, white on black.
    g.rectangle((0, 0, WIDTH, 70), fill=0)
    g.text((24, 35), d["place"], font=font(36, True), fill=255, anchor="lm")
    date = f"{DAYS[now.weekday()]} {now.day} {MONTHS[now.month - 1]}"
    g.text((WIDTH - 24, 35), date, font=font(28), fill=255, anchor="rm")

    # Now: the temperature, large, and what goes with it.
    g.text((24, 92), "Maintenant", font=font(22, True), fill=0)
    g.text((24, 120), number(d["temperature"], 1) + " °C", font=font(84, True), fill=0)
    small = font(22)
    g.text((26, 225), f"Ressenti {number(d['feels'])} °C", font=small, fill=0)
    g.text((26, 255), f"Humidité {d['humidity']} %", font=small, fill=0)
    g.text((26, 285), f"Vent {d['wind']}", font=small, fill=0)

    # The next hours: a bar for each, up from zero or down from it.
    left, top, right, bottom = 430, 92, 776, 320
    g.text((left, top), "Prochaines heures", font=font(22, True), fill=0)
    zero = 230
    g.line((left, zero, right, zero), fill=0, width=2)
    step = (right - left) // len(d["forecast"])
    label = font(18)
    for i, (hour, t) in enumerate(zip(d["hours"], d["forecast"])):
        x = left + i * step + step // 2
        end = zero - int(t * 14)
        g.rectangle((x - 14, min(zero, end), x + 14, max(zero, end)), fill=0)
        g.text((x, min(zero, end) - 6), number(t) + "°", font=label, fill=0, anchor="mb")
        g.text((x, bottom - 12), f"{hour:02d} h", font=label, fill=0, anchor="mm")

    # The day's list in a box.
    g.rounded_rectangle((16, 338, WIDTH - 16, 446), radius=12, outline=0, width=3)
    g.text((34, 348), "À faire aujourd’hui", font=font(22, True), fill=0)
    for i, item in enumerate(d["todo"]):
        g.text((40 + (i % 2) * 370, 382 + (i // 2) * 30), "• " + item, font=font(20), fill=0)

    g.text((WIDTH - 20, HEIGHT - 14), f"Mis à jour à {now:%H:%M} · données d’exemple", font=font(16),
           fill=0, anchor="rm")
    return img


def main() -> int:
    parser = argparse.ArgumentParser(description="A dashboard drawn with Pillow on the e-paper panel.")
    parser.add_argument("--now", help='the date and time shown, "YYYY-MM-DD HH:MM" (default: now)')
    parser.add_argument("--fast", action="store_true", help="a fast full refresh")
    parser.add_argument("--save", metavar="FILE", help="also write the picture as drawn")
    a = parser.parse_args()
    try:
        now = datetime.datetime.strptime(a.now, "%Y-%m-%d %H:%M") if a.now else datetime.datetime.now()
    except ValueError:
        parser.error(f"--now takes YYYY-MM-DD HH:MM, got {a.now!r}")
    img = draw(now)
    if a.save:
        img.save(a.save)
    try:
        with Panel(program="dashboard.py") as panel:
            print(panel.show(img, refresh="fast" if a.fast else "full"))
    except PanelError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
