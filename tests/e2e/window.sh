#!/usr/bin/env bash
# The real player on a virtual X server: it opens a window of the screen size with the
# configured caption, a second copy started meanwhile names the title playing and ends,
# and closing the window ends the player with status 0.
# Usage: window.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=x11.bash
source "$(dirname "$0")/x11.bash"

work=$(mktemp -d)
player_pid=""
cleanup() {
  [[ -n "$player_pid" ]] && kill "$player_pid" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb
title=$work/title
caption_utf8='e2e テスト窓'
make_title "$title" "$caption_utf8"

# --- a folder without a title says so, windowed as headless ----------------------------
mkdir "$work/empty"
timeout 20 "$player" --game-dir "$work/empty" >"$work/empty.log" 2>&1 || true
grep -q "no title in '$work/empty'" "$work/empty.log" || fail "a folder without a title ended without a word: $(cat "$work/empty.log")"
echo "ok: a folder without a title says so"

# --- the first copy opens its window ---------------------------------------------------
start_player() {
  (cd "$title" && exec "$player" --game-dir "$title") >"$work/player.log" 2>&1 &
  player_pid=$!
}
start_player
if ! window=$(wait_window "$player_pid"); then
  # Seen once on a heavily loaded machine: the player alive, no window after 30 s. Say
  # where it waited, then give it one more start before failing.
  echo "warning: no window yet; player state: $(ps -o stat=,wchan= -p "$player_pid" 2>/dev/null)" >&2
  cat "$work/player.log" >&2
  kill "$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
  start_player
  window=$(wait_window "$player_pid") || { cat "$work/player.log" >&2; fail "no window appeared"; }
fi
size=$(geometry "$window")
width=${size%x*}
height=${size#*x}
# The picture is 640 x 480; the window menu's bar, when the title has menu items, adds
# its own height above it.
(( width == 640 && height >= 480 && height <= 520 )) || fail "window is $size, expected 640x480 plus the menu bar"
name=$(xprop -id "$window" _NET_WM_NAME)
[[ "$name" == *"\"$caption_utf8\""* ]] || fail "caption is [$name], expected $caption_utf8"
echo "ok: window $window $size, caption $caption_utf8"

# --- a second copy says which title is playing, and ends with status 1 ----------------
(cd "$title" && exec "$player" --game-dir "$title") >"$work/second.log" 2>&1 &
second_pid=$!
start_ms=$(date +%s%3N)
box=""
while kill -0 "$second_pid" 2>/dev/null && [[ -z "$box" ]]; do
  (( $(date +%s%3N) - start_ms < 20000 )) || { kill "$second_pid"; fail "the second copy showed no message after 20 s"; }
  box=$(xwininfo -root -children 2>/dev/null | awk '/"Tsumugi"/ {print $1; exit}')
  sleep 0.05
done
[[ -n "$box" ]] || fail "the second copy ended without its message box"
close_window "$box"
second_status=0
wait "$second_pid" || second_status=$?
[[ $second_status -eq 1 ]] || fail "the second copy exited with status $second_status, not 1"
grep -q "already running '$(realpath "$title")'" "$work/second.log" || fail "the second copy did not name the title: $(cat "$work/second.log")"
kill -0 "$player_pid" 2>/dev/null || fail "the first copy ended when the second started"
echo "ok: a second copy named the title that plays and ended with status 1"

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
