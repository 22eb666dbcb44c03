#!/usr/bin/env bash
# Movies come from a module loaded when the first movie opens: the player does not link
# FFmpeg, maps none of it until a movie plays, finds the module in the build tree and in
# an installed prefix, and without the module says so once and plays on without movies.
# Usage: movie_module.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

player=$(realpath "$1")
tool=$(realpath "$2")
build=$(dirname "$(dirname "$player")")

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=x11.bash
source "$(dirname "$0")/x11.bash"
work=$(mktemp -d)
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"

needed=$(readelf -d "$player" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  [[ "$lib" != libav* && "$lib" != libsw* ]] || fail "the player links $lib"
done
echo "ok: the player links none of FFmpeg's libraries"

plain=$work/plain
make_title "$plain" "e2e movie"
movie=$work/movie
make_title "$movie" "e2e movie" $'@BG_ANIM MOVIETEST,0\n@BG_ANIM MOVIETEST,0\n:TOP\n@CLICK\n@GO TOP'
"$tool" movie make "$work/MOVIETEST.mpg" --size 192x96 --frames 25 --fps 25 >/dev/null || fail "the tool cannot make a movie"
"$tool" archive pack --kind movies "$movie/tl_anim.tal" "$work/MOVIETEST.mpg" >/dev/null || fail "the tool cannot pack the movie"

# maps_of PLAYER TITLE: the shared objects a headless run of TITLE has mapped after a second.
maps_of() {
  "$1" --game-dir "$2" --headless --frames 100000000 >"$work/out" 2>"$work/err" &
  pid=$!
  sleep 1
  kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; fail "the player ended early on $2"; }
  awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

maps=$(maps_of "$player" "$plain")
[[ "$maps" != *libavcodec* && "$maps" != *libtsumugi-movie* ]] || fail "a title without movies mapped the movie libraries"
maps=$(maps_of "$player" "$movie")
[[ "$maps" == *"$build/src/libtsumugi-movie.so"* && "$maps" == *libavcodec* ]] ||
  fail "a movie did not load the build tree's module: $(cat "$work/err")"
echo "ok: the module and FFmpeg are loaded when the first movie opens, not before"

# Without the module: one message naming it, movies that cannot open, and a run that goes on.
TSUMUGI_MOVIE_MODULE=$work/missing.so "$player" --game-dir "$movie" --headless --frames 60 >"$work/out" 2>"$work/err" ||
  { cat "$work/err" >&2; fail "the player failed without the movie module"; }
said=$(grep -c "movies cannot play: libtsumugi-movie.so not found (looked for $work/missing.so)" "$work/err" || true)
[[ "$said" == 1 ]] || fail "a missing module was said $said times: $(cat "$work/err")"
echo "ok: a missing module is said once and the run goes on"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
module=$(find "$prefix" -name libtsumugi-movie.so)
[[ -n "$module" ]] || fail "the movie module was not installed"
maps=$(maps_of "$prefix/bin/tsumugi" "$movie")
[[ "$maps" == *"$module"* ]] || fail "the installed player did not load the installed module: $(cat "$work/err")"
mkdir "$work/alone"
cp "$prefix/bin/tsumugi" "$work/alone/"
"$work/alone/tsumugi" --game-dir "$movie" --headless --frames 30 >"$work/out" 2>"$work/err" ||
  fail "a player copied away from its module failed"
grep -q "movies cannot play: libtsumugi-movie.so not found (looked for $work/alone/libtsumugi-movie.so" "$work/err" ||
  fail "a player copied away from its module did not say so: $(cat "$work/err")"
echo "ok: the installed player finds the installed module; a copy without it says so"
