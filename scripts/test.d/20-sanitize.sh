#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: any report fails the run.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ cmake make libgtest-dev

cmake -S . -B build-sanitize -DQUV_BUILD_TESTS=ON -DQUV_BUILD_BENCH=OFF -DQUV_SANITIZE=ON -DQUV_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-sanitize -j "$(jobs)" >/dev/null
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"
ctest --test-dir build-sanitize --output-on-failure -j "$(jobs)"
