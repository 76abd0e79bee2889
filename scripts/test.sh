#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs every test headless: the suite, then the suite again
# under the sanitizers and each fuzz target (reliability.sh), then builds the Debian package and
# checks it (package.sh, tests/package/check.sh). Any failure stops it non-zero.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
# Every GoogleTest case is a CTest test of its own; the long runs (label "long") are left out.
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" -LE long
"$ROOT/scripts/reliability.sh"
"$ROOT/scripts/package.sh"
bash "$ROOT/tests/package/check.sh" # the package that package.sh left in $BUILD

# Reached only when everything above passed.
count() { ctest --test-dir "$1" -N -LE long | awk '/Total Tests:/ {print $3}'; }
suites=$(( $(count "$BUILD") + $(count "${ORNAVEL_BUILD_SAN:-$ROOT/build-san}") ))
fuzzers=$(find "${ORNAVEL_BUILD_FUZZ:-$ROOT/build-fuzz}/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)
# Test cases (plain and sanitized), fuzz targets and the package check.
echo "suites: $((suites + fuzzers + 1)) passed, 0 failed"
