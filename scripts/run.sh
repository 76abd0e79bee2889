#!/usr/bin/env bash
# Sets everything up (see setup.sh), prepares the program folder and starts the program there.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/setup.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Учёт товаров Ornavel needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Run this command again from a terminal on the desktop." >&2
  exit 1
fi
# The launcher keeps the program folder (~/Ornavel, or $ORNAVEL_HOME) outside the build tree and
# creates the journal and the lists there only when they are missing.
export ORNAVEL_PROGRAM="$BUILD/src/app/ornavel" ORNAVEL_JOURNAL_TOOL="$BUILD/tools/ornavel-journal"
exec "$BUILD/tools/ornavel-launch"
