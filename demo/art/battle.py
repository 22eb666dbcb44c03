#!/usr/bin/env python3
"""Draws the demo title's battle pictures (the field the battle is fought on, the two
party members and the two kinds of enemy) as PNG files in the style of draw.py; run once,
the results are kept in demo/pictures/."""
import math
import sys
from pathlib import Path

from draw import Canvas, write_png

W, H = 1280, 720


def field(path):
    """A meadow under an evening sky: a sky gradient, far hills, grass with a worn path."""
    px = bytearray(W * H * 4)
    horizon = 300
    for y in range(H):
        if y < horizon:
            t = y / horizon
            colour = (int(70 + 150 * t), int(90 + 90 * t), int(170 - 40 * t), 255)
        else:
            t = (y - horizon) / (H - horizon)
            colour = (int(70 - 30 * t), int(150 - 50 * t), int(70 - 30 * t), 255)
        px[y * W * 4:(y + 1) * W * 4] = bytes(colour) * W
    c = Canvas(W, H)
    c.px = px
    for cx, rx, ry, shade in ((200, 320, 90, 0), (700, 420, 110, 12), (1150, 300, 80, 6)):
        c.ellipse(cx, horizon + 10, rx, ry, (60 + shade, 110 + shade, 90 + shade, 255))
    c.polygon([(560, 720), (720, 720), (670, 330), (630, 330)], (150, 130, 90, 200))
    for k in range(14):
        x = (k * 97) % W
        y = 360 + (k * 53) % 300
        c.ellipse(x, y, 18, 6, (40, 100, 50, 180))
    write_png(path, W, H, c.px)


def fighter(path, body, hair, weapon):
    """A small standing figure, 96 x 150, feet at the bottom centre."""
    c = Canvas(96, 150)
    skin = (250, 224, 200, 255)
    c.polygon([(48, 58), (84, 146), (12, 146)], body)
    c.ellipse(48, 34, 26, 28, hair)
    c.ellipse(48, 38, 20, 22, skin)
    c.ellipse(40, 40, 3, 4, (40, 40, 60, 255))
    c.ellipse(56, 40, 3, 4, (40, 40, 60, 255))
    c.polygon([(84, 40), (90, 40), (90, 120), (84, 120)], weapon)
    write_png(path, c.w, c.h, c.px)


def slime(path, colour):
    c = Canvas(110, 90)
    c.ellipse(55, 62, 50, 28, colour)
    c.ellipse(55, 46, 34, 34, colour)
    c.ellipse(42, 48, 6, 8, (255, 255, 255, 255))
    c.ellipse(68, 48, 6, 8, (255, 255, 255, 255))
    c.ellipse(43, 50, 3, 4, (20, 20, 40, 255))
    c.ellipse(69, 50, 3, 4, (20, 20, 40, 255))
    write_png(path, c.w, c.h, c.px)


def bat(path):
    c = Canvas(140, 100)
    wing = (70, 50, 100, 255)
    c.polygon([(70, 40), (10, 20), (24, 46), (4, 56), (30, 62), (70, 56)], wing)
    c.polygon([(70, 40), (130, 20), (116, 46), (136, 56), (110, 62), (70, 56)], wing)
    c.ellipse(70, 50, 18, 20, (90, 60, 120, 255))
    c.ellipse(63, 46, 3, 3, (255, 220, 80, 255))
    c.ellipse(77, 46, 3, 3, (255, 220, 80, 255))
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    field(out / "bt_field.png")
    fighter(out / "bt_aoi.png", (70, 110, 200, 255), (30, 40, 90, 255), (220, 220, 230, 255))
    fighter(out / "bt_kai.png", (230, 150, 60, 255), (40, 30, 30, 255), (150, 110, 60, 255))
    slime(out / "bt_slime.png", (80, 190, 120, 255))
    bat(out / "bt_bat.png")


if __name__ == "__main__":
    main()
