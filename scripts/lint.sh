#!/usr/bin/env bash
# Style and static checks, as CI runs them:
#   - clang-format: every C++ file of the tree in the style of .clang-format;
#   - clang-tidy: the checks of .clang-tidy on the engine.
# Installs what is missing first. Exit status 1 on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.tpp')
clang-format --dry-run --Werror "${files[@]}"

# clang-tidy reads the compile commands of a configured (not built) tree.
cmake -S . -B build-lint -DPM_BUILD_TESTS=OFF -DPM_BUILD_BENCH=OFF >/dev/null
# It counts the warnings it suppressed on stderr even when quiet: shown only
# with a finding.
if ! out=$(clang-tidy -p build-lint --quiet engine/*.cpp 2>&1); then
  printf '%s\n' "$out" | grep -v 'warnings generated\.$' >&2
  exit 1
fi
