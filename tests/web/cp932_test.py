#!/usr/bin/python3
"""The browser build converts CP932 by its own table (the browser's iconv has none): every
double-byte code, single byte, code point of the basic plane and some broken UTF-8 must
convert exactly as the desktop build's iconv does. Builds tests/web/cp932_dump.cpp both
ways (c++ and em++, run under node) and compares. Exits 77 (skipped) without emscripten.
usage: tests/web/cp932_test.py SOURCE_DIR WORK_DIR"""
import os
import shutil
import subprocess
import sys

src, work = sys.argv[1], sys.argv[2]
if not shutil.which("em++") or not shutil.which("node"):
    print("skipped: no emscripten (scripts/setup-web installs it)")
    sys.exit(77)
os.makedirs(work, exist_ok=True)
env = dict(os.environ, NODE_PATH=":".join(filter(None, [os.environ.get("NODE_PATH"), "/usr/share/nodejs"])))
subprocess.run([sys.executable, os.path.join(src, "scripts/cp932-table"), os.path.join(work, "cp932_table.inc")],
               check=True)
files = [os.path.join(src, f) for f in ("tests/web/cp932_dump.cpp", "src/base/sjis.cpp", "src/base/utf8.cpp", "src/base/cp932_table.cpp")]
flags = ["-std=c++20", "-O2", "-I" + os.path.join(src, "src"), "-I" + work]
subprocess.run(["c++"] + flags + files + ["-o", os.path.join(work, "dump-native")], check=True)
subprocess.run(["em++"] + flags + files + ["-sSINGLE_FILE", "-o", os.path.join(work, "dump.js")], check=True, env=env)
native = subprocess.run([os.path.join(work, "dump-native")], check=True, capture_output=True, text=True).stdout
web = subprocess.run(["node", os.path.join(work, "dump.js")], check=True, capture_output=True, text=True).stdout
a, b = native.splitlines(), web.splitlines()
diff = [(x, y) for x, y in zip(a, b) if x != y]
print("%d conversions compared, %d differ" % (len(a), len(diff) + abs(len(a) - len(b))))
for x, y in diff[:20]:
    print("  desktop %-30s browser %s" % (x, y))
sys.exit(0 if not diff and len(a) == len(b) and len(a) > 129000 else 1)
