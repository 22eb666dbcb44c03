#!/usr/bin/env bash
# The windowed player's sound output: with an audio device it plays without a word; when
# no device can be opened it says why once and the run still goes on and ends normally.
# Usage: sound.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=x11.bash
source "$(dirname "$0")/x11.bash"

work=$(mktemp -d)
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb
title=$work/title
make_title "$title" "e2e sound"

# run DRIVER: 30 frames in a window with SDL's audio driver DRIVER.
run() {
  local status=0
  (cd "$title" && SDL_AUDIODRIVER=$1 timeout 60 "$player" --game-dir "$title" --frames 30) \
    >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq 0 ]] || { cat "$work/err" >&2; fail "the run with audio driver '$1' ended with $status"; }
}

run dummy
! grep -q "sound" "$work/err" || { cat "$work/err" >&2; fail "a device that opens is reported"; }
echo "ok: an audio device is opened silently"

run no-such-driver
[[ $(grep -c "no sound: cannot open the audio device" "$work/err") -eq 1 ]] ||
  { cat "$work/err" >&2; fail "a missing device is not reported once"; }
echo "ok: without a device the run goes on, and says why once"
