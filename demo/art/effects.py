#!/usr/bin/env python3
"""Draws the demo's screen-effect pictures: a night sky twice the screen's height that
ends on a town (the scroll), three sweat-drop frames, a sheet of four anger marks (64 x 64 each) and
three sparkle frames (the manga symbols), as PNG files; run once, the results are kept
in demo/pictures."""
import math
import random
import sys
from pathlib import Path

from draw import Canvas, write_png

W, H = 1280, 1440


def tall_sky(path):
    """Deep blue at the top to violet at the horizon, stars, a moon, then a town's
    silhouette with lit windows along the bottom."""
    px = bytearray(W * H * 4)
    top, low = (8, 12, 40), (70, 48, 110)
    for y in range(H):
        t = min(1.0, y / (H - 260))
        row = bytes((round(top[0] + (low[0] - top[0]) * t), round(top[1] + (low[1] - top[1]) * t),
                     round(top[2] + (low[2] - top[2]) * t), 255)) * W
        px[y * W * 4:(y + 1) * W * 4] = row
    rng = random.Random(7)
    for _ in range(700):
        x, y = rng.randrange(W), rng.randrange(H - 300)
        v = rng.randrange(150, 256)
        i = (y * W + x) * 4
        px[i:i + 4] = bytes((v, v, min(255, v + 20), 255))
    c = Canvas(W, H)
    c.px = px
    c.ellipse(980, 220, 70, 70, (250, 244, 210, 255))
    c.ellipse(1010, 205, 62, 62, (8, 12, 40, 255))  # a crescent: the sky bites the moon
    # The town: blocks of roofs, each with a few lit windows.
    x = 0
    while x < W:
        w = rng.randrange(70, 160)
        h = rng.randrange(120, 260)
        for yy in range(H - h, H):
            i = (yy * W + x) * 4
            px[i:i + min(w, W - x) * 4] = bytes((20, 18, 36, 255)) * min(w, W - x)
        for _ in range(w * h // 1800):
            wx, wy = x + rng.randrange(8, max(9, w - 16)), H - h + rng.randrange(16, h - 20)
            for yy in range(wy, wy + 12):
                for xx in range(wx, min(W, wx + 8)):
                    i = (yy * W + xx) * 4
                    px[i:i + 4] = bytes((255, 214, 120, 255))
        x += w
    write_png(path, W, H, px)


def drop(path, stretch):
    """A light-blue sweat drop with a white glint; stretch lengthens it as it falls."""
    c = Canvas(32, 48)
    tip = 4 - stretch
    c.polygon([(16, tip), (26, 30), (6, 30)], (120, 190, 255, 235))
    c.ellipse(16, 32, 10, 10 + stretch, (120, 190, 255, 235))
    c.ellipse(12, 30, 3, 4, (255, 255, 255, 230))
    write_png(path, c.w, c.h, c.px)


def anger_sheet(path):
    """Four cells of 64 x 64: the anger mark (four bent strokes) growing and shrinking."""
    c = Canvas(256, 64)
    for k, scale in enumerate((1.1, 1.5, 1.8, 1.5)):
        cx, cy = 32 + 64 * k, 32
        for angle in (45, 135, 225, 315):
            a = math.radians(angle)
            ox, oy = cx + math.cos(a) * 9 * scale, cy + math.sin(a) * 9 * scale
            px, py = -math.sin(a), math.cos(a)
            length = 8 * scale
            pts = [(ox + px * length, oy + py * length), (ox - px * length, oy - py * length),
                   (ox - px * length + math.cos(a) * 6 * scale, oy - py * length + math.sin(a) * 6 * scale),
                   (ox + px * length + math.cos(a) * 6 * scale, oy + py * length + math.sin(a) * 6 * scale)]
            c.polygon(pts, (230, 40, 50, 255))
    write_png(path, c.w, c.h, c.px)


def sparkle(path, size):
    """A four-pointed yellow star with a white core."""
    c = Canvas(64, 64)
    r, t = size, size / 5
    c.polygon([(32, 32 - r), (32 + t, 32 - t), (32 + r, 32), (32 + t, 32 + t), (32, 32 + r), (32 - t, 32 + t),
               (32 - r, 32), (32 - t, 32 - t)], (255, 232, 120, 240))
    c.ellipse(32, 32, t, t, (255, 255, 255, 255))
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    tall_sky(out / "ef_sky.png")
    for n, stretch in enumerate((0, 3, 6), start=1):
        drop(out / f"mp_ase{n}.png", stretch)
    anger_sheet(out / "mp_anger.png")
    for n, size in enumerate((12, 22, 30), start=1):
        sparkle(out / f"mp_kira{n}.png", size)


if __name__ == "__main__":
    main()
