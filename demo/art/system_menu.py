#!/usr/bin/env python3
"""Draws the demo title's yes/no panel: the panel, the dimmed screen behind it and the
yes (a circle), no (a cross) and OK (a tick) buttons, each plain and lit, as PNG files;
run once, the results are kept in demo/pictures."""
import math
import sys
from pathlib import Path

from draw import Canvas, rounded, write_png

BUTTON_W, BUTTON_H = 120, 40


def panel(path, w, h):
    c = Canvas(w, h)
    rounded(c, 1, 1, w - 2, h - 2, 18, (170, 190, 255, 235))
    rounded(c, 5, 5, w - 6, h - 6, 14, (18, 26, 62, 235))
    write_png(path, c.w, c.h, c.px)


def back(path, w, h):
    write_png(path, w, h, bytearray(bytes((0, 0, 0, 96)) * (w * h)))


def ring(c, cx, cy, r, width, colour):
    def d(x, y):
        return abs(math.hypot(x - cx, y - cy) - r) - width / 2
    c.shape(d, (cx - r - width, cy - r - width, cx + r + width, cy + r + width), colour)


def stroke(c, x0, y0, x1, y1, width, colour):
    def d(x, y):
        vx, vy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy)))
        return math.hypot(x - (x0 + t * vx), y - (y0 + t * vy)) - width / 2
    c.shape(d, (min(x0, x1) - width, min(y0, y1) - width, max(x0, x1) + width, max(y0, y1) + width), colour)


def button(path, mark, lit):
    c = Canvas(BUTTON_W, BUTTON_H)
    edge = (255, 240, 180, 250) if lit else (150, 170, 235, 240)
    fill = (80, 110, 210, 240) if lit else (34, 46, 104, 235)
    rounded(c, 1, 1, BUTTON_W - 2, BUTTON_H - 2, 10, edge)
    rounded(c, 3, 3, BUTTON_W - 4, BUTTON_H - 4, 8, fill)
    ink = (255, 255, 255, 255) if lit else (220, 228, 255, 255)
    cx, cy = BUTTON_W / 2, BUTTON_H / 2
    if mark == "yes":
        ring(c, cx, cy, 11, 3.5, ink)
    elif mark == "no":
        stroke(c, cx - 10, cy - 10, cx + 10, cy + 10, 3.5, ink)
        stroke(c, cx - 10, cy + 10, cx + 10, cy - 10, 3.5, ink)
    else:
        stroke(c, cx - 12, cy, cx - 3, cy + 9, 3.5, ink)
        stroke(c, cx - 3, cy + 9, cx + 13, cy - 9, 3.5, ink)
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    # Tall enough for two lines of the message, the name-entry field and the buttons.
    panel(out / "sys_panel.png", 560, 260)
    back(out / "sys_panel_back.png", 1280, 720)
    for mark, letter in (("yes", "y"), ("no", "n"), ("ok", "o")):
        button(out / f"sys_panel_{letter}1.png", mark, False)
        button(out / f"sys_panel_{letter}2.png", mark, True)


if __name__ == "__main__":
    main()
