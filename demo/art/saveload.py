#!/usr/bin/env python3
"""Draws the demo title's save and load screen: for each tab the base picture (sys_sv1,
sys_ld1: a dimmed, half-transparent veil over the game with the slot frames, page buttons,
tabs and buttons), the same controls lit (sys_sv2, sys_ld2), the hover layer of the slot
panels (sys_sv_on, sys_ld_on) and the latest-save mark (sys_sv_latest). The places are the
save_* lines of demo/config.txt; run once, the results are kept in demo/pictures."""
import math
import sys
from pathlib import Path

from draw import Canvas, rounded, write_png

W, H = 1280, 720
COLUMNS, ROWS = 3, 2
PANEL = (360, 170)
PANEL_FIRST, PANEL_STEP = (60, 130), (390, 200)
PAGES = 10
PAGE_BUTTON, PAGE_FIRST, PAGE_STEP = (60, 36), (60, 560), (70, 0)
# (x1, y1, x2, y2), as in demo/config.txt.
DELETE = (840, 560, 940, 600)
COPY = (950, 560, 1050, 600)
MOVE = (1060, 560, 1160, 600)
PREVIOUS = (60, 620, 160, 660)
NEXT = (170, 620, 270, 660)
CLOSE = (1060, 620, 1220, 660)
SAVE_TAB = (60, 40, 260, 90)
LOAD_TAB = (270, 40, 470, 90)
AUTO_PAGE, QUICK_PAGE = 9, 10

# Warm for saving, cool for loading.
TINTS = {"sv": ((255, 200, 120, 255), (120, 70, 30, 235)), "ld": ((140, 220, 255, 255), (30, 80, 110, 235))}


def stroke(c, x0, y0, x1, y1, width, colour):
    def d(x, y):
        vx, vy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy)))
        return math.hypot(x - (x0 + t * vx), y - (y0 + t * vy)) - width / 2
    c.shape(d, (min(x0, x1) - width, min(y0, y1) - width, max(x0, x1) + width, max(y0, y1) + width), colour)


def panels():
    for i in range(COLUMNS * ROWS):
        col, row = i % COLUMNS, i // COLUMNS
        x, y = PANEL_FIRST[0] + col * PANEL_STEP[0], PANEL_FIRST[1] + row * PANEL_STEP[1]
        yield x, y, x + PANEL[0], y + PANEL[1]


def page_buttons():
    for p in range(PAGES):
        x, y = PAGE_FIRST[0] + p * PAGE_STEP[0], PAGE_FIRST[1] + p * PAGE_STEP[1]
        yield p + 1, (x, y, x + PAGE_BUTTON[0], y + PAGE_BUTTON[1])


def box(c, rect, edge, fill, r=8):
    x0, y0, x1, y1 = rect
    rounded(c, x0, y0, x1 - 1, y1 - 1, r, edge)
    rounded(c, x0 + 2, y0 + 2, x1 - 3, y1 - 3, r - 2, fill)


