#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs every test headless.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)"
if [ -x "$ROOT/scripts/reliability.sh" ]; then
  "$ROOT/scripts/reliability.sh"
fi
