#!/usr/bin/env python3
"""Draws the demo title's extras room pictures ("ex_*" and the selection tree's "CP01",
"ST_EXIT"): the viewer's page background with its tab buttons, the thumbnail plates,
four gallery pictures (one taller than the screen, for the scrolling browser), the
scene thumbnails and the tree's level backgrounds with their hover and mask pictures, in
the style of draw.py; run once, the results are kept in demo/pictures/."""
import sys
from pathlib import Path

from draw import Canvas, rounded, write_png

W, H = 1280, 720
TABS = [(40, 20, 240, 70), (260, 20, 460, 70), (480, 20, 680, 70), (700, 20, 900, 70)]
EXIT = (1080, 20, 1240, 70)
ARROWS = [(40, 640, 120, 700), (1160, 640, 1240, 700)]
ENTRY = (400, 64)


def gradient(w, h, top, bottom):
    """A canvas filled with a vertical gradient (fast: one row at a time)."""
    c = Canvas(w, h)
    for y in range(h):
        t = y / max(h - 1, 1)
        row = bytes(int(a + (b - a) * t) for a, b in zip(top, bottom)) + b"\xff"
        c.px[y * w * 4:(y + 1) * w * 4] = row * w
    return c


def tab_icons(c):
    x0, y0, x1, y1 = TABS[0]
    rounded(c, x0 + 84, y0 + 12, x0 + 116, y0 + 38, 3, (230, 230, 255, 255))  # a picture
    c.polygon([(x0 + 88, y0 + 34), (x0 + 98, y0 + 22), (x0 + 112, y0 + 34)], (90, 140, 220, 255))
    x0, y0, x1, y1 = TABS[1]
    c.polygon([(x0 + 90, y0 + 12), (x0 + 114, y0 + 25), (x0 + 90, y0 + 38)], (230, 230, 255, 255))  # replay
    x0, y0, x1, y1 = TABS[2]
    c.ellipse(x0 + 94, y0 + 34, 7, 5, (230, 230, 255, 255))  # a note
    rounded(c, x0 + 99, y0 + 10, x0 + 103, y0 + 34, 1, (230, 230, 255, 255))
    x0, y0, x1, y1 = TABS[3]
    c.ellipse(x0 + 100, y0 + 18, 7, 7, (230, 230, 255, 255))  # a person
    c.ellipse(x0 + 100, y0 + 40, 14, 10, (230, 230, 255, 255))
    x0, y0, x1, y1 = EXIT
    c.polygon([(x0 + 66, y0 + 12), (x0 + 94, y0 + 38), (x0 + 90, y0 + 42), (x0 + 62, y0 + 16)], (255, 200, 200, 255))
    c.polygon([(x0 + 94, y0 + 12), (x0 + 66, y0 + 38), (x0 + 62, y0 + 34), (x0 + 90, y0 + 8)], (255, 200, 200, 255))


def view_background(path):
    c = gradient(W, H, (30, 20, 50), (12, 10, 24))
    for box in TABS + [EXIT]:
        rounded(c, *box, 12, (90, 80, 150, 255))
        rounded(c, box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2, 10, (50, 40, 90, 255))
    tab_icons(c)
    for i, (x0, y0, x1, y1) in enumerate(ARROWS):
        rounded(c, x0, y0, x1, y1, 12, (90, 80, 150, 255))
        mid = (y0 + y1) / 2
        if i == 0:
            c.polygon([(x1 - 24, y0 + 14), (x0 + 22, mid), (x1 - 24, y1 - 14)], (230, 230, 255, 255))
        else:
            c.polygon([(x0 + 24, y0 + 14), (x1 - 22, mid), (x0 + 24, y1 - 14)], (230, 230, 255, 255))
    # The message window of the character page.
    rounded(c, 440, 470, 1240, 640, 14, (70, 60, 120, 120))
    write_png(path, W, H, c.px)


