#!/usr/bin/env bash
# Builds one libFuzzer target per image reader with clang (address and
# undefined-behaviour sanitizers) and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds per target, default 60] [target ...]
# Targets: png jpeg2000 gif tga. The build goes to build-fuzz/ at the top of
# the tree; each target starts from the image fixtures of the core tests.
# Exits non-zero when a target finds a crash, a hang or a sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(png jpeg2000 gif tga)
out=$root/build-fuzz
mkdir -p "$out"

# The image codecs and the deflate decoder the PNG reader uses.
sources=()
for f in image png_read png_write jpeg2000 gif tga lzcompress*; do
  for g in "$root"/core/$f.cpp; do [ -e "$g" ] && sources+=("$g"); done
done
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root" $(pkg-config --cflags libopenjp2))
libs=($(pkg-config --libs libopenjp2) -lgif -lz -lpthread -lm)

declare -A seeds=([png]="*.png" [jpeg2000]="*.jp2 *.j2k" [gif]="*.gif" [tga]="*.tga")
status=0
for t in "${targets[@]}"; do
  bin=$out/fuzz_$t
  echo "== building $t"
  clang++ "${flags[@]}" "$root/tests/fuzz/fuzz_$t.cpp" "${sources[@]}" "${libs[@]}" -o "$bin"
  corpus=$out/corpus_$t
  mkdir -p "$corpus"
  (cd "$root/tests/core/data/images" && for s in ${seeds[$t]}; do [ -e "$s" ] && cp "$s" "$corpus/"; done) || true
  echo "== fuzzing $t for ${secs}s"
  if ! (cd "$out" && "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/crash_${t}_" "$corpus" > "$out/fuzz_$t.log" 2>&1); then
    echo "!! $t failed: see $out/fuzz_$t.log"
    tail -30 "$out/fuzz_$t.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$out/fuzz_$t.log" | tail -2
  fi
done
exit $status
