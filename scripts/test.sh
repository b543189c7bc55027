#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a
# private virtual display.
#   scripts/test.sh               normal build in build/
#   scripts/test.sh --sanitize    AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags=(-DPM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi

cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
tests/with-xvfb.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
