#!/usr/bin/env bash
# The reliability half of the test command: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time. Called by test.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QT_QPA_PLATFORM=offscreen

SAN=${ORNAVEL_BUILD_SAN:-$ROOT/build-san}
if [ ! -f "$SAN/build.ninja" ]; then
  cmake -S "$ROOT" -B "$SAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORNAVEL_BENCH=OFF \
    -DORNAVEL_SANITIZE=address,undefined
fi
cmake --build "$SAN" --parallel
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "== test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir "$SAN" --output-on-failure --parallel "$(nproc)"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

FUZZ=${ORNAVEL_BUILD_FUZZ:-$ROOT/build-fuzz}
if [ -d "$ROOT/fuzz" ]; then
  if [ ! -f "$FUZZ/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DORNAVEL_TESTS=OFF -DORNAVEL_BENCH=OFF -DORNAVEL_FUZZ=ON
  fi
  cmake --build "$FUZZ" --parallel
  seconds=${ORNAVEL_FUZZ_SECONDS:-60}
  for target in "$FUZZ"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$FUZZ/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>"$FUZZ/$name.log" \
      || { tail -n 60 "$FUZZ/$name.log"; echo "$name found a crash" >&2; exit 1; }
    grep -E 'stat::number_of_executed_units' "$FUZZ/$name.log" || true
  done
fi
echo "reliability checks passed"
