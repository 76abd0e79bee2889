#!/usr/bin/env bash
# Runs a test program on an X server of its own with openbox managing its windows, as on a user's
# desktop, where focus and activation go through the window manager. Exit 77 (skipped) when there
# is no X server or window manager to run. ORNAVEL_TEST_SCREEN sets the screen's size (1366x768).
set -u
command -v Xvfb >/dev/null && command -v openbox >/dev/null || exit 77
work=$(mktemp -d)
trap 'kill "$wm" "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${ORNAVEL_TEST_SCREEN:-1366x768}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
# openbox runs its startup command once it manages the screen.
openbox --sm-disable --startup "touch $work/ready" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 200); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { cat "$work/openbox.log" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
rc=$?
[ "$rc" -eq 0 ] || { echo "== openbox:"; cat "$work/openbox.log"; echo "== DISPLAY=$DISPLAY"; } >&2
exit "$rc"
