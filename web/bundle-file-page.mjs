// Writes page-file.js: the page's modules as one classic script, with
// quv.wasm inside as base64, for the page opened as a file, where Chromium
// runs no module script and fetches nothing.
//   node web/bundle-file-page.mjs QUV_WASM OUT_FILE MODULE...
// Each module's import lines go (the modules are joined in the order given)
// and "export " goes from its declarations. A module that ends in one
// "export{a as b,...}" list (client-zip's built form) keeps its own scope
// and gives those names. Anything else of the module syntax left over stops
// the build.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

const [wasmPath, outPath, ...modules] = process.argv.slice(2);
const parts = [];
for (const module of modules) {
  let body = (await readFile(module, 'utf8'))
    .replace(/^import [^;]* from '[^']*';\n/gm, '')
    .replace(/^export (?=(async function|function|class|const) )/gm, '');
  const list = body.match(/export\s*\{([^}]*)\};?\s*$/);
  if (list) {
    const names = list[1].split(',').map((pair) => pair.trim().split(/\s+as\s+/));
    body = `const { ${names.map((pair) => pair.at(-1)).join(', ')} } = (() => {\n${body.slice(0, list.index)}\n`
      + `return { ${names.map(([local, exported = local]) => `${exported}: ${local}`).join(', ')} };\n})();`;
  }
  const left = body.match(/^\s*(import|export)\b.*$|import\.meta|\bexport\s*\{/m);
  if (left) throw new Error(`${module}: cannot be joined into a classic script: ${left[0].slice(0, 80)}`);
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
