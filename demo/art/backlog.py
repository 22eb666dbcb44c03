#!/usr/bin/env python3
"""Draws the demo title's backlog panel pictures ("sys_bl_*": the panel's background, the
scroll bar and its thumb, the up and down buttons, the replay and exit buttons and the
separator line) as PNG files in the style of draw.py; run once, the results are kept in
demo/pictures/."""
import sys
from pathlib import Path

from draw import Canvas, rounded, write_png

W, H = 1280, 720
BAR_W, BAR_H = 32, 600
BUTTON = 32
THUMB_H = 40


def base(path):
    """A deep blue panel darkening towards the bottom, with a faint frame round the text."""
    px = bytearray(W * H * 4)
    for y in range(H):
        t = y / H
        row = bytes((int(14 + 10 * (1 - t)), int(18 + 14 * (1 - t)), int(40 + 30 * (1 - t)), 255))
        px[y * W * 4:(y + 1) * W * 4] = row * W
    c = Canvas(W, H)
    c.px = px
    rounded(c, 100, 44, 1140, 676, 18, (110, 130, 200, 90))
    rounded(c, 102, 46, 1138, 674, 16, (10, 14, 34, 200))
    write_png(path, W, H, c.px)


def bar(path):
    c = Canvas(BAR_W, BAR_H)
    rounded(c, 6, 36, BAR_W - 7, BAR_H - 37, 9, (60, 70, 120, 200))
    rounded(c, 9, 39, BAR_W - 10, BAR_H - 40, 6, (20, 26, 56, 220))
    write_png(path, c.w, c.h, c.px)


def thumb(path):
    c = Canvas(BAR_W, THUMB_H)
    rounded(c, 3, 1, BAR_W - 4, THUMB_H - 2, 10, (200, 210, 255, 240))
    rounded(c, 6, 4, BAR_W - 7, THUMB_H - 5, 7, (120, 140, 230, 240))
    write_png(path, c.w, c.h, c.px)


def arrow_button(path, up, fill, ink):
    c = Canvas(BUTTON, BUTTON)
    rounded(c, 0, 0, BUTTON - 1, BUTTON - 1, 9, (230, 235, 255, 220))
    rounded(c, 2, 2, BUTTON - 3, BUTTON - 3, 7, fill)
    if up:
        c.polygon([(16, 9), (24, 21), (8, 21)], ink)
    else:
        c.polygon([(8, 11), (24, 11), (16, 23)], ink)
    write_png(path, c.w, c.h, c.px)


def replay_button(path, fill, ink):
    """A small speaker with a sound wave."""
    c = Canvas(36, 28)
    rounded(c, 0, 0, 35, 27, 10, (230, 235, 255, 220))
    rounded(c, 2, 2, 33, 25, 8, fill)
    c.polygon([(9, 11), (13, 11), (19, 6), (19, 22), (13, 17), (9, 17)], ink)
    c.polygon([(22, 9), (24, 8), (27, 14), (24, 20), (22, 19), (24, 14)], ink)
    write_png(path, c.w, c.h, c.px)


def exit_button(path, fill, ink):
    """A rounded button with a cross."""
    c = Canvas(120, 40)
    rounded(c, 0, 0, 119, 39, 14, (230, 235, 255, 220))
    rounded(c, 3, 3, 116, 36, 11, fill)
    c.polygon([(50, 12), (53, 12), (70, 27), (67, 27)], ink)
    c.polygon([(67, 12), (70, 12), (53, 27), (50, 27)], ink)
    write_png(path, c.w, c.h, c.px)


def separator(path):
    c = Canvas(1000, 4)
    for x in range(1000):
        # Fades in and out at the ends.
        a = min(x, 999 - x, 120) / 120
        c.blend(x, 1, (150, 170, 240, 255), a)
        c.blend(x, 2, (60, 70, 130, 255), a)
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    base(out / "sys_bl_base.png")
    bar(out / "sys_bl_bar.png")
    thumb(out / "sys_bl_cur.png")
    normal, lit = (30, 44, 96, 230), (70, 96, 190, 240)
    ink, bright = (220, 228, 255, 255), (255, 255, 255, 255)
    arrow_button(out / "sys_bl_up1.png", True, normal, ink)
    arrow_button(out / "sys_bl_up2.png", True, lit, bright)
    arrow_button(out / "sys_bl_down1.png", False, normal, ink)
    arrow_button(out / "sys_bl_down2.png", False, lit, bright)
    replay_button(out / "sys_bl_vr1.png", normal, ink)
    replay_button(out / "sys_bl_vr2.png", lit, bright)
    exit_button(out / "sys_bl_end1.png", normal, ink)
    exit_button(out / "sys_bl_end2.png", lit, bright)
    separator(out / "sys_bl_line.png")


if __name__ == "__main__":
    main()
