#!/usr/bin/env bash
# Sets everything up (see setup.sh), prepares the program folder and starts the program there.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/setup.sh"

# The program folder lies outside the build tree, so rebuilding never touches the journal.
HOME_DIR=${ORNAVEL_HOME:-$HOME/Ornavel}
mkdir -p "$HOME_DIR"
for exe in src/app/ornavel tools/ornavel-journal; do
  name=$(basename "$exe")
  if ! cmp -s "$BUILD/$exe" "$HOME_DIR/$name"; then
    install -m 755 "$BUILD/$exe" "$HOME_DIR/$name"
  fi
done
cd "$HOME_DIR"
[ -e db.mdb ] || ./ornavel-journal create db.mdb
for list in cb_tov.txt cb_art.txt cb_prih.txt; do
  [ -e "$list" ] || : > "$list"
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Учёт товаров Ornavel needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set)." >&2
  echo "The program is ready in $HOME_DIR; start it there from a desktop: cd $HOME_DIR && ./ornavel" >&2
  exit 1
fi
exec ./ornavel
