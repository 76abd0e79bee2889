#!/usr/bin/env bash
# Runs a Windows program under Wine as the Windows build's tests need it: a prefix of the build's
# own, a Russian user (code page 1251, as the shops have it), the DLLs of Qt, the libraries and
# the compiler on the search path, Wine's own chatter off. CMake names it as the emulator, so
# gtest discovery and every test go through it.
#   ORNAVEL_WINEPREFIX  the prefix (set by the build; made here on first use)
#   ORNAVEL_WINEPATH    the folders with the DLLs, ';'-separated Unix paths
set -euo pipefail
: "${ORNAVEL_WINEPREFIX:?the Windows build names its Wine prefix}"
WINE=${ORNAVEL_WINE:-/usr/lib/wine/wine64}
WINESERVER=${ORNAVEL_WINESERVER:-/usr/lib/wine/wineserver}
export WINEPREFIX=$ORNAVEL_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER

# Glibc has no Russian locale here unless it is generated; a private one needs no root and no
# change to the system. Wine takes the user's locale and code page from it.
LOCALES=$WINEPREFIX.locale
lock=$WINEPREFIX.lock
mkdir -p "$(dirname "$WINEPREFIX")"
# Wine hands no QT_ variable of the Unix side to its programs; the user's environment in the
# prefix's registry does reach them. So the run's QT_ variables go there (written again only when
# they change; the runs on one prefix share them). Qt's offscreen platform on Windows reads its fonts
# from a folder of files, not from the system: the prefix's own, with Wine's Tahoma and MS Sans Serif.
qt_environment=$(
  env | grep '^QT_' | grep -v '^QT_QPA_FONTDIR=' | sort
  echo "QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-C:\windows\Fonts}"
)
(
  if ! flock -w 300 9; then
    echo "run.sh: $lock is still held after 5 minutes: is a process of $WINEPREFIX hanging?" >&2
    exit 1
  fi
  if [ ! -d "$LOCALES/ru_RU.UTF-8" ]; then
    mkdir -p "$LOCALES"
    localedef -i ru_RU -f UTF-8 "$LOCALES/ru_RU.UTF-8" >/dev/null 2>&1 ||
      [ -d "$LOCALES/ru_RU.UTF-8" ] || { echo "run.sh: localedef ru_RU.UTF-8 failed (package locales?)" >&2; exit 1; }
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    env LOCPATH="$LOCALES" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$WINE" wineboot --init \
      </dev/null >/dev/null 2>&1 9>&-
    "$WINESERVER" -w 9>&-
  fi
  # Wine links Documents, Desktop and the like to the Unix home: a test or the installer would
  # write into the real ~/Ornavel. They become folders of the prefix.
  for link in "$WINEPREFIX/drive_c/users/$(id -un)"/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  # Wine loads only the bitmap fonts of its own fonts folder; the dialogs' Tahoma is a TrueType
  # one, found in the prefix's Windows\Fonts as on Windows.
  if [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/tahoma.ttf" ]; then
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # One server for a whole test run, instead of a cold one per program. Neither it nor Wine's
  # services that the first program starts may keep the lock or the test's output pipes open, so
  # a new server gets its services from a program of no output. A running server answers non-zero.
  if env LOCPATH="$LOCALES" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$WINESERVER" -p 60 \
    </dev/null >/dev/null 2>&1 9>&-; then
    env LOCPATH="$LOCALES" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$WINE" cmd /c exit \
      </dev/null >/dev/null 2>&1 9>&- || true
  fi
  stamp=$WINEPREFIX.qt-environment
  if [ "$qt_environment" != "$(cat "$stamp" 2>/dev/null)" ]; then
    reg() { "$WINE" reg "$@" </dev/null >/dev/null 2>&1 9>&-; }
    if [ -f "$stamp" ]; then
      while IFS='=' read -r name _; do
        [ -z "$name" ] || reg delete 'HKCU\Environment' /v "$name" /f || true
      done <"$stamp"
    fi
    while IFS='=' read -r name value; do
      reg add 'HKCU\Environment' /v "$name" /d "$value" /f ||
        { echo "run.sh: cannot set $name in $WINEPREFIX" >&2; exit 1; }
    done <<<"$qt_environment"
    printf '%s\n' "$qt_environment" >"$stamp"
  fi
) 9>"$lock"

winepath=""
IFS=';' read -r -a dirs <<<"${ORNAVEL_WINEPATH:-}"
for d in "${dirs[@]}"; do
  [ -n "$d" ] && winepath+="${winepath:+;}Z:${d//\//\\}"
done
export WINEPATH=$winepath
# The processes Wine starts on the way (its desktop, the console host) live on after the program
# and keep its output open: a reader waiting for the end of the output would wait for them. So
# the program writes into files, given on once it has ended.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
# A program that Wine ends at its start, before it wrote a line, now and then under load (seen
# twice in four runs of the whole suite) is started once more; the message says so. A test
# program that ran always wrote something, so no failing case is run twice.
run_once() {
  status=0
  env LOCPATH="$LOCALES" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 LANGUAGE=ru "$WINE" "$@" \
    >"$output" 2>"$errors" || status=$?
}
started=$SECONDS
run_once "$@"
if [ "$status" != 0 ] && [ ! -s "$output" ] && [ ! -s "$errors" ] && ((SECONDS - started < 2)); then
  echo "run.sh: $1 ended at its start with status $status and no output; starting it again" >&2
  run_once "$@"
fi
cat "$output"
cat "$errors" >&2
if [ "$status" != 0 ] && [ ! -s "$output" ] && [ ! -s "$errors" ]; then
  echo "run.sh: $1 ended with status $status and no output" >&2
fi
exit "$status"
