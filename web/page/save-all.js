// Every result at once: as one .zip, streamed (client-zip writes it, ZIP64
// when it grows past what plain ZIP holds), or into a folder the person
// picks, where the browser offers that.
import { makeZip, predictLength } from './client-zip.js';
import { GatheredBlob } from './gathered-blob.js';

// One entry per path: a later result replaces an earlier one of the same
// path, as writing both into a folder would.
export function zipEntries(results) {
  const byPath = new Map();
  for (const { path, blob } of results) {
    byPath.delete(path);
    byPath.set(path, blob);
  }
  return [...byPath].map(([name, input]) => ({ name, input }));
}

// Small results are read a few at a time ahead of the writer, which reads
// one after the other: thousands of small reads in a row wait on each other.
const READ_AHEAD = 32;
const SMALL_RESULT = 256 * 1024;

async function* readAhead(entries) {
  const reads = [];
  const start = (entry) => (entry.input.size <= SMALL_RESULT
    ? entry.input.arrayBuffer().then((bytes) => ({ ...entry, input: new Uint8Array(bytes) }))
    : Promise.resolve(entry));
  let next = 0;
  while (next < entries.length || reads.length > 0) {
    while (next < entries.length && reads.length < READ_AHEAD) reads.push(start(entries[next++]));
    yield { ...(await reads.shift()), lastModified: new Date() };
  }
}

// The archive as a stream of bytes, with its length known beforehand and
// checked as it passes: a shorter or longer archive errors the stream.
export function zipStream(entries, onBytes) {
  const length = predictLength(entries.map(({ name, input }) => ({ name, size: input.size })));
  let passed = 0n;
  const check = new TransformStream({
    transform(chunk, controller) {
      passed += BigInt(chunk.length);
      onBytes?.(Number(passed), Number(length));
      controller.enqueue(chunk);
    },
    flush() {
      if (passed !== length) throw new Error(`the archive came out at ${passed} bytes, not ${length}`);
    },
  });
  return { length: Number(length), stream: makeZip(readAhead(entries)).pipeThrough(check) };
}

// The most sent to the service worker in one message.
const PIECE_SIZE = 256 * 1024;

function join(pieces, size) {
  if (pieces.length === 1) return pieces[0];
  const joined = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    joined.set(piece, at);
    at += piece.length;
  }
  return joined;
}

// Offers the stream to the service worker, which answers a download of it
// and asks for its pieces one at a time: the archive goes to disk as it is
// made. Resolves to { end }, a promise of its end, or to null where no
// service worker takes it.
async function streamThroughServiceWorker(stream, name) {
  const worker = navigator.serviceWorker?.controller;
  if (!worker) return null;
  const token = crypto.randomUUID();
  const channel = new MessageChannel();
  const reader = stream.getReader();
  let ended;
  const end = new Promise((resolve, reject) => { ended = { resolve, reject }; });
  let started;
  const start = new Promise((resolve) => { started = resolve; });
  const taken = new Promise((resolve) => {
    channel.port1.onmessage = async ({ data }) => {
      if (data.taken) resolve(true);
      else if (data.started) started(true);
      else if (data.cancel) {
        reader.cancel();
        ended.reject(new Error('the download was cancelled'));
      } else if (data.pull) {
        try {
          // Small pieces are sent together: one message each would make
          // thousands of small files wait on round trips.
          const pieces = [];
          let size = 0;
          let next = await reader.read();
          for (; !next.done; next = await reader.read()) {
            pieces.push(next.value);
            size += next.value.length;
            if (size >= PIECE_SIZE) break;
          }
          channel.port1.postMessage({ piece: size > 0 ? join(pieces, size) : null, end: next.done });
          if (next.done) ended.resolve();
        } catch (error) {
          channel.port1.postMessage({ failed: String(error?.message ?? error) });
          ended.reject(error);
        }
      }
    };
  });
  worker.postMessage({ download: token, name }, [channel.port2]);
  const answered = await Promise.race([taken, new Promise((resolve) => setTimeout(() => resolve(false), 5000))]);
  if (!answered) {
    channel.port1.close();
    reader.cancel();
    return null;
  }
  // A service worker may be stopped when idle; messages keep it awake.
  const keepAwake = setInterval(() => worker.postMessage({ awake: token }), 10000);
  // A download link's request does not pass through the service worker; a
  // frame's does, and the answer's Content-Disposition makes it a download.
  const frame = document.createElement('iframe');
  frame.hidden = true;
  frame.src = `download/${token}`;
  document.body.append(frame);
  const timer = setTimeout(() => started(false), 10000);
  if (!(await start)) ended.reject(new Error('the download did not start'));
  clearTimeout(timer);
  return {
    end: end.finally(() => {
      clearInterval(keepAwake);
      channel.port1.close();
      // The frame goes once the download has all it needs.
      setTimeout(() => frame.remove(), 1000);
    }),
  };
}

function clickDownload(href, name) {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

// Downloads the results as one archive. Where no service worker streams it
// (a page opened as a file), it is gathered into a Blob that is checked
// before it is offered. Resolves to { streamed, length } once the whole
// archive has passed; rejects if it could not be made or kept.
export async function downloadAll(results, name, onBytes) {
  const entries = zipEntries(results);
  if (navigator.serviceWorker?.controller) {
    const { length, stream } = zipStream(entries, onBytes);
    const handed = await streamThroughServiceWorker(stream, name);
    if (handed) {
      await handed.end;
      return { streamed: true, length };
    }
  }
  const { length, stream } = zipStream(entries, onBytes);
  const gathered = new GatheredBlob();
  const reader = stream.getReader();
  for (let next = await reader.read(); !next.done; next = await reader.read()) gathered.add(next.value);
  const blob = await gathered.finish('application/zip');
  const href = URL.createObjectURL(blob);
  clickDownload(href, name);
  // The download has its own hold on the Blob once it has started.
  setTimeout(() => URL.revokeObjectURL(href), 60000);
  return { streamed: false, length };
}

export const canSaveIntoFolder = () => typeof window.showDirectoryPicker === 'function';

async function exists(folder, name) {
  try {
    await folder.getFileHandle(name);
    return true;
  } catch {
    return false;
  }
}

// Writes each result under its path into a folder the person picks, after
// asking once about the files it would replace. Resolves to the count written,
// or null when the person stops.
export async function saveIntoFolder(results, ask) {
  let top;
  try {
    top = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (error) {
    if (error.name === 'AbortError') return null;
    throw error;
  }
  const planned = [];
  for (const { name, input } of zipEntries(results)) {
    const parts = name.split('/');
    let folder = top;
    for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
    planned.push({ name, folder, file: parts.at(-1), blob: input, replaces: await exists(folder, parts.at(-1)) });
  }
  const replaced = planned.filter((entry) => entry.replaces).map((entry) => entry.name);
  if (replaced.length > 0 && !ask(replaced)) return null;
  for (const { folder, file, blob } of planned) {
    const writable = await (await folder.getFileHandle(file, { create: true })).createWritable();
    await blob.stream().pipeTo(writable);
  }
  return planned.length;
}
