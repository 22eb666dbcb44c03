#!/usr/bin/env python3
"""Draws the demo title's configuration screen: the base picture (sys_cfg1), the same
controls in their "on" look (sys_cfg2), the hover layer (sys_cfg4), the slider knob
(sys_cfg3) and the hover marker of the volume sliders (CFG_OM1). The control rectangles
here are the rect_NNN lines of demo/config.txt; run once, the results are kept in demo/."""
import sys
from pathlib import Path

from draw import Canvas, rounded, write_png

W, H = 1280, 720

# slot: (x, y, w, h), as in demo/config.txt.
SLIDERS = {23: (300, 120, 400, 24), 24: (300, 180, 400, 24), 25: (300, 240, 400, 24), 26: (300, 300, 400, 24),
           27: (300, 360, 400, 24), 81: (300, 450, 400, 24), 71: (300, 510, 400, 24), 29: (300, 570, 400, 24)}
BUTTONS = {230: (740, 120, 70, 24), 19: (740, 180, 70, 24), 20: (740, 240, 70, 24), 21: (740, 300, 70, 24),
           22: (740, 360, 70, 24),
           11: (880, 120, 110, 30), 12: (1000, 120, 110, 30), 13: (1120, 120, 110, 30),
           30: (880, 200, 170, 30), 28: (1060, 200, 170, 30),
           0: (300, 640, 120, 30), 1: (440, 640, 120, 30), 2: (580, 640, 120, 30),
           66: (880, 640, 110, 40), 64: (1000, 640, 110, 40), 65: (1120, 640, 110, 40)}
SAMPLE = (880, 440, 350, 150)  # slot 82, drawn by the engine

# Each row's marker on the left names the row by its colour: master, music, voice,
# effect, fifth, text speed, auto speed, opacity.
ROW_COLOURS = [(240, 240, 240, 255), (120, 200, 255, 255), (255, 160, 200, 255), (255, 220, 120, 255),
               (170, 255, 170, 255), (200, 170, 255, 255), (255, 190, 120, 255), (160, 220, 220, 255)]


def background():
    c = Canvas(W, H, (16, 20, 44, 255))
    for y in range(H):
        shade = int(18 * y / H)
        for x in range(0, W):
            i = (y * W + x) * 4
            c.px[i + 2] = 44 + shade
    rounded(c, 40, 40, W - 40, H - 30, 24, (40, 50, 100, 230))
    rounded(c, 44, 44, W - 44, H - 34, 21, (22, 28, 62, 240))
    return c


def base(path):
    c = background()
    for row, (slot, (x, y, w, h)) in enumerate(SLIDERS.items()):
        rounded(c, 120, y + 2, 280, y + h - 2, 8, ROW_COLOURS[row])
        rounded(c, x, y + h // 2 - 4, x + w, y + h // 2 + 4, 4, (70, 80, 130, 255))
    for slot, (x, y, w, h) in BUTTONS.items():
        rounded(c, x, y, x + w, y + h, 8, (90, 100, 160, 255))
        rounded(c, x + 2, y + 2, x + w - 2, y + h - 2, 6, (36, 44, 90, 255))
    sx, sy, sw, sh = SAMPLE
    rounded(c, sx - 4, sy - 4, sx + sw + 4, sy + sh + 4, 10, (90, 100, 160, 255))
    write_png(path, W, H, c.px)


def on_layer(path):
    c = background()
    for row, (slot, (x, y, w, h)) in enumerate(SLIDERS.items()):
        rounded(c, x, y + h // 2 - 5, x + w, y + h // 2 + 5, 5, (150, 190, 255, 255))
    for slot, (x, y, w, h) in BUTTONS.items():
        rounded(c, x, y, x + w, y + h, 8, (255, 230, 150, 255))
        rounded(c, x + 3, y + 3, x + w - 3, y + h - 3, 6, (230, 150, 60, 255))
    write_png(path, W, H, c.px)


def hover_layer(path):
    c = background()
    for slot, (x, y, w, h) in list(BUTTONS.items()) + list(SLIDERS.items()):
        rounded(c, x, y, x + w, y + h, 8, (180, 220, 255, 255))
        rounded(c, x + 2, y + 2, x + w - 2, y + h - 2, 6, (70, 100, 170, 255))
    write_png(path, W, H, c.px)


def knob(path):
    c = Canvas(20, 32)
    rounded(c, 1, 1, 18, 30, 7, (255, 255, 255, 255))
    rounded(c, 4, 4, 15, 27, 5, (120, 170, 255, 255))
    write_png(path, c.w, c.h, c.px)


def marker(path):
    c = Canvas(24, 24)
    c.polygon([(2, 2), (22, 12), (2, 22)], (255, 230, 150, 255))
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    base(out / "sys_cfg1.png")
    on_layer(out / "sys_cfg2.png")
    hover_layer(out / "sys_cfg4.png")
    knob(out / "sys_cfg3.png")
    marker(out / "CFG_OM1.png")


if __name__ == "__main__":
    main()
