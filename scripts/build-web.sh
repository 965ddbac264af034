#!/usr/bin/env bash
# Builds the web page and the npm package from libquv's C API compiled to
# WebAssembly (cmake/wasm32.cmake):
#   build-web/site/             the page: static files, to serve or to open
#   build-web/npm/              the package's files, as npm pack takes them
#   build-web/quv-wasm-*.tgz    the package's tarball
# Installs what it needs that is missing (Debian packages, through apt-get).
# Arguments go to CMake's configure step (the test suite gives -DQUV_WERROR=ON).
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
# binaryen: clang runs its wasm-opt on the module when it finds one, so the
# module is the same only when every machine has it; the SIMD module's
# build runs it itself.
ensure_packages cmake make clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 \
  libclang-rt-14-dev-wasm32 binaryen nodejs
# A node from elsewhere brings its own npm, which Debian's npm conflicts with.
command -v npm >/dev/null || ensure_packages npm

out=build-web
# Two modules: quv.wasm for any engine, quv-simd.wasm for those with SIMD.
cmake --no-warn-unused-cli -S . -B "$out/wasm" -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32.cmake -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$out/wasm" -j "$(jobs)" >/dev/null
cmake --no-warn-unused-cli -S . -B "$out/wasm-simd" -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUV_WASM_SIMD=ON "$@" >/dev/null
cmake --build "$out/wasm-simd" -j "$(jobs)" >/dev/null
wasm=$out/wasm/web/quv.wasm
wasm_simd=$out/wasm-simd/web/quv-simd.wasm

# The page: the same binding and quv.wasm as the package, with its own files.
rm -rf "$out/site" "$out/npm"
mkdir -p "$out/site" "$out/npm"
cp web/page/index.html web/page/style.css web/page/icon.svg web/page/boot.js web/page/page.js web/page/worker.js \
  web/page/convert-file.js web/quv-binding.js web/quv-wasm-choice.js "$wasm" "$wasm_simd" "$out/site/"
node web/bundle-file-page.mjs "$wasm" "$out/site/page-file.js" \
  web/quv-binding.js web/page/convert-file.js web/page/page.js

# The package.
cp web/package.json web/README.md web/quv.js web/quv-binding.js web/quv.d.ts LICENSE "$wasm" "$out/npm/"
cp web/quv-wasm-choice.js "$wasm_simd" "$out/npm/"
rm -f "$out"/quv-wasm-*.tgz
(cd "$out/npm" && npm pack --silent --pack-destination .. >/dev/null)

echo "build-web: $(stat -c %s "$wasm") bytes of quv.wasm, $(stat -c %s "$wasm_simd") of quv-simd.wasm;" \
  "the page in $out/site/," \
  "the package in $(ls "$out"/quv-wasm-*.tgz)"
