#!/usr/bin/env bash
# Checks a built Debian package of the program: the files it installs, its control fields, the
# desktop entry, metadata, manual pages and lintian, and that the programs it unpacks run.
# Usage: check.sh [PACKAGE.deb]   (default: the one package in build/)
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deb=${1:-$(find "${ORNAVEL_BUILD:-$ROOT/build}" -maxdepth 1 -name 'ornavel_*_amd64.deb' | head -n 1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "Пакет не найден: ${deb:-build/ornavel_*_amd64.deb}. Соберите его: bash scripts/package.sh" >&2
  exit 1
fi
version=$(sed -n 's/^project(Ornavel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok    $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1"; shift; printf '      %s\n' "$@"; }
# check NAME COMMAND...: the command's success is the check; its output is shown when it fails.
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then ok "$name"; else fail "$name" "$out"; fi
}

# same NAME GOT WANT: an equality, showing both sides when they differ.
same() {
  if [ "$2" = "$3" ]; then ok "$1"; else fail "$1" "got:      $2" "expected: $3"; fi
}

# --- files ---------------------------------------------------------------------------------------
expected_files="-rwxr-xr-x ./usr/bin/ornavel
-rwxr-xr-x ./usr/bin/ornavel-journal
-rwxr-xr-x ./usr/bin/ornavel-launch
-rw-r--r-- ./usr/share/applications/ornavel.desktop
-rw-r--r-- ./usr/share/doc/ornavel/changelog.gz
-rw-r--r-- ./usr/share/doc/ornavel/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/ornavel.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/ornavel.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/ornavel.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/ornavel.svg
-rw-r--r-- ./usr/share/man/man1/ornavel-journal.1.gz
lrwxrwxrwx ./usr/share/man/man1/ornavel-launch.1.gz -> ornavel.1.gz
-rw-r--r-- ./usr/share/man/man1/ornavel.1.gz
-rw-r--r-- ./usr/share/metainfo/ornavel.metainfo.xml"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { line = $1 " " $6; for (i = 7; i <= NF; i++) line = line " " $i; print line }' <<<"$listing" | LC_ALL=C sort)
check "file list and modes" diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$files")
bad_dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print }' <<<"$listing")
bad_owner=$(awk '$2 != "root/root" { print }' <<<"$listing")
same "everything owned by root, folders 755" "$bad_dirs$bad_owner" ""
same "file name carries the project version" "$(basename "$deb")" "ornavel_${version}_amd64.deb"

# --- control fields ------------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
same "Package, Version, Architecture" "$(field Package) $(field Version) $(field Architecture)" "ornavel $version amd64"
same "Section and Priority" "$(field Section) $(field Priority)" "misc optional"
check "Maintainer has a name and an address" grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' <<<"$(field Maintainer)"
depends=$(field Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libstdc++6; do
  check "Depends names $lib with a version" grep -Eq "(^|, )${lib//+/\\+} \(>= [0-9]" <<<"$depends"
done
# The Access file is read by the program's own reader; mdbtools is for the tests only.
check "Depends names no mdbtools library" bash -c '! grep -q libmdb <<<"$1"' _ "$depends"
description=$(field Description)
check "Description in English" grep -q 'stock journal' <<<"$description"
check "Description in Russian" grep -q 'Журнал прихода и продажи товаров' <<<"$description"

# Errors and warnings both fail; lintian's notes on hardening and the like are information only.
check "lintian finds no error or warning" lintian --fail-on error,warning "$deb"

# --- unpacked tree -------------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop=$root/usr/share/applications/ornavel.desktop
metainfo=$root/usr/share/metainfo/ornavel.metainfo.xml
check "desktop-file-validate" desktop-file-validate "$desktop"
exec_path=$(sed -n 's/^Exec=//p' "$desktop")
same "menu entry starts the installed launcher" "$exec_path" /usr/bin/ornavel-launch
check "the launcher is in the package" test -x "$root/usr/bin/ornavel-launch"
check "menu entry's name" grep -qx 'Name=Учёт товаров Ornavel' "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net --pedantic "$metainfo"
check "metadata launches the menu entry" grep -q '<launchable type="desktop-id">ornavel.desktop</launchable>' "$metainfo"
check "metadata's release is this version" grep -q "<release version=\"$version\"" "$metainfo"
for size in 48 128 256; do
  check "icon ${size} px" grep -q "PNG image data, $size x $size," <<<"$(file "$root/usr/share/icons/hicolor/${size}x${size}/apps/ornavel.png")"
done
zcat "$root/usr/share/doc/ornavel/changelog.gz" >"$work/changelog"
same "changelog's latest entry is this version" "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" "$version"
for bin in ornavel ornavel-journal; do
  check "$bin finds every library" bash -c "! ldd '$root/usr/bin/$bin' | grep -q 'not found'"
done

# --- manual pages ------------------------------------------------------------------------------
# render PAGE: man formats the page with groff's warnings on, and neither fails nor says anything.
render() {
  local said
  said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$1" 2>&1 >/dev/null) && [ -z "$said" ] && return 0
  echo "$said"
  return 1
}
for page in ornavel ornavel-journal ornavel-launch; do
  check "man page $page renders without warnings" render "$root/usr/share/man/man1/$page.1.gz"
done
journal_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/ornavel-journal.1.gz" 2>/dev/null)
tool=$root/usr/bin/ornavel-journal
help=$("$tool" --help)
# Every form of the usage, and every option, that the tool prints is on its manual page.
while read -r usage; do
  check "man page shows: $usage" grep -qF -- "$usage" <<<"$journal_page"
done < <(grep -E '^ +ornavel-journal ' <<<"$help" | sed -E 's/^ +//; s/ *$//' | grep -v -- ' --help')
for option in $(grep -oE -- '--[a-z]+|(^| )-[a-z]\b' <<<"$help" | tr -d ' ' | sort -u); do
  check "man page explains $option" grep -qF -- "$option" <<<"$journal_page"
done
for code in 0 1 2; do
  check "man page explains exit code $code" grep -Eq "^ +$code +[^ ]" <<<"$journal_page"
done

# --- the programs run -------------------------------------------------------------------------
run() { # run NAME EXPECTED_CODE COMMAND...: keeps stdout and stderr in $work/out and $work/err
  local name=$1 want=$2 got
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" = "$want" ]; then ok "$name"; else fail "$name" "exit code $got, expected $want" "$(cat "$work/err")"; fi
}
run "ornavel-journal --help" 0 "$tool" --help
check "--help prints the usage" grep -q '^Использование:' "$work/out"
run "ornavel-journal -h" 0 "$tool" -h
same "-h prints what --help prints" "$(cat "$work/out")" "$help"
# Bad usage: a line that says what is wrong, then the usage, all on stderr.
for bad in "frobnicate" "--frobnicate" "create --frobnicate" "fill" "fill a.mdb --receipts many" \
  "check a.mdb b.mdb" "restore"; do
  # shellcheck disable=SC2086 # the words are the arguments
  run "ornavel-journal $bad is bad usage" 2 env -C "$work" "$tool" $bad
  check "ornavel-journal $bad says why and prints the usage to stderr only" \
    bash -c "head -n 1 '$work/err' | grep -qv '^Использование:' && grep -q '^Использование:' '$work/err' && ! test -s '$work/out'"
done
folder=$work/shop
mkdir -p "$folder"
run "ornavel-journal create (db.mdb in the working folder)" 0 env -C "$folder" "$tool" create
tables=$(sqlite3 "$folder/db.mdb" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name" 2>&1)
same "the new journal has both tables" "$tables" "$(printf 'приход\nпродажа')"
sqlite3 "$folder/db.mdb" "INSERT INTO приход(Товар) VALUES ('Чай')" 2>/dev/null
cp "$folder/db.mdb" "$work/kept.mdb"
run "ornavel-journal create refuses an existing journal" 1 env -C "$folder" "$tool" create
check "the refused journal keeps its bytes" cmp "$folder/db.mdb" "$work/kept.mdb"
run "ornavel-journal check finds the new journal sound" 0 env -C "$folder" "$tool" check

# The launcher, as the menu entry starts it, on a fresh home folder under a real X server: it makes
# ~/Ornavel and the main window appears.
home=$work/home
mkdir -p "$home"
cat >"$work/launch.sh" <<LAUNCH
env -u ORNAVEL_HOME -u ORNAVEL_PROGRAM -u ORNAVEL_JOURNAL_TOOL -u QT_QPA_PLATFORM HOME="$home" \\
  "$root/usr/bin/ornavel-launch" >"$work/launch.log" 2>&1 &
pid=\$!
# The program runs until it is closed: wait for its main window, then end it.
for i in \$(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Учёт товаров"'; then
    kill \$pid
    exit 0
  fi
  kill -0 \$pid 2>/dev/null || break
  sleep 0.1
done
kill \$pid 2>/dev/null
cat "$work/launch.log"
exit 1
LAUNCH
check "launcher shows the main window" xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/launch.sh"
for file in db.mdb cb_tov.txt cb_art.txt cb_prih.txt ornavel ornavel-journal; do
  check "launcher made ~/Ornavel/$file" test -f "$home/Ornavel/$file"
done

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
