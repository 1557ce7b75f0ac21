#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libgl-dev libgl1-mesa-dri libglu1-mesa-dev libegl-dev
  libx11-dev xvfb libopenal-dev libfreetype-dev libvorbis-dev libogg-dev zlib1g-dev sox
  libopenjp2-7-dev libopenjp2-tools libgif-dev libpng-dev glslang-tools fonts-dejavu-core
  libeigen3-dev lua5.4 luajit liblua5.4-0 libluajit-5.1-2 libopenmesh-dev libxmp-dev libbox2d-dev
  libopencv-dev
  libosd-dev libmeshoptimizer-dev libbullet-dev libgeos-dev libcgal-dev libembree-dev
  clang libclang-rt-14-dev libmuparser-dev libassimp-dev libglm-dev libpolyclipping-dev
)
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
