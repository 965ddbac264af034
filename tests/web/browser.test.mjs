// The page in Debian's chromium, headless, from a local server and opened as
// a file: picks scores through the file input, downloads the results and
// compares their bytes with what the native program makes of the same files.
//
// Environment: QUV_SITE (the built page, build-web/site), QUV_BINARY (the
// native quv), QUV_SCORE_GEN (bench/score_gen), QUV_SHOTS (where the
// screenshots go), CHROMIUM (the browser; else chromium on PATH).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { appendFile, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.QUV_SITE ?? path.join(root, 'build-web/site'));
const quvBinary = path.resolve(process.env.QUV_BINARY ?? path.join(root, 'build/quv'));
const scoreGen = path.resolve(process.env.QUV_SCORE_GEN ?? path.join(root, 'build/bench/score_gen'));
const shots = path.resolve(process.env.QUV_SHOTS ?? path.join(root, 'build-web/screenshots'));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        execFileSync(candidate, ['--version'], { stdio: 'ignore' });
        return candidate;
      } catch { /* not this one */ }
    }
  }
  throw new Error('no chromium on PATH: install the package chromium or set CHROMIUM');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// A static server of the site on a free local port.
function serve() {
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(site, path.normalize(name));
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let scratch;
let inputs;
let browser;
let server;

// What the program makes of input with these options, run as a user would.
function programOutput(input, options) {
  const out = path.join(scratch, `program-${Math.random().toString(36).slice(2)}`);
  execFileSync(quvBinary, ['-o', ...options, input, out], { stdio: ['ignore', 'ignore', 'inherit'] });
  return readFile(out);
}

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'quv-web-'));
  const dir = path.join(scratch, 'in');
  await mkdir(dir);
  const at = (name) => path.join(dir, name);
  for (const name of ['menuet', 'gavotte', 'etude']) await copyFile(path.join(root, 'examples', `${name}.mdt`), at(`${name}.mdt`));
  await copyFile(path.join(root, 'examples/expected/gavotte.mdc'), at('gavotte.mdc'));
  // Scores of several MiB, an upper-case extension, a blank in the name.
  await writeFile(at('Big Score.MDT'), execFileSync(scoreGen, [String(6 << 20), '7'], { maxBuffer: 64 << 20 }));
  await writeFile(at('large.mdc'), await programOutput(at('Big Score.MDT'), []));
  await writeFile(at('empty.mdt'), '');
  await writeFile(at('empty.mdc'), '');
  await writeFile(at('huge.mdt'), execFileSync(scoreGen, [String(24 << 20), '5'], { maxBuffer: 64 << 20 }));
  await copyFile(path.join(root, 'examples/etude.mdt'), at('notes.txt'));
  await copyFile(path.join(root, 'examples/menuet.mdt'), at('noext'));
  inputs = at;
  await mkdir(shots, { recursive: true });
  server = await serve();
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(scratch, 'profile')}`];
  // Chromium's sandbox does not run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
});

after(async () => {
  await browser?.close();
  server?.closeAllConnections();
  server?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

// A page of the site, with its errors gathered and downloads going to a folder.
async function openPage(url) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  const downloads = path.join(scratch, `downloads-${Math.random().toString(36).slice(2)}`);
  await mkdir(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  const names = new Map();
  const waiting = [];
  cdp.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  cdp.on('Browser.downloadProgress', (event) => {
    if (event.state !== 'completed' && event.state !== 'canceled') return;
    const index = waiting.findIndex((wait) => wait.name === names.get(event.guid));
    if (index >= 0) waiting.splice(index, 1)[0].resolve(event.state === 'completed' ? event.guid : null);
  });
  await page.goto(url);
  await page.waitForSelector('#files:not([disabled])', { timeout: 20000 });
  return {
    page,
    problems,
    // Clicks the result's link and gives the bytes saved and the name offered.
    async download(item) {
      let timer;
      const done = new Promise((resolve) => {
        waiting.push({ name: item.download, resolve });
        timer = setTimeout(() => resolve(null), 30000);
      });
      // A real click: downloads that no user started may be held back. After
      // many downloads in a row headless Chromium now and then lets a click
      // pass without starting one, so a click that starts nothing within a
      // few seconds is made again.
      const link = `a[href="${item.href}"]`;
      let guid = null;
      for (let click = 1; click <= 4 && guid === null; ++click) {
        await page.click(link);
        guid = await Promise.race([done, new Promise((resolve) => setTimeout(() => resolve(null), click < 4 ? 5000 : 30000))]);
      }
      clearTimeout(timer);
      assert.ok(guid, `download of ${item.download} did not complete`);
      return readFile(path.join(downloads, guid));
    },
  };
}

// Sets the options, picks the files and waits until each has its result.
async function convert(page, names, { packed = false, other = 'skip' } = {}) {
  await page.evaluate((checked, choice) => {
    document.getElementById('clear').click();
    document.getElementById('packed').checked = checked;
    document.getElementById('other').value = choice;
  }, packed, other);
  const input = await page.$('#files');
  await input.uploadFile(...names.map(inputs));
  await page.waitForFunction((count) => {
    const items = [...document.querySelectorAll('#results li')];
    return items.length === count && items.every((li) => !['waiting', 'converting'].includes(li.dataset.state));
  }, { timeout: 60000 }, names.length);
  return page.$$eval('#results li', (items) => items.map((li) => ({
    state: li.dataset.state ?? 'skipped',
    line: li.querySelector('.line').textContent,
    sizes: li.querySelector('.sizes')?.textContent ?? null,
    error: li.querySelector('.error')?.textContent ?? null,
    href: li.querySelector('a')?.getAttribute('href') ?? null,
    download: li.querySelector('a')?.getAttribute('download') ?? null,
  })));
}

const plural = (count) => `${count.toLocaleString('en')} ${count === 1 ? 'byte' : 'bytes'}`;

// Every item converted, named, sized and downloaded as the program does it.
async function checkConverted(opened, items, cases) {
  assert.equal(items.length, cases.length);
  for (const [index, [name, type, outName, options]] of cases.entries()) {
    const item = items[index];
    assert.equal(item.state, 'done', `${name}: ${item.error}`);
    const outType = type === 'MDT' ? 'MDC' : 'MDT';
    assert.equal(item.line, `${name}(${type}) -> ${outName}(${outType})`);
    assert.equal(item.download, outName);
    const wanted = await programOutput(inputs(name), options);
    const got = await opened.download(item);
    assert.ok(got.equals(wanted), `${name}: ${got.length} bytes downloaded, the program makes ${wanted.length}`);
    const inSize = (await readFile(inputs(name))).length;
    assert.ok(item.sizes.startsWith(`${plural(inSize)} -> ${plural(wanted.length)}`), item.sizes);
  }
}

const picked = ['menuet.mdt', 'gavotte.mdt', 'etude.mdt', 'gavotte.mdc', 'Big Score.MDT', 'large.mdc', 'empty.mdt', 'empty.mdc'];
const outNames = ['menuet.mdc', 'gavotte.mdc', 'etude.mdc', 'gavotte.mdt', 'Big Score.mdc', 'large.mdt', 'empty.mdc', 'empty.mdt'];
const typeOf = (name) => (/\.mdt$/i.test(name) ? 'MDT' : 'MDC');

for (const mode of ['server', 'file']) {
  describe(`the page from ${mode === 'server' ? 'a local server' : 'its files'}`, () => {
    let opened;
    before(async () => {
      const url = mode === 'server' ? `http://127.0.0.1:${server.address().port}/`
        : pathToFileURL(path.join(site, 'index.html')).href;
      opened = await openPage(url);
    });
    after(() => opened?.page.close());

    test('says where it converts', async () => {
      const status = await opened.page.$eval('#status', (element) => element.textContent);
      assert.equal(status, `Ready: the files are converted ${mode === 'server' ? 'in a worker' : 'in this page'}.`);
    });

    test('examples, scores of MiB and empty files give the program\'s bytes', async () => {
      const items = await convert(opened.page, picked);
      await checkConverted(opened, items, picked.map((name, i) => [name, typeOf(name), outNames[i], typeOf(name) === 'MDT' ? [] : []]));
      await opened.page.screenshot({ path: path.join(shots, `page-${mode}.png`), fullPage: true });
    });

    test('the packed switch packs MDT input and leaves MDC input as it is', async () => {
      const items = await convert(opened.page, picked, { packed: true });
      await checkConverted(opened, items, picked.map((name, i) => [name, typeOf(name), outNames[i], typeOf(name) === 'MDT' ? ['-p'] : []]));
      assert.ok(items[0].sizes.endsWith(', packed'));
      assert.ok(!items[3].sizes.endsWith(', packed'));
    });

    test('files of another extension are skipped, or read as chosen', async () => {
      const skipped = await convert(opened.page, ['notes.txt', 'noext']);
      for (const item of skipped) {
        assert.equal(item.state, 'skipped');
        assert.equal(item.href, null);
        assert.match(item.error, /Unknown infile type/);
      }
      await checkConverted(opened, await convert(opened.page, ['notes.txt', 'noext'], { other: 'MDT' }),
        [['notes.txt', 'MDT', 'notes.mdc', ['-t']], ['noext', 'MDT', 'noext.mdc', ['-t']]]);
      await checkConverted(opened, await convert(opened.page, ['notes.txt'], { other: 'MDC', packed: true }),
        [['notes.txt', 'MDC', 'notes.mdt', ['-c']]]);
    });

    test('a large file shows its progress and leaves the page free meanwhile', async () => {
      const { page } = opened;
      await page.evaluate(() => {
        document.getElementById('clear').click();
        // The bar's values as they are set, and the page's own timers run in between.
        window.progressSeen = [];
        new MutationObserver((changes) => {
          for (const change of changes) if (change.target.localName === 'progress') window.progressSeen.push(change.target.value);
        }).observe(document.getElementById('results'), { subtree: true, attributes: true, attributeFilter: ['value'] });
        window.ticks = 0;
        const tick = () => {
          if (document.querySelector('#results li[data-state="converting"]')) window.ticks++;
          if (!document.querySelector('#results li[data-state="done"]')) setTimeout(tick, 0);
        };
        tick();
      });
      const items = await convert(page, ['huge.mdt']);
      await checkConverted(opened, items, [['huge.mdt', 'MDT', 'huge.mdc', []]]);
      const { seen, ticks } = await page.evaluate(() => ({ seen: window.progressSeen, ticks: window.ticks }));
      const between = seen.filter((value) => value > 0 && value < 1);
      assert.ok(new Set(between).size >= 3, `progress shown: ${seen.join(' ')}`);
      assert.ok(ticks > 0, 'no timer of the page ran during the conversion');
    });

    test('files dropped on the box are converted as picked ones', async () => {
      const { page } = opened;
      const mdt = (await readFile(inputs('menuet.mdt'))).toString('base64');
      await page.evaluate((base64) => {
        document.getElementById('clear').click();
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const data = new DataTransfer();
        data.items.add(new File([bytes], 'menuet.mdt'));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, mdt);
      await page.waitForFunction(() => ['done', 'failed'].includes(document.querySelector('#results li')?.dataset.state));
      const items = await page.$$eval('#results li', (list) => list.map((li) => ({
        state: li.dataset.state, line: li.querySelector('.line').textContent, sizes: li.querySelector('.sizes')?.textContent,
        error: null, href: li.querySelector('a')?.getAttribute('href'), download: li.querySelector('a')?.getAttribute('download') })));
      await checkConverted(opened, items, [['menuet.mdt', 'MDT', 'menuet.mdc', []]]);
    });

    test('a file that cannot be read gives a message and no result', async () => {
      // Changed after it was picked: Chromium then refuses to read it.
      const name = `changing-${mode}.mdt`;
      await writeFile(inputs(name), execFileSync(scoreGen, [String(24 << 20), '3'], { maxBuffer: 64 << 20 }));
      await opened.page.evaluate(() => document.getElementById('clear').click());
      const input = await opened.page.$('#files');
      await input.uploadFile(inputs(name));
      await appendFile(inputs(name), 'C D E\r\n');
      await opened.page.waitForFunction(() => ['done', 'failed'].includes(document.querySelector('#results li')?.dataset.state),
        { timeout: 60000 });
      const item = await opened.page.$eval('#results li', (li) => ({
        state: li.dataset.state, error: li.querySelector('.error')?.textContent, links: li.querySelectorAll('a').length }));
      assert.equal(item.state, 'failed');
      assert.equal(item.links, 0);
      assert.match(item.error, new RegExp(`^${name} cannot be read \\(NotReadableError\\).*Nothing was converted\\.$`));
      await opened.page.screenshot({ path: path.join(shots, `page-${mode}-unreadable.png`), fullPage: true });
    });

    test('works from the keyboard, with the focus in sight', async () => {
      const { page } = opened;
      // A click on the page's corner starts the Tab order from the top.
      await page.evaluate(() => document.activeElement?.blur());
      await page.mouse.click(2, 2);
      const order = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('Tab');
        order.push(await page.evaluate(() => {
          const element = document.activeElement;
          const style = getComputedStyle(element);
          return `${element.id}:${element.labels?.[0] ? 'labelled' : 'no label'}:${style.outlineStyle}`;
        }));
      }
      assert.deepEqual(order, ['files:labelled:solid', 'packed:labelled:solid', 'other:labelled:solid']);
      // Space on the focused switch turns it on, as for any checkbox.
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      const before = await page.$eval('#packed', (box) => box.checked);
      await page.keyboard.press('Space');
      assert.equal(await page.$eval('#packed', (box) => box.checked), !before);
    });

    test('logs no error and breaks no policy', () => {
      assert.deepEqual(opened.problems, []);
    });
  });
}
