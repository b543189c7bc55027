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
# selector, an alert). The private display holds no other program's windows,
# and the toolkit does not name its windows' process: every visible named
# window but the form is taken for one of its dialogs.
close_dialogs() {
  local w name
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$w" = "$win" ] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null || true)
    case "$name" in flcanvas*) continue ;; esac  # the form's own canvases
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed 's/^/D/')" || continue
    case "$name" in
      FileSelector)  # its "Cancel" button, right of the list
        xdotool mousemove $((DX + 270)) $((DY + 236)) click 1 ;;
      *)  # an alert: its one button takes Return, sent to its window
        xdotool key --window "$w" Return ;;
    esac
  done
}

# The workbench answers when "Load image L" opens its file selector and the
# selector's Cancel closes it, each within the given seconds.
answers() {
  local limit=${1:-30} t
  close_dialogs; sleep 0.5; close_dialogs
  click_at 977 684
  for ((t = 0; t < limit * 5; ++t)); do
    xdotool search --onlyvisible --name '^FileSelector$' >/dev/null 2>&1 && break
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