def plate(path, locked):
    c = Canvas(240, 135)
    rounded(c, 0, 0, 239, 134, 10, (120, 110, 170, 255) if not locked else (70, 70, 80, 255))
    rounded(c, 3, 3, 236, 131, 8, (30, 26, 50, 255) if not locked else (40, 40, 48, 255))
    if locked:
        c.ellipse(120, 60, 18, 18, (110, 110, 120, 255))
        c.ellipse(120, 60, 10, 10, (40, 40, 48, 255))
        rounded(c, 100, 66, 140, 100, 4, (110, 110, 120, 255))
    write_png(path, c.w, c.h, c.px)


def scene_canvas(w, h, sky_top, sky_bottom, sun, hill):
    c = gradient(w, h, sky_top, sky_bottom)
    c.ellipse(sun[0], sun[1], 70, 70, (255, 240, 190, 255))
    band = bytes(hill) + b"\xff"
    for y in range(h - 200, h):
        c.px[y * w * 4:(y + 1) * w * 4] = band * w
    c.ellipse(w // 4, h - 200, w // 3, 90, hill + (255,))
    c.ellipse(3 * w // 4, h - 190, w // 3, 70, tuple(max(0, v - 20) for v in hill) + (255,))
    return c


def scene(path, w, h, *look):
    c = scene_canvas(w, h, *look)
    write_png(path, w, h, c.px)
    return c


def thumbnail(path, c, w, h):
    """The scene sampled down to a thumbnail (nearest pixel)."""
    px = bytearray(w * h * 4)
    for y in range(h):
        sy = y * c.h // h
        for x in range(w):
            i, j = (y * w + x) * 4, (sy * c.w + x * c.w // w) * 4
            px[i:i + 4] = c.px[j:j + 4]
    write_png(path, w, h, px)


def tree_level(path, title_colour):
    c = gradient(W, H, (16, 30, 40), (6, 12, 18))
    rounded(c, 30, 20, 1250, 90, 16, title_colour + (255,))
    rounded(c, 34, 24, 1246, 86, 13, (16, 30, 40, 255))
    write_png(path, W, H, c.px)


def entry_layer(path, colour):
    c = Canvas(*ENTRY)
    rounded(c, 0, 0, ENTRY[0] - 1, ENTRY[1] - 1, 12, colour)
    write_png(path, c.w, c.h, c.px)


def exit_button(path, lit):
    c = Canvas(160, 50)
    rounded(c, 0, 0, 159, 49, 12, (120, 200, 220, 255) if lit else (60, 100, 120, 255))
    c.polygon([(64, 12), (96, 38), (92, 42), (60, 16)], (255, 255, 255, 255))
    c.polygon([(96, 16), (64, 42), (60, 38), (92, 12)], (255, 255, 255, 255))
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    view_background(out / "ex_view_bg.png")
    plate(out / "ex_plate.png", True)
    plate(out / "ex_plate2.png", False)
    day = scene(out / "ex_cg01.png", W, H, (90, 140, 220), (220, 200, 180), (980, 180), (60, 110, 70))
    night = scene(out / "ex_cg02.png", W, H, (30, 30, 80), (160, 90, 120), (300, 240), (40, 60, 50))
    scene(out / "ex_cg03.png", W, H, (200, 120, 60), (250, 220, 160), (640, 330), (90, 70, 50))
    scene(out / "ex_cg04.png", W, 1200, (10, 10, 40), (120, 160, 220), (640, 200), (50, 90, 60))
    thumbnail(out / "ex_thm01.png", day, 240, 135)
    thumbnail(out / "ex_thm02.png", night, 240, 135)
    for name, colour in (("cp01", (120, 200, 220)), ("ex_tree1", (200, 180, 120)), ("ex_tree2", (200, 130, 170))):
        tree_level(out / f"{name}.png", colour)
        entry_layer(out / f"{name}_onm.png", (255, 255, 255, 70))
        entry_layer(out / f"{name}_mask.png", (10, 10, 14, 200))
    exit_button(out / "st_exit.png", False)
    exit_button(out / "st_exit_onm.png", True)


if __name__ == "__main__":
    main()
