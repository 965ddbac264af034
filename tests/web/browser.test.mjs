// The page in Debian's chromium, headless, from a local server and opened as
// a file: picks and drops scores and folders, downloads the results one by
// one and as one archive, and compares their bytes with what the native
// program makes of the same files.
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

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json' };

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

// A folder of 300 generated scores, to any depth, with an MDC and a file of
// another extension here and there; tree holds each file's relative path
// and the program's output for it (null when it is skipped).
let tree;
async function makeTree() {
  tree = new Map();
  const top = path.join(scratch, 'scores');
  for (let i = 0; i < 300; i++) {
    const dir = ['', 'a', 'a/b', 'a/b/c', 'd', 'd/e/f/g'][i % 6];
    const kind = i % 10 === 3 ? 'mdc' : i % 25 === 7 ? 'txt' : 'mdt';
    const relative = path.join('scores', dir, `s${i}.${kind}`);
    await mkdir(path.join(scratch, 'scores', dir), { recursive: true });
    const score = execFileSync(scoreGen, [String(200 + ((i * 7919) % 40000)), String(i + 1)], { maxBuffer: 1 << 20 });
    const file = path.join(scratch, relative);
    await writeFile(file, score);
    if (kind === 'mdc') await writeFile(file, await programOutput(file, ['-t']));
    tree.set(relative, kind === 'txt' ? null : await programOutput(file, []));
  }
  return top;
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
  await copyFile(path.join(root, 'examples/expected/gavotte.mdc'), at('gavotte.bin'));
  inputs = at;
  await makeTree();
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
  await ready(page);
  // Served, the page is in the hands of its service worker before the tests.
  if (url.startsWith('http')) await page.evaluate(controlled);
  // Starts a download by start() (again if it starts nothing within a few
  // seconds) and gives the bytes saved under the name offered.
  async function downloaded(name, start, { retry = true, timeout = 30000 } = {}) {
    let timer;
    const done = new Promise((resolve) => {
      waiting.push({ name, resolve });
      timer = setTimeout(() => resolve(null), timeout);
    });
    let guid = null;
    for (let click = 1; click <= (retry ? 4 : 1) && guid === null; ++click) {
      await start();
      guid = await Promise.race([done, new Promise((resolve) => setTimeout(() => resolve(null), retry && click < 4 ? 5000 : timeout))]);
    }
    clearTimeout(timer);
    assert.ok(guid, `download of ${name} did not complete`);
    return readFile(path.join(downloads, guid));
  }
  return {
    page,
    problems,
    downloaded,
    // Clicks the result's link: a real click, since downloads that no user
    // started may be held back. After many downloads in a row headless
    // Chromium now and then lets a click pass without starting one.
    download: (item) => downloaded(item.download, () => page.click(`a[href="${item.href}"]`)),
  };
}

async function controlled() {
  await navigator.serviceWorker.ready;
  while (!navigator.serviceWorker.controller) await new Promise((resolve) => setTimeout(resolve, 50));
}

const ready = (page) => page.waitForFunction(() => document.getElementById('status')?.textContent.startsWith('Ready'),
  { timeout: 20000 });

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

