#!/usr/bin/env bash
# The demo title, built from demo/ by our own tools, plays its whole tour headless with
# the error log on, its scripted input given part by part (demo/input/): no engine error
# is reported, the run ends on the last page, the quick save wrote its slot, the system
# screens took their input and screenshots, the save screen's swap left both saves with
# the latest mark following and nothing temporary behind (nor the extracted movies), the
# story reached its choice, and the run's sound mix was written as a WAV of 705.6 frames
# per presented frame; the debugger stops at a line of its source; the built title's
# scripts decompile to sources that compile to the same bytes (the Korean one's as UTF-8);
# the English translation
# built beside it plays translated.
# Usage: demo.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")
source_dir=$(realpath "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
mkdir -p "$build/src"
ln -s "$tool" "$build/src/tsumugi-tool"
(cd "$source_dir" && scripts/build-demo "$build" "$work/demo" >/dev/null) || fail "the demo title does not build"

export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/tsumugi/Software"
printf '[TALO]\nTL_LOG_ERR=1\n' > "$XDG_CONFIG_HOME/tsumugi/Software/Hollowpine.ini"

# A temporary folder of the run's own, to see that the extracted movies are gone at the end.
mkdir -p "$work/tmp"
TMPDIR=$work/tmp "$player" --game-dir "$work/demo" --headless --until-halt --frames 30000 --autoplay --text-hook \
  --input "$source_dir/demo/input" --shots "$work" --dump-state "$work/state.json" --audio-dump "$work/mix.wav" \
  >"$work/text.txt" \
  || fail "the player failed"

if [[ -s "$work/demo/_LOG_ERR.TXT" ]]; then
  cat "$work/demo/_LOG_ERR.TXT" >&2
  fail "the demo reported engine errors"
fi
python3 - "$work/state.json" <<'PY' || fail "the demo's last state is not the expected one"
import json, sys
state = json.load(open(sys.argv[1]))
# The run ends on the demo's last page, waiting for a click.
assert state["script"] == "_START", state["script"]
m = state["message"]
assert m["window_shown"], m
assert m["lines"] and m["lines"][0].startswith("デモはここまでです"), m["lines"]
# The configuration screen made the text faster (G58) and auto mode slower (G69).
assert (state["vars"]["G"]["58"], state["vars"]["G"]["69"]) == (208, 60), state["vars"]["G"]
open(sys.argv[1] + ".frames", "w").write(str(state["frame"]))
PY
[[ -f "$work/demo/save/save55.sav" ]] || fail "the quick save wrote no slot file"
[[ -f "$work/demo/save/save02.sav" && -f "$work/demo/save/save01.sav" ]] || fail "the save screen's saves are not both there after their swap"
grep -qx "LATEST_SAVE=2" "$XDG_CONFIG_HOME/tsumugi/Software/Tsumugi/Demo.ini" || fail "the latest mark did not follow the swapped save to slot 2"
left=$(cd "$work/demo/save" && ls | grep -v '^save[0-9]*\.sav$' || true)
[[ -z "$left" ]] || fail "the save folder keeps temporary files: $left"
left=$(find "$work/tmp" -mindepth 2)
[[ -z "$left" ]] || fail "extracted media outlived the run: $left"
for shot in saves-quick-loaded screens-name screens-menu screens-config screens-backlog saveui-save saveui-load effects-shake effects-star skip-done roll-crossfade roll-fadeout; do
  [[ -s "$work/$shot.png" ]] || fail "the demo took no screenshot $shot.png"
done
python3 - "$work/mix.wav" "$(cat "$work/state.json.frames")" <<'PY' || fail "the audio dump is not the run's mix"
import sys, wave
frames = int(sys.argv[2])
with wave.open(sys.argv[1]) as w:
    assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100), w.getparams()
    assert w.getnframes() == frames * 7056 // 10, (w.getnframes(), frames)
PY
grep -q "よろしくお願いします、紬さん" "$work/text.txt" || fail "the typed name is not in the story"
grep -q "どちらへ進みますか？" "$work/text.txt" || fail "the story did not reach its choice"
grep -q "全画面の文章です。" "$work/text.txt" || fail "the full-screen page was not shown"
grep -q "セーブしたページに戻ってきました。" "$work/text.txt" || fail "the load screen did not load the saved page"
[[ $(grep -c "^旅の記録。" "$work/text.txt") == 300 ]] || fail "the skipped passage did not pass its 300 pages"
grep -q "三百頁の記録を読み飛ばしました。" "$work/text.txt" || fail "the skip did not end before the closing page"
# The debugger finds the demo's greeting in its source through the build's source map.
debug=$(printf 'break _start.S:80\ncontinue\nwhere\nprint V1\n' |
  timeout 60 "$player" --game-dir "$work/demo" --headless --debug --until-halt --autoplay --frames 3000) ||
  fail "the debugger run of the demo failed"
