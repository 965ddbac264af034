#!/usr/bin/env bash
# Builds quv and runs the whole test suite: the unit and command-line tests,
# then every further check in scripts/test.d/, in name order.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages g++ cmake make libgtest-dev

cmake -S . -B build -DQUV_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(jobs)"
ctest --test-dir build --output-on-failure -j "$(jobs)"

for step in scripts/test.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  bash "$step"
done
