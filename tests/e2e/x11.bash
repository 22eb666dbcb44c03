# Shared by the e2e scripts (sourced, not a test itself): a private virtual X server,
# a title folder with only its configuration, and window look-ups and closing.
# The sourcing script sets `work` (a scratch folder) and defines `fail`.

xvfb_pid=""

# Starts Xvfb on a display number it picks itself and exports DISPLAY and an isolated
# configuration and runtime folder.
start_xvfb() {
  local fd_file=$work/xvfb.display
  : >"$fd_file"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd_file" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$fd_file" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s "$fd_file" ]] || { cat "$work/xvfb.log" >&2; fail "no virtual X server could be started"; }
  export DISPLAY=":$(head -n1 "$fd_file")"
  export XDG_CONFIG_HOME=$work/config
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

stop_xvfb() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

# make_title DIR CAPTION_UTF8 [START_SOURCE]: a 640 x 480 title folder: _CONFIG.TAL, a
# script archive whose "_start" waits for clicks (or is START_SOURCE), and a picture archive.
make_title() {
  mkdir -p "$1" "$work/src" "$work/cmp"
  printf 'title_id = "E2E"\nwindow_caption = "%s"\nscreen_preset = 0\n' "$2" >"$work/config.txt"
  "$tool" config build "$work/config.txt" "$1/_CONFIG.TAL" || fail "the tool cannot build the configuration"
  printf ';; definitions\n' >"$work/src/_DEF.S"
  if [[ -n "${3:-}" ]]; then printf '%s\n' "$3"; else printf ':TOP\n@CLICK\n@GO TOP\n'; fi >"$work/src/_start.S"
  "$tool" compile "$work/src" "$work/cmp" >/dev/null || fail "the tool cannot compile the title"
  "$tool" pack-scripts "$1/tl_scr.tal" "$work"/cmp/*.CMP >/dev/null || fail "the tool cannot pack the scripts"
  "$tool" archive pack --kind pictures "$1/tl_gra.tal" "$(dirname "${BASH_SOURCE[0]}")/../../demo/loose/sys_win.png" >/dev/null || fail "the tool cannot pack the pictures"
}

# Window ids on the display that belong to process $1. (Outputs are matched in the
# shell: `grep -q` under pipefail fails when it closes the pipe before the writer ends.)
windows_of() {
  local pid=$1 id prop
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+/ {print $1}'); do
    prop=$(xprop -id "$id" _NET_WM_PID 2>/dev/null || true)
    [[ "$prop" == *"= $pid" ]] && echo "$id"
  done
  return 0
}
viewable() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null || true)
  [[ "$info" == *"Map State: IsViewable"* ]]
}
geometry() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# Sends what a window manager sends when the user closes a window.
close_window() {
  python3 - "$1" <<'EOF'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1], 0)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x11.XFlush(display)
x11.XCloseDisplay(display)
EOF
}

# wait_window PID: prints the first viewable window of PID, waiting up to 30 s (a
# loaded machine can be slow to start the player). Says why on failure.
wait_window() {
  local pid=$1 id start
  start=$(date +%s)
  while (( $(date +%s) - start < 30 )); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the player ended before showing a window on $DISPLAY; windows there:" >&2
      xwininfo -root -children >&2 || true
      return 1
    fi
    for id in $(windows_of "$pid"); do
      if viewable "$id"; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  echo "no window of the player after 30 s; windows: $(xwininfo -root -children | grep -c '^ *0x')" >&2
  return 1
}

# hold_key KEYSYM PID: presses the key through XTest, keeps it down until PID ends,
# then releases it. Run it in the background.
hold_key() {
  python3 - "$1" "$2" <<'PYEOF'
import ctypes, os, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[1].encode()))
if keycode == 0:
    sys.exit("no key for " + sys.argv[1])
pid = int(sys.argv[2])
# Auto-repeat would interleave releases with the held key.
x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
x11.XAutoRepeatOff(display)
xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
x11.XFlush(display)
while True:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        break
    time.sleep(0.05)
xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
x11.XFlush(display)
x11.XCloseDisplay(display)
PYEOF
}

# instant_clicks WINDOW COUNT: moves the pointer into the window's middle, then clicks
# COUNT times a quarter second apart, each press and release sent together through XTest
# (so both arrive between two frames, as a touchpad's tap does).
instant_clicks() {
  local x y w h
  read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  python3 - $((x + w / 2)) $((y + h / 2)) "$2" <<'PYEOF'
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
x, y, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
x11.XSync(display, 0)
time.sleep(0.3)
for _ in range(count):
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XSync(display, 0)
    time.sleep(0.25)
PYEOF
}