// The entries of a zip, by name, as unzip reads them.
async function unzipped(zip) {
  const dir = await mkdtemp(path.join(scratch, 'zip-'));
  await writeFile(path.join(dir, 'all.zip'), zip);
  execFileSync('unzip', ['-q', 'all.zip', '-d', 'out'], { cwd: dir });
  const names = execFileSync('unzip', ['-Z1', 'all.zip'], { cwd: dir, encoding: 'utf8' }).split('\n').filter(Boolean);
  const entries = new Map();
  for (const name of names) entries.set(name, await readFile(path.join(dir, 'out', name)));
  await rm(dir, { recursive: true });
  return entries;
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
      // Told by their content: the MDC signature, after comment lines or not.
      await checkConverted(opened, await convert(opened.page, ['notes.txt', 'gavotte.bin', 'noext'], { other: 'detect', packed: true }),
        [['notes.txt', 'MDT', 'notes.mdc', ['-t', '-p']], ['gavotte.bin', 'MDC', 'gavotte.mdt', ['-c']], ['noext', 'MDT', 'noext.mdc', ['-t', '-p']]]);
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

    test('a file deleted or changed after it was picked gets a message and no link', async () => {
      const { page } = opened;
      // Chromium takes a picked file's size when first asked: the page must
      // ask when it is picked, not when its turn comes.
      const cases = [
        [`deleted-${mode}.mdt`, (file) => rm(file), /cannot be found \(NotFoundError\)/],
        [`grown-${mode}.mdt`, (file) => appendFile(file, 'C D E\r\n'), /cannot be read \(NotReadableError\)|is longer than/],
        [`cut-${mode}.mdt`, (file) => writeFile(file, 'C D\r\n'), /cannot be read \(NotReadableError\)|is shorter than/],
      ];
      for (const [name] of cases) await copyFile(path.join(root, 'examples/gavotte.mdt'), inputs(name));
      await page.evaluate(() => document.getElementById('clear').click());
      await (await page.$('#files')).uploadFile(inputs('huge.mdt'), ...cases.map(([name]) => inputs(name)));
      for (const [name, change] of cases) await change(inputs(name));
      await page.waitForFunction((count) => {
        const items = [...document.querySelectorAll('#results li')];
        return items.length === count && items.every((li) => ['done', 'failed'].includes(li.dataset.state));
      }, { timeout: 60000 }, cases.length + 1);
      const rows = await page.$$eval('#results li', (items) => items.map((li) => ({
        state: li.dataset.state, error: li.querySelector('.error')?.textContent ?? '', links: li.querySelectorAll('a').length })));
      for (const [index, [name, , message]] of cases.entries()) {
        const row = rows[index + 1];
        assert.equal(row.state, 'failed', `${name}: ${JSON.stringify(row)}`);
        assert.equal(row.links, 0, name);
        assert.match(row.error, message, name);
        assert.match(row.error, new RegExp(`^${name} .*Nothing was converted\\.$`));
      }
      // One alert for all of them, and the failures alone on request.
      assert.match(await page.$eval('#alert', (element) => element.textContent), /Some files could not be converted/);
      await page.click('#only-failed');
      const shown = await page.$$eval('#results li', (items) => items.filter((li) => li.offsetParent !== null).length);
      assert.equal(shown, cases.length);
      await page.click('#only-failed');
    });

    test('the summary line counts what was converted, failed and skipped', async () => {
      const { page } = opened;
      await convert(page, ['menuet.mdt', 'gavotte.mdc', 'notes.txt', 'empty.mdt']);
      const inBytes = (await readFile(inputs('menuet.mdt'))).length + (await readFile(inputs('gavotte.mdc'))).length;
      let outBytes = 0;
      for (const name of ['menuet.mdt', 'gavotte.mdc', 'empty.mdt']) outBytes += (await programOutput(inputs(name), [])).length;
      const summary = await page.$eval('#summary', (element) => ({
        text: element.textContent, live: element.getAttribute('aria-live'), role: element.getAttribute('role') }));
      assert.equal(summary.text, `3 converted, 0 failed, 1 skipped. ${plural(inBytes)} in, ${plural(outBytes)} out.`);
      assert.deepEqual([summary.live, summary.role], ['polite', 'status']);
      assert.equal(await page.$eval('#alert', (element) => element.textContent), '', 'a skipped file is no failure');
    });

    test('cancel stops one file, Clear stops all, and the next file starts at once', async () => {
      const { page } = opened;
      await page.evaluate(() => document.getElementById('clear').click());
      await (await page.$('#files')).uploadFile(inputs('huge.mdt'), inputs('menuet.mdt'));
      await page.waitForSelector('#results li[data-state="converting"] progress');
      // Cancelling the running file starts the waiting one in the same turn.
      const next = await page.evaluate(() => {
        document.querySelector('#results li[data-state="converting"] button.cancel').click();
        return document.querySelectorAll('#results li')[1].dataset.state;
      });
      assert.notEqual(next, 'waiting');
      await page.waitForSelector('#results li:nth-child(2)[data-state="done"]');
      const first = await page.$eval('#results li', (li) => ({ state: li.dataset.state, links: li.querySelectorAll('a').length }));
      assert.deepEqual(first, { state: 'cancelled', links: 0 });
      // A waiting file cancelled never starts.
      await (await page.$('#files')).uploadFile(inputs('huge.mdt'), inputs('Big Score.MDT'));
      await page.click('#results li:nth-child(4) button.cancel');
      await page.waitForSelector('#results li:nth-child(3)[data-state="done"]', { timeout: 60000 });
      assert.equal(await page.$eval('#results li:nth-child(4)', (li) => li.dataset.state + li.querySelectorAll('a').length), 'cancelled0');
      // Clear in the middle: nothing of the cleared work is shown or offered,
      // and a file picked next converts.
      await (await page.$('#files')).uploadFile(inputs('huge.mdt'));
      await page.waitForSelector('#results li:nth-child(5)[data-state="converting"]');
      await page.click('#clear');
      await (await page.$('#files')).uploadFile(inputs('menuet.mdt'));
      await page.waitForSelector('#results li[data-state="done"]');
      const left = await page.$$eval('#results li', (items) => items.map((li) => li.querySelector('.line').textContent));
      assert.deepEqual(left, ['menuet.mdt(MDT) -> menuet.mdc(MDC)']);
      assert.match(await page.$eval('#summary', (element) => element.textContent), /^1 converted, 0 failed, 0 skipped\./);
    });

    test('works from the keyboard alone, to Download all, with the focus in sight', async () => {
      const { page } = opened;
      await page.evaluate(() => document.getElementById('clear').click());
      await page.evaluate(() => document.activeElement?.blur());
      await page.mouse.click(2, 2);
      const focused = () => page.evaluate(() => {
        const element = document.activeElement;
        return `${element.id || element.getAttribute('aria-label') || element.textContent}:${getComputedStyle(element).outlineStyle}`;
      });
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'choose-files:solid');
      // The chooser is caught only once puppeteer has asked Chromium to hand
      // it over, which it does without waiting: a key pressed at once races it.
      const choosing = page.waitForFileChooser();
      await new Promise((resolve) => setTimeout(resolve, 500));
      await page.keyboard.press('Enter');
      const chooser = await choosing;
      await chooser.accept([inputs('menuet.mdt'), inputs('gavotte.mdc')]);
      await page.waitForFunction(() => document.querySelectorAll('#results li[data-state="done"]').length === 2);
      const order = [];
      for (let i = 0; i < 10 && !order.includes('download-all:solid'); i++) {
        await page.keyboard.press('Tab');
        order.push(await focused());
      }
      assert.deepEqual(order, ['choose-folder:solid', 'packed:solid', 'other:solid', 'download-all:solid']);
      const zip = await opened.downloaded('quv-results.zip', () => page.keyboard.press('Enter'), { retry: false });
      const entries = await unzipped(zip);
      assert.deepEqual([...entries.keys()].sort(), ['gavotte.mdt', 'menuet.mdc']);
      assert.ok(entries.get('menuet.mdc').equals(await programOutput(inputs('menuet.mdt'), [])));
      // On through the toolbar to the first row's download.
      const more = [];
      for (let i = 0; i < 6 && !more.includes('Download menuet.mdc:solid'); i++) {
        await page.keyboard.press('Tab');
        more.push(await focused());
      }
      assert.equal(more.at(-1), 'Download menuet.mdc:solid', more.join(' '));
      const got = await opened.downloaded('menuet.mdc', () => page.keyboard.press('Enter'), { retry: false });
      assert.ok(got.equals(await programOutput(inputs('menuet.mdt'), [])));
    });

    test('a folder dropped on the page comes back as one zip of the program\'s outputs', async () => {
      const { page } = opened;
      await page.evaluate(() => document.getElementById('clear').click());
      const cdp = await page.createCDPSession();
      const data = { items: [], files: [path.join(scratch, 'scores')], dragOperationsMask: 1 };
      for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: 200, y: 300, data });
      await cdp.detach();
      if (mode === 'file') {
        // Chromium lets a page opened as a file read no dropped folder: it
        // says so, and the folder chooser does the work.
        await page.waitForSelector('#results li[data-state="failed"]');
        assert.match(await page.$eval('#results li .error', (element) => element.textContent),
          /^scores is a folder, and a page opened as a file may not read a dropped folder: choose it with "Choose a folder…"/);
        await page.evaluate(() => document.getElementById('clear').click());
        await (await page.$('#folder')).uploadFile(path.join(scratch, 'scores'));
      }
      await page.waitForFunction((count) => {
        const items = [...document.querySelectorAll('#results li')];
        return items.length === count && items.every((li) => !['waiting', 'converting'].includes(li.dataset.state));
      }, { timeout: 120000 }, tree.size);
      const states = await page.$$eval('#results li', (items) => items.map((li) => li.dataset.state));
      const wanted = [...tree].filter(([, output]) => output !== null);
      assert.equal(states.filter((state) => state === 'done').length, wanted.length);
      assert.equal(states.filter((state) => state === 'skipped').length, tree.size - wanted.length);
      const zip = await opened.downloaded('scores.zip', () => page.click('#download-all'), { timeout: 120000 });
      const entries = await unzipped(zip);
      const outName = (relative) => relative.slice(0, -3) + (relative.endsWith('.mdt') ? 'mdc' : 'mdt');
      assert.deepEqual([...entries.keys()].sort(), wanted.map(([relative]) => outName(relative)).sort());
      for (const [relative, output] of wanted) assert.ok(entries.get(outName(relative)).equals(output), relative);
      // After a drag made through the debugger, headless Chromium opens no file chooser: this test comes after the keyboard's.
      await page.waitForFunction((count) => document.getElementById('all-status').textContent
        .startsWith(`scores.zip: ${count} files, `), {}, wanted.length);
      assert.match(await page.$eval('#all-status', (element) => element.textContent),
        new RegExp(`^scores.zip: ${wanted.length} files, [0-9,]+ bytes, downloaded\\.$`));
      assert.equal(await page.$eval('#all-status', (element) => element.dataset.streamed), String(mode === 'server'),
        'streamed through the service worker when served');
    });

    test('has no accessibility violations, light and dark, and fits 390 px with 44 px targets', async () => {
      const { page } = opened;
      await convert(page, ['menuet.mdt', 'notes.txt', 'gavotte.mdc']);
      const axe = await readFile(path.join(root, 'tests/web/node_modules/axe-core/axe.min.js'), 'utf8');
      for (const scheme of ['light', 'dark']) {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        const background = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
        assert.notEqual(background, 'rgba(0, 0, 0, 0)', `${scheme}: the page sets its background`);
        // Evaluated through the debugger, which the page's policy does not cover; no
        // preload, whose requests for the style sheets a page opened as a file refuses.
        await page.evaluate(axe);
        const violations = await page.evaluate(async () => (await window.axe.run(document, { preload: false })).violations
          .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`));
        assert.deepEqual(violations, [], scheme);
        for (const [width, height] of [[1280, 800], [390, 844]]) {
          await page.setViewport({ width, height });
          await page.screenshot({ path: path.join(shots, `${mode}-${width}x${height}-${scheme}.png`) });
          if (width !== 390) continue;
          const layout = await page.evaluate(() => ({
            wide: document.documentElement.scrollWidth,
            small: [...document.querySelectorAll('button:not([hidden]), a.button, select, input[type=checkbox]')]
              .filter((element) => element.offsetParent !== null)
              .map((element) => {
                // A checkbox's target is the box with its margin.
                const box = element.getBoundingClientRect();
                const style = getComputedStyle(element);
                const w = box.width + parseFloat(style.marginLeft) + parseFloat(style.marginRight);
                const h = box.height + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
                return [element.id || element.textContent, Math.round(w), Math.round(h)];
              })
              .filter(([, w, h]) => w < 44 || h < 44),
          }));
          assert.ok(layout.wide <= 390, `${layout.wide} px wide at 390`);
          assert.deepEqual(layout.small, []);
        }
      }
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
      await page.setViewport({ width: 800, height: 600 });
    });

    if (mode === 'server') {
      test('once visited, opens and converts with the network off, and can be installed', async () => {
        const { page } = opened;
        await page.evaluate(controlled);
        // The visit is over once the service worker keeps the module too.
        await page.waitForFunction(async () => Boolean(await caches.match('quv-simd.wasm') ?? await caches.match('quv.wasm')),
          { timeout: 20000, polling: 100 });
        const cdp = await page.createCDPSession();
        const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
        assert.deepEqual(installabilityErrors, []);
        await page.setOfflineMode(true);
        try {
          await page.reload();
          await ready(page);
          const items = await convert(page, ['menuet.mdt']);
          await checkConverted(opened, items, [['menuet.mdt', 'MDT', 'menuet.mdc', []]]);
        } finally {
          await page.setOfflineMode(false);
          await cdp.detach();
        }
      });

      test('10,000 small files: one zip, its memory bounded (time printed)', async () => {
        const { page } = opened;
        const dir = path.join(scratch, 'many');
        const score = execFileSync(scoreGen, [String(10000 * 1024), '11'], { maxBuffer: 64 << 20 });
        for (let i = 0; i < 100; i++) {
          await mkdir(path.join(dir, `d${i}`), { recursive: true });
          for (let j = 0; j < 100; j++) {
            const at = (i * 100 + j) * 1024;
            await writeFile(path.join(dir, `d${i}`, `f${j}.mdt`), score.subarray(at, at + 1024));
          }
        }
        await page.evaluate(() => document.getElementById('clear').click());
        const cdp = await page.createCDPSession();
        await cdp.send('Performance.enable');
        const heap = async () => (await cdp.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'JSHeapUsedSize').value;
        const start = Date.now();
        await (await page.$('#folder')).uploadFile(dir);
        await page.waitForFunction(() => /^10000 converted, 0 failed, 0 skipped\./.test(document.getElementById('summary').textContent),
          { timeout: 240000, polling: 500 });
        const converted = Date.now();
        const before = await heap();
        let peak = before;
        const sampler = setInterval(async () => { try { peak = Math.max(peak, await heap()); } catch { /* closing */ } }, 100);
        const zip = await opened.downloaded('many.zip', () => page.click('#download-all'), { retry: false, timeout: 240000 });
        clearInterval(sampler);
        const zipped = Date.now();
        await writeFile(path.join(scratch, 'many.zip'), zip);
        const entries = execFileSync('unzip', ['-Z1', path.join(scratch, 'many.zip')], { encoding: 'utf8', maxBuffer: 16 << 20 })
          .split('\n').filter(Boolean);
        assert.equal(entries.length, 10000);
        assert.ok(entries.includes('many/d99/f99.mdc'));
        const grown = (peak - before) / 1048576;
        console.log(`10,000 files of 1 KiB: converted in ${((converted - start) / 1000).toFixed(1)} s, `
          + `zip of ${zip.length} bytes in ${((zipped - converted) / 1000).toFixed(1)} s; `
          + `JS heap ${(before / 1048576).toFixed(1)} MiB, +${grown.toFixed(1)} MiB at most while zipping`);
        // The rows themselves take some; the archive goes by in pieces.
        assert.ok(grown < 64, `the heap grew by ${grown.toFixed(1)} MiB`);
        await cdp.detach();
        await page.evaluate(() => document.getElementById('clear').click());
      });
    }

    test('logs no error and breaks no policy', () => {
      assert.deepEqual(opened.problems, []);
    });
  });
}
