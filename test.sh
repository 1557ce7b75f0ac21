#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test (the
# GoogleTest programs, the player headless and the replay of every fuzz
# corpus).
#   ./test.sh --tsan   builds with ThreadSanitizer in build-tsan/ only the test
#                      sources that hold a suite whose name ends in "Threads"
#                      (with the test folders' fixtures), and runs those suites.
set -euo pipefail
cd "$(dirname "$0")"
mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac
tools/setup.sh
jobs=$(nproc)
if [ "$mode" = asan ]; then
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON >/dev/null
  cmake --build build-test -j"$jobs"
  cd build-test
  ctest --output-on-failure -j"$jobs" --timeout 300
else
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_TSAN=ON -DENGINE_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target thread_tests
  cd build-tsan
  # Each GoogleTest suite is one test, named Suite or Prefix/Suite for
  # parameterised ones; a program that could not be built or could not list
  # its suites stands as one failing test named after it, run here too.
  ctest --output-on-failure -j"$jobs" --timeout 300 --no-tests=error \
        -R '^([A-Za-z0-9_]+/)?[A-Za-z0-9_]*Threads$|_NOT_(BUILT|LISTED)$'
fi
