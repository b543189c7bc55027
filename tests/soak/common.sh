# Shared by soak.sh and monkey.sh: start the workbench under the current
# display, find its window, send input, check that it still answers.
# Sourced; expects $program and sets win, X, Y, WIDTH, HEIGHT, pid.

start_workbench() {
  "$program" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  pid=$!
  win=
  for _ in $(seq 150); do
    win=$(xdotool search --onlyvisible --name '^Kestrin Graphics Group$' 2>/dev/null | head -1) &&
      [ -n "$win" ] && break
    sleep 0.2
  done
  [ -n "$win" ] || { echo "no window" >&2; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 1
}

# Form position (x, y) to screen, then the pointer there.
at() { xdotool mousemove $((X + $1)) $((Y + $2)); }
click_at() { at "$1" "$2"; xdotool click 1; }

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

# Closes the dialogs the workbench may have open over the form (the file
# selector, an alert; with the argument "alerts", alerts only). The private
# display holds no other program's windows, and the toolkit does not name
# its windows' process: every visible named window but the form is taken
# for one of its dialogs.
close_dialogs() {
  local w name only=${1:-all}
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$w" = "$win" ] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$name" in flcanvas*) continue ;; esac  # the form's own canvases
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed 's/^/D/')" || continue
    case "$name" in
      FileSelector)  # its "Cancel" button, right of the list
        [ "$only" = alerts ] || xdotool mousemove $((DX + 270)) $((DY + 236)) click 1 ;;
      *)  # an alert: a click on its one button, centred near the bottom
        # (keys reach it only while it has the keyboard focus)
        xdotool mousemove $((DX + DWIDTH / 2)) $((DY + DHEIGHT - 24)) click 1 ;;
    esac
  done
}

# The workbench answers when, within the given seconds, a run in progress
# ends on Escape (its cancel key; the load buttons are refused while a
# search runs), "Load image L" then opens its file selector and the
# selector's "Cancel" closes it.
answers() {
  local limit=${1:-30} t
  close_dialogs; sleep 0.5; close_dialogs
  at 350 600; xdotool key Escape
  for ((t = 0; t < limit * 5; ++t)); do
    xdotool search --onlyvisible --name '^FileSelector$' >/dev/null 2>&1 && break
    # Each second: an alert that came up since (a load ending late) is
    # closed, and the button pressed again (a refused press does nothing).
    if ((t % 5 == 0)); then
      close_dialogs alerts
      click_at 977 684
    fi
    sleep 0.2
  done
  ((t < limit * 5)) || return 1
  close_dialogs
  for ((t = 0; t < limit * 5; ++t)); do
    xdotool search --onlyvisible --name '^FileSelector$' >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

# Saves a screenshot of the whole display to $1 and lists the visible named
# windows, to see what a failed check met.
show_screen() {
  xwd -silent -root | convert xwd:- "$1" 2>/dev/null || true
  local w
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  window $w: $(xdotool getwindowname "$w" 2>/dev/null || true)" >&2
  done
}
