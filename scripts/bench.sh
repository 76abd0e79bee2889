#!/usr/bin/env bash
# Builds the benchmarks in the test setup's build folder and runs them: each figure of the journal
# beside raw SQLite on the same file, then the table of ratios. The journals of 10^3..10^6 rows are
# generated on the first run into $BUILD/bench-data (set ORNAVEL_BENCH_DATA to keep them elsewhere).
# Extra arguments go to Google Benchmark, e.g. --benchmark_filter=search.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/setup.sh"
cmake --build "$BUILD" --target ornavel_bench
export QT_QPA_PLATFORM=offscreen
exec "$BUILD/bench/ornavel_bench" "$@"
