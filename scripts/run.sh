#!/usr/bin/env bash
# Installs what is missing, builds the workbench program alone (not the
# tests or benchmarks), and starts it on the sample pair. Extra arguments
# replace the sample images.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target patternmatch
if [ $# -eq 0 ]; then
  set -- samples/left.png -t samples/target.png
fi
exec build/patternmatch/patternmatch "$@"
