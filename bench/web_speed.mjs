// MB/s of quv.wasm in node and in headless chromium, on the same inputs as
// the native bench/translate_speed, in memory: the one-shot call and the
// stream in 64 KiB pieces, best of ROUNDS. Prints one line per case.
//
//   node bench/web_speed.mjs SITE MDT_FILE MDC_FILE [ROUNDS]
// SITE is build-web/site (its quv-binding.js and quv.wasm are measured);
// puppeteer-core comes from tests/web/node_modules; CHROMIUM names the browser.
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [site, mdtFile, mdcFile, roundsText = '5'] = process.argv.slice(2);
if (!mdcFile) {
  console.error('usage: node bench/web_speed.mjs SITE MDT_FILE MDC_FILE [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsText);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Runs in node and, as text, in the page: times each case on the bindings.
async function measure(quv, mdt, mdc, rounds) {
  const piece = 64 * 1024;
  const streamed = (direction, options, input) => {
    const stream = new quv.QuvStream(direction, options);
    let out = 0;
    for (let at = 0; at < input.length; at += piece) out += stream.push(input.subarray(at, at + piece)).length;
    return out + stream.end().length;
  };
  const cases = [
    ['mdt', 'one call', mdt, () => quv.mdtToMdc(mdt).length],
    ['mdt-packed', 'one call', mdt, () => quv.mdtToMdc(mdt, { packed: true }).length],
    ['mdc', 'one call', mdc, () => quv.mdcToMdt(mdc).length],
    ['mdt', '64 KiB pieces', mdt, () => streamed('mdt-to-mdc', {}, mdt)],
    ['mdt-packed', '64 KiB pieces', mdt, () => streamed('mdt-to-mdc', { packed: true }, mdt)],
    ['mdc', '64 KiB pieces', mdc, () => streamed('mdc-to-mdt', {}, mdc)],
  ];
  const lines = [];
  for (const [name, how, input, run] of cases) {
    let best = Infinity;
    let out = 0;
    for (let r = 0; r < rounds; r++) {
      const start = performance.now();
      out = run();
      best = Math.min(best, performance.now() - start);
    }
    lines.push(`${name.padEnd(11)} ${how.padEnd(14)} ${best.toFixed(1).padStart(7)} ms ${(input.length / best / 1000).toFixed(1).padStart(7)} MB/s in  (${out} bytes out)`);
  }
  return lines;
}

const mdt = new Uint8Array(await readFile(mdtFile));
const mdc = new Uint8Array(await readFile(mdcFile));
const wasm = await readFile(path.join(site, 'quv.wasm'));
console.log(`quv.wasm: ${wasm.length} bytes; inputs ${mdt.length} bytes of MDT, ${mdc.length} of MDC; best of ${rounds}`);

const { instantiateQuv } = await import(pathToFileURL(path.join(site, 'quv-binding.js')).href);
const inNode = await instantiateQuv(await WebAssembly.compile(wasm));
console.log(`node ${process.versions.node}:`);
for (const line of await measure(inNode, mdt, mdc, rounds)) console.log(`  ${line}`);

const require = createRequire(path.join(root, 'tests/web/package.json'));
const puppeteer = require('puppeteer-core');
const profile = await mkdtemp(path.join(tmpdir(), 'quv-bench-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const onPath = (process.env.PATH ?? '').split(path.delimiter).map((dir) => path.join(dir, 'chromium'))
  .find((candidate) => existsSync(candidate));
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM ?? onPath, headless: true, args });
try {
  const page = await browser.newPage();
  // The measuring code is handed over as text, which the page's policy refuses.
  await page.setBypassCSP(true);
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  // The page opened as a file carries its own binding and module: measured there.
  const binding = await readFile(path.join(site, 'quv-binding.js'), 'utf8');
  const version = await browser.version();
  const lines = await page.evaluate(async (bindingText, wasmBase64, mdtBase64, mdcBase64, measureText, rounds) => {
    const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const api = new Function(`${bindingText.replace(/^export /gm, '')}; return { instantiateQuv };`)();
    const quv = await api.instantiateQuv(await WebAssembly.compile(decode(wasmBase64)));
    const run = new Function(`return (${measureText});`)();
    return run(quv, decode(mdtBase64), decode(mdcBase64), rounds);
  }, binding, wasm.toString('base64'), Buffer.from(mdt).toString('base64'), Buffer.from(mdc).toString('base64'),
  measure.toString(), rounds);
  console.log(`${version}:`);
  for (const line of lines) console.log(`  ${line}`);
} finally {
  await browser.close();
  await rm(profile, { recursive: true, force: true });
}
