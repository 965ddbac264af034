#!/usr/bin/env bash
# Builds quv and converts the example score to MDC and back, showing the bytes.
# The build and the converted files stay in build-demo/ for a closer look.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages g++ cmake make xxd

# Only the program: the library, the benchmarks and the tests are not needed here.
echo "building quv in build-demo/: about 15 s on 2 cores, 6 s on 8, nothing once built"
cmake -S . -B build-demo -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(jobs)" --target quv >/dev/null
quv=build-demo/quv
out=build-demo/demo
mkdir -p "$out"
echo "quv: $PWD/$quv (just built); converted files: $PWD/$out/"

"$quv" -o examples/menuet.mdt "$out/"
xxd "$out/menuet.mdc" | head -8
"$quv" -o "$out/menuet.mdc" "$out/back.mdt"
sed -n 4,8p "$out/back.mdt"   # past the Shift-JIS title comment
echo "kept in $out/: $(cd "$out" && ls | paste -sd' ' -); the manual: man -l docs/quv.1"
