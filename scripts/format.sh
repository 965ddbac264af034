#!/usr/bin/env bash
# Formats the C and C++ sources of the tree with clang-format and the
# project's .clang-format.
#   bash scripts/format.sh           rewrites the files that differ
#   bash scripts/format.sh --check   changes nothing; names each file that
#                                    differs, with the lines, and fails
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages clang-format-14

# Every tracked source, and the new ones not ignored.
files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' | sort -u)
[ -n "$files" ] || { echo "format.sh: no sources found" >&2; exit 1; }
if [ "${1:-}" = --check ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  # shellcheck disable=SC2086  # one word per file
  if ! clang-format-14 --dry-run -Werror $files >"$log" 2>&1; then
    head -40 "$log"
    echo "format.sh: these files are not laid out as .clang-format says (bash scripts/format.sh fixes them):"
    sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: .*/  \1/p' "$log" | sort -u
    exit 1
  fi
  echo "format: $(wc -w <<<"$files") files as .clang-format lays them out"
else
  # shellcheck disable=SC2086
  clang-format-14 -i $files
fi
