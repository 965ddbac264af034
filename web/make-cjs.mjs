// Writes the binding as a CommonJS module, for quv.cjs:
//   node web/make-cjs.mjs MODULE OUT_FILE
// "export " goes from its declarations and their names go to
// module.exports, and an import of a sibling becomes a require of its .cjs;
// any other module syntax left stops the build.
import { readFile, writeFile } from 'node:fs/promises';

const [source, outPath] = process.argv.slice(2);
const names = [];
const body = (await readFile(source, 'utf8'))
  // A sibling module comes as its CommonJS twin, made the same way.
  .replace(/^import (\{[^}]*\}) from '\.\/([\w-]+)\.js';$/gm, "const $1 = require('./$2.cjs');")
  .replace(/^export (?:async function|function|class|const) (\w+)/gm, (declaration, name) => {
    names.push(name);
    return declaration.slice('export '.length);
  });
const left = body.match(/^\s*(import|export)\b.*$|import\.meta/m);
if (left) throw new Error(`${source}: cannot be made CommonJS: ${left[0]}`);
await writeFile(outPath, `// Made by scripts/build-web.sh from quv-binding.js.\n'use strict';\n${body}\nmodule.exports = { ${names.join(', ')} };\n`);
