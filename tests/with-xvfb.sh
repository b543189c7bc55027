#!/usr/bin/env bash
# Runs a command with a private virtual X display: starts Xvfb on a free
# display number, exports DISPLAY, runs "$@" and stops the server.
set -euo pipefail

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 30 display_number <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display_number"
export LP_NUM_THREADS=0   # keep Mesa's software renderer on the calling thread
"$@"
