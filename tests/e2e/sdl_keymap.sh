#!/usr/bin/env bash
# The SDL backend's scancode table, checked against SDL's own scancode names. The unit
# test binary does not link the SDL backend, so the check is compiled here.
# Usage: sdl_keymap.sh PLAYER TOOL SOURCE_DIR
set -euo pipefail

source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$source_dir/src" $(pkg-config --cflags sdl2) \
  "$source_dir/tests/e2e/keymap_check.cpp" "$source_dir/src/kit/sdl/keymap.cpp" \
  -o "$work/keymap_check"
"$work/keymap_check"
