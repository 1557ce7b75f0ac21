#!/usr/bin/env bash
# Long fuzzing sessions: builds every fuzz target (tests/fuzz/fuzz_NAME.cpp)
# with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ at the top of the tree, linked with the engine libraries,
# and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds per target, default 60] [NAME ...]
# With no NAME every target runs. Each starts from its committed seed corpus
# (tests/fuzz/corpus/NAME/, copied to build-fuzz/corpus/NAME/, which keeps
# what the session adds). A crash, a hang (over 10 s per input), a leak or a
# sanitizer report is written to build-fuzz/crash_NAME_* and the script
# exits non-zero; keep such an input in tests/fuzz/corpus/NAME/ with its fix.
# FUZZ_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n#fuzz_}")
  done
fi
out=$root/build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DENGINE_FUZZ=ON -DENGINE_BENCH=OFF "${launcher[@]}" >/dev/null
build=()
for t in "${targets[@]}"; do build+=(--target "fuzz_$t"); done
echo "== building ${targets[*]}"
cmake --build "$out" -j"${FUZZ_JOBS:-$(nproc)}" "${build[@]}" >"$out/build.log" 2>&1 || {
  tail -30 "$out/build.log"; exit 1; }

status=0
for t in "${targets[@]}"; do
  corpus=$out/corpus/$t
  mkdir -p "$corpus"
  [ -d "$root/tests/fuzz/corpus/$t" ] && cp -n "$root/tests/fuzz/corpus/$t"/* "$corpus/" 2>/dev/null || true
  echo "== fuzzing $t for ${secs}s"
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "$out/tests/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=10 \
        -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$out/crash_${t}_" "$corpus" \
        >"$out/fuzz_$t.log" 2>&1); then
    echo "!! $t failed: see $out/fuzz_$t.log"
    grep -m1 -A12 -E "ERROR|WARNING|SUMMARY|timeout|deadly" "$out/fuzz_$t.log" || tail -30 "$out/fuzz_$t.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$out/fuzz_$t.log" | tail -2
  fi
done
exit $status
