// Which module the served page takes in Debian's chromium, headless: the
// SIMD one as it comes, the plain one when WebAssembly SIMD is off (V8's
// needs SSE4.1, so --js-flags=--no-enable-sse4-1 turns it off). Each is
// loaded in the page through the same choice as the worker's, and its
// outputs compared, by SHA-256, with what the native program makes.
//
// Environment: QUV_SITE (build-web/site), QUV_BINARY (the native quv),
// QUV_SCORE_GEN (bench/score_gen), CHROMIUM (else Debian's /usr/bin/chromium).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { arch, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.QUV_SITE ?? path.join(root, 'build-web/site'));
const quvBinary = path.resolve(process.env.QUV_BINARY ?? path.join(root, 'build/quv'));
const scoreGen = path.resolve(process.env.QUV_SCORE_GEN ?? path.join(root, 'build/bench/score_gen'));

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

let scratch;
let server;
const inputs = new Map();  // name: bytes, served under /in/
const requested = [];      // paths the server was asked for
let wanted;                // the program's outputs, by SHA-256

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'quv-wasm-choice-'));
  const score = path.join(scratch, 'score.mdt');
  await writeFile(score, execFileSync(scoreGen, [String(3 << 20), '11'], { maxBuffer: 16 << 20 }));
  // The output's extension names its type, as the input's names the input's.
  let made = 0;
  const program = (input, options) => {
    const out = path.join(scratch, `out-${made++}.${input.endsWith('.mdt') ? 'mdc' : 'mdt'}`);
    execFileSync(quvBinary, ['-o', ...options, input, out], { stdio: ['ignore', 'ignore', 'inherit'] });
    return out;
  };
  const mdc = program(score, []);
  for (const [name, file] of [['menuet.mdt', path.join(root, 'examples/menuet.mdt')], ['score.mdt', score], ['score.mdc', mdc]])
    inputs.set(name, await readFile(file));
  server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    requested.push(name);
    const body = name.startsWith('/in/') ? inputs.get(name.slice(4))
      : await readFile(path.join(site, path.normalize(name))).catch(() => undefined);
    if (body === undefined) return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': types[path.extname(name)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  wanted = {
    'menuet.mdt': sha256(await readFile(program(path.join(root, 'examples/menuet.mdt'), []))),
    'score.mdt': sha256(inputs.get('score.mdc')),
    'score.mdt packed': sha256(await readFile(program(score, ['-p']))),
    'score.mdc': sha256(await readFile(program(mdc, []))),
  };
});

after(async () => {
  server?.closeAllConnections();
  server?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

// In the page: the module the choice takes, its level, and the SHA-256 of
// each conversion.
async function convertInPage(page) {
  return page.evaluate(async () => {
    const { loadQuv } = await import('/quv-wasm-choice.js');
    const { compileQuvResponse } = await import('/quv-binding.js');
    const quv = await loadQuv((name) => fetch(name).then(compileQuvResponse));
    const input = async (name) => new Uint8Array(await (await fetch(`/in/${name}`)).arrayBuffer());
    const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
      .map((b) => b.toString(16).padStart(2, '0')).join('');
    const score = await input('score.mdt');
    return {
      level: quv.cpuLevel,
      hashes: {
        'menuet.mdt': await hex(quv.mdtToMdc(await input('menuet.mdt'))),
        'score.mdt': await hex(quv.mdtToMdc(score)),
        'score.mdt packed': await hex(quv.mdtToMdc(score, { packed: true })),
        'score.mdc': await hex(quv.mdcToMdt(await input('score.mdc'))),
      },
    };
  });
}

const engines = [
  { what: 'as it comes', flags: [], module: '/quv-simd.wasm', level: 'wasm-simd128' },
  { what: 'without WebAssembly SIMD', flags: ['--js-flags=--no-enable-sse4-1'], module: '/quv.wasm', level: 'scalar' },
];

for (const engine of engines) {
  describe(`chromium ${engine.what}`, { skip: arch() !== 'x64' && engine.flags.length > 0 }, () => {
    let browser;
    let page;
    before(async () => {
      const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(scratch, `profile-${engine.level}`)}`,
        ...engine.flags];
      // Chromium's sandbox does not run as root.
      if (process.getuid?.() === 0) args.push('--no-sandbox');
      browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
      page = await browser.newPage();
      requested.length = 0;
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      await page.waitForSelector('#choose-files:not([disabled])', { timeout: 20000 });
    });
    after(() => browser?.close());

    test(`the page's worker loads ${engine.module.slice(1)} alone`, () => {
      // Once for the worker and once for the service worker to keep: the same one.
      assert.deepEqual([...new Set(requested.filter((name) => name.endsWith('.wasm')))], [engine.module]);
    });

    test(`the module chosen runs ${engine.level} and gives the program's bytes`, async () => {
      const { level, hashes } = await convertInPage(page);
      assert.equal(level, engine.level);
      assert.deepEqual(hashes, wanted);
    });
  });
}
