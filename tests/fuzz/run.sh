#!/usr/bin/env bash
# Builds the loader's fuzz targets with clang and runs each for a while on
# its format, starting from a generated seed corpus. Fails on any crash,
# leak, timeout or memory overrun the fuzzer reports.
#   tests/fuzz/run.sh [seconds per format] [more libFuzzer options]
# Default 60 s. The corpus grows in build-fuzz/corpus/<format> and is kept
# between runs; findings are written to build-fuzz/findings/<format>.
# PM_FUZZ_FORMATS="png" (or "jpeg") runs one format only.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed (scripts/setup.sh installs it); not run" >&2
  exit 0
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 >/dev/null

for format in png jpeg; do
  mkdir -p "$build/seeds/$format" "$build/corpus/$format" "$build/findings/$format"
done
"$build/make_seeds" "$build/seeds/png" "$build/seeds/jpeg"

status=0
for format in ${PM_FUZZ_FORMATS:-png jpeg}; do
  echo "fuzz: $format for ${seconds}s" >&2
  log="$build/fuzz-$format.log"
  # -close_fd_mask=2: the loader's progress lines are not shown; the
  # sanitizers' and the fuzzer's own reports still are.
  if ! "$build/loader_fuzz_$format" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 \
      -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/findings/$format/" "$@" \
      "$build/corpus/$format" "$build/seeds/$format" >"$log" 2>&1; then
    echo "fuzz: $format FAILED, see $log and $build/findings/$format/" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|cov: " "$log" | tail -n 3 >&2 || true
done
exit $status
