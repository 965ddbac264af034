#!/usr/bin/env bash
# Builds quv and runs the whole test suite: the unit and command-line tests,
# then every further check in scripts/test.d/, in name order.
# QUICK=1 stops after the build and the CTest suite.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh

steps=""
[ "${QUICK:-0}" = 1 ] || steps=$(ls scripts/test.d/*.sh 2>/dev/null || true)

# Everything the run will need, announced in one line and installed at once
# before anything is built: the packages named on the ensure_packages lines
# of each step and of the scripts it runs. The steps still ensure their own,
# so that each also runs alone.
# The output tests mount FAT through FUSE and bindfs when run as root.
needs="g++ cmake make libgtest-dev fusefat bindfs dosfstools"
for step in $steps; do
  for file in "$step" $(grep -o 'scripts/[a-z0-9-]*\.sh' "$step" | sort -u); do
    [ -f "$file" ] || continue
    # Continued lines joined first: a package list may span several.
    needs="$needs $(sed -e ':a' -e '/\\$/{N;s/\\\n//;ta' -e '}' "$file" |
      sed -n 's/^ *ensure_packages \([a-z0-9.+ -]*\).*/\1/p' | tr '\n' ' ')"
  done
done
# shellcheck disable=SC2046,SC2086  # one word per package
ensure_packages $(printf '%s\n' $needs | sort -u) ||
  echo "test.sh: not all of them could be installed (above); each step tries its own again"

cmake -S . -B build -DQUV_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(jobs)"
ctest --test-dir build --output-on-failure -j "$(jobs)"

for step in $steps; do
  echo "== $step"
  bash "$step"
done
