#!/usr/bin/env bash
# Makes the README's pictures: starts the program under Xvfb on a small sample shop, opens each of
# its five windows from the main window as a user would, and saves every window as docs/<name>.png,
# then the receipts window after a search. Run it again after a layout change.
# There is no window manager under bare Xvfb, so a picture is the window's own area, without the
# title bar a desktop would add.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORNAVEL_EXTRA_PACKAGES="imagemagick xdotool"
source "$ROOT/scripts/setup.sh"
DOCS=$ROOT/docs
mkdir -p "$DOCS"

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the sample shop: a few weeks of a clothing shop's receipts and sales, and its lists --------
shop=$work/Ornavel
mkdir -p "$shop"
"$BUILD/tools/ornavel-journal" create "$shop/db.mdb" >/dev/null
sqlite3 "$shop/db.mdb" <<'SQL'
BEGIN;
INSERT INTO "приход" ("Товар", "Артикул", "Цена", "Количество", "Размеры", "Поставщик", "Дата") VALUES
  ('Куртка зимняя', 'КЗ-101', 6490, 12, '46-54', 'ООО «Текстиль-Опт»', '2026-11-02'),
  ('Джинсы классические', 'ДЖ-204', 2890, 30, '44-52', 'ИП Смирнова', '2026-11-02'),
  ('Футболка хлопковая', 'ФТ-017', 690, 60, 'S-XL', 'ТД «Северный»', '2026-11-09'),
  ('Свитер шерстяной', 'СВ-330', 3450, 15, '48-56', 'ООО «Текстиль-Опт»', '2026-11-16'),
  ('Шапка вязаная', 'ШП-008', 790, 40, 'универсальный', 'ИП Смирнова', '2026-11-16'),
  ('Кроссовки беговые', 'КР-512', 4990, 18, '39-45', 'ТД «Северный»', '2026-11-23'),
  ('Куртка зимняя', 'КЗ-102', 7290, 8, '48-56', 'ООО «Текстиль-Опт»', '2026-12-01'),
  ('Джинсы классические', 'ДЖ-204', 2890, 20, '46-50', 'ИП Смирнова', '2026-12-07'),
  ('Футболка хлопковая', 'ФТ-018', 750, 50, 'S-XXL', 'ТД «Северный»', '2026-12-14');
INSERT INTO "продажа" ("Товар", "Артикул", "Цена", "Количество", "Размер", "Дата") VALUES
  ('Джинсы классические', 'ДЖ-204', 3990, 2, '48', '2026-11-05'),
  ('Футболка хлопковая', 'ФТ-017', 990, 5, 'M', '2026-11-12'),
  ('Куртка зимняя', 'КЗ-101', 8990, 1, '50', '2026-11-20'),
  ('Шапка вязаная', 'ШП-008', 1190, 3, 'универсальный', '2026-11-21'),
  ('Свитер шерстяной', 'СВ-330', 4790, 2, '52', '2026-11-28'),
  ('Кроссовки беговые', 'КР-512', 6990, 1, '42', '2026-12-03'),
  ('Куртка зимняя', 'КЗ-102', 9890, 2, '52', '2026-12-10'),
  ('Футболка хлопковая', 'ФТ-018', 1090, 4, 'L', '2026-12-17');
COMMIT;
SQL
list() { printf '%s\r\n' "${@:2}" | iconv -f UTF-8 -t WINDOWS-1251 >"$shop/$1"; }
list cb_tov.txt 'Куртка зимняя' 'Джинсы классические' 'Футболка хлопковая' 'Свитер шерстяной' \
  'Шапка вязаная' 'Кроссовки беговые'
list cb_art.txt 'ДЖ-204' 'КЗ-101' 'КЗ-102' 'КР-512' 'СВ-330' 'ФТ-017' 'ФТ-018' 'ШП-008'
list cb_prih.txt 'ИП Смирнова' 'ООО «Текстиль-Опт»' 'ТД «Северный»'

# --- the program under Xvfb, as the launcher starts it -------------------------------------------
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
# The program in Russian (dates and Qt's own texts), as in the shop; Qt needs no generated locale.
env -u LC_ALL LANG=ru_RU.UTF-8 LANGUAGE=ru ORNAVEL_HOME=$shop ORNAVEL_PROGRAM=$BUILD/src/app/ornavel ORNAVEL_JOURNAL_TOOL=$BUILD/tools/ornavel-journal \
  "$BUILD/tools/ornavel-launch" >"$work/program.log" 2>&1 &
program_pid=$!

# window TITLE: the id of the program's visible window with that title, waiting for it to appear.
window() {
  local id
  for _ in $(seq 1 100); do
    # xwininfo reads the UTF-8 title (_NET_WM_NAME), which Qt sets whatever the program's locale.
    id=$(xwininfo -root -children | awk -v t="\"$1\":" 'index($0, t) { print $1; exit }')
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "Окно «$1» не появилось. Окна на экране и вывод программы:" >&2
  xwininfo -root -children | grep '^ *0x' >&2 || true
  cat "$work/program.log" >&2
  return 1
}
# click ID X Y: raises the window (windows overlap where they are designed to open) and clicks at
# X, Y within it, a control's place in its form.
click() {
  xdotool windowraise "$1"
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}
# pick ID X Y: focuses the drop-down box at X, Y and takes its first item from the list.
pick() {
  click "$1" "$2" "$3"
  xdotool key Down
  sleep 0.2
}
# shot ID NAME: raises the window and saves its picture as docs/NAME.png.
shot() {
  xdotool windowraise "$1"
  sleep 0.5
  import -window "$1" "$DOCS/$2.png"
  # Without the time stamps ImageMagick writes, an unchanged window gives an unchanged file.
  mogrify -strip -define png:exclude-chunks=date,time "$DOCS/$2.png"
  echo "docs/$2.png  $(identify -format '%wx%h' "$DOCS/$2.png")"
}

main=$(window 'Учёт товаров')
sleep 0.5
shot "$main" main
click "$main" 52 48 # Приход
receipts=$(window 'Приход')
shot "$receipts" receipts
click "$main" 236 48 # Продажа
sales=$(window 'Продажа')
shot "$sales" sales
click "$main" 144 30 # the circle Расчёты
calculations=$(window 'Расчёты')
pick "$calculations" 60 34 # goods box
click "$calculations" 261 116 # Остаток
shot "$calculations" calculations
click "$main" 56 108 # Товары
editor=$(window 'Редактрование')
shot "$editor" editor
# The receipts window after a search by goods name without a date.
xdotool windowraise "$receipts"
pick "$receipts" 70 370 # search goods box
click "$receipts" 248 372 # Поиск без даты
shot "$receipts" receipts-search
