#!/usr/bin/env bash
# A translation as a translator makes one: the texts of a source tree go into a gettext
# template; applied with no translation in it the copy builds to the same script bytes as
# the tree (the demo's scripts); a translated catalogue given to `build --po` makes a title
# whose text hook prints the translation, and an entry whose tags differ keeps the original;
# every entry of the demo's English catalogue goes in; a built title's texts come out of its
# decompiled scripts and go back into the tree decompile makes of it.
# Usage: translation.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")
source_dir=$(realpath "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# The demo's scripts: extract, apply the empty template, build both.
mkdir -p "$work/demo"
cp -r "$source_dir/demo/scripts" "$source_dir/demo/config.txt" "$work/demo/"
"$tool" text extract "$work/demo" -o "$work/demo.pot" >/dev/null || fail "extract from the demo"
"$tool" text apply "$work/demo" "$work/demo.pot" -o "$work/demo-copy" >/dev/null || fail "apply the empty template"
"$tool" build --allow-missing "$work/demo" "$work/demo-a" >/dev/null 2>&1 || fail "build the demo's scripts"
"$tool" build --allow-missing "$work/demo-copy" "$work/demo-b" >/dev/null 2>&1 || fail "build the copy"
cmp -s "$work/demo-a/tl_scr.tal" "$work/demo-b/tl_scr.tal" || fail "the empty catalogue changed tl_scr.tal"
echo "ok: an empty catalogue gives the same tl_scr.tal"
"$tool" build --allow-missing --po "$source_dir/demo/po/en.po" "$work/demo" "$work/demo-en" >"$work/demo-en.txt" 2>&1 ||
  fail "the demo's English catalogue does not build: $(cat "$work/demo-en.txt")"
! grep -q "the original is kept" "$work/demo-en.txt" || fail "demo/po/en.po has entries that do not go in: $(cat "$work/demo-en.txt")"
cmp -s "$work/demo-a/tl_scr.tal" "$work/demo-en/tl_scr.tal" && fail "demo/po/en.po changed nothing"
echo "ok: the demo's English catalogue goes in whole"

src=$work/src
mkdir -p "$src/scripts" "$src/pictures"
printf 'title_id = "PO"\nwindow_caption = "po"\nscreen_preset = 0\n' >"$src/config.txt"
printf ';; definitions\n' >"$src/scripts/_DEF.S"
printf ';; start\n>ハル\n[W 10]こんにちは。\n>ミオ\n[C F80]さようなら。\n' >"$src/scripts/_start.S"
cp "$source_dir/demo/loose/sys_win.png" "$src/pictures/"
"$tool" text extract "$src" -o "$work/title.pot" >/dev/null || fail "extract"
python3 - "$work/title.pot" "$work/en.po" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
for original, translated in [("ハル", "Haru"), ("[W 10]こんにちは。", "[W 10]Good morning."),
                             ("[C F80]さようなら。", "Goodbye."), ("po", "The PO test")]:
    text = text.replace('msgid "%s"\nmsgstr ""' % original, 'msgid "%s"\nmsgstr "%s"' % (original, translated))
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
[[ $("$tool" text stats "$work/en.po") == "4 translated, 0 fuzzy, 1 untranslated" ]] ||
  fail "stats: $("$tool" text stats "$work/en.po")"
"$tool" build --po "$work/en.po" "$src" "$work/out" >"$work/build.txt" 2>&1 || fail "build --po: $(cat "$work/build.txt")"
grep -q 'entry "scripts/_start.S:5" has the tags none where the original has \[C F80\]' "$work/build.txt" ||
  fail "the entry with other tags was not reported: $(cat "$work/build.txt")"
"$player" --game-dir "$work/out" --headless --until-halt --frames 3000 --autoplay --text-hook >"$work/text" 2>"$work/err" ||
  fail "the player failed: $(cat "$work/err")"
grep -q "Good morning." "$work/text" || fail "the translation was not shown: $(cat "$work/text")"
grep -q "さようなら" "$work/text" || fail "the refused entry did not keep the original: $(cat "$work/text")"
"$tool" config dump "$work/out/_CONFIG.TAL" >"$work/out-config.txt" || fail "config dump of the translation"
grep -q '^window_caption = "The PO test"' "$work/out-config.txt" || fail "the window caption was not translated"
grep -q '^single_byte_text = 1' "$work/out-config.txt" || fail "build --po did not set the single-byte text switch"
echo "ok: build --po plays the translation"

# From a built title: its texts come out of its decompiled scripts, named as the tree that
# decompile and config dump make of it, which builds to the title's own script bytes; a
# catalogue made from the title, applied to that tree, plays translated.
"$tool" build "$src" "$work/built" >/dev/null 2>&1 || fail "build the small title"
"$tool" text extract "$work/built" -o "$work/built.pot" >/dev/null || fail "extract from a built title"
mkdir -p "$work/tree"
"$tool" decompile "$work/built" "$work/tree/scripts" >/dev/null || fail "decompile the built title"
"$tool" config dump "$work/built/_CONFIG.TAL" >"$work/tree/config.txt" || fail "dump the built title's configuration"
cp -r "$src/pictures" "$work/tree/"
"$tool" text apply "$work/tree" "$work/built.pot" -o "$work/tree-copy" >/dev/null || fail "apply the title's template"
"$tool" build "$work/tree-copy" "$work/rebuilt" >/dev/null 2>&1 || fail "build the decompiled tree"
cmp -s "$work/built/tl_scr.tal" "$work/rebuilt/tl_scr.tal" || fail "the title's empty catalogue changed tl_scr.tal"
python3 - "$work/built.pot" "$work/built-en.po" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
text = text.replace('msgid "[W 10]こんにちは。"\nmsgstr ""', 'msgid "[W 10]こんにちは。"\nmsgstr "[W 10]Hello from the title."')
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
"$tool" build --po "$work/built-en.po" "$work/tree" "$work/built-en" >/dev/null 2>&1 || fail "build --po from the decompiled tree"
"$player" --game-dir "$work/built-en" --headless --until-halt --frames 3000 --autoplay --text-hook >"$work/built-text" \
  2>/dev/null || fail "the player failed on the title's translation"
grep -q "Hello from the title." "$work/built-text" || fail "the title's translation was not shown: $(cat "$work/built-text")"
echo "ok: a built title's catalogue plays translated"
