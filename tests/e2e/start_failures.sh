#!/usr/bin/env bash
# The real player's first contact: every way a start can fail ends with a clear message
# and a failure status (never a silent 0, never a run that does not end), the ways a run
# ends still write the state dump, --help lists every option of docs/cli.md, and a signal
# ends even a long start at once.
# Usage: start_failures.sh PLAYER TOOL SOURCE_DIR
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
# A runtime folder of its own: the one-copy lock lives there, and a windowed player of
# another test running meanwhile would otherwise end these starts with "already running".
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

title=$work/title
make_title "$title" "e2e start"

# run EXPECTED_STATUS TEXT... -- ARGS: runs the player (20 s at most) and checks its
# status and that its standard error holds each TEXT.
run() {
  local expected=$1 status=0
  shift
  local texts=()
  while [[ $1 != -- ]]; do texts+=("$1"); shift; done
  shift
  timeout 20 "$player" "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -ne 124 ]] || fail "'$*' did not end"
  [[ $status -eq $expected ]] || { cat "$work/err" >&2; fail "'$*' ended with $status, not $expected"; }
  local text
  for text in "${texts[@]}"; do
    [[ "$(cat "$work/err")" == *"$text"* ]] || { cat "$work/err" >&2; fail "'$*' did not say '$text'"; }
  done
}

# --- no window can be opened -----------------------------------------------------------
(unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; run 1 "no display" "--headless" -- --game-dir "$title")
(unset DISPLAY WAYLAND_DISPLAY; export SDL_VIDEODRIVER=x11; run 1 "could not be opened" "--headless" -- --game-dir "$title")
echo "ok: no display: one line naming --headless, status 1"

# --- the title folder ------------------------------------------------------------------
run 2 "'$work/none' does not exist" -- --game-dir "$work/none" --headless
run 2 "is not a folder" -- --game-dir "$title/_CONFIG.TAL" --headless
mkdir "$work/empty"
run 0 "no title in '$work/empty'" -- --game-dir "$work/empty" --headless --frames 2
echo "ok: a missing folder is a usage error; a folder without a title says so"

# --- a damaged configuration: a 16-bit field at an offset, little-endian ----------------
put16() { printf "\\x$(printf %02x $(($3 & 255)))\\x$(printf %02x $((($3 >> 8) & 255)))" |
  dd of="$1" bs=1 seek="$(($2))" conv=notrunc status=none; }
broken=$work/broken
cp -r "$title" "$broken"
put16 "$broken/_CONFIG.TAL" 0x208 4  # the record's own screen size
put16 "$broken/_CONFIG.TAL" 0x200 800
put16 "$broken/_CONFIG.TAL" 0x202 -3
run 1 "screen_height = -3 is out of range" -- --game-dir "$broken" --headless --frames 2
"$tool" config dump "$title/_CONFIG.TAL" >/dev/null || fail "config dump rejects a sound record"
echo "ok: a damaged configuration names the field and fails"

# --- a damaged script archive ------------------------------------------------------------
size=$(stat -c %s "$title/tl_scr.tal")
for cut in 40 $((size - 4)); do
  cp -r "$title" "$work/cut$cut"
  head -c "$cut" "$title/tl_scr.tal" >"$work/cut$cut/tl_scr.tal"
done
run 1 "起動に必要なファイルがみつかりません。" "tl_scr.tal is damaged: the index is shorter than its header says" -- \
  --game-dir "$work/cut40" --headless --frames 2
run 1 "tl_scr.tal is damaged: entry _START runs past the end of the file" -- \
  --game-dir "$work/cut$((size - 4))" --headless --frames 2
status=0
"$tool" archive list "$work/cut$((size - 4))/tl_scr.tal" >"$work/out" 2>"$work/err" || status=$?
[[ $status -eq 1 && "$(cat "$work/err")" == *"entry _START runs past the end"* ]] ||
  fail "archive list of a cut archive: status $status, $(cat "$work/err")"
echo "ok: a damaged archive is named with what is wrong"

