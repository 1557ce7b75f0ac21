#!/usr/bin/env bash
# Installs what is missing, builds the player and its scene writer, writes the
# demo scene (data/demo.wox) with our scene writer and plays it.
# Extra arguments go to the player (for example --frames 100).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target player scenewrite
build/tools/scenewrite demo data/demo.wox
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: render offscreen and stop by itself.
  export SDL_VIDEODRIVER=offscreen
  [ ${#args[@]} -eq 0 ] && args=(--frames 300)
fi
exec build/player "${args[@]}"
