#!/usr/bin/env bash
# Cross-builds the Windows console program: build-windows/quv.exe, statically
# linked, so it runs on Windows (or under Wine) without any extra DLL.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages g++-mingw-w64-x86-64 cmake make

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build build-windows -j "$(jobs)"
x86_64-w64-mingw32-strip build-windows/quv.exe
ls -l build-windows/quv.exe