# --- a file the start needs is missing ---------------------------------------------------
# script_title DIR FILE SOURCE: the title's configuration and pictures, and a script archive
# of the one script FILE.
script_title() {
  local src=$1.src
  mkdir -p "$1" "$src/in" "$src/out"
  cp "$title/_CONFIG.TAL" "$title/tl_gra.tal" "$1/"
  printf ';; definitions\n' >"$src/in/_DEF.S"
  printf '%b' "$3" >"$src/in/$2"
  "$tool" compile "$src/in" "$src/out" >/dev/null || fail "the tool cannot compile $2"
  "$tool" pack-scripts "$1/tl_scr.tal" "$src"/out/*.CMP >/dev/null
}
nostart=$work/nostart
script_title "$nostart" other.S ':TOP\n@CLICK\n@GO TOP\n'
run 1 "起動に必要なファイルがみつかりません。" "the first script _start is not in the script archives" -- \
  --game-dir "$nostart" --headless --frames 2
nopictures=$work/nopictures
mkdir -p "$nopictures"
cp "$title/_CONFIG.TAL" "$title/tl_scr.tal" "$nopictures/"
run 1 "起動に必要なファイルがみつかりません。" "tl_gra.tal is missing in '$nopictures'" -- \
  --game-dir "$nopictures" --headless --frames 2
echo "ok: a missing _start or picture archive is named, status 1"

# --- how a run ends ------------------------------------------------------------------------
# A choice the headless player cannot see, with no scripted input left.
chooser=$work/chooser
script_title "$chooser" _start.S '@SELECT V0\n{\n<one\n{\n!V1 = 1\n}\n<two\n{\n!V1 = 2\n}\n}\n:TOP\n@CLICK\n@GO TOP\n'
run 0 -- --game-dir "$chooser" --headless --until-halt --dump-state "$work/choice.json"
grep -q '"engine_mode": 2' "$work/choice.json" || fail "not stopped at the choice: $(cat "$work/choice.json")"

for signal in INT TERM; do
  rm -f "$work/signal.json"
  "$player" --game-dir "$title" --headless --frames 100000000 --dump-state "$work/signal.json" 2>/dev/null &
  pid=$!
  sleep 1
  kill -s "$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  expected=$((128 + $(kill -l "$signal")))
  [[ $status -eq $expected ]] || fail "SIG$signal: status $status, not $expected"
  [[ -s "$work/signal.json" ]] || fail "SIG$signal: no state dump"
done
echo "ok: --until-halt stops at an unseen choice; SIGINT and SIGTERM still write the dump"

run 0 "the screenshot '$work/late.png' of frame 5000 was not taken" -- \
  --game-dir "$title" --headless --frames 20 --screenshot "20:$work/on.png" --screenshot "5000:$work/late.png"
[[ -s "$work/on.png" && ! -e "$work/late.png" ]] || fail "screenshots"
# A `shot` on the input's last line is taken although the story already waits for a click.
printf '30 shot waiting\n' >"$work/last-shot.txt"
run 0 -- --game-dir "$title" --headless --until-halt --frames 600 --input "$work/last-shot.txt" --shots "$work"
[[ -s "$work/waiting.png" ]] || fail "the shot on the input's last line was not taken"

"$player" --help >"$work/help"
for option in $(grep -o '^| `--[a-z-]*' "$source_dir/docs/cli.md" | sed 's/^| `//'); do
  grep -q -- "^  $option " "$work/help" || fail "--help does not explain $option"
done
# A story that jumps in a circle without ever waiting does not hold a headless run forever:
# its frames still end.
make_title "$work/loop" "e2e loop" $':L\n@GO L'
run 0 -- --game-dir "$work/loop" --headless --frames 30

# F1 lists the keys, unless the player's settings switch it off.
printf '10 key 0x3B down\n11 key 0x3B up\n' >"$work/f1.txt"
for help in on off; do
  printf '[keys]\nhelp=%s\n' "$help" >"$work/keys.ini"
  run 0 -- --game-dir "$title" --headless --frames 30 --input "$work/f1.txt" --settings "$work/keys.ini"
  listed=no
  grep -q "操作: 左クリック / Enter: 次へ" "$work/err" && grep -q "F1: この一覧" "$work/err" && listed=yes
  [[ $listed == "$([[ $help == on ]] && echo yes || echo no)" ]] || fail "F1 with help=$help: listed=$listed"
done
echo "ok: F1 lists the keys, and the player can switch it off"
# A key binding of the player's settings moves the list to its key; one that names no key is
# told on standard error, and the list keeps its default key.
printf '10 key f2 down\n11 key f2 up\n' >"$work/f2.txt"
printf '[keys]\nkey_list=F2\n' >"$work/keys.ini"
run 0 -- --game-dir "$title" --headless --frames 30 --input "$work/f2.txt" --settings "$work/keys.ini"
grep -q "f2: この一覧" "$work/err" || fail "key_list=F2: F2 did not list the keys"
printf '[keys]\nkey_list=Nowhere\n' >"$work/keys.ini"
run 0 -- --game-dir "$title" --headless --frames 30 --input "$work/f1.txt" --settings "$work/keys.ini"
grep -q "\[keys\] key_list = Nowhere: no key named 'Nowhere' (the key keeps its default)" "$work/err" ||
  fail "a binding to no key was not told"
grep -q "F1: この一覧" "$work/err" || fail "after a wrong binding F1 no longer lists the keys"
echo "ok: the player's key map rebinds the list, and a wrong binding is told"

# Both programs name their version; a subcommand's --help is its usage, on standard output.
[[ "$("$player" --version)" =~ ^tsumugi\ [0-9]+\.[0-9]+ ]] || fail "tsumugi --version"
[[ "$("$tool" --version)" =~ ^tsumugi-tool\ [0-9]+\.[0-9]+ ]] || fail "tsumugi-tool --version"
"$tool" compile --help >"$work/sub-help" || fail "tsumugi-tool compile --help did not exit 0"
grep -q "tsumugi-tool compile" "$work/sub-help" || fail "tsumugi-tool compile --help printed no usage"
echo "ok: screenshots past the end are warned of; --help explains every option; --version"

# --- a signal during a long start --------------------------------------------------------
# A title whose "_sprset" is one block of 2.7 million sets gets SIGTERM or SIGINT while its
# sets expand: the player ends within a second with 128 + the signal; the title's files (the
# system data among them) are as they were, and no temporary file is left.
mkdir -p "$XDG_CONFIG_HOME/tsumugi/Software"
# The startup log shows when the sets begin to expand.
printf '[TALO]\nTL_LOG_INIT=1\n' >"$XDG_CONFIG_HOME/tsumugi/Software/Hollowpine.ini"
{
  printf '#RULE_SPR\nSPRSET_HUGE\nPREFIX:A,CH_\n{\nBODY:1,B1\n'
  for i in $(seq 0 299); do printf 'FACE:F%d,F%d\n' "$i" "$i"; done
  for i in $(seq 0 299); do printf 'PARTS:P%d,P%d\n' "$i" "$i"; done
  for i in $(seq 0 29); do printf 'PARTS2:Q%d,Q%d\n' "$i" "$i"; done
  printf '}\n#END\n'
} >"$work/src/_sprset.S"  # make_title compiles every source in $work/src
title=$work/huge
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
  for _ in $(seq 500); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "SIG$signal: the player did not end"; }
  elapsed_ms=$((($(date +%s%N) - sent) / 1000000))
  status=0
  wait "$pid" || status=$?
  expected=$((128 + $(kill -l "$signal")))
  [[ $status -eq $expected ]] || { cat "$work/err" >&2; fail "SIG$signal: status $status, not $expected"; }
  ((elapsed_ms < 1000)) || fail "SIG$signal: the player took $elapsed_ms ms to end"
  [[ "$(sums)" == "$before" ]] || fail "SIG$signal: the title's files changed"
  leftovers=$(find "$title" -name '*.tmp')
  [[ -z "$leftovers" ]] || fail "SIG$signal: temporary files left: $leftovers"
  echo "ok: SIG$signal during the set expansion: status $status after $elapsed_ms ms"
done
