#!/usr/bin/env python3
"""Draws the two pictures behind the demo title's credits roll: an evening sea with a low
sun, and a night field under a large moon, dark enough for white lines to read over them;
run once, the results are kept in demo/pictures."""
import math
import sys
from pathlib import Path

from draw import write_png

W, H = 1280, 720


def sky_rows(top, bottom):
    rows = []
    for y in range(H):
        t = y / (H - 1)
        rows.append(bytes(int(a + (b - a) * t) for a, b in zip(top, bottom)) + b"\xff")
    return rows


def evening(path):
    horizon = int(H * 0.62)
    rows = sky_rows((40, 30, 70), (210, 110, 70))
    px = bytearray()
    for y in range(H):
        px += rows[min(y, horizon)] * W
    sun_x, sun_y, sun_r = W * 0.68, horizon - 20, 70
    for y in range(H):
        for x in range(int(sun_x - 180), int(sun_x + 180)):
            d = math.hypot(x - sun_x, y - sun_y)
            glow = max(0.0, 1.0 - d / 180) ** 2 * 0.6 + (1.0 if d < sun_r else 0.0)
            if y >= horizon:
                break
            i = (y * W + x) * 4
            for c, v in enumerate((255, 220, 150)):
                px[i + c] = min(255, int(px[i + c] + (v - px[i + c]) * min(glow, 1.0)))
    for y in range(horizon, H):
        t = (y - horizon) / (H - horizon)
        base = (int(60 - 40 * t), int(40 - 20 * t), int(80 - 30 * t))
        for x in range(W):
            i = (y * W + x) * 4
            wave = 0.5 + 0.5 * math.sin(x / (9 + 30 * t) + y * 0.9)
            near_sun = max(0.0, 1.0 - abs(x - sun_x) / (60 + 260 * t)) * wave
            px[i:i + 3] = bytes(min(255, int(b + (v - b) * near_sun * 0.8)) for b, v in zip(base, (250, 190, 120)))
    write_png(path, W, H, px)


def moonlit(path):
    rows = sky_rows((6, 8, 30), (30, 40, 90))
    px = bytearray()
    for y in range(H):
        px += rows[y] * W
    moon_x, moon_y, moon_r = W * 0.25, H * 0.28, 80
    for y in range(int(moon_y - 220), int(moon_y + 220)):
        for x in range(int(moon_x - 220), int(moon_x + 220)):
            d = math.hypot(x - moon_x, y - moon_y)
            k = 1.0 if d < moon_r else max(0.0, 1.0 - (d - moon_r) / 140) ** 2 * 0.35
            if k <= 0:
                continue
            i = (y * W + x) * 4
            for c, v in enumerate((250, 246, 220)):
                px[i + c] = min(255, int(px[i + c] + (v - px[i + c]) * k))
    seed = 271828
    for _ in range(260):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x = seed % W
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        y = seed % (H // 2)
        if math.hypot(x - moon_x, y - moon_y) > 200:
            i = (y * W + x) * 4
            px[i:i + 3] = bytes((230, 230, 255))
    for x in range(W):  # two lines of hills
        far = int(H * 0.70 + 26 * math.sin(x / 170 + 1.0))
        near = int(H * 0.80 + 34 * math.sin(x / 110 + 2.0))
        for y in range(far, H):
            i = (y * W + x) * 4
            px[i:i + 3] = bytes((14, 22, 44)) if y < near else bytes((8, 16, 22))
    write_png(path, W, H, px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    evening(out / "roll_evening.png")
    moonlit(out / "roll_moon.png")


if __name__ == "__main__":
    main()
