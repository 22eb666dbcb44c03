#!/usr/bin/env bash
# The command debugger of the real player: a title built by the tool (with its source map),
# commands piped to a headless run (break, continue, print, set, where, list, step, continue
# to the end), answers checked line by line.
# Usage: debugger.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")
source_dir=$(realpath "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
src=$work/src
mkdir -p "$src/scripts" "$src/pictures" "$XDG_CONFIG_HOME"
printf 'title_id = "DBG"\nwindow_caption = "debugger"\nscreen_preset = 0\n' >"$src/config.txt"
printf ';; definitions\n' >"$src/scripts/_DEF.S"
printf '!V12 = 5\n@CALL SUB\n!V13 = V12 + 1\nこんにちは\\\n!V14 = 7\n' >"$src/scripts/_start.s"
printf '!S100 = 42\n@RETURN\n' >"$src/scripts/sub.s"
cp "$source_dir/demo/loose/sys_win.png" "$src/pictures/"
"$tool" build "$src" "$work/title" >/dev/null || fail "the tool cannot build the title"
[[ -f $work/title/tl_scr.srcmap ]] || fail "the build wrote no source map"

commands='break _start.s:3
continue
where
print V12
print V12 * 2 + S100
set V12 = 9
list
next
print V13
break nothere.s:1
info breakpoints
continue
'
out=$(printf '%s' "$commands" | timeout 30 "$player" --headless --game-dir "$work/title" --debug --until-halt --autoplay) ||
  fail "the run failed: $out"

expect() {
  [[ "$out" == *"$1"* ]] || { echo "$out" >&2; fail "the debugger did not say '$1'"; }
}
expect "stopped at scripts/_start.s:1 (_START), the first statement"
expect "breakpoint 1 at scripts/_start.s:3 (_START)"
expect "stopped at scripts/_start.s:3 (_START), breakpoint 1"
expect "3	!V13 = V12 + 1"
expect "#0 scripts/_start.s:3 (_START)"
expect "V12 = 5"
expect "V12 * 2 + S100 = 52"
expect "V12 = 9"
expect ">3	!V13 = V12 + 1"
expect "stopped at scripts/_start.s:4 (_START)"
expect "V13 = 10"
expect "error: no breakpoint at nothere.s:1: the title has no script NOTHERE"
expect "1	scripts/_start.s:3 (_START)"
expect "the story halted at scripts/_start.s:6 (_START)"
echo "ok: break, continue, where, print, set, list, next, info breakpoints and the end of the story"

# Into a call and out of it; over a call.
run_commands() { printf "$1" | timeout 30 "$player" --headless --game-dir "$work/title" --debug --until-halt --autoplay; }
out=$(run_commands 'break sub.s:1\ncontinue\nwhere\nfinish\ncontinue\n') || fail "the finish run failed"
expect "#0 scripts/sub.s:1 (SUB)
#1 scripts/_start.s:2 (_START)"
expect "stopped at scripts/_start.s:3 (_START)"
out=$(run_commands 'break _start.s:2\ncontinue\nnext\ncontinue\n') || fail "the next run failed"
[[ "$out" != *"sub.s"* ]] || { echo "$out" >&2; fail "next stopped inside the call"; }
expect "stopped at scripts/_start.s:3 (_START)"
echo "ok: finish leaves a call, next steps over one"

# The input ends before the story does: it runs on to its end instead of waiting for ever.
out=$(printf 'break sub.s:2\n' | timeout 30 "$player" --headless --game-dir "$work/title" --debug --until-halt --autoplay) ||
  fail "the run with closed input failed"
expect "the debugger's input ended"
expect "the story halted"
out=$(timeout 30 "$player" --headless --game-dir "$work/title" --debug --until-halt --autoplay 0<&-) ||
  fail "the run without a standard input failed"
expect "the debugger's input ended"
echo "ok: ended or missing input lets the story run on"

# Bad arguments are refused with words.
status=0
"$player" --headless --game-dir "$work/title" --debug --dap 0 2>"$work/err" || status=$?
[[ $status -eq 2 && "$(cat "$work/err")" == *"cannot be used together"* ]] || fail "--debug with --dap was not refused"
status=0
"$player" --headless --game-dir "$work/title" --dap 70000 2>"$work/err" || status=$?
[[ $status -eq 2 && "$(cat "$work/err")" == *"--dap needs a port"* ]] || fail "a bad port was not refused"
echo "ok: bad debugger arguments are refused"
