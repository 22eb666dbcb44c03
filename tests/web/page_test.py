#!/usr/bin/python3
"""The browser build in headless Chromium, on the demo title served from out/web/:
  - the page plays the demo: its first frames equal the native headless player's frames at
    the same point (outside glyph edges, which two FreeType builds may draw differently);
  - it goes through the first pages on clicks and keys without stopping or complaining;
  - the save folder the player writes as it ends (from its window menu) is back after a
    reload, from IndexedDB, before the player starts again;
  - the save folder exported as a tar file and imported again is the same;
  - touch: a tap clicks, a long press right-clicks, a two-finger swipe turns the wheel;
  - a folder that is not a title is refused, with the player's message on the page.
Prints what it measured (start-up, frame times, sizes). Exits 77 (skipped) when the web
build or Chromium is missing: scripts/build-web and scripts/setup-web make them.
usage: tests/web/page_test.py WEB_DIR NATIVE_PLAYER"""
import base64
import functools
import gzip
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77
web_dir, player = (sys.argv[1:3] + [None, None])[:2]
if not web_dir or not os.path.isfile(os.path.join(web_dir, "tsumugi.wasm")) or not os.path.isdir(
    os.path.join(web_dir, "demo")
):
    print("skipped: no browser build in %s (make web builds it)" % web_dir)
    sys.exit(SKIP)
