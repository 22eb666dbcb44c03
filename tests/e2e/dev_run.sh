#!/usr/bin/env bash
# A development run as an author has it: a title built with `build --dev` plays as one, a
# rebuild while the player waits on a line shows the new line without a restart (the build
# swaps a new title folder in), and a build without --dev takes the mark away again.
# Usage: dev_run.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

src=$work/src
mkdir -p "$src/scripts" "$src/pictures"
printf 'title_id = "DEV"\nwindow_caption = "dev"\nscreen_preset = 0\n' >"$src/config.txt"
printf ';; definitions\n' >"$src/scripts/_DEF.S"
printf ';; start\n!V5 = 7\n:TOP\nfirst line\n@GO TOP\n' >"$src/scripts/_start.S"
cp "$(dirname "$0")/../../demo/loose/sys_win.png" "$src/pictures/"
"$tool" build --dev "$src" "$work/out" >/dev/null || fail "build --dev"
[[ -f "$work/out/_TSUMUGI_DEV.TXT" ]] || fail "build --dev wrote no mark"

# waits_for FILE TEXT: up to 20 s for TEXT to appear in FILE.
waits_for() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
"$player" --game-dir "$work/out" --headless --frames 100000000 --text-hook >"$work/text" 2>"$work/err" &
pid=$!
waits_for "$work/text" "first line" || fail "the first line was not shown: $(cat "$work/err")"
printf ';; start\n!V5 = 7\n\n:TOP\nsecond line\n@GO TOP\n' >"$src/scripts/_start.S"
"$tool" build --dev "$src" "$work/out" >/dev/null || fail "the rebuild"
waits_for "$work/text" "second line" || fail "the rebuilt line was not shown: $(cat "$work/err")"
waits_for "$work/err" "reloaded: _START line 5" || fail "no reload was told: $(cat "$work/err")"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "ok: a rebuilt line is shown by the running player"

"$tool" build "$src" "$work/out" >/dev/null || fail "build"
[[ ! -e "$work/out/_TSUMUGI_DEV.TXT" ]] || fail "a build without --dev kept the mark"
echo "ok: a build without --dev takes the mark away"
