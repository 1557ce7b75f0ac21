#!/usr/bin/env bash
# Installs what is missing, builds the player and its scene writer (the build
# writes the demo scene data/demo.wox) and plays it: in a window when a
# display exists, else offscreen for 300 frames, writing the last frame to
# build/demo.png and printing its path.
# Extra arguments go to the player (for example --frames 100).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target player scenewrite
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: render offscreen through Mesa, stop by itself and keep the
  # last frame.
  export SDL_VIDEODRIVER=offscreen
  if [ ${#args[@]} -eq 0 ]; then
    shot="$PWD/build/demo.png"
    build/player --frames 300 --screenshot "$shot"
    echo "screenshot: $shot"
    exit 0
  fi
fi
exec build/player "${args[@]}"
