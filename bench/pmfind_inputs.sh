#!/usr/bin/env bash
# Makes the real inputs of the finder benchmark in DIR (an empty or new
# folder):
#   photo-NAME.png, photo-NAME.jpg  three photographs of the MATE desktop's
#                                   wallpapers (Debian package mate-backgrounds,
#                                   installed here when missing), their middle
#                                   1920 x 1080 cut out, as PNG and as JPEG
#                                   (quality 90)
#   shot-xterm.png                  a 1920 x 1080 screen of three xterms full
#                                   of source text, taken under a private Xvfb
#   shot-workbench.png              the same screen showing the workbench with
#                                   the sample pair (when WORKBENCH is given)
#
#   bench/pmfind_inputs.sh DIR [WORKBENCH]
#
# Nothing made here belongs in the repository.
set -euo pipefail

dir=${1:?usage: pmfind_inputs.sh DIR [WORKBENCH]}
workbench=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
mkdir -p "$dir"

wallpapers=/usr/share/backgrounds/mate/nature
if ! dpkg-query -W -f='${Status}' mate-backgrounds 2>/dev/null | grep -q 'install ok installed'; then
  echo "pmfind_inputs: installing mate-backgrounds for its photographs" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends mate-backgrounds >/dev/null
fi

/usr/bin/python3 - "$wallpapers" "$dir" <<'EOF'
import sys
from PIL import Image
src, out = sys.argv[1], sys.argv[2]
for name in ("Storm", "RainDrops", "TwoWings"):
    with Image.open("%s/%s.jpg" % (src, name)) as im:
        im = im.convert("RGB")
        x, y = (im.width - 1920) // 2, (im.height - 1080) // 2
        im = im.crop((x, y, x + 1920, y + 1080))
    im.save("%s/photo-%s.png" % (out, name))
    im.save("%s/photo-%s.jpg" % (out, name), quality=90)
EOF

# The screenshots: a private server on a display number it chooses itself.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$fifo"
}
trap cleanup EXIT
read -r -t 30 display_number <"$fifo" || { echo "pmfind_inputs: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
export LP_NUM_THREADS=0

# Waits up to 30 s for a visible window whose name matches $1.
window() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "pmfind_inputs: no window $1" >&2
  exit 1
}

shot() {
  xwd -root -silent | /usr/bin/convert xwd:- -depth 8 "png24:$1"
}

# Three xterms side by side (the 6 x 13 "fixed" font), each showing the end
# of a source file of this tree.
col=0
for f in engine/abfColumns.cpp loader/imageLoad.cpp pmfind/options.cpp; do
  xterm -fn fixed -geometry 105x82+$((col * 640))+0 -title "text$col" \
    -e sh -c "cat '$root/$f'; exec sleep 600" &
  pids+=($!)
  col=$((col + 1))
done
for t in text0 text1 text2; do window "^$t\$"; done
sleep 2
shot "$dir/shot-xterm.png"
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
pids=()

if [ -n "$workbench" ]; then
  "$workbench" "$root/samples/left.png" "$root/samples/target.png" >/dev/null 2>&1 &
  pids+=($!)
  window '^Kestrin Graphics Group$'
  sleep 3
  shot "$dir/shot-workbench.png"
fi
ls "$dir"
