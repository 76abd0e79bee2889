#!/usr/bin/env bash
# Builds the Windows x86-64 programs and their installer on this Debian machine: installs what is
# missing, cross-builds Qt, SQLite, GoogleTest, OpenSSL and libpq from Debian's source packages into
# a cache outside the clone (built once, reused while the versions and options stay the same),
# configures build-win/ once, builds what changed and makes the NSIS installer. Its last line is
# the installer's path.
#   ORNAVEL_WIN_CACHE  the cache (default ~/.cache/ornavel/windows)
#   ORNAVEL_BUILD_WIN  the build folder (default build-win/)
#   ORNAVEL_JOBS       parallel jobs (default: the processors)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${ORNAVEL_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ornavel/windows}
BUILD_WIN=${ORNAVEL_BUILD_WIN:-$ROOT/build-win}
JOBS=${ORNAVEL_JOBS:-$(nproc)}
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
log() { echo "windows.sh: $*" >&2; }
# Everything but the installer's path goes to stderr, so a caller takes the path from stdout.
exec 3>&1 1>&2

# The Linux packages (host Qt for moc/uic/rcc, translations) and the cross tools.
ORNAVEL_EXTRA_PACKAGES="${ORNAVEL_EXTRA_PACKAGES:-} g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 wine64 fonts-wine nsis tcl locales dpkg-dev xz-utils bzip2 make perl
  xvfb xdotool sqlite3 icoutils"
ORNAVEL_SETUP_BUILD=0 source "$ROOT/scripts/setup.sh"

# --- Debian's sources, fetched with an apt configuration of our own (deb-src for bookworm), so the
# system's sources stay as they are.
APT_DIR=$CACHE/apt
SRC=$CACHE/src
mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$SRC"
cat >"$APT_DIR/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list" -o "Dir::Etc::SourceParts=$APT_DIR/none"
  -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache" -o APT::Sandbox::User=root)
SOURCES=(qt6-base sqlite3 postgresql-15 openssl)
have_sources() {
  local p
  for p in "${SOURCES[@]}"; do compgen -G "$SRC/${p}_*.dsc" >/dev/null || return 1; done
}
if ! have_sources; then
  log "fetching the sources of ${SOURCES[*]}"
  apt-get "${APT_OPTS[@]}" -q update
  (cd "$SRC" && apt-get "${APT_OPTS[@]}" -q source --download-only "${SOURCES[@]}")
fi
# The newest of each that the cache holds.
dsc() { ls "$SRC/${1}"_*.dsc | sort -V | tail -n 1; }
# Unpacks a source package with Debian's patches into a fresh folder and prints the folder.
unpack() {
  local dir=$CACHE/work/$1
  rm -rf "$dir"
  mkdir -p "$CACHE/work"
  dpkg-source --no-check -x "$(dsc "$1")" "$dir" >"$CACHE/unpack-$1.log" 2>&1 ||
    { cat "$CACHE/unpack-$1.log"; exit 1; }
  # dpkg-source leaves the original tarballs beside the tree.
  rm -f "$CACHE/work/"*.orig*.tar.*
  echo "$dir"
}

# Each part is cached under a key of what makes it: its source, its options, the compiler.
COMPILER=$($TRIPLE-g++-posix --version | head -n 1)
key() { printf '%s\n' "$@" "$COMPILER" "$(cat "$TOOLCHAIN")" | sha256sum | cut -c1-12; }

# --- Qt: Core, Gui, Widgets, Test, the windows and offscreen platforms, with Debian's native Qt as
# the host tools. OpenGL is off (dynamic GL fails to build), the tablet sources are not in Debian's
# tarball, and there is no MinGW ICU or zstd.
QT_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_dbus=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF)
QT=$CACHE/qt-$(key "$(basename "$(dsc qt6-base)")" "${QT_OPTIONS[*]}")
if [ ! -f "$QT/.complete" ]; then
  log "building Qt into $QT (once; about 25 minutes of processor time)"
  qtsrc=$(unpack qt6-base)
  rm -rf "$QT" "$qtsrc-build"
  cmake -S "$qtsrc" -B "$qtsrc-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake \
    -DCMAKE_INSTALL_PREFIX="$QT" "${QT_OPTIONS[@]}" >"$CACHE/qt-configure.log" 2>&1 ||
    { tail -n 40 "$CACHE/qt-configure.log"; exit 1; }
  cmake --build "$qtsrc-build" --parallel "$JOBS" >"$CACHE/qt-build.log" 2>&1 ||
    { grep -A20 -m5 FAILED "$CACHE/qt-build.log"; exit 1; }
  cmake --install "$qtsrc-build" >/dev/null
  rm -rf "$qtsrc" "$qtsrc-build"
  touch "$QT/.complete"
fi

# --- The libraries: OpenSSL (so libpq's sslmode=require/verify-full work as on Linux), libpq alone
# from PostgreSQL's tree, SQLite's amalgamation, GoogleTest from Debian's googletest sources.
CROSS_CC=(CC=$TRIPLE-gcc-posix AR=$TRIPLE-ar RANLIB=$TRIPLE-ranlib RC=$TRIPLE-windres)
SQLITE_FLAGS=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_SECURE_DELETE
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_DBSTAT_VTAB
  -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25)
GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest)
DEPS=$CACHE/deps-$(key "$(basename "$(dsc openssl)")" "$(basename "$(dsc postgresql-15)")" \
  "$(basename "$(dsc sqlite3)")" "${SQLITE_FLAGS[*]}" "$GTEST_VERSION")
mkdir -p "$DEPS"
if [ ! -f "$DEPS/.openssl" ]; then
  log "building OpenSSL into $DEPS"
  src=$(unpack openssl)
  (cd "$src" && ./Configure mingw64 --prefix="$DEPS" --libdir=lib no-tests no-engine no-legacy shared \
    "${CROSS_CC[@]}" && make -j"$JOBS" build_libs && make install_dev install_runtime_libs) \
    >"$CACHE/openssl.log" 2>&1 || { tail -n 40 "$CACHE/openssl.log"; exit 1; }
  rm -rf "$src"
  touch "$DEPS/.openssl"
fi
if [ ! -f "$DEPS/.libpq" ]; then
  log "building libpq into $DEPS"
  src=$(unpack postgresql-15)
  (cd "$src" && ./configure --host=$TRIPLE --prefix="$DEPS" --with-ssl=openssl --without-readline \
    --without-zlib --without-icu --without-gssapi CC=$TRIPLE-gcc-posix CPPFLAGS="-I$DEPS/include" \
    LDFLAGS="-L$DEPS/lib" && make -C src/interfaces/libpq -j"$JOBS" &&
    make -C src/interfaces/libpq install &&
    cp src/include/postgres_ext.h src/include/pg_config_ext.h "$DEPS/include/") \
    >"$CACHE/libpq.log" 2>&1 || { tail -n 40 "$CACHE/libpq.log"; exit 1; }
  rm -rf "$src" "$DEPS/lib/libpq.dll"
  touch "$DEPS/.libpq"
fi
if [ ! -f "$DEPS/.sqlite" ]; then
  log "building SQLite into $DEPS"
  src=$(unpack sqlite3)
  (cd "$src" && ./configure --disable-tcl && make sqlite3.c &&
    $TRIPLE-gcc-posix "${SQLITE_FLAGS[@]}" -c sqlite3.c -o sqlite3.o &&
    $TRIPLE-ar rcs "$DEPS/lib/libsqlite3.a" sqlite3.o && cp sqlite3.h sqlite3ext.h "$DEPS/include/") \
    >"$CACHE/sqlite.log" 2>&1 || { tail -n 40 "$CACHE/sqlite.log"; exit 1; }
  rm -rf "$src"
  touch "$DEPS/.sqlite"
fi
if [ ! -f "$DEPS/.gtest" ]; then
  log "building GoogleTest into $DEPS"
  rm -rf "$CACHE/work/gtest"
  cmake -S /usr/src/googletest -B "$CACHE/work/gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" >"$CACHE/gtest.log" 2>&1 &&
    cmake --build "$CACHE/work/gtest" --parallel "$JOBS" >>"$CACHE/gtest.log" 2>&1 &&
    cmake --install "$CACHE/work/gtest" >>"$CACHE/gtest.log" 2>&1 ||
    { tail -n 40 "$CACHE/gtest.log"; exit 1; }
  rm -rf "$CACHE/work/gtest"
  touch "$DEPS/.gtest"
fi

# --- The programs, configured once; then only what changed is built.
export ORNAVEL_WIN_PREFIX="$QT;$DEPS"
# Libraries built anew (another version or option) make the build folder configure again.
if [ -f "$BUILD_WIN/CMakeCache.txt" ] &&
  ! grep -qxF "ORNAVEL_WIN_PREFIX:UNINITIALIZED=$ORNAVEL_WIN_PREFIX" "$BUILD_WIN/CMakeCache.txt"; then
  log "the libraries changed: configuring $BUILD_WIN again"
  rm -rf "$BUILD_WIN/CMakeCache.txt" "$BUILD_WIN/CMakeFiles"
fi
# Only the libraries of this key stay in the cache.
for old in "$CACHE"/qt-* "$CACHE"/deps-*; do
  [ -d "$old" ] && [ "$old" != "$QT" ] && [ "$old" != "$DEPS" ] && rm -rf "$old"
done
if [ ! -f "$BUILD_WIN/build.ninja" ] || [ ! -f "$BUILD_WIN/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_WIN" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DORNAVEL_WIN_PREFIX="$ORNAVEL_WIN_PREFIX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORNAVEL_BENCH=OFF -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
fi
cmake --build "$BUILD_WIN" --parallel "$JOBS"

# --- The installer: what an install holds, staged, then packed by NSIS.
STAGE=$BUILD_WIN/stage
rm -rf "$STAGE"
cmake --install "$BUILD_WIN" --prefix "$STAGE" --strip >/dev/null
find "$STAGE" -name '*.dll' -exec $TRIPLE-strip --strip-unneeded {} +
# The uninstaller removes these by name, deepest first.
(cd "$STAGE" && find . -mindepth 1 -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') \
  >"$BUILD_WIN/uninstall-files.nsh"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_WIN/CMakeCache.txt")
installer=$BUILD_WIN/ornavel-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$STAGE" -DVERSION="$version" -DOUTFILE="$installer" \
  -DFILELIST="$BUILD_WIN/uninstall-files.nsh" -DICON="$BUILD_WIN/src/app/icons/ornavel.ico" \
  "$ROOT/packaging/windows/ornavel.nsi"
echo "$installer" >&3
