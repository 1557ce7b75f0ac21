#!/usr/bin/env bash
# Installs what is missing, builds the player, its scene writer (the build
# writes the demo scene data/demo.wox) and the script runner (scriptrun),
# then plays the demo: in a window when a display exists, else offscreen at
# 1024 x 768 for 560 frames, writing four screenshots (one for each technique
# the demo's tour shows) to build/gallery/ and printing their paths.
#
#   ./run.sh --gallery     the same offscreen run, then the screenshots halved
#                          into docs/ for the README's gallery
#
# Other arguments go to the player (for example --frames 100).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target player scenewrite scriptrun
args=("$@")
gallery=0
if [ ${#args[@]} -eq 1 ] && [ "${args[0]}" = "--gallery" ]; then
  gallery=1
  args=()
fi
if [ $gallery -eq 1 ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
  # No display (or the gallery): render offscreen through Mesa, stop by
  # itself and keep one frame of each stage of the tour: stencil shadow
  # volumes, shadow maps, soft shadow maps, then the fog (offline: another
  # player running meanwhile does not change the pictures).
  export SDL_VIDEODRIVER=offscreen
  if [ ${#args[@]} -eq 0 ]; then
    dir="$PWD/build/gallery"
    mkdir -p "$dir"
    shots=(100 stencil 250 shadowmaps 400 softshadows 540 fog)
    shotargs=()
    for ((i = 0; i < ${#shots[@]}; i += 2)); do
      shotargs+=(--screenshot-at "${shots[i]}" "$dir/${shots[i + 1]}.png")
    done
    build/player --offline --frames 560 --size 1024x768 "${shotargs[@]}"
    for ((i = 1; i < ${#shots[@]}; i += 2)); do
      echo "screenshot: $dir/${shots[i]}.png"
      if [ $gallery -eq 1 ]; then
        python3 tools/shrink_png.py "$dir/${shots[i]}.png" "docs/gallery_${shots[i]}.png"
      fi
    done
    exit 0
  fi
fi
exec build/player "${args[@]}"
