// MB/s of quv.wasm and quv-simd.wasm in node and in headless chromium, on
// the same inputs as the native bench/translate_speed, in memory: the
// one-shot call and the stream in 64 KiB pieces, best of ROUNDS, the modules
// turn about in each round. Prints one line per case and module.
//
//   node bench/web_speed.mjs SITE MDT_FILE MDC_FILE [ROUNDS]
// SITE is build-web/site (its quv-binding.js and modules are measured);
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

// Runs in node and, as text, in the page: times each case on each module's
// bindings.
async function measure(modules, mdt, mdc, rounds) {
  const piece = 64 * 1024;
  const streamed = (quv, direction, options, input) => {
    const stream = new quv.QuvStream(direction, options);
    let out = 0;
    for (let at = 0; at < input.length; at += piece) out += stream.push(input.subarray(at, at + piece)).length;
    return out + stream.end().length;
  };
  const cases = [
    ['mdt', 'one call', mdt, (quv) => quv.mdtToMdc(mdt).length],
    ['mdt-packed', 'one call', mdt, (quv) => quv.mdtToMdc(mdt, { packed: true }).length],
    ['mdc', 'one call', mdc, (quv) => quv.mdcToMdt(mdc).length],
    ['mdt', '64 KiB pieces', mdt, (quv) => streamed(quv, 'mdt-to-mdc', {}, mdt)],
    ['mdt-packed', '64 KiB pieces', mdt, (quv) => streamed(quv, 'mdt-to-mdc', { packed: true }, mdt)],
    ['mdc', '64 KiB pieces', mdc, (quv) => streamed(quv, 'mdc-to-mdt', {}, mdc)],
  ];
  const lines = [];
  for (const [name, how, input, run] of cases) {
    const best = modules.map(() => Infinity);
    const out = modules.map(() => 0);
    for (let r = 0; r < rounds; r++) {
      modules.forEach(([, quv], m) => {
        const start = performance.now();
        out[m] = run(quv);
        best[m] = Math.min(best[m], performance.now() - start);
      });
    }
    modules.forEach(([label], m) => lines.push(`${name.padEnd(11)} ${how.padEnd(14)} ${label.padEnd(28)} ${best[m].toFixed(1).padStart(7)} ms ${(input.length / best[m] / 1000).toFixed(1).padStart(7)} MB/s in  (${out[m]} bytes out)`));
  }
  return lines;
}

const mdt = new Uint8Array(await readFile(mdtFile));
const mdc = new Uint8Array(await readFile(mdcFile));
const wasms = [];
for (const name of ['quv.wasm', 'quv-simd.wasm']) {
  if (!existsSync(path.join(site, name))) continue;
  wasms.push([name, await readFile(path.join(site, name))]);
  console.log(`${name}: ${wasms.at(-1)[1].length} bytes`);
}
console.log(`inputs ${mdt.length} bytes of MDT, ${mdc.length} of MDC; best of ${rounds}`);

const { instantiateQuv } = await import(pathToFileURL(path.join(site, 'quv-binding.js')).href);
const inNode = [];
for (const [name, wasm] of wasms) {
  const quv = await instantiateQuv(await WebAssembly.compile(wasm));
  inNode.push([`${name} (${quv.cpuLevel})`, quv]);
}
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
  const lines = await page.evaluate(async (bindingText, named, mdtBase64, mdcBase64, measureText, rounds) => {
    const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const api = new Function(`${bindingText.replace(/^export /gm, '')}; return { instantiateQuv };`)();
    const modules = [];
    for (const [name, wasmBase64] of named) {
      const quv = await api.instantiateQuv(await WebAssembly.compile(decode(wasmBase64)));
      modules.push([`${name} (${quv.cpuLevel})`, quv]);
    }
    const run = new Function(`return (${measureText});`)();
    return run(modules, decode(mdtBase64), decode(mdcBase64), rounds);
  }, binding, wasms.map(([name, wasm]) => [name, wasm.toString('base64')]), Buffer.from(mdt).toString('base64'),
  Buffer.from(mdc).toString('base64'), measure.toString(), rounds);
  console.log(`${version}:`);
  for (const line of lines) console.log(`  ${line}`);
} finally {
  await browser.close();
  await rm(profile, { recursive: true, force: true });
}
