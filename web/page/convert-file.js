// Converting one picked file, shared by the worker and the page opened as a
// file: the file is read through its stream and its output gathered in a
// Blob, so neither the whole input nor the whole output is held in memory at
// once. A result is given only once it is known to be whole and readable.
import { GatheredBlob } from './gathered-blob.js';

function asciiLower(text) {
  return text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

// 'MDT' or 'MDC' from the extension, in any case; null for any other.
export function typeFromName(name) {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return null;
  const extension = asciiLower(name.slice(dot + 1));
  if (extension === 'mdt') return 'MDT';
  if (extension === 'mdc') return 'MDC';
  return null;
}

// The program's output name: the extension after the last '.' becomes mdc
// for an MDT input and mdt for an MDC one; a name without '.' gets one.
export function outputName(name, type) {
  const dot = name.lastIndexOf('.');
  const stem = dot < 0 ? `${name}.` : name.slice(0, dot + 1);
  return stem + (type === 'MDT' ? 'mdc' : 'mdt');
}

// A file that did not read as it was picked: kind is 'shorter', 'longer',
// 'unreadable' (reason: the browser's error name) or 'cancelled'.
export class FileProblem extends Error {
  constructor(kind, message, detail = {}) {
    super(message);
    this.name = 'FileProblem';
    this.kind = kind;
    Object.assign(this, detail);
  }
}

// A read that gives nothing for this long is taken as failed: a row must
// not say "converting" forever.
const READ_PATIENCE = 30000;

function patiently(read) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(Object.assign(new Error('no answer from the file'), { name: 'TimeoutError' })), READ_PATIENCE);
  });
  return Promise.race([read, late]).finally(() => clearTimeout(timer));
}

// The first bytes read to tell MDT from MDC: enough for long comment lines.
const DETECT_SIZE = 64 * 1024;

// 'MDT' or 'MDC' for a file of another extension, from its first bytes.
export async function detectType(quv, file, size) {
  let head;
  try {
    head = new Uint8Array(await patiently(file.slice(0, Math.min(size, DETECT_SIZE)).arrayBuffer()));
  } catch (error) {
    throw new FileProblem('unreadable', error.message, { reason: error.name });
  }
  return quv.detect(head).direction === 'mdc-to-mdt' ? 'MDC' : 'MDT';
}

// Chromium's file streams neither check that a file is as it was picked nor
// name what went wrong; a read of a slice does both. Gives the error such a
// read throws, or null.
async function sliceProblem(file, size) {
  try {
    await patiently(file.slice(Math.max(0, size - 1), size).arrayBuffer());
    return null;
  } catch (error) {
    return new FileProblem('unreadable', error.message, { reason: error.name });
  }
}

// Converts file as type ('MDT' or 'MDC'), expecting the size it had when
// picked. options: packed; onProgress(done, total) after each piece;
// pause() between pieces; cancelled() says whether to stop. Resolves to the
// output Blob; rejects with a FileProblem, a NotKept or the library's
// QuvError, and then nothing is kept.
export async function convertFile(quv, file, size, type, { packed = false, onProgress, pause, cancelled } = {}) {
  const stream = new quv.QuvStream(type === 'MDT' ? 'mdt-to-mdc' : 'mdc-to-mdt', { packed });
  let reader = null;
  try {
    const output = new GatheredBlob();
    reader = file.stream().getReader();
    let read = 0;
    for (;;) {
      if (cancelled?.()) throw new FileProblem('cancelled', 'cancelled');
      let next;
      try {
        next = await patiently(reader.read());
      } catch (error) {
        throw (await sliceProblem(file, size)) ?? new FileProblem('unreadable', error.message, { reason: error.name });
      }
      if (next.done) break;
      read += next.value.length;
      if (read > size) throw new FileProblem('longer', `more than ${size} bytes`, { read });
      output.add(stream.push(next.value));
      onProgress?.(read, size);
      if (pause) await pause();
    }
    if (read < size) throw new FileProblem('shorter', `${read} of ${size} bytes`, { read });
    const changed = await sliceProblem(file, size);
    if (changed) throw changed;
    if (cancelled?.()) throw new FileProblem('cancelled', 'cancelled');
    output.add(stream.end());
    return await output.finish();
  } finally {
    reader?.cancel().catch(() => {});
    stream.free();
  }
}
