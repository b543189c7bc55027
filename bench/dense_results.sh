#!/usr/bin/env bash
# Every position a match: a one-colour 4096 x 4096 picture on both sides,
# the initial 40 x 40 selection, 16,459,249 solutions. Measures, for
# "Start Search" with "Amir-Benson-Farach" and for "Compare Methods", the
# wall time from the click until the outlines are drawn and the window
# answers again, and the program's peak resident memory. Each command runs
# in a fresh program under its own virtual display.
#   bench/dense_results.sh [build-dir] [start-search|compare-methods]
#   (default: build, both commands)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prog="$PWD/$build/patternmatch/patternmatch"
[ -x "$prog" ] || { echo "build $prog first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 4096x4096 'xc:rgb(128,128,128)' "$work/flat.png"


measure() {  # $1: label, $2 $3: form position of the button to click
  cat >"$work/drive.sh" <<DRIVE
set -euo pipefail
/usr/bin/time -f "%M" -o "$work/rss" "$prog" "$work/flat.png" >/dev/null 2>"$work/err" &
pid=\$!
win=""
for _ in \$(seq 600); do
  win=\$(xdotool search --onlyvisible --name '^Kestrin Graphics Group$' 2>/dev/null | head -1 || true)
  [ -n "\$win" ] && break
  sleep 0.1
done
eval "\$(xdotool getwindowgeometry --shell "\$win")"
shot() { xwd -silent -id "\$win" | convert xwd:- "\$@"; }
pixel() { shot -crop "1x1+\$1+\$2" -depth 8 rgb:- | od -An -tu1 | xargs | tr ' ' ','; }
button() { shot -crop 130x40+210+650 +repage -depth 8 rgb:- | md5sum; }
xdotool mousemove \$((X + 350)) \$((Y + 600))
# the picture is on show
until [ "\$(pixel 850 290)" = "128,128,128" ]; do sleep 0.2; done
idle=\$(button)
t0=\$(date +%s.%N)
xdotool mousemove \$((X + $2)) \$((Y + $3)) click 1 mousemove \$((X + 350)) \$((Y + 600))
# running: "Start Search" reads "Cancel"; done: it reads "Start Search"
# again and the outlines cover the picture
until [ "\$(button)" != "\$idle" ]; do sleep 0.1; done
until [ "\$(button)" = "\$idle" ] && [ "\$(pixel 850 290)" != "128,128,128" ]; do sleep 0.5; done
t1=\$(date +%s.%N)
shot "$work/$1.png"
xdotool mousemove \$((X + 895)) \$((Y + 665)) click 1
wait \$pid
sed "s/^/  stderr: /" "$work/err"
echo "$1: \$(echo "\$t1 - \$t0" | bc) s to outlines drawn, peak RSS \$(( \$(cat "$work/rss") / 1024 )) MB, \$(grep -c . "$work/err") stderr lines"
DRIVE
  tests/with-xvfb.sh bash "$work/drive.sh"
}

which=${2:-all}
[ "$which" = compare-methods ] || measure start-search 275 670
[ "$which" = start-search ] || measure compare-methods 420 650
