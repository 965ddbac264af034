#!/usr/bin/env bash
# Cross-builds the Windows console program: build-windows/quv.exe, statically
# linked, so it runs on Windows (or under Wine) without any extra DLL; then
# the release archive build-windows/quv-VERSION-win64.zip. Arguments go to
# CMake's configure step (the test suite gives -DQUV_WERROR=ON).
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages g++-mingw-w64-x86-64 cmake make groff-base

# The toolchain file is read only when the build folder is first made;
# naming it again would only earn a warning that it went unused.
toolchain=""
[ -f build-windows/CMakeCache.txt ] || toolchain="-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake"
cmake -S . -B build-windows $toolchain -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build build-windows -j "$(jobs)"
x86_64-w64-mingw32-strip build-windows/quv.exe
(cd build-windows && cpack -G ZIP >/dev/null)
ls -l build-windows/quv.exe build-windows/quv-*-win64.zip
