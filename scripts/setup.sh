#!/usr/bin/env bash
# Installs what is missing, configures once, builds what changed. Sourced by run.sh and test.sh;
# safe to run again: nothing installed or built twice.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ORNAVEL_BUILD:-$ROOT/build}

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libsqlite3-dev sqlite3
  libqt6sql6-sqlite  # Qt's SQLite driver: the benchmarks' minimal QSqlTableModel program
  mdbtools  # mdb-export and mdb-tables: the Access tests' oracle and the benchmark's pipeline
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  dpkg-dev file lintian appstream desktop-file-utils man-db groff-base x11-utils
  libxcb1-dev libxcb-xtest0-dev librsvg2-bin
  openbox  # the desktop tests place windows under a real window manager too
  postgresql libpq-dev  # the server journal: its provider, and the tests' own server
)
# A script that needs more than the build and the tests names it here before sourcing this one.
PACKAGES+=(${ORNAVEL_EXTRA_PACKAGES:-})

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

# The package script needs the packages only: it builds in a folder of its own.
if [ "${ORNAVEL_SETUP_BUILD:-1}" = 0 ]; then
  return 0
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" --parallel