def page_mark(c, rect, page, ink):
    """Pips for pages 1-8, a clock for the automatic page, a lightning bolt for the quick one."""
    x0, y0, x1, y1 = rect
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    if page == AUTO_PAGE:
        c.ellipse(cx, cy, 10, 10, ink)
        c.ellipse(cx, cy, 7, 7, (30, 30, 30, 255))
        stroke(c, cx, cy, cx, cy - 6, 2, ink)
        stroke(c, cx, cy, cx + 5, cy, 2, ink)
    elif page == QUICK_PAGE:
        c.polygon([(cx + 3, cy - 12), (cx - 7, cy + 2), (cx, cy + 2), (cx - 3, cy + 12), (cx + 7, cy - 2),
                   (cx, cy - 2)], ink)
    else:
        for k in range(page):
            px = cx - 15 + (k % 4) * 10
            py = cy - 5 + (k // 4) * 10
            c.ellipse(px, py, 3, 3, ink)


def tab_mark(c, rect, load, ink):
    """A tray with an arrow going in (save) or coming out (load)."""
    x0, y0, x1, y1 = rect
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    stroke(c, cx - 30, cy + 4, cx - 30, cy + 14, 4, ink)
    stroke(c, cx - 30, cy + 14, cx + 30, cy + 14, 4, ink)
    stroke(c, cx + 30, cy + 4, cx + 30, cy + 14, 4, ink)
    if load:
        stroke(c, cx, cy + 8, cx, cy - 14, 4, ink)
        c.polygon([(cx - 10, cy - 8), (cx, cy - 20), (cx + 10, cy - 8)], ink)
    else:
        stroke(c, cx, cy - 20, cx, cy + 2, 4, ink)
        c.polygon([(cx - 10, cy - 4), (cx, cy + 8), (cx + 10, cy - 4)], ink)


def button_mark(c, rect, kind, ink):
    x0, y0, x1, y1 = rect
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    if kind in ("delete", "close"):
        stroke(c, cx - 9, cy - 9, cx + 9, cy + 9, 3.5, ink)
        stroke(c, cx - 9, cy + 9, cx + 9, cy - 9, 3.5, ink)
        if kind == "close":
            stroke(c, cx - 40, cy, cx - 24, cy, 3.5, ink)
            stroke(c, cx + 24, cy, cx + 40, cy, 3.5, ink)
    elif kind == "copy":
        for d in (-5, 5):
            rounded(c, cx - 9 + d, cy - 9 + d, cx + 7 + d, cy + 7 + d, 3, ink)
            rounded(c, cx - 7 + d, cy - 7 + d, cx + 5 + d, cy + 5 + d, 2, (0, 0, 0, 255))
    elif kind == "move":
        stroke(c, cx - 16, cy, cx + 8, cy, 4, ink)
        c.polygon([(cx + 4, cy - 10), (cx + 18, cy), (cx + 4, cy + 10)], ink)
    elif kind == "previous":
        c.polygon([(cx + 10, cy - 12), (cx - 12, cy), (cx + 10, cy + 12)], ink)
    elif kind == "next":
        c.polygon([(cx - 10, cy - 12), (cx + 12, cy), (cx - 10, cy + 12)], ink)


def controls(c, mode, lit):
    """Every control; `lit` draws them as the "on" layer shows them."""
    bright, deep = TINTS[mode]
    edge = (255, 255, 255, 255) if lit else bright
    fill = (bright[0] // 2 + 40, bright[1] // 2 + 40, bright[2] // 2 + 40, 245) if lit else deep
    ink = (255, 255, 255, 255) if lit else (230, 230, 240, 255)
    for page, rect in page_buttons():
        box(c, rect, edge, fill)
        page_mark(c, rect, page, ink)
    for kind, rect in (("delete", DELETE), ("copy", COPY), ("move", MOVE), ("previous", PREVIOUS),
                       ("next", NEXT), ("close", CLOSE)):
        box(c, rect, edge, fill)
        button_mark(c, rect, kind, ink)
    for load, rect in ((False, SAVE_TAB), (True, LOAD_TAB)):
        tab_edge = TINTS["ld" if load else "sv"][0] if not lit else (255, 255, 255, 255)
        box(c, rect, tab_edge, fill, 12)
        tab_mark(c, rect, load, ink)


def veil(mode):
    """Half-transparent, so the game shows through; the slots are frames with a darker inside."""
    c = Canvas(W, H, (8, 10, 24, 150))
    bright, deep = TINTS[mode]
    rounded(c, 30, 110, W - 30, 520, 20, (bright[0] // 3, bright[1] // 3, bright[2] // 3, 120))
    for rect in panels():
        box(c, rect, bright, (10, 12, 28, 200), 12)
    return c


def base(path, mode):
    c = veil(mode)
    controls(c, mode, False)
    write_png(path, W, H, c.px)


def on_layer(path, mode):
    c = veil(mode)
    controls(c, mode, True)
    write_png(path, W, H, c.px)


def hover_layer(path, mode):
    """Only the slot panels: a lit frame and a lighter inside under the panel's text."""
    bright, deep = TINTS[mode]
    c = Canvas(W, H)
    for rect in panels():
        box(c, rect, (255, 255, 255, 255), (deep[0] + 40, deep[1] + 40, deep[2] + 40, 230), 12)
    write_png(path, W, H, c.px)


def latest_mark(path):
    """A ribbon with a star: the latest save."""
    c = Canvas(48, 24)
    c.polygon([(0, 2), (46, 2), (40, 12), (46, 22), (0, 22)], (230, 60, 80, 255))
    pts = []
    for k in range(10):
        r = 8 if k % 2 == 0 else 3.5
        a = -math.pi / 2 + k * math.pi / 5
        pts.append((16 + r * math.cos(a), 12 + r * math.sin(a)))
    c.polygon(pts, (255, 240, 160, 255))
    write_png(path, c.w, c.h, c.px)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    for mode in ("sv", "ld"):
        base(out / f"sys_{mode}1.png", mode)
        on_layer(out / f"sys_{mode}2.png", mode)
        hover_layer(out / f"sys_{mode}_on.png", mode)
    latest_mark(out / "sys_sv_latest.png")


if __name__ == "__main__":
    main()
