// The package's own tests, under node:test. They load the package from
// QUV_WASM_PACKAGE (a folder with quv.js and quv.wasm, as built by
// scripts/build-web.sh or installed from the tarball) and compare with the
// program's outputs kept in examples/expected.
import { test } from 'node:test';
import { createRequire } from 'node:module';
import { Duplex, Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const packageDir = process.env.QUV_WASM_PACKAGE ?? path.resolve(root, 'build-web/npm');
const quv = await import(pathToFileURL(path.join(packageDir, 'quv.js')).href);

const example = (name) => readFile(path.join(root, 'examples', name));
const expected = (name) => readFile(path.join(root, 'examples/expected', name));
const same = (actual, wanted, what) =>
  assert.ok(Buffer.from(actual).equals(wanted), `${what}: ${actual.length} bytes, wanted ${wanted.length}`);

// A deterministic score with every kind of line the format has, of about
// size bytes: notes with accidentals and lengths, octave and tempo commands,
// rests, CR LF, Shift-JIS comments, a Ctrl-Z at the end.
function makeScore(size) {
  const lines = ['; generated\r\n', 'T120 L8 O4\r\n'];
  let seed = 12345;
  const next = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  let length = 0;
  while (length < size) {
    let line = '';
    if (next(10) === 0) line = '; \x82\xa0 comment \x83\x41\r\n';
    else {
      for (let i = 0; i < 12; i++) line += 'CDEFGABR'[next(8)] + ['', '+', '-', '#'][next(4)] + ['', '4', '8', '16.'][next(4)] + ' ';
      if (next(5) === 0) line += `O${next(8) + 1} `;
      line += '\r\n';
    }
    lines.push(line);
    length += line.length;
  }
  lines.push('\x1a');
  return Buffer.from(lines.join(''), 'latin1');
}

test('examples convert to the bytes the program gives', async () => {
  for (const name of ['menuet', 'gavotte', 'etude']) {
    const mdt = await example(`${name}.mdt`);
    same(quv.mdtToMdc(mdt), await expected(`${name}.mdc`), `${name} to MDC`);
    same(quv.mdtToMdc(mdt, { packed: true }), await expected(`${name}.packed.mdc`), `${name} packed`);
    same(quv.mdcToMdt(await expected(`${name}.mdc`)), await expected(`${name}.back.mdt`), `${name} back`);
  }
});

test('inputs as ArrayBuffer and as other views give the same bytes', async () => {
  const mdt = await example('menuet.mdt');
  const wanted = await expected('menuet.mdc');
  const buffer = mdt.buffer.slice(mdt.byteOffset, mdt.byteOffset + mdt.length);
  same(quv.mdtToMdc(buffer), wanted, 'ArrayBuffer');
  same(quv.mdtToMdc(new DataView(buffer)), wanted, 'DataView');
  const padded = new Uint8Array(mdt.length + 8);
  padded.set(mdt, 4);
  same(quv.mdtToMdc(padded.subarray(4, 4 + mdt.length)), wanted, 'offset view');
});

test('any split of the input gives the bytes of one call', async () => {
  const score = makeScore(3 << 20);
  const cases = [
    ['mdt-to-mdc', {}, score],
    ['mdt-to-mdc', { packed: true }, score],
    ['mdc-to-mdt', {}, quv.mdtToMdc(score)],
    ['mdt-to-mdc', {}, new Uint8Array(0)],
    ['mdc-to-mdt', {}, new Uint8Array(0)],
  ];
  // Single bytes, odd sizes, and pieces larger than the binding's own rooms.
  const splits = [[1, 2048], [7, 100000], [65536], [300001], [5 << 20]];
  for (const [direction, options, input] of cases) {
    const whole = direction === 'mdt-to-mdc' ? quv.mdtToMdc(input, options) : quv.mdcToMdt(input);
    for (const [size, limit = input.length] of splits) {
      const stream = new quv.QuvStream(direction, options);
      const parts = [];
      let at = 0;
      for (; at < Math.min(limit, input.length); at += size) parts.push(stream.push(input.subarray(at, at + size)));
      parts.push(stream.end(input.subarray(at)));
      same(Buffer.concat(parts), whole, `${direction} ${JSON.stringify(options)} in pieces of ${size}`);
    }
  }
});

test('web streams give the bytes of one call', async () => {
  const score = makeScore(1 << 20);
  const collect = async (readable) => {
    const parts = [];
    for await (const part of readable) parts.push(part);
    return Buffer.concat(parts);
  };
  const source = () => new Blob([score]).stream();
  same(await collect(source().pipeThrough(quv.mdtToMdcStream({ packed: true }))),
       quv.mdtToMdc(score, { packed: true }), 'packed stream');
  const mdc = quv.mdtToMdc(score);
  same(await collect(new Blob([mdc]).stream().pipeThrough(quv.mdcToMdtStream())), quv.mdcToMdt(mdc), 'MDT stream');
});

test('misuse gives errors, never a wrong result', () => {
  assert.throws(() => new quv.QuvStream('mdt-to-mdt'), TypeError);
  assert.throws(() => quv.mdtToMdc('T120 C D E'), TypeError);
  assert.throws(() => quv.mdcToMdt(null), TypeError);
  const score = Buffer.from('C D E\r\n');
  // Options that are not { packed: boolean } say so, rather than pass for unpacked.
  for (const options of [null, 'packed', true, { packed: 1 }, { packed: 'yes' }, { packed: null }])
    assert.throws(() => quv.mdtToMdc(score, options), { name: 'TypeError', message: /^quv: (the options must be an object|packed must be true or false)/ },
      JSON.stringify(options));
  assert.throws(() => new quv.QuvStream('mdt-to-mdc', { packed: 0 }), TypeError);
  assert.throws(() => quv.mdtToMdcStream(null), TypeError);
  const stream = new quv.QuvStream('mdt-to-mdc');
  stream.end(Buffer.from('C D E\r\n'));
  assert.throws(() => stream.push(Buffer.from('F')), (error) => error instanceof quv.QuvError && error.status === -4);
  stream.free();
});

test('detect tells MDC by its signature and MDT otherwise', async () => {
  const mdc = await expected('menuet.mdc');
  const mdt = await example('menuet.mdt');
  assert.deepEqual(quv.detect(mdc), { direction: 'mdc-to-mdt', sure: true });
  assert.deepEqual(quv.detect(mdt), { direction: 'mdt-to-mdc', sure: true });
  // Too few bytes to be sure: the best guess, said to be one.
  assert.equal(quv.detect(new Uint8Array(0)).sure, false);
  // Inside the comment lines the MDC file opens with.
  assert.equal(quv.detect(mdc.subarray(0, 5)).sure, false);
  assert.throws(() => quv.detect('text'), TypeError);
});

test('require() gives the same API, compiled at once', async () => {
  const required = createRequire(path.resolve(packageDir, 'package.json'))('./quv.cjs');
  const mdt = await example('gavotte.mdt');
  same(required.mdtToMdc(mdt, { packed: true }), await expected('gavotte.packed.mdc'), 'required, packed');
  same(required.mdcToMdt(await expected('gavotte.mdc')), await expected('gavotte.back.mdt'), 'required, back');
  assert.equal(required.version, quv.version);
  assert.equal(required.cpuLevel, quv.cpuLevel, 'the same module chosen');
  assert.throws(() => required.mdtToMdc(mdt, null), TypeError);
});

test('node streams: pipeline through the transform gives the bytes of one call', async () => {
  const score = makeScore(2 << 20);
  const parts = [];
  const pieces = [];
  for (let at = 0; at < score.length; at += 65537) pieces.push(score.subarray(at, at + 65537));
  await pipeline(Readable.from(pieces), Duplex.fromWeb(quv.mdtToMdcStream({ packed: true })),
    new Writable({ write(chunk, encoding, done) { parts.push(chunk); done(); } }));
  same(Buffer.concat(parts), quv.mdtToMdc(score, { packed: true }), 'pipeline');
});

// QUV_WASM_LEVEL: the level the engine this runs on should get; node has
// WebAssembly SIMD unless it is turned off (--no-enable-sse4-1 on x86).
test('names its version and level', async () => {
  const manifest = JSON.parse(await readFile(path.join(packageDir, 'package.json'), 'utf8'));
  assert.equal(quv.version, manifest.version);
  assert.equal(quv.cpuLevel, process.env.QUV_WASM_LEVEL ?? 'wasm-simd128');
});

test('the SIMD module gives the bytes of the plain one', { skip: quv.cpuLevel !== 'wasm-simd128' }, async () => {
  const { instantiateQuv } = await import(pathToFileURL(path.join(packageDir, 'quv-binding.js')).href);
  const load = async (name) => instantiateQuv(await WebAssembly.compile(await readFile(path.join(packageDir, name))));
  const simd = await load('quv-simd.wasm');
  const plain = await load('quv.wasm');
  assert.equal(plain.cpuLevel, 'scalar');
  // Long enough for every kind of chunk, with the comment lines between.
  const score = makeScore(5 << 20);
  const mdc = plain.mdtToMdc(score);
  same(simd.mdtToMdc(score), mdc, 'to MDC');
  same(simd.mdtToMdc(score, { packed: true }), plain.mdtToMdc(score, { packed: true }), 'packed');
  same(simd.mdcToMdt(mdc), plain.mdcToMdt(mdc), 'back to MDT');
  for (let cut = 1; cut < 64; cut += 9) {
    const part = score.subarray(cut, cut + (1 << 16) + cut);
    same(simd.mdtToMdc(part), plain.mdtToMdc(part), `to MDC from byte ${cut}`);
  }
});