[[ "$debug" == *"stopped at scripts/_start.S:80 (_START), breakpoint 1"*"80	ようこそ、"* ]] ||
  { echo "$debug" >&2; fail "the debugger did not stop at the demo's greeting"; }
# Every script of the built title comes back as a source (each checked against the compiler).
"$tool" decompile "$work/demo" "$work/decompiled" >/dev/null ||
  fail "the demo's scripts do not decompile to sources that compile to the same bytes"
[[ $(ls "$work/decompiled" | wc -l) == $(ls "$source_dir/demo/scripts" | wc -l) ]] ||
  fail "the demo's scripts did not all come back"
# The Korean translation, a Unicode title, comes back as UTF-8 (its _CONFIG.TAL sets the
# switch) and compiles with that record to the same bytes; its texts extract as UTF-8 too.
"$tool" decompile "$work/demo-ko" "$work/decompiled-ko" >/dev/null ||
  fail "the Korean demo's scripts do not decompile to sources that compile to the same bytes"
grep -q "에 오신 것을 환영합니다." "$work"/decompiled-ko/*.S || fail "the Korean demo's text did not come back as UTF-8"
"$tool" compile --config "$work/demo-ko/_CONFIG.TAL" "$work/decompiled-ko" "$work/recompiled-ko" >/dev/null 2>&1 ||
  fail "the Korean demo's decompiled scripts do not compile"
(LC_ALL=C && "$tool" pack-scripts "$work/repacked-ko.tal" "$work"/recompiled-ko/*.CMP >/dev/null)  # name order
cmp -s "$work/repacked-ko.tal" "$work/demo-ko/tl_scr.tal" || fail "the Korean demo's scripts changed on the way back"
"$tool" decompile --unicode "$work/recompiled-ko/_START.CMP" "$work/start-ko" >/dev/null &&
  grep -q "에 오신 것을 환영합니다." "$work/start-ko/_START.S" || fail "decompile --unicode did not read an image as UTF-8"
"$tool" text extract "$work/demo-ko" -o "$work/ko.pot" >/dev/null || fail "text extract of the Korean demo"
grep -q '^msgid ".*에 오신 것을 환영합니다."' "$work/ko.pot" || fail "text extract read the Korean demo as Shift-JIS"
# Rollback (a player setting): a second run with --rollback, given the start's input and
# its own, goes back a page of the rollback part and forward again, and ends on the page
# it went forward to, its two sprites and its music as they were.
mkdir -p "$work/rollback-input"
cp "$source_dir/demo/input/00-start.txt" "$source_dir"/demo/input/rollback/*.txt "$work/rollback-input/"
"$player" --game-dir "$work/demo" --headless --until-halt --frames 30000 --autoplay --rollback \
  --input "$work/rollback-input" --shots "$work" --dump-state "$work/rollback.json" >/dev/null ||
  fail "the rollback run failed"
python3 - "$work/rollback.json" <<'PY' || fail "the rollback run did not end on the page it went forward to"
import json, sys
state = json.load(open(sys.argv[1]))
assert state["script"] == "ROLLBACK", state["script"]
assert state["message"]["lines"][0].startswith("絵も音楽も"), state["message"]["lines"]
assert [s["name"] for s in state["graphics"]["sprites"]] == ["ST_AOI", "ST_MIO"], state["graphics"]["sprites"]
assert state["sound"]["music"] == 2, state["sound"]
PY
[[ -s "$work/rollback-back.png" && -s "$work/rollback-forward.png" ]] || fail "the rollback run took no screenshots"
! cmp -s "$work/rollback-back.png" "$work/rollback-forward.png" || fail "going back a page showed the same picture"
# The English translation built beside it: its part plays translated, its rows wrapped and
# its speaker's name kept as written.
"$player" --game-dir "$work/demo-en" --headless --frames 120 --autoplay --text-hook \
  --input "$source_dir/demo/po/en-play.txt" --shots "$work" --dump-state "$work/en-state.json" >"$work/en-text.txt" ||
  fail "the English demo failed"
grep -qx "Which room do you want to see?" "$work/en-text.txt" || fail "the English demo did not show its translation"
python3 - "$work/en-state.json" <<'PY' || fail "the English demo's page is not laid out as expected"
import json, sys
m = json.load(open(sys.argv[1]))["message"]
assert m["name"] == "Mio", m
assert m["rows"][0] == "Which room do you want to see?", m["rows"]
PY
echo "demo: ok"
