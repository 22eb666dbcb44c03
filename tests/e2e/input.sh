#!/usr/bin/env bash
# Keyboard and mouse input reach the engine through the real window: Left Ctrl held on a
# virtual X server turns skip mode on, as the player's state dump shows at exit; without
# it skip mode stays off.
# Usage: input.sh PLAYER TOOL SOURCE_DIR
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
make_title "$title" "e2e input"

# run_player KEYSYM|none STATE: runs 600 frames (long enough to be seen on a loaded machine),
# holding the key once the window shows.
run_player() {
  local key=$1 state=$2 holder="" status=0
  (cd "$title" && exec "$player" --game-dir "$title" --frames 600 --dump-state "$state") >"$work/player.log" 2>&1 &
  player_pid=$!
  if ! wait_window "$player_pid" >/dev/null; then
    wait "$player_pid" || status=$?
    player_pid=""
    cat "$work/player.log" >&2
    [[ ! -f "$state" ]] || echo "state at exit: $(cat "$state")" >&2
    fail "no window appeared (player status $status)"
  fi
  if [[ "$key" != none ]]; then
    hold_key "$key" "$player_pid" &
    holder=$!
  fi
  wait "$player_pid" || status=$?
  player_pid=""
  [[ -z "$holder" ]] || wait "$holder" || fail "the key could not be pressed"
  [[ $status -eq 0 ]] || { cat "$work/player.log" >&2; fail "the player exited with status $status"; }
  [[ -f "$state" ]] || fail "the player wrote no state dump"
}

run_player none "$work/idle.json"
grep -q '"skip_mode": false' "$work/idle.json" || fail "skip mode is on without a key: $(cat "$work/idle.json")"
echo "ok: no key, skip mode off"

run_player Control_L "$work/ctrl.json"
grep -q '"skip_mode": true' "$work/ctrl.json" || fail "Left Ctrl held did not turn skip mode on: $(cat "$work/ctrl.json")"
echo "ok: Left Ctrl held, skip mode on"

# Clicks shorter than a frame are not lost: each of eight advances a page.
clicks_title=$work/clicks
make_title "$clicks_title" "e2e clicks" $':TOP\n行\n@GO TOP'
(cd "$clicks_title" && exec "$player" --game-dir "$clicks_title" --frames 900 --text-hook) >"$work/clicks.log" 2>&1 &
player_pid=$!
window=$(wait_window "$player_pid") || fail "no window appeared for the clicks"
sleep 1.5  # past the start-up frames
instant_clicks "$window" 8 || fail "the clicks could not be sent"
wait "$player_pid" || fail "the player exited with a failure: $(cat "$work/clicks.log")"
player_pid=""
pages=$(grep -c '^行$' "$work/clicks.log" || true)
[[ $pages -eq 9 ]] || fail "8 instant clicks showed $pages pages, not 9 (the first and one a click)"
echo "ok: 8 clicks shorter than a frame, 8 pages advanced"