if not (shutil.which("chromium") and shutil.which("chromedriver")):
    print("skipped: no chromium and chromedriver (scripts/setup-web installs them)")
    sys.exit(SKIP)
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
except ImportError:
    print("skipped: no python3-selenium (scripts/setup-web installs it)")
    sys.exit(SKIP)

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def read_png(data):
    """8-bit RGB or RGBA PNG (not interlaced) -> (width, height, rows of RGB tuples)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6), (depth, color)
            bpp = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def differing(a, b, top_a):
    """Share of pixels differing by more than a glyph edge's rounding (32 in a channel), the
    picture a taken from row top_a down (the page's canvas carries the window menu above)."""
    wa, ha, bpa, ra = a
    wb, hb, bpb, rb = b
    bad = 0
    for y in range(hb):
        la, lb = ra[y + top_a], rb[y]
        for x in range(0, wb, 2):  # every other column: enough, and twice as fast
            i, j = x * bpa, x * bpb
            if max(abs(la[i] - lb[j]), abs(la[i + 1] - lb[j + 1]), abs(la[i + 2] - lb[j + 2])) > 32:
                bad += 1
    return bad / (hb * (wb // 2))


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


Quiet.extensions_map = dict(Quiet.extensions_map, **{".wasm": "application/wasm", ".js": "text/javascript"})
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=web_dir))
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d/index.html" % server.server_port

profile = tempfile.mkdtemp(prefix="tsumugi-web-test-")
options = webdriver.ChromeOptions()
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1500,1000",
            "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile):
    options.add_argument(arg)
options.binary_location = shutil.which("chromium")
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
driver.set_script_timeout(30)


def state():
    return driver.execute_script(
        "const p = tsumugiPage; return {state: p.state, frames: p.frames, first: p.firstFrameMs, loaded: p.loadedAt,"
        " messages: p.messages, w: document.getElementById('canvas').width, h: document.getElementById('canvas').height}"
    )


def wait_for(cond, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        s = state()
        if cond(s):
            return s
        if s["state"] == "failed":
            break
        time.sleep(0.05)
    s = state()
    check(False, "%s (page: %s)" % (what, s))
    return None


def click(x, y, menu=False):
    # Title coordinates to the page's: the canvas shows the title below the window menu
    # (menu=True: canvas coordinates, for the menu bar itself).
    driver.execute_script(
        "const c = document.getElementById('canvas'), r = c.getBoundingClientRect(), k = r.width / c.width;"
        "const top = arguments[2] ? 0 : c.height - 720;"
        "for (const t of ['mousemove', 'mousedown', 'mouseup'])"
        "  c.dispatchEvent(new MouseEvent(t, {clientX: r.left + arguments[0] * k, clientY: r.top + (arguments[1] + top) * k,"
        "                                     button: 0, buttons: t === 'mousedown' ? 1 : 0, bubbles: true}));",
        x, y, menu)


def key(name):
    # Real key events (SDL reads their key codes, which a page-made event lacks).
    ActionChains(driver).key_down(name).pause(0.1).key_up(name).perform()


try:
    frames = [20, 40, 60]
    driver.get(base + "?title=demo/&capture=" + ",".join(map(str, frames)))
    s = wait_for(lambda s: s["frames"] > 70, 20, "the demo shows its first frames")
    if s:
        print("measured: start-up to the first frame %.0f ms after the page's start (%.0f ms after main)"
              % (s["first"], s["first"] - s["loaded"]))
        check(s["w"] == 1280 and s["h"] >= 720, "the canvas holds the title's 1280x720 screen (%dx%d)" % (s["w"], s["h"]))
        captured = driver.execute_script("return tsumugiPage.captured")
        work = tempfile.mkdtemp(prefix="tsumugi-web-native-")
        args = [player, "--headless", "--game-dir", os.path.join(web_dir, "demo"), "--frames", "70"]
        for n in range(frames[0] - 3, frames[-1] + 4):
            args += ["--screenshot", "%d:%s/%d.png" % (n, work, n)]
        subprocess.run(args, check=True, capture_output=True)
        for n in frames:
            page_png = read_png(base64.b64decode(captured[str(n)].split(",", 1)[1]))
            top = page_png[1] - 720
            # The browser's clock is the wall's: the same picture may come a frame or two
            # apart; the best of the native frames around it is compared.
            best = min(
                (differing(page_png, read_png(open("%s/%d.png" % (work, m), "rb").read()), top), m)
                for m in range(n - 3, n + 4)
            )
            check(best[0] < 0.005, "frame %d equals the native frame %d outside glyph edges (%.3f%% differ)"
                  % (n, best[1], 100 * best[0]))
        shutil.rmtree(work, ignore_errors=True)

        # Through the first pages: clicks and a key; the player runs on.
        for _ in range(4):
            click(640, 300)
            time.sleep(0.4)
        key(" ")
        time.sleep(0.4)
        s = state()
        # The demo opens with a movie: the page says it is not played, and the story goes on.
        notes = [m for m in s["messages"] if m != "movies are not played in the browser"]
        check(s["state"] == "running" and not notes, "the player runs on after the pages (%s)" % s["messages"])
        busy = sorted(driver.execute_script("return tsumugiPage.busyMs.slice(30)"))
        if busy:
            print("measured: a frame in Chromium keeps the player busy %.2f ms (median of %d; 90th percentile %.2f ms)"
                  % (busy[len(busy) // 2], len(busy), busy[len(busy) * 9 // 10]))

        # The game's end from the window menu ("ゲーム終了", then the confirmation's yes):
        # the player writes its save folder as it ends, and the page keeps it in IndexedDB.
        click(156, 11, menu=True)
        time.sleep(1.0)
        click(499, 453)
        s = wait_for(lambda s: s["state"] in ("ended", "failed"), 15, "the player ends from its menu")
        check(bool(s) and s["state"] == "ended", "the player ended with status 0 (%s)" % s)
        saves = None
        end = time.time() + 10
        while time.time() < end:
            saves = driver.execute_script("return tsumugiPage.listSaves()")
            if saves and driver.execute_script("return tsumugiPage.synced()"):
                break
            time.sleep(0.1)
        check(bool(saves), "the player wrote its save folder (%s)" % sorted(saves or {}))
        time.sleep(0.2)

        # A reload: the saves come back from IndexedDB before the player starts.
        driver.get(base + "?title=demo/")
        wait_for(lambda s: s["frames"] > 5, 20, "the demo starts again after a reload")
        again = driver.execute_script("return tsumugiPage.savesAtStart")
        check(bool(saves) and again == saves,
              "the saves survive a reload (%s, back: %s)" % (sorted(saves or {}), sorted(again or {})))

        # Export and import: the save folder as a tar file and back; a file that is not an
        # export is refused, with a message.
        back = driver.execute_async_script("""
            const done = arguments[arguments.length - 1], p = tsumugiPage, fs = p.module().FS;
            p.saveArchive().then((tar) => {
              for (const name of Object.keys(p.listSaves())) fs.unlink(p.saveDir + '/' + name);
              const emptied = Object.keys(p.listSaves()).length;
              p.importArchive(tar, 'saves.tar');
              p.importArchive(new TextEncoder().encode('x'.repeat(600)), 'notes.txt');
              done({emptied, saves: p.listSaves(), messages: p.messages});
            });
        """)
        check(back["emptied"] == 0 and back["saves"] == saves, "the save folder exported and imported again is the same")
        check(any("notes.txt is not a save export" in m for m in back["messages"]),
              "a file that is not a save export is refused (%s)" % back["messages"][-2:])

        # Touch: a tap is a click, a long press a right click, two fingers moving a wheel.
        seen = driver.execute_async_script("""
            const done = arguments[arguments.length - 1], c = document.getElementById('canvas');
            const r = c.getBoundingClientRect(), seen = [];
            c.addEventListener('mousedown', (e) => seen.push('click' + e.button));
            c.addEventListener('wheel', (e) => seen.push(e.deltaY < 0 ? 'wheel-up' : 'wheel-down'));
            const at = (id, x, y) => new Touch({identifier: id, target: c, clientX: r.left + x, clientY: r.top + y});
            const send = (type, touches, changed) => c.dispatchEvent(new TouchEvent(type,
                {touches, changedTouches: changed, targetTouches: touches, bubbles: true, cancelable: true}));
            const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));
            (async () => {
              const a = at(1, 300, 300);
              send('touchstart', [a], [a]); await wait(50); send('touchend', [], [a]);
              await wait(100);
              send('touchstart', [a], [a]); await wait(700); send('touchend', [], [a]);
              await wait(100);
              let p = at(1, 300, 200), q = at(2, 400, 200);
              send('touchstart', [p, q], [p, q]);
              for (let y = 200; y <= 300; y += 10) {
                p = at(1, 300, y); q = at(2, 400, y);
                send('touchmove', [p, q], [p, q]);
              }
              send('touchend', [], [p, q]);
              done(seen);
            })();
        """)
        check(seen[:2] == ["click0", "click2"] and "wheel-up" in seen and "click0" not in seen[2:],
              "touch: tap, long press and a two-finger swipe down give click, right click, wheel up (%s)" % seen)

    # A folder without _CONFIG.TAL is refused, and the page says so.
    stray = os.path.join(web_dir, "test-not-a-title")
    os.makedirs(stray, exist_ok=True)
    with open(os.path.join(stray, "readme.txt"), "w") as f:
        f.write("not a title\n")
    with open(os.path.join(stray, "files.json"), "w") as f:
        f.write('[{"path": "readme.txt", "size": 12}]\n')
    driver.get(base + "?title=test-not-a-title/")
    s = wait_for(lambda s: s["state"] != "idle" and s["state"] != "loading" and s["messages"], 20,
                 "a folder that is not a title is refused")
    if s:
        check(any("no title in" in m and "_CONFIG.TAL" in m for m in s["messages"]),
              "the page shows the player's refusal (%s)" % s["messages"])

    size = 0
    for name in ("tsumugi.wasm", "tsumugi.js", "index.html", "page.js", "page.css"):
        size += len(gzip.compress(open(os.path.join(web_dir, name), "rb").read(), 9))
    print("measured: the wasm and the page, gzip-compressed: %.2f MB (fonts not counted)" % (size / 1e6))
finally:
    driver.quit()
    server.shutdown()
    shutil.rmtree(os.path.join(web_dir, "test-not-a-title"), ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)

sys.exit(1 if failures else 0)
