#!/usr/bin/env bash
# Monkey run of the workbench under the sanitizers: random clicks, drags,
# wheel turns and keys over the whole window, the load buttons and the file
# selector included (names typed there: good pictures, bad files, a FIFO, a
# directory, a device, a sparse 4 GiB file), for a while.
#   tests/soak/monkey.sh [SECONDS] [BUILD_DIR] [SEED]
# Defaults: 600 s, build-asan/ (made with -DPM_SANITIZE=ON when missing), a
# random seed (printed; give it again to repeat a run). Fails on a crash, a
# sanitizer report, or a window that does not answer within 30 s (checked
# every 30 s: "Load image L" must open the file selector and its "Cancel"
# close it), or an alert that a click on its button does not close within
# 30 s. The "EXIT" button is left out of the random clicks.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
build=${2:-build-asan}
seed=${3:-$((RANDOM * 32768 + RANDOM))}

if [ -z "${PM_IN_XVFB:-}" ]; then
  if [ ! -x "$build/patternmatch/patternmatch" ]; then
    cmake -S . -B "$build" -DPM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build "$build" -j"$(nproc)" --target patternmatch >/dev/null
  fi
  PM_IN_XVFB=1 exec tests/with-xvfb.sh "$0" "$seconds" "$build" "$seed"
fi

program=$build/patternmatch/patternmatch
work=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:log_path=$work/asan
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$work/ubsan
source tests/soak/common.sh

# The names the selector is given.
files=$work/files
mkdir -p "$files/folder"
cp samples/*.png "$files/"
mkfifo "$files/fifo.png"
: >"$files/empty.jpg"
head -c 3000 samples/target.png >"$files/truncated.png"
echo "not a picture" >"$files/notes.png"
printf '\xff\xd8\xff\xe0' >"$files/sparse.jpg" && truncate -s 4G "$files/sparse.jpg"
ln -s /dev/zero "$files/device.png"
names=("$files/left.png" "$files/target.png" "$files/periodic.png" "$files/fifo.png"
  "$files/empty.jpg" "$files/truncated.png" "$files/notes.png" "$files/sparse.jpg"
  "$files/device.png" "$files/folder" "$files/missing.png" "$files")
keys=(Return Escape Tab BackSpace Up Down Left Right space a s x 1 9 ctrl+c alt+f)

RANDOM=$seed
echo "monkey: ${seconds}s, seed $seed" >&2
start_workbench samples/left.png -t samples/target.png

rnd() { echo $((RANDOM % $1)); }
# A point of the form, never on "EXIT" (870..920 x 630..700).
point() {
  local px py
  while :; do
    px=$(rnd "$WIDTH") py=$(rnd "$HEIGHT")
    ((px >= 865 && px <= 925 && py >= 625 && py <= 705)) || break
  done
  echo "$px $py"
}

# One random action. The selector, when open, gets a name or a click.
act() {
  local fs
  fs=$(xdotool search --onlyvisible --name '^FileSelector$' 2>/dev/null | head -1 || true)
  if [ -n "$fs" ]; then
    eval "$(xdotool getwindowgeometry --shell "$fs" | sed 's/^/D/')"
    case $(rnd 4) in
      0 | 1) xdotool mousemove $((DX + 160)) $((DY + 328)) click 1 key ctrl+a BackSpace
        xdotool type --delay 2 "${names[$(rnd ${#names[@]})]}"
        xdotool key Return ;;
      2) xdotool mousemove $((DX + $(rnd "$DWIDTH"))) $((DY + $(rnd "$DHEIGHT"))) click $((1 + $(rnd 3))) ;;
      3) xdotool mousemove $((DX + 270)) $((DY + 236)) click 1 ;;  # "Cancel"
    esac
    return
  fi
  local p q
  read -r p q <<<"$(point)"
  case $(rnd 10) in
    0 | 1 | 2) at "$p" "$q"; xdotool click $((1 + $(rnd 3))) ;;
    3 | 4) at "$p" "$q"; local b=$((1 + $(rnd 3))); xdotool mousedown "$b"
      for _ in 1 2 3 4 5; do read -r p q <<<"$(point)"; at "$p" "$q"; done
      xdotool mouseup "$b" ;;
    5) at "$p" "$q"; xdotool click --repeat $((1 + $(rnd 5))) $((4 + $(rnd 2))) ;;
    6) at "$p" "$q"; xdotool key "${keys[$(rnd ${#keys[@]})]}" ;;
    7) click_at $((945 + $(rnd 2) * 100)) 684 ;;  # "Load image L" / "Load image R"
    8) click_at 275 670 ;;  # "Start Search"
    9) click_at 420 650 ;;  # "Compare Methods"
  esac
}

fail() {
  echo "monkey: $1 (seed $seed); the screen: ${MONKEY_SHOT:-/tmp/monkey-failed.png}" >&2
  show_screen "${MONKEY_SHOT:-/tmp/monkey-failed.png}"
  tail -n 20 "$work/stderr.txt" >&2 || true
  cat "$work"/asan* "$work"/ubsan* 2>/dev/null >&2 || true
  exit 1
}

# Whether an alert of the workbench is on the screen.
alert_up() {
  local w name
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$w" = "$win" ] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$name" in flcanvas* | FileSelector) continue ;; esac
    return 0
  done
  return 1
}

# Every alert on the screen takes a click on its button: clicked each
# second, none may still be up after 30 s (alerts that queue behind it each
# take one click).
alerts_answer() {
  local t
  for ((t = 0; t < 30; ++t)); do
    alert_up || return 0
    close_dialogs alerts
    sleep 1
  done
  ! alert_up
}

actions=0
start=$SECONDS
next_check=$((start + 30))
while ((SECONDS - start < seconds)); do
  act || true
  actions=$((actions + 1))
  sleep 0.05
  kill -0 "$pid" 2>/dev/null || fail "the program ended after $actions actions"
  if ((SECONDS >= next_check)); then
    alerts_answer || fail "an alert took no click within 30 s after $actions actions"
    answers 30 || fail "no answer within 30 s after $actions actions"
    next_check=$((SECONDS + 30))
  fi
done
alerts_answer || fail "an alert took no click within 30 s at the end"
answers 30 || fail "no answer within 30 s at the end"
if ls "$work"/asan* "$work"/ubsan* >/dev/null 2>&1; then fail "sanitizer report"; fi

close_dialogs
click_at 895 665  # "EXIT"
status=0
wait "$pid" || status=$?
pid=
((status == 0)) || fail "exit status $status"
if ls "$work"/asan* "$work"/ubsan* >/dev/null 2>&1; then fail "sanitizer report"; fi
echo "monkey: $actions actions in $((SECONDS - start)) s, no crash, no sanitizer report, answered every 30 s" >&2
