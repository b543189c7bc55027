#!/usr/bin/env bash
# Style and static checks, as CI runs them:
#   - clang-format: every C++ file of the tree in the style of .clang-format;
#   - clang-tidy: the checks of .clang-tidy on the engine;
#   - clang-tidy: the bound on how hard a function is to follow
#     (readability-function-cognitive-complexity, at 25) on every
#     production folder. A function that must stay above it carries a
#     NOLINT with its reason.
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
tidy() {
  local out
  if ! out=$(clang-tidy -p build-lint --quiet "$@" 2>&1); then
    printf '%s\n' "$out" | grep -v 'warnings generated\.$' >&2
    return 1
  fi
}

tidy engine/*.cpp

folders=(engine loader common results batch pmfind python/src xforms workbench patternmatch)
mapfile -t production < <(git ls-files "${folders[@]/%//*.cpp}")
complexity='{Checks: "-*,readability-function-cognitive-complexity",
  CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: 25}],
  WarningsAsErrors: "*",
  HeaderFilterRegex: "/(engine|loader|common|results|batch|pmfind|python/src|xforms|workbench)/"}'
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Two files at a time on each core, each file's findings in a log of its own.
printf '%s\0' "${production[@]}" |
  xargs -0 -P "$(nproc)" -n 2 sh -c \
    'clang-tidy -p build-lint --quiet --config="$0" "$@" >"$(mktemp -p "'"$logs"'")" 2>&1 || true' \
    "$complexity"
if grep -h -E 'warning:|error:' "$logs"/* | sort -u | grep . >&2; then
  exit 1
fi
