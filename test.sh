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
#   ./test.sh --clang-smoke  builds the player, scenewrite and scriptrun
#                            alone with clang, AddressSanitizer and
#                            UndefinedBehaviorSanitizer (function-type checks
#                            on) in build-clang/, every test and benchmark
#                            package hidden from CMake as on a new machine,
#                            and plays the demo headless for a few frames.
#   ./test.sh --coverage     builds a Debug build with gcov's counters
#                            (--coverage, -O0) in build-cov/, without the
#                            benchmarks, runs every test there (a Debug run
#                            too: assertions, CGAL's among them, are on) and
#                            reports with gcovr the line and function coverage
#                            of each folder; build-cov/coverage/ then holds
#                            summary.txt, functions-not-run.txt (per folder)
#                            and builtins-not-run.txt (the script built-in
#                            rows whose function no test runs).
#   ./test.sh --debug        builds the Debug build (assertions on) in
#                            build-debug/, without the benchmarks, and runs
#                            every test there.
set -euo pipefail
cd "$(dirname "$0")"
mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  --release) mode=release ;;
  --clang-smoke) mode=clang ;;
  --coverage) mode=coverage ;;
  --debug) mode=debug ;;
  *) echo "usage: $0 [--tsan | --release | --clang-smoke | --coverage | --debug]" >&2; exit 2 ;;
esac
tools/setup.sh --tests
jobs=$(nproc)
# build FOLDER CMAKE_OPTION...: configures and builds everything in FOLDER.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}
# run_tests FOLDER TIMEOUT: every test of FOLDER, each within TIMEOUT s.
run_tests() {
  (cd "$1" && ctest --output-on-failure -j"$jobs" --timeout "$2")
}
case "$mode" in
asan)
  build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON
  run_tests build-test 300
  ;;
release)
  build build-rel -DCMAKE_BUILD_TYPE=Release -DENGINE_BENCH=OFF
  run_tests build-rel 300
  ;;
debug)
  # Unoptimised: some tests take several times their usual time.
  build build-debug -DCMAKE_BUILD_TYPE=Debug -DENGINE_BENCH=OFF
  run_tests build-debug 900
  ;;
coverage)
  if ! command -v gcovr >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends gcovr
  fi
  build build-cov -DCMAKE_BUILD_TYPE=Debug -DENGINE_COVERAGE=ON -DENGINE_BENCH=OFF
  # Counts of this run only; a failing test still gives its counts.
  find build-cov -name '*.gcda' -delete
  status=0
  run_tests build-cov 900 || status=$?
  mkdir -p build-cov/coverage
  # The engine's own sources: not the tests, the tools or generated files.
  # The search from build-cov/ finds, above each counter file, the folder its
  # source was compiled in (where any relative source path starts).
  gcovr --root . -j "$jobs" --gcov-ignore-parse-errors \
        --exclude 'tests/' --exclude 'tools/' --exclude 'build-[^/]*/' --exclude 'bench/' \
        --json build-cov/coverage/coverage.json build-cov
  python3 tools/coverage_report.py build-cov/coverage/coverage.json . build-cov/coverage
  echo "coverage reports: build-cov/coverage/ (summary.txt, functions-not-run.txt, builtins-not-run.txt)"
  exit "$status"
  ;;
clang)
  # As on a new machine that has only the player's packages: every package of
  # the tests, the benchmarks and their peers hidden from CMake, the player's
  # three programs built as ./run.sh builds them.
  hidden=()
  for p in GTest benchmark Eigen3 CGAL box2d PNG OpenMesh meshoptimizer embree VTK OpenCV GEOS Python3; do
    hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$p=ON")
  done
  cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON -DENGINE_TESTS=OFF \
        -DENGINE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${hidden[@]}" >/dev/null
  cmake --build build-clang -j"$jobs" --target player scenewrite scriptrun
  # With Google Benchmark but without the benchmarks' peers, the configure
  # leaves those benchmarks out, a line each, and succeeds.
  cmake -S . -B build-clang/bench-peers -DENGINE_TESTS=OFF -DENGINE_BENCH=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Eigen3=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON >build-clang/bench-peers.log
  grep "left out" build-clang/bench-peers.log || true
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
