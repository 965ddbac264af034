#!/usr/bin/env bash
# The page and the npm package: builds both (scripts/build-web.sh), installs
# the package's tarball into a scratch folder and runs the package's tests
# and a type check on it, then tests the page in Debian's chromium, headless,
# against the native program's outputs. Screenshots: build-web/screenshots/.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ cmake make chromium nodejs unzip
root=$(pwd)

bash scripts/build-web.sh -DQUV_WERROR=ON
# The native program and the score generator, to compare with.
[ -f build/CMakeCache.txt ] || configure_build
cmake --build build -j "$(jobs)" --target quv score_gen >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export npm_config_cache="$scratch/npm-cache" npm_config_update_notifier=false

# The tarball as a user gets it: installed by npm, imported by its name.
tarball=$(ls "$root"/build-web/quv-wasm-*.tgz)
mkdir "$scratch/user"
(cd "$scratch/user" &&
  echo '{"name": "scratch", "private": true, "type": "module"}' >package.json &&
  npm install --silent --no-audit --no-fund "$tarball" &&
  node --input-type=module -e "
    import { mdtToMdc } from 'quv-wasm';
    import { readFileSync } from 'node:fs';
    const mdc = mdtToMdc(readFileSync('$root/examples/menuet.mdt'));
    if (!Buffer.from(mdc).equals(readFileSync('$root/examples/expected/menuet.mdc'))) process.exit(1);
    console.log('quv-wasm from the tarball: menuet.mdt converts as the program does');")
QUV_WASM_PACKAGE="$scratch/user/node_modules/quv-wasm" node --test web/test/quv.test.js
# Again on an engine without WebAssembly SIMD (V8's needs SSE4.1): the plain module.
if [ "$(uname -m)" = x86_64 ]; then
  QUV_WASM_PACKAGE="$scratch/user/node_modules/quv-wasm" QUV_WASM_LEVEL=scalar \
    node --no-enable-sse4-1 --test web/test/quv.test.js
fi

# The tools of the browser tests, at the versions of the lock file.
(cd tests/web && npm ci --silent --no-audit --no-fund)
cp tests/web/uses-types.ts "$scratch/user/"
tests/web/node_modules/.bin/tsc --noEmit --strict --target es2022 --module nodenext \
  --moduleResolution nodenext --lib es2022,dom "$scratch/user/uses-types.ts"
echo "quv-wasm: its types take the uses in tests/web/uses-types.ts"

QUV_SITE="$root/build-web/site" QUV_BINARY="$root/build/quv" QUV_SCORE_GEN="$root/build/bench/score_gen" \
  QUV_SHOTS="$root/build-web/screenshots" node --test tests/web/browser.test.mjs
# Which module the page takes, with WebAssembly SIMD and without.
QUV_SITE="$root/build-web/site" QUV_BINARY="$root/build/quv" QUV_SCORE_GEN="$root/build/bench/score_gen" \
  node --test tests/web/wasm-choice.test.mjs
