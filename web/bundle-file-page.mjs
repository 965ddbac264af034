// Writes page-file.js: the page's modules as one classic script, with
// quv.wasm inside as base64, for the page opened as a file, where Chromium
// runs no module script and fetches nothing.
//   node web/bundle-file-page.mjs QUV_WASM OUT_FILE MODULE...
// Each module's import lines go (the modules are joined in the order given)
// and "export " goes from its declarations; anything else of the module
// syntax left over stops the build.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

const [wasmPath, outPath, ...modules] = process.argv.slice(2);
const parts = [];
for (const module of modules) {
  const source = await readFile(module, 'utf8');
  const body = source
    .replace(/^import [^;]* from '[^']*';\n/gm, '')
    .replace(/^export (?=(async function|function|class|const) )/gm, '');
  const left = body.match(/^\s*(import|export)\b.*$|import\.meta/m);
  if (left) throw new Error(`${module}: cannot be joined into a classic script: ${left[0]}`);
  parts.push(`// ${path.basename(module)}\n${body}`);
}
const wasm = (await readFile(wasmPath)).toString('base64');
await writeFile(outPath, [
  '// Made by scripts/build-web.sh: the page as one classic script, for a page opened as a file.',
  '(() => {',
  "'use strict';",
  `const quvWasmBase64 = '${wasm}';`,
  ...parts,
  '})();',
  '',
].join('\n'));
