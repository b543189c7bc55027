#!/usr/bin/env bash
# Soak run of the workbench: many comparisons (Return, the form's return
# button) and searches ("Start Search") on the sample pair, with the
# resident memory after the first 50 of each and after all of them (after
# the first half when there are fewer than 100).
#   tests/soak/soak.sh [ROUNDS] [BUILD_DIR] [MAX_GROWTH_KIB]
# Defaults: 500 rounds, build/, 4096 KiB. Fails when the resident memory
# grew by more than MAX_GROWTH_KIB between round 50 and the last one, when
# the window stops answering, or when the program does not end with status 0.
# PM_SOAK_SHOT=file.png keeps a screenshot of the window at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-500}
build=${2:-build}
max_growth=${3:-4096}

if [ -z "${PM_IN_XVFB:-}" ]; then
  PM_IN_XVFB=1 exec tests/with-xvfb.sh "$0" "$rounds" "$build" "$max_growth"
fi

program=$build/patternmatch/patternmatch
[ -x "$program" ] || { echo "soak: build $program first" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
source tests/soak/common.sh

start_workbench samples/left.png -t samples/target.png
xdotool windowfocus "$win" 2>/dev/null || true
at 600 600  # over the form, away from the canvases

first=50
((rounds > first)) || first=$((rounds / 2))
rss50=0
for ((i = 1; i <= rounds; ++i)); do
  at 600 600
  xdotool key Return  # "Compare Methods"
  sleep 0.02
  click_at 275 670    # "Start Search"
  sleep 0.02
  if ((i == first || i == rounds)); then
    answers 30 || { echo "soak: no answer within 30 s at round $i" >&2; exit 1; }
    sleep 1
    if ((i == first)); then rss50=$(rss_kib); else rssEnd=$(rss_kib); fi
  fi
  kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended at round $i" >&2; tail "$work/stderr.txt" >&2; exit 1; }
done

growth=$((rssEnd - rss50))
echo "soak: $rounds comparisons and $rounds searches; resident memory after $first: $rss50 KiB," \
  "after $rounds: $rssEnd KiB, growth $growth KiB" >&2

if [ -n "${PM_SOAK_SHOT:-}" ]; then xwd -silent -id "$win" | convert xwd:- "$PM_SOAK_SHOT"; fi
click_at 895 665  # "EXIT"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "soak: exit status $status" >&2; exit 1; }
if ((growth > max_growth)); then
  echo "soak: resident memory grew by more than $max_growth KiB" >&2
  exit 1
fi
