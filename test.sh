#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test (the
# GoogleTest programs, the player headless and the replay of every fuzz
# corpus).
#   ./test.sh --tsan         builds with ThreadSanitizer in build-tsan/ only the
#                            test sources that hold a suite whose name ends in
#                            "Threads" (with the test folders' fixtures), and
#                            runs those suites.
#   ./test.sh --release      builds the shipped build (Release, as run.sh does)
#                            in build-rel/, without the benchmarks, and runs
#                            every test there.
#   ./test.sh --clang-smoke  builds the player alone with clang,
#                            AddressSanitizer and UndefinedBehaviorSanitizer
#                            (function-type checks on) in build-clang/ and
#                            plays the demo headless for a few frames.
set -euo pipefail
cd "$(dirname "$0")"
mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  --release) mode=release ;;
  --clang-smoke) mode=clang ;;
  *) echo "usage: $0 [--tsan | --release | --clang-smoke]" >&2; exit 2 ;;
esac
tools/setup.sh
jobs=$(nproc)
case "$mode" in
asan)
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON >/dev/null
  cmake --build build-test -j"$jobs"
  cd build-test
  ctest --output-on-failure -j"$jobs" --timeout 300
  ;;
release)
  cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DENGINE_BENCH=OFF >/dev/null
  cmake --build build-rel -j"$jobs"
  cd build-rel
  ctest --output-on-failure -j"$jobs" --timeout 300
  ;;
clang)
  cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON -DENGINE_TESTS=OFF \
        -DENGINE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-clang -j"$jobs" --target player
  # The demo the build wrote, for 30 frames offscreen: a sanitizer report
  # ends the player with a non-zero status.
  SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null build-clang/player --offline --frames 30 --size 320x240
  echo "clang smoke run: the player played 30 frames under ASan and UBSan"
  ;;
tsan)
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TSAN=ON -DENGINE_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target thread_tests
  cd build-tsan
  # Each GoogleTest suite is one test, named Suite or Prefix/Suite for
  # parameterised ones; a program that could not be built or could not list
  # its suites stands as one failing test named after it, run here too.
  ctest --output-on-failure -j"$jobs" --timeout 300 --no-tests=error \
        -R '^([A-Za-z0-9_]+/)?[A-Za-z0-9_]*Threads$|_NOT_(BUILT|LISTED)$'
  ;;
esac
