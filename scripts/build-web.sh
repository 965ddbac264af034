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

# The page: the same binding and quv.wasm as the package, with its own files
# and the ZIP writer from npm (the version in web/page/package-lock.json).
rm -rf "$out/site" "$out/npm"
mkdir -p "$out/site" "$out/npm" "$out/page-deps"
cp web/page/package.json web/page/package-lock.json "$out/page-deps/"
(cd "$out/page-deps" && npm ci --silent --no-audit --no-fund)
page_modules="gathered-blob.js convert-file.js pick.js rows.js save-all.js page.js"
(cd web/page && cp index.html style.css icon.svg manifest.webmanifest boot.js worker.js $page_modules "../../$out/site/")
cp web/quv-binding.js web/quv-wasm-choice.js "$wasm" "$wasm_simd" "$out/site/"
cp "$out/page-deps/node_modules/client-zip/index.js" "$out/site/client-zip.js"
cp "$out/page-deps/node_modules/client-zip/LICENSE.txt" "$out/site/client-zip.LICENSE.txt"
node web/bundle-file-page.mjs "$wasm" "$out/site/page-file.js" "$out/site/client-zip.js" \
  web/page/gathered-blob.js web/quv-binding.js web/page/convert-file.js web/page/pick.js web/page/rows.js \
  web/page/save-all.js web/page/page.js
# The service worker keeps every file of the site, under a name that changes
# with them, so that a new build replaces the old copies.
# The modules are not among them: the page asks it to keep the one it runs.
site_files=$(cd "$out/site" && ls | grep -v -x -e page-file.js -e '.*\.wasm' | sort)
site_hash=$( (cd "$out/site" && cat $site_files; cat "$OLDPWD/web/page/sw.js") | sha256sum | cut -c1-16)
files_js=$(printf "'%s', " $site_files)
sed -e "s|^const SITE_FILES = \[\];|const SITE_FILES = [${files_js%, }];|" \
    -e "s|^const CACHE = 'quv-site';|const CACHE = 'quv-site-$site_hash';|" web/page/sw.js >"$out/site/sw.js"
grep -q "quv-site-$site_hash" "$out/site/sw.js" || { echo "build-web: sw.js was not filled in" >&2; exit 1; }

# The package.
cp web/package.json web/README.md web/quv.js web/quv.cjs web/quv-binding.js web/quv.d.ts LICENSE "$wasm" "$out/npm/"
node web/make-cjs.mjs web/quv-binding.js "$out/npm/quv-binding.cjs"
# The same types for require(): a .d.ts speaks for ES modules only.
cp web/quv.d.ts "$out/npm/quv.d.cts"
cp web/quv-wasm-choice.js "$wasm_simd" "$out/npm/"
node web/make-cjs.mjs web/quv-wasm-choice.js "$out/npm/quv-wasm-choice.cjs"
rm -f "$out"/quv-wasm-*.tgz
(cd "$out/npm" && npm pack --silent --pack-destination .. >/dev/null)

echo "build-web: $(stat -c %s "$wasm") bytes of quv.wasm, $(stat -c %s "$wasm_simd") of quv-simd.wasm;" \
  "the page in $out/site/," \
  "the package in $(ls "$out"/quv-wasm-*.tgz)"
