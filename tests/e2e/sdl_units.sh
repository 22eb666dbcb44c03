#!/usr/bin/env bash
# The SDL backend's pure parts (scancode table, presentation copies). The unit test
# binary does not link the SDL backend, so the check is compiled here.
# Usage: sdl_units.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$source_dir/src" $(pkg-config --cflags sdl2) \
  "$source_dir/tests/e2e/sdl_units_check.cpp" "$source_dir/src/kit/sdl/keymap.cpp" \
  "$source_dir/src/kit/sdl/blit.cpp" \
  -o "$work/sdl_units_check"
"$work/sdl_units_check"
