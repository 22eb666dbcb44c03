#!/usr/bin/env bash
# Installing: the build installs the player, the toolchain, the desktop entry, the icon
# and the manual page into a prefix; the installed toolchain builds a small title and the
# installed player plays it headless, its message lines going to the file the player's
# settings name. The Debian package holds the same files.
# Usage: install.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
src=$(realpath "$3")
build=$(dirname "$(dirname "$player")")

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for f in bin/tsumugi bin/tsumugi-tool share/applications/tsumugi.desktop \
         share/icons/hicolor/scalable/apps/tsumugi.svg share/man/man6/tsumugi.6 share/doc/tsumugi/cli.md; do
  [[ -e "$prefix/$f" ]] || fail "$f was not installed"
done
[[ -x "$prefix/bin/tsumugi" && -x "$prefix/bin/tsumugi-tool" ]] || fail "the programs are not executable"
[[ -n "$(find "$prefix" -path '*/tsumugi/libtsumugi-movie.so')" ]] || fail "the movie module was not installed"
grep -q '^Exec=tsumugi$' "$prefix/share/applications/tsumugi.desktop" || fail "the desktop entry does not start the player"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/tsumugi.desktop" || fail "the desktop entry is not valid"
fi
echo "ok: installed into a prefix"

tool=$prefix/bin/tsumugi-tool
title=$work/title
mkdir -p "$title" "$work/scripts" "$work/cmp"
printf 'title_id = "INST"\nwindow_caption = "install"\nscreen_preset = 0\n' >"$work/config.txt"
"$tool" config build "$work/config.txt" "$title/_CONFIG.TAL" || fail "the installed tool cannot build the configuration"
printf ';; definitions\n' >"$work/scripts/_DEF.S"
printf 'はじめの行\n@CLS\n二つめの行\n@CLS\n:END\n@GAME\n@GO END\n' >"$work/scripts/_start.S"
"$tool" compile "$work/scripts" "$work/cmp" >/dev/null || fail "the installed tool cannot compile"
"$tool" pack-scripts "$title/tl_scr.tal" "$work"/cmp/*.CMP >/dev/null || fail "the installed tool cannot pack"
"$tool" archive pack --kind pictures "$title/tl_gra.tal" "$src/demo/loose/sys_win.png" >/dev/null ||
  fail "the installed tool cannot pack pictures"

printf '[text]\nfile=%s\n' "$work/lines.txt" >"$work/player.ini"
"$prefix/bin/tsumugi" --game-dir "$title" --headless --frames 600 --autoplay --settings "$work/player.ini" \
  >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; fail "the installed player failed"; }
printf 'はじめの行\n二つめの行\n' >"$work/expected"
cmp -s "$work/expected" "$work/lines.txt" ||
  fail "the message lines file holds '$(cat "$work/lines.txt" 2>/dev/null)'"
echo "ok: the installed player played the title and wrote its lines to the settings' file"

if command -v dpkg-deb >/dev/null; then
  deb=$(cd "$src" && scripts/make-deb "$build" "$work/deb") || fail "make-deb failed"
  contents=$(dpkg-deb -c "$deb")
  for f in ./usr/bin/tsumugi ./usr/bin/tsumugi-tool ./usr/share/applications/tsumugi.desktop \
           ./usr/share/man/man6/tsumugi.6.gz; do
    [[ "$contents" == *" $f"* ]] || fail "the package lacks $f"
  done
  [[ "$contents" == *"/tsumugi/libtsumugi-movie.so"* ]] || fail "the package lacks the movie module"
  [[ $(dpkg-deb -f "$deb" Package) == tsumugi ]] || fail "the package is not named tsumugi"
  echo "ok: the Debian package holds the same files"
fi
