#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
#   tools/setup.sh          what building and playing the player need
#   tools/setup.sh --tests  that, and what the tests, benchmarks and their
#                           oracles need (./test.sh)
set -euo pipefail
packages=(
  cmake g++ make pkg-config lld
  libsdl2-dev libepoxy-dev libgl-dev libgl1-mesa-dri libglu1-mesa-dev libegl-dev libx11-dev
  libopenal-dev libfreetype-dev libvorbis-dev libogg-dev zlib1g-dev libopenjp2-7-dev libgif-dev
  fonts-dejavu-core
)
case "${1:-}" in
  "") ;;
  --tests)
    packages+=(
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb sox libopenjp2-tools libpng-dev glslang-tools
      libeigen3-dev lua5.4 luajit liblua5.4-0 libluajit-5.1-2 libopenmesh-dev libxmp-dev libbox2d-dev
      libopencv-dev
      libosd-dev libmeshoptimizer-dev libbullet-dev libgeos-dev libcgal-dev libembree-dev
      clang libclang-rt-14-dev libmuparser-dev libassimp-dev libglm-dev libpolyclipping-dev
    )
    ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
