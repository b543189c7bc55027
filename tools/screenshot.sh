#!/usr/bin/env bash
# Makes docs/first-search.png, the workbench on the sample pair right after
# "Start Search" on the initial selection, and docs/screenshot.png, the same
# after three comparisons of different patterns (the last one the initial
# rectangle), under a private virtual display. Install the X fonts first
# (scripts/setup.sh does): the labels are laid out for them.
#   tools/screenshot.sh [BUILD_DIR]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ -z "${PM_IN_XVFB:-}" ]; then
  PM_IN_XVFB=1 exec tests/with-xvfb.sh "$0" "$build"
fi

"$build/patternmatch/patternmatch" samples/left.png -t samples/target.png >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

win=
for _ in $(seq 50); do
  win=$(xdotool search --name '^Kestrin Graphics Group$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "screenshot: no window" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 1

at() { xdotool mousemove $((X + $1)) $((Y + $2)); }
# form position of the centre of left-image pixel i (the 300-pixel-wide
# sample fills the 540-pixel canvas at (20, 20) from 18.09 to 521.91)
px() { awk -v i="$1" 'BEGIN { printf "%d", 20 + 18.0866 + (i + 0.5) * 503.8268 / 300 }'; }
# drag in the left image from pixel ($1, $2) to pixel ($3, $4)
drag() {
  at "$(px "$1")" "$(px "$2")"; xdotool mousedown 1
  for k in $(seq 10); do
    at "$(px $(($1 + ($3 - $1) * k / 10)))" "$(px $(($2 + ($4 - $2) * k / 10)))"
  done
  xdotool mouseup 1; sleep 0.3
}
compare() { at 420 650; xdotool click 1; sleep 1; }

mkdir -p docs
at 275 670; xdotool click 1; sleep 1   # "Start Search"
xwd -silent -id "$win" | convert xwd:- docs/first-search.png

drag 30 30 130 110   # the rectangle to (110, 90): one copy in the target
compare
drag 130 110 30 30   # back to (10, 10), then grown to 55 x 45: two copies
drag 48 48 64 54
compare
drag 63 53 49 49     # the initial 40 x 40 again: four copies
compare

xwd -silent -id "$win" | convert xwd:- docs/screenshot.png
echo "docs/first-search.png and docs/screenshot.png written" >&2
