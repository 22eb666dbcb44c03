#!/usr/bin/env python3
"""Draws the demo title's generated pictures (characters, objects, face, overlay, rule
picture, night background, the message window's parts and quick buttons, the choice
buttons and the click map) as PNG files;
run once, the results are kept in demo/."""
import math
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, pixels):
    """pixels: bytearray of RGBA rows."""
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw += pixels[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(png)


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.w, self.h = width, height
        self.px = bytearray(bytes(fill) * (width * height))

    def blend(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        a = colour[3] / 255 * min(coverage, 1.0)
        i = (y * self.w + x) * 4
        da = self.px[i + 3] / 255
        out_a = a + da * (1 - a)
        for c in range(3):
            src, dst = colour[c], self.px[i + c]
            self.px[i + c] = round((src * a + dst * da * (1 - a)) / out_a) if out_a > 0 else 0
        self.px[i + 3] = round(out_a * 255)

    def shape(self, inside, box, colour):
        """inside(x, y) -> signed distance (negative inside); one-pixel soft edge."""
        x0, y0, x1, y1 = (max(0, int(box[0])), max(0, int(box[1])), min(self.w, int(box[2]) + 1),
                          min(self.h, int(box[3]) + 1))
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = inside(x + 0.5, y + 0.5)
                if d < 0.5:
                    self.blend(x, y, colour, 0.5 - d)

    def ellipse(self, cx, cy, rx, ry, colour):
        def d(x, y):
            k = math.hypot((x - cx) / rx, (y - cy) / ry)
            return (k - 1) * min(rx, ry)
        self.shape(d, (cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1), colour)

    def polygon(self, points, colour):
        xs, ys = [p[0] for p in points], [p[1] for p in points]

        def d(x, y):
            inside = False
            best = 1e9
            n = len(points)
            for k in range(n):
                (ax, ay), (bx, by) = points[k], points[(k + 1) % n]
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    inside = not inside
                vx, vy = bx - ax, by - ay
                t = max(0, min(1, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
                best = min(best, math.hypot(x - ax - t * vx, y - ay - t * vy))
            return -best if inside else best
        self.shape(d, (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1), colour)


def character(path, body, hair, accent):
    c = Canvas(360, 640)
    skin = (250, 224, 200, 255)
    c.polygon([(180, 250), (300, 620), (60, 620)], body)             # dress
    c.polygon([(150, 250), (210, 250), (230, 330), (130, 330)], body)  # shoulders
    c.ellipse(180, 560, 120, 60, body)
    c.polygon([(165, 230), (195, 230), (195, 262), (165, 262)], skin)  # neck
    c.ellipse(180, 160, 92, 104, hair)                                # hair behind
    c.ellipse(180, 172, 74, 84, skin)                                 # face
    c.polygon([(100, 130), (180, 88), (262, 132), (250, 110), (180, 64), (110, 110)], hair)  # fringe
    c.ellipse(150, 180, 10, 14, (40, 40, 60, 255))
    c.ellipse(210, 180, 10, 14, (40, 40, 60, 255))
    c.ellipse(180, 226, 14, 5, (200, 90, 90, 255))
    c.ellipse(180, 330, 26, 14, accent)                               # ribbon
    write_png(path, c.w, c.h, c.px)


def face(path, hair):
    c = Canvas(192, 192)
    c.ellipse(96, 100, 84, 88, hair)
    c.ellipse(96, 110, 66, 72, (250, 224, 200, 255))
    c.polygon([(28, 80), (96, 34), (166, 82), (158, 58), (96, 14), (36, 58)], hair)
    c.ellipse(70, 112, 9, 12, (40, 40, 60, 255))
    c.ellipse(122, 112, 9, 12, (40, 40, 60, 255))
    c.ellipse(96, 152, 12, 5, (200, 90, 90, 255))
    write_png(path, c.w, c.h, c.px)


def star(path, size, colour):
    c = Canvas(size, size)
    r0, r1, cx = size * 0.48, size * 0.2, size / 2
    pts = []
    for k in range(10):
        r = r0 if k % 2 == 0 else r1
        a = -math.pi / 2 + k * math.pi / 5
        pts.append((cx + r * math.cos(a), cx + r * math.sin(a)))
    c.polygon(pts, colour)
    write_png(path, c.w, c.h, c.px)


def leaf(path):
    c = Canvas(64, 64)
    c.ellipse(32, 32, 28, 14, (90, 170, 80, 255))
    c.polygon([(6, 31), (58, 31), (58, 33), (6, 33)], (50, 110, 50, 255))
    write_png(path, c.w, c.h, c.px)


def vignette(path, w, h):
    px = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            d = math.hypot((x - w / 2) / (w / 2), (y - h / 2) / (h / 2))
            a = max(0.0, min(1.0, (d - 0.75) / 0.5))
            px[(y * w + x) * 4 + 3] = int(a * 200)
    write_png(path, w, h, px)


def swirl_rule(path, w, h):
    px = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            dx, dy = x - w / 2, y - h / 2
            r = math.hypot(dx, dy) / math.hypot(w / 2, h / 2)
            a = (math.atan2(dy, dx) / (2 * math.pi) + 0.5 + r * 0.75) % 1.0
            g = int(255 * (0.5 * a + 0.5 * r))
            i = (y * w + x) * 4
            px[i:i + 4] = bytes((g, g, g, 255))
    write_png(path, w, h, px)


def night(path, w, h):
    px = bytearray(w * h * 4)
    for y in range(h):
        t = y / h
        row = bytes((int(10 + 30 * t), int(14 + 40 * t), int(48 + 70 * t), 255))
        px[y * w * 4:(y + 1) * w * 4] = row * w
    seed = 12345
    for _ in range(220):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x = seed % w
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        y = seed % (h * 2 // 3)
        i = (y * w + x) * 4
        px[i:i + 3] = bytes((255, 255, 230))
    for x in range(w):  # a hill line
        top = int(h * 0.78 + 30 * math.sin(x / 140))
        for y in range(top, h):
            i = (y * w + x) * 4
            px[i:i + 3] = bytes((12, 30, 22))
    write_png(path, w, h, px)


def rounded(c, x0, y0, x1, y1, r, colour):
    """A rounded rectangle with a one-pixel soft edge."""
    def d(x, y):
        qx = max(x0 + r - x, 0, x - (x1 - r))
        qy = max(y0 + r - y, 0, y - (y1 - r))
        return math.hypot(qx, qy) - r
    c.shape(d, (x0 - 1, y0 - 1, x1 + 1, y1 + 1), colour)


def panel(path, w, h, fill, border):
    c = Canvas(w, h)
    rounded(c, 1, 1, w - 2, h - 2, 14, border)
    rounded(c, 4, 4, w - 5, h - 5, 11, fill)
    write_png(path, c.w, c.h, c.px)


def click_icon_strip(path, frames, size):
    """A downward arrow that sinks and brightens over the frames, side by side."""
    c = Canvas(size * frames, size)
    for k in range(frames):
        x0, dy = k * size, k * 2
        glow = 160 + 95 * k // max(frames - 1, 1)
        c.polygon([(x0 + 5, 7 + dy), (x0 + size - 5, 7 + dy), (x0 + size / 2, size - 8 + dy)],
                  (glow, glow, 255, 255))
    write_png(path, c.w, c.h, c.px)


# Quick buttons: number, then the icon as polygons in a 64 x 24 button.
BUTTON_ICONS = {
    1: [[(22, 6), (32, 12), (22, 18)], [(32, 6), (42, 12), (32, 18)]],        # skip: two arrows
    2: [[(22, 11), (42, 11), (42, 13), (22, 13)]],                           # hide: a bar
    3: [[(22, 6), (42, 6), (42, 8), (22, 8)], [(22, 11), (42, 11), (42, 13), (22, 13)],
        [(22, 16), (42, 16), (42, 18), (22, 18)]],                           # backlog: lines
    4: [[(26, 6), (38, 12), (26, 18)]],                                      # auto: one arrow
    7: [[(28, 5), (36, 5), (36, 12), (40, 12), (32, 19), (24, 12), (28, 12)]],  # save: down
    8: [[(32, 5), (40, 12), (36, 12), (36, 19), (28, 19), (28, 12), (24, 12)]],  # load: up
}


def quick_button(path, icons, fill, ink):
    c = Canvas(64, 24)
    rounded(c, 0, 0, 63, 23, 11, (230, 235, 255, 220))
    rounded(c, 2, 2, 61, 21, 9, fill)
    for shape in icons:
        c.polygon(shape, ink)
    write_png(path, c.w, c.h, c.px)


def window_parts(out):
    panel(out / "sys_tw.png", 1200, 200, (16, 24, 56, 190), (170, 190, 255, 230))
    panel(out / "sys_np.png", 240, 44, (40, 60, 130, 235), (210, 220, 255, 240))
    click_icon_strip(out / "sys_clickw.png", 4, 28)
    for k, icons in BUTTON_ICONS.items():
        quick_button(out / f"SYS_QB{k:02d}A.png", icons, (30, 44, 96, 230), (220, 228, 255, 255))
        quick_button(out / f"SYS_QB{k:02d}B.png", icons, (70, 96, 190, 240), (255, 255, 255, 255))
        quick_button(out / f"SYS_QB{k:02d}C.png", icons, (200, 150, 40, 240), (255, 255, 255, 255))


def town_map(path, w, h, lit):
    """The click map's picture: a forest on the left, a lake on the right; `lit` is the
    hover picture, the two places brighter and framed."""
    px = bytearray(w * h * 4)
    for y in range(h):
        t = y / h
        row = bytes((int(150 - 40 * t), int(190 - 30 * t), int(120 - 40 * t), 255))
        px[y * w * 4:(y + 1) * w * 4] = row * w
    c = Canvas(w, h)
    c.px = px
    frame = (255, 230, 120, 255)
    if lit:
        rounded(c, 160, 220, 559, 599, 20, frame)
        rounded(c, 166, 226, 553, 593, 16, (120, 200, 120, 255))
        rounded(c, 720, 220, 1119, 599, 20, frame)
        rounded(c, 726, 226, 1113, 593, 16, (150, 200, 150, 255))
    tree = (70, 190, 90, 255) if lit else (30, 110, 50, 255)
    for row, y in enumerate(range(270, 480, 95)):
        for x in range(200 + (row % 2) * 45, 520, 90):
            c.polygon([(x, y), (x + 34, y + 80), (x - 34, y + 80)], tree)
            c.polygon([(x - 5, y + 80), (x + 5, y + 80), (x + 5, y + 95), (x - 5, y + 95)], (90, 60, 30, 255))
    c.ellipse(920, 410, 170, 120, (120, 200, 255, 255) if lit else (50, 110, 190, 255))
    c.ellipse(880, 380, 60, 20, (200, 235, 255, 200))
    write_png(path, w, h, c.px)


def choice_buttons(out):
    panel(out / "sys_sel.png", 560, 48, (20, 30, 70, 220), (170, 190, 255, 230))
    panel(out / "sys_sel2.png", 560, 48, (80, 110, 210, 235), (255, 240, 180, 240))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "pictures")
    out.mkdir(parents=True, exist_ok=True)
    character(out / "st_aoi.png", (70, 110, 200, 255), (30, 40, 90, 255), (250, 220, 80, 255))
    character(out / "st_ren.png", (200, 70, 80, 255), (90, 40, 30, 255), (255, 255, 255, 255))
    character(out / "st_mio.png", (80, 170, 110, 255), (60, 50, 40, 255), (240, 120, 160, 255))
    character(out / "st_kai.png", (230, 150, 60, 255), (40, 30, 30, 255), (90, 160, 220, 255))
    face(out / "face_aoi.png", (30, 40, 90, 255))
    star(out / "obj_star.png", 96, (255, 214, 64, 255))
    leaf(out / "obj_leaf.png")
    vignette(out / "ovr_vignette.png", 1280, 720)
    swirl_rule(out / "rule_swirl.png", 1280, 720)
    night(out / "bg_night.png", 1280, 720)
    window_parts(out)
    choice_buttons(out)
    town_map(out / "map_town.png", 1280, 720, False)
    town_map(out / "map_town_on.png", 1280, 720, True)


if __name__ == "__main__":
    main()
