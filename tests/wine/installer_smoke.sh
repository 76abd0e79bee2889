#!/usr/bin/env bash
# The installer as a shop uses it, under Wine on an X server of its own: a silent install into a
# fresh prefix, the Start menu shortcut started with Qt's windows platform, a receipt with a
# Cyrillic goods name recorded by mouse and keyboard, the program closed, the row read back with
# the Linux sqlite3 from Documents\Ornavel, a silent uninstall that removes the program, its
# shortcut and its uninstall entry and keeps the shop's folder.
#   installer_smoke.sh SETUP.exe WORKDIR
set -euo pipefail
setup=$(readlink -f "${1:?usage: installer_smoke.sh SETUP.exe WORKDIR}")
work=${2:?usage: installer_smoke.sh SETUP.exe WORKDIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in Xvfb xdotool iconv sqlite3 wrestool; do
  command -v "$tool" >/dev/null || { echo "installer_smoke: $tool is missing" >&2; exit 1; }
done

# A server left from an earlier run would be reached again by a new prefix with the old inode.
if [ -d "$work/prefix" ]; then
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export ORNAVEL_WINEPREFIX=$work/prefix
run() { "$here/run.sh" "$@"; }
user=$ORNAVEL_WINEPREFIX/drive_c/users/$(id -un)
programs=$user/AppData/Local/Programs/Ornavel
shortcut="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Учёт товаров Ornavel.lnk"
shop=$user/Documents/Ornavel
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ornavel'
# A failure leaves a picture of the screen beside the prefix when ImageMagick is there.
fail() {
  echo "installer_smoke: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    for w in $(xdotool search --name . 2>/dev/null); do
      echo "installer_smoke: a window «$(xdotool getwindowname "$w")»" >&2
    done
  fi
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -window root "$work/failure.png" 2>/dev/null && echo "installer_smoke: screen in $work/failure.png" >&2
  fi
  exit 1
}

xvfb=""
cleanup() {
  WINEPREFIX=$ORNAVEL_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# --- Install.
run "$setup" /S
for f in ornavel.exe ornavel-journal.exe uninstall.exe qt.conf translations/qtbase_ru.qm \
  plugins/platforms/qwindows.dll Qt6Widgets.dll libpq.dll; do
  [ -f "$programs/$f" ] || fail "the install has no $f"
done
[ -f "$shortcut" ] || fail "no Start menu shortcut"
# The shortcut, the uninstall entry and Explorer show the icon the programs hold.
for f in ornavel.exe ornavel-launch.exe; do
  [ -f "$programs/$f" ] || continue
  wrestool -l --type=14 "$programs/$f" | grep -q group_icon || fail "$f holds no icon"
done
run reg query "$key" /v UninstallString >/dev/null || fail "no uninstall entry"

# The lists hold the Cyrillic names, in Windows-1251 as the shops keep them; the boxes pick them
# with the keyboard (Wine types no Cyrillic from a Latin X keyboard). Without the launcher, the
# shop's folder gets what the launcher would make: a journal, and the lists beside the program.
lists=$shop
if [ ! -f "$programs/ornavel-launch.exe" ]; then
  run "$programs/ornavel-journal.exe" create 'C:\users\'"$(id -un)"'\Documents\Ornavel\db.mdb' >/dev/null
  lists=$programs
fi
mkdir -p "$lists"
printf 'Куртка зимняя\r\n' | iconv -f UTF-8 -t CP1251 >"$lists/cb_tov.txt"
printf '1705\r\n' >"$lists/cb_art.txt"
printf 'Поставщик\r\n' | iconv -f UTF-8 -t CP1251 >"$lists/cb_prih.txt"

# Wine's desktop process takes its X display from the first program that needed one: none so far,
# so the prefix starts again on the display below.
WINEPREFIX=$ORNAVEL_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
WINEPREFIX=$ORNAVEL_WINEPREFIX /usr/lib/wine/wineserver -w

# --- The program on its own X server.
display=""
for n in $(seq 200 260); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
QT_QPA_PLATFORM=windows run start /unix "$shortcut"

# Waits for a top-level window of exactly this title and prints its id. The first start in a new
# prefix is slow (Wine builds its font cache), on a busy machine more so.
window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  fail "no window «$1»"
}
main=$(window "Учёт товаров")
xdotool mousemove --window "$main" 52 48 click 1 # «Приход»
receipts=$(window "Приход")
xdotool mousemove --window "$receipts" 408 378 click 1 # the entry goods box
sleep 0.3
# Goods and article from their lists, then price, quantity and sizes typed, the supplier picked.
xdotool key Down Tab Down Tab
xdotool type --delay 30 "12,5"
xdotool key Tab
xdotool type --delay 30 "3"
xdotool key Tab
xdotool type --delay 30 "48"
xdotool key Tab Down
xdotool mousemove --window "$receipts" 885 428 click 1 # «Добавить»

row=""
for _ in $(seq 50); do
  row=$(sqlite3 "$shop/db.mdb" "SELECT Товар, Артикул, Количество, Поставщик FROM приход" 2>/dev/null) || true
  [ -n "$row" ] && break
  sleep 0.2
done
[ "$row" = "Куртка зимняя|1705|3|Поставщик" ] || fail "the journal holds «$row»"

# Closing the main window ends the program.
xdotool mousemove --window "$main" 150 125 click 1
xdotool key alt+F4
for _ in $(seq 100); do
  xdotool search --name "^Учёт товаров\$" >/dev/null 2>&1 || break
  sleep 0.2
done
! xdotool search --name "^Учёт товаров\$" >/dev/null 2>&1 || fail "the program did not close"
# The processes of this prefix end too (a running program could not be uninstalled): the launcher
# and the program it runs from the shop's folder, both on the installed DLLs.
running() {
  local pid
  for pid in $(pgrep -f 'Ornavel.ornavel(-launch)?\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$ORNAVEL_WINEPREFIX" && return 0
  done
  return 1
}
for _ in $(seq 100); do running || break; sleep 0.2; done
! running || fail "the program's process did not end"

# --- Uninstall: the program goes, the shop's folder stays.
[ "$lists" = "$shop" ] || rm -f "$programs"/cb_*.txt
# The uninstaller runs from a copy of itself and returns at once: wait for the folder to go.
run "$programs/uninstall.exe" /S
for _ in $(seq 150); do [ -e "$programs" ] || break; sleep 0.2; done
[ ! -e "$programs" ] || fail "the program folder is still there: $(ls "$programs")"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
! run reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is still there"
[ "$(sqlite3 "$shop/db.mdb" "SELECT count(*) FROM приход")" = 1 ] || fail "the journal was not kept"
echo "installer_smoke: passed"
