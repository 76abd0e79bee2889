#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) and runs each for the given number of seconds,
# 600 unless told: `scripts/fuzz.sh [SECONDS] [TARGET...]`, e.g. `scripts/fuzz.sh 3600 fuzz_date`.
# Each target keeps its corpus in build-fuzz/corpus/, so a long run leaves the short runs of the
# test command (reliability.sh, 15 s each) a better start. Stops non-zero at the first crash.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
shift $(($# > 0 ? 1 : 0))
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2; }
[ -d "$ROOT/fuzz" ] || exit 0

FUZZ=${ORNAVEL_BUILD_FUZZ:-$ROOT/build-fuzz}
if [ ! -f "$FUZZ/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORNAVEL_TESTS=OFF -DORNAVEL_BENCH=OFF -DORNAVEL_FUZZ=ON
fi
cmake --build "$FUZZ" --parallel

targets=("$@")
if ((${#targets[@]} == 0)); then
  for target in "$FUZZ"/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$(basename "$target")")
  done
fi
for name in "${targets[@]}"; do
  target="$FUZZ/fuzz/$name"
  [ -x "$target" ] || { echo "no fuzz target $name in $FUZZ/fuzz" >&2; exit 2; }
  corpus="$FUZZ/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>"$FUZZ/$name.log" \
    || { tail -n 60 "$FUZZ/$name.log"; echo "$name found a crash (log: $FUZZ/$name.log)" >&2; exit 1; }
  grep -E 'stat::number_of_executed_units' "$FUZZ/$name.log" || true
done
