#!/usr/bin/env bash
# The reliability half of the test command: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time (ORNAVEL_FUZZ_SECONDS, 15 s
# each by default; scripts/fuzz.sh runs them longer). Called by test.sh.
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
ctest --test-dir "$SAN" --output-on-failure --parallel "$(nproc)" -LE long
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

"$ROOT/scripts/fuzz.sh" "${ORNAVEL_FUZZ_SECONDS:-15}"
echo "reliability checks passed"
