// MB/s of the page end to end, served from a local server in headless
// chromium: a file picked through the page's file input, read, converted in
// the worker and offered as a result. Best of ROUNDS; one line per round.
//
//   node bench/web_page_speed.mjs SITE FILE [ROUNDS]
// SITE is build-web/site (or any build of it); puppeteer-core comes from
// tests/web/node_modules; CHROMIUM names the browser.
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [site, file, roundsText = '3'] = process.argv.slice(2);
if (!file) {
  console.error('usage: node bench/web_page_speed.mjs SITE FILE [ROUNDS]');
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const puppeteer = createRequire(path.join(root, 'tests/web/package.json'))('puppeteer-core');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json' };
const server = createServer(async (request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
  try {
    const body = await readFile(path.join(site, path.normalize(name)));
    response.writeHead(200, { 'content-type': types[path.extname(name)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = await mkdtemp(path.join(tmpdir(), 'quv-page-speed-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });
try {
  const size = (await stat(file)).size;
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'), { timeout: 30000 });
  let best = Infinity;
  for (let round = 1; round <= Number(roundsText); round++) {
    await page.evaluate(() => document.getElementById('clear')?.click());
    const input = await page.$('#files');
    const start = Date.now();
    await input.uploadFile(file);
    await page.waitForFunction(() => ['done', 'failed'].includes(document.querySelector('#results li')?.dataset.state),
      { timeout: 600000, polling: 20 });
    const ms = Date.now() - start;
    const state = await page.$eval('#results li', (li) => li.dataset.state);
    if (state !== 'done') throw new Error(`round ${round}: the page says ${state}`);
    best = Math.min(best, ms);
    console.log(`round ${round}: ${ms} ms, ${(size / ms / 1000).toFixed(1)} MB/s (${size} bytes)`);
  }
  console.log(`best: ${(size / best / 1000).toFixed(1)} MB/s`);
} finally {
  await browser.close();
  server.close();
  await rm(profile, { recursive: true, force: true });
}
