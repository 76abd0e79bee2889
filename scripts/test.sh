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
# The Windows build (windows.sh, its libraries cached after the first run): its suite under Wine,
# then the installer as a shop uses it.
BUILD_WIN=${ORNAVEL_BUILD_WIN:-$ROOT/build-win}
installer=$(ORNAVEL_BUILD_WIN=$BUILD_WIN bash "$ROOT/scripts/windows.sh")
# A Wine prefix made for this run, so nothing left by an earlier one counts. The earlier one's
# server ends first: a new folder that got the old one's inode would reach it.
export ORNAVEL_WINEPREFIX=$BUILD_WIN/wine/test-prefix
if [ -d "$ORNAVEL_WINEPREFIX" ]; then
  WINEPREFIX=$ORNAVEL_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX=$ORNAVEL_WINEPREFIX /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
rm -rf "$ORNAVEL_WINEPREFIX" "$ORNAVEL_WINEPREFIX".qt-environment
ctest --test-dir "$BUILD_WIN" --output-on-failure --parallel "$(nproc)" -LE long
bash "$ROOT/tests/wine/installer_smoke.sh" "$installer" "$BUILD_WIN/wine/smoke"

# Reached only when everything above passed.
count() { ctest --test-dir "$1" -N -LE long | awk '/Total Tests:/ {print $3}'; }
suites=$(( $(count "$BUILD") + $(count "${ORNAVEL_BUILD_SAN:-$ROOT/build-san}") + $(count "$BUILD_WIN") ))
fuzzers=$(find "${ORNAVEL_BUILD_FUZZ:-$ROOT/build-fuzz}/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)
# Test cases (plain, sanitized and under Wine), fuzz targets, the package check and the installer's.
echo "suites: $((suites + fuzzers + 2)) passed, 0 failed"
