#!/usr/bin/env bash
# Runs a command on an X display of its own: a private Xvfb that picks a free
# display number itself (-displayfd), so that any number of GUI tests can run
# in parallel without racing for a display, as xvfb-run -a can.
# Usage: scripts/with-xvfb.sh [-s WxHxD] command [args...]
# ZORVEK_XVFB_SCREENS=N gives the display N screens of that size (default 1).
set -euo pipefail
SCREEN="1920x1200x24"
if [ "${1:-}" = "-s" ]; then SCREEN="$2"; shift 2; fi
if [ $# -eq 0 ]; then echo "usage: $0 [-s WxHxD] command [args...]" >&2; exit 2; fi

dir="$(mktemp -d)"
fifo="$dir/displayfd"
mkfifo "$fifo"
screens=()
for ((i = 0; i < ${ZORVEK_XVFB_SCREENS:-1}; ++i)); do screens+=(-screen "$i" "$SCREEN"); done
Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp -noreset 3>"$fifo" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
display=""
# Xvfb starts in well under a second, but a machine stalled under load has
# been seen to hold it for over 20 s; an Xvfb that fails ends the wait at once.
wait_s=90
if ! read -r -t "$wait_s" display <"$fifo" || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not give its display within ${wait_s} s:" >&2; cat "$dir/xvfb.log" >&2; exit 1
fi
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
"$@"
