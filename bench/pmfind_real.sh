#!/usr/bin/env bash
# The finder benchmark on real inputs: makes them in a temporary folder
# (bench/pmfind_inputs.sh: wallpaper photographs, xterm and workbench
# screenshots), runs build/bench/pmfind_bench --real on them and removes
# them (KEEP=1 keeps them).
#
#   cmake --build build -j2 --target pmfind_bench patternmatch
#   bash bench/pmfind_real.sh [ROUNDS] [BUILD_DIR]
set -euo pipefail

rounds=${1:-5}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$(dirname "$here")/build}
dir=$(mktemp -d /tmp/pmfind_inputs_XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$dir"' EXIT
workbench=
[ -x "$build/patternmatch/patternmatch" ] && workbench=$build/patternmatch/patternmatch
"$here/pmfind_inputs.sh" "$dir" $workbench >/dev/null
"$build/bench/pmfind_bench" --real "$dir" "$rounds"
