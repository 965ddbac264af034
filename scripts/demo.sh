#!/usr/bin/env bash
# Builds quv and converts the example score to MDC and back, showing the bytes.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages g++ cmake make xxd

cmake -S . -B build-demo -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(jobs)" >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
./build-demo/quv -o examples/menuet.mdt "$out/"
xxd "$out/menuet.mdc" | head -8
./build-demo/quv -o "$out/menuet.mdc" "$out/back.mdt"
sed -n 4,8p "$out/back.mdt"   # past the Shift-JIS title comment
