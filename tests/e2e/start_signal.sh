#!/usr/bin/env bash
# SIGTERM and SIGINT during a long start: a title whose "_sprset" is one block of 2.7 million
# sets gets the signal while its sets expand. The player ends within a second with 128 + the
# signal; the title's files (the system data among them) are as they were, and no temporary
# file is left.
# Usage: start_signal.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")
source_dir=$(realpath "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=x11.bash
source "$(dirname "$0")/x11.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/tsumugi/Software" "$work/src"
# The startup log shows when the sets begin to expand.
printf '[TALO]\nTL_LOG_INIT=1\n' >"$XDG_CONFIG_HOME/tsumugi/Software/Hollowpine.ini"
{
  printf '#RULE_SPR\nSPRSET_HUGE\nPREFIX:A,CH_\n{\nBODY:1,B1\n'
  for i in $(seq 0 299); do printf 'FACE:F%d,F%d\n' "$i" "$i"; done
  for i in $(seq 0 299); do printf 'PARTS:P%d,P%d\n' "$i" "$i"; done
  for i in $(seq 0 29); do printf 'PARTS2:Q%d,Q%d\n' "$i" "$i"; done
  printf '}\n#END\n'
} >"$work/src/_sprset.S"
title=$work/title
make_title "$title" "e2e signal"
# A first play leaves the system data that the interrupted starts must keep as it is.
"$player" --game-dir "$title" --headless --frames 2 >/dev/null 2>&1 || fail "the title does not play"
[[ -s "$title/save/save00.sav" ]] || fail "the first play wrote no system data"
sums() { (cd "$title" && find . -type f ! -name '起動ログ.txt' -print0 | sort -z | xargs -0 sha256sum); }
before=$(sums)

for signal in TERM INT; do
  rm -f "$title/起動ログ.txt"
  "$player" --game-dir "$title" --headless --frames 100000000 >/dev/null 2>"$work/err" &
  pid=$!
  for _ in $(seq 2000); do
    [[ "$(cat "$title/起動ログ.txt" 2>/dev/null)" == *" _SPRSET"* ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  [[ "$(cat "$title/起動ログ.txt" 2>/dev/null)" == *" _SPRSET"* ]] || fail "SIG$signal: the start never reached the sets"
  sent=$(date +%s%N)
  kill -s "$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  elapsed_ms=$((($(date +%s%N) - sent) / 1000000))
  expected=$((128 + $(kill -l "$signal")))
  [[ $status -eq $expected ]] || { cat "$work/err" >&2; fail "SIG$signal: status $status, not $expected"; }
  ((elapsed_ms < 1000)) || fail "SIG$signal: the player took $elapsed_ms ms to end"
  [[ "$(sums)" == "$before" ]] || fail "SIG$signal: the title's files changed"
  leftovers=$(find "$title" -name '*.tmp')
  [[ -z "$leftovers" ]] || fail "SIG$signal: temporary files left: $leftovers"
  echo "ok: SIG$signal during the set expansion: status $status after $elapsed_ms ms"
done
