#!/usr/bin/env bash
# The real player on a virtual X server: it opens a window of the screen size with the
# configured caption, a second copy started meanwhile ends at once without a window,
# and closing the window ends the player with status 0.
# Usage: window.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
player_pid=""
cleanup() {
  [[ -n "$player_pid" ]] && kill "$player_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- a virtual X server on a free display number ------------------------------------
display=""
for n in $(seq 91 140); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    xwininfo -root -display ":$n" >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if xwininfo -root -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[[ -n "$display" ]] || fail "no virtual X server could be started"
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# --- a title folder holding only its configuration: 640 x 480, caption in Shift-JIS --
title=$work/title
mkdir -p "$title"
caption_utf8='e2e テスト窓'
cat >"$work/config.txt" <<EOF
title_id = "E2E"
window_caption = "$caption_utf8"
screen_preset = 0
EOF
"$tool" config build "$work/config.txt" "$title/_CONFIG.TAL" || fail "the tool cannot build the configuration"

# Window ids on the display that belong to process $1.
windows_of() {
  local pid=$1 id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x[0-9a-f]+/ {print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then echo "$id"; fi
  done
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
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

# --- the first copy opens its window ---------------------------------------------------
(cd "$title" && exec "$player" --game-dir "$title") >"$work/player.log" 2>&1 &
player_pid=$!
window=""
for _ in $(seq 150); do
  kill -0 "$player_pid" 2>/dev/null || { cat "$work/player.log" >&2; fail "the player ended before opening a window"; }
  for id in $(windows_of "$player_pid"); do
    if viewable "$id"; then window=$id; break; fi
  done
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || fail "no window appeared within 15 s"
size=$(geometry "$window")
width=${size%x*}
height=${size#*x}
# The picture is 640 x 480; the window menu's bar, when the title has menu items, adds
# its own height above it.
(( width == 640 && height >= 480 && height <= 520 )) || fail "window is $size, expected 640x480 plus the menu bar"
name=$(xprop -id "$window" _NET_WM_NAME)
[[ "$name" == *"\"$caption_utf8\""* ]] || fail "caption is [$name], expected $caption_utf8"
echo "ok: window $window $size, caption $caption_utf8"

# --- a second copy ends at once, without a window ---------------------------------------
(cd "$title" && exec "$player" --game-dir "$title") >"$work/second.log" 2>&1 &
second_pid=$!
start_ms=$(date +%s%3N)
while kill -0 "$second_pid" 2>/dev/null; do
  [[ -z "$(windows_of "$second_pid")" ]] || fail "the second copy opened a window"
  (( $(date +%s%3N) - start_ms < 5000 )) || { kill "$second_pid"; fail "the second copy is still running after 5 s"; }
  sleep 0.05
done
second_status=0
wait "$second_pid" || second_status=$?
[[ $second_status -eq 0 ]] || fail "the second copy exited with status $second_status"
kill -0 "$player_pid" 2>/dev/null || fail "the first copy ended when the second started"
echo "ok: second copy ended in $(( $(date +%s%3N) - start_ms )) ms with status 0"

# --- closing the window ends the player with status 0 -----------------------------------
close_window "$window"
start_ms=$(date +%s%3N)
while kill -0 "$player_pid" 2>/dev/null; do
  (( $(date +%s%3N) - start_ms < 5000 )) || fail "the player is still running 5 s after its window was closed"
  sleep 0.05
done
status=0
wait "$player_pid" || status=$?
player_pid=""
[[ $status -eq 0 ]] || { cat "$work/player.log" >&2; fail "the player exited with status $status"; }
echo "ok: closed in $(( $(date +%s%3N) - start_ms )) ms with status 0"
