#!/usr/bin/env bash
# Builds the Debian package $BUILD/ornavel_<version>_amd64.deb. It installs what setup.sh lists but
# builds only what goes into the package: its build folder of its own ($BUILD/package) is configured
# for /usr and without the tests and benchmarks, so the menu entry and the manual pages name the
# installed paths.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORNAVEL_SETUP_BUILD=0 source "$ROOT/scripts/setup.sh"

PACKAGE_BUILD=${ORNAVEL_PACKAGE_BUILD:-$BUILD/package}
if [ ! -f "$PACKAGE_BUILD/build.ninja" ]; then
  # Debian's own compiler and linker flags, with every hardening feature (CMake reads no CPPFLAGS).
  flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
  CFLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS=$(flags LDFLAGS) \
    cmake -S "$ROOT" -B "$PACKAGE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DORNAVEL_TESTS=OFF -DORNAVEL_BENCH=OFF
fi
cmake --build "$PACKAGE_BUILD" --parallel
rm -f "$PACKAGE_BUILD"/ornavel_*.deb
(cd "$PACKAGE_BUILD" && cpack -G DEB)

# One package in the output folder, so `apt-get install ./build/ornavel_*.deb` finds this one.
deb=$(find "$PACKAGE_BUILD" -maxdepth 1 -name 'ornavel_*_amd64.deb')
rm -f "$BUILD"/ornavel_*.deb
mv "$deb" "$BUILD/"
echo "$BUILD/$(basename "$deb")"
