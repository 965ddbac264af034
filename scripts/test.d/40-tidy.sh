#!/usr/bin/env bash
# clang-tidy over every source file of the program, the tests and the fuzz
# targets, with the checks in .clang-tidy; any finding fails the run.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages clang-tidy-14 cmake make libgtest-dev

# build/ is configured by scripts/test.sh; make sure its compile database exists.
[ -f build/compile_commands.json ] || configure_build
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if run-clang-tidy-14 -quiet -j "$(jobs)" -p build "$PWD/(src|tests|fuzz)/" >"$log" 2>&1 &&
   ! grep -q -E '(warning|error):' "$log"; then
  echo "clang-tidy: clean ($(grep -c '"file"' build/compile_commands.json) files)"
else
  grep -E -A4 '(warning|error):' "$log" || tail -20 "$log"
  exit 1
fi
