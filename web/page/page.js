// The page: takes files and folders (chosen or dropped anywhere), converts
// each by its extension in a worker (or, for a page opened as a file, here
// in pieces between frames), one after the other, and offers each result,
// or all of them as one archive, under the names the program would give.
import { instantiateQuv, compileQuvResponse } from './quv-binding.js';
import { convertFile, detectType, outputName, typeFromName } from './convert-file.js';
import { pickedFromInput, takeDropped } from './pick.js';
import { bytes, newRow, showType, showCancelled, showConverting, showDone, showFailed, showProgress, showWaiting, summaryText } from './rows.js';
import { canSaveIntoFolder, downloadAll, saveIntoFolder } from './save-all.js';

const $ = (id) => document.getElementById(id);
const filesInput = $('files');
const folderInput = $('folder');
const packedBox = $('packed');
const otherChoice = $('other');
const status = $('status');
const summary = $('summary');
const alertLine = $('alert');
const results = $('results');
const emptyHint = $('empty-hint');
const toolbar = $('toolbar');
const downloadAllButton = $('download-all');
const saveAllButton = $('save-all');
const onlyFailed = $('only-failed');
const allStatus = $('all-status');

// In a worker: the page's thread only shows progress. A cancelled file's
// conversion is told to stop; it stops at its next piece.
function workerConverter() {
  return new Promise((resolve, reject) => {
    const worker = new Worker('worker.js', { type: 'module' });
    const jobs = new Map();
    const converter = {
      where: 'in a worker',
      convert(job, onProgress, onType) {
        return new Promise((done, failed) => {
          jobs.set(job.id, { done, failed, onProgress, onType });
          worker.postMessage({ id: job.id, file: job.file, size: job.size, type: job.type, packed: job.packed });
        });
      },
      cancel(job) {
        worker.postMessage({ cancel: job.id });
      },
    };
    worker.onmessage = ({ data }) => {
      if (data.ready) {
        // The service worker keeps, for use offline, the module that runs here.
        navigator.serviceWorker?.ready.then((registration) => registration.active?.postMessage({ keep: data.module }));
        resolve(converter);
        return;
      }
      if (data.failed) { reject(new Error(data.failed)); return; }
      const job = jobs.get(data.id);
      if (!job) return;
      if (data.error) {
        jobs.delete(data.id);
        job.failed(data.error);
      } else if (data.blob) {
        jobs.delete(data.id);
        job.done(data.blob);
      } else if (data.type) {
        job.onType(data.type);
      } else {
        job.onProgress(data.done, data.total);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      reject(new Error(event.message || 'the worker did not start'));
      for (const job of jobs.values()) job.failed({ name: 'Error', message: 'the worker stopped' });
      jobs.clear();
    };
  });
}

// Here, yielding to the page after every piece so that it stays responsive.
async function pageConverter() {
  let module;
  // page-file.js carries the module as base64: a file page may not fetch.
  if (typeof quvWasmBase64 === 'string') {
    const text = atob(quvWasmBase64);
    const wasm = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) wasm[i] = text.charCodeAt(i);
    module = await WebAssembly.compile(wasm);
  } else {
    module = await compileQuvResponse(await fetch('quv.wasm'));
  }
  const quv = await instantiateQuv(module);
  const pause = () => new Promise((resume) => setTimeout(resume, 0));
  const cancelled = new Set();
  return {
    where: 'in this page',
    async convert(job, onProgress, onType) {
      try {
        let { type } = job;
        if (type === 'detect') {
          type = await detectType(quv, job.file, job.size);
          onType(type);
        }
        return await convertFile(quv, job.file, job.size, type, {
          packed: job.packed && type === 'MDT', onProgress, pause, cancelled: () => cancelled.has(job.id),
        });
      } finally {
        cancelled.delete(job.id);
      }
    },
    cancel(job) { cancelled.add(job.id); },
  };
}

async function startConverter() {
  if (location.protocol !== 'file:' && typeof Worker === 'function') {
    try {
      return await workerConverter();
    } catch {
      // A worker that cannot start leaves the work to this page.
    }
  }
  return pageConverter();
}

// What a failure tells the person; error is a FileProblem, a NotKept or a
// QuvError, or the same as a worker sends them (name, kind, reason, ...).
function failureText(job, error) {
  const { path } = job;
  const never = 'Nothing was converted.';
  if (error.name === 'FolderNotReadable')
    return `${path} is a folder, and a page opened as a file may not read a dropped folder: choose it with "Choose a folder…". ${never}`;
  if (error.name === 'QuvError') return `${path} could not be converted (${error.message}). ${never}`;
  if (error.name === 'NotKept') {
    const where = location.protocol === 'file:'
      ? 'Opened as a file, the page can keep only smaller results: open it from a server, or use the quv program.'
      : 'There may be too little free disk space for it.';
    return `The result of ${path} (${bytes(error.made)}) could not be kept whole by this browser (${error.reason}), `
      + `so it is not offered. ${where}`;
  }
  if (error.kind === 'shorter')
    return `${path} is shorter than when it was picked (${bytes(error.read)} of ${bytes(job.size)}): it was changed since. ${never}`;
  if (error.kind === 'longer')
    return `${path} is longer than when it was picked (more than ${bytes(job.size)}): it was changed since. ${never}`;
  if (error.reason === 'NotFoundError' || error.name === 'NotFoundError')
    return `${path} cannot be found (NotFoundError): it was moved or deleted since it was picked, or it is a folder `
      + `(choose folders with "Choose a folder…" or drop them). ${never}`;
  return `${path} cannot be read (${error.reason ?? error.name}): it may have been moved, changed or locked since `
    + `it was picked. ${never}`;
}

let converter = null;
let jobs = [];
let nextId = 1;
const queue = [];
// Files convert one at a time, but small ones a few at a time, so that many
// small files do not wait on each other's round trips.
const running = new Set();
const SMALL_FILE = 1024 * 1024;
const SMALL_AT_ONCE = 32;
let hadFailure = false;
let counts;
let archiving = null;

function resetCounts() {
  counts = { done: 0, failed: 0, skipped: 0, cancelled: 0, left: 0, bytesIn: 0, bytesOut: 0 };
}
resetCounts();

// The summary is a live region: updated at most every second while work
// goes on, so that it is read out a few times, not once per file.
let summaryTimer = null;
function updateSummary() {
  const show = () => {
    summaryTimer = null;
    summary.textContent = jobs.length === 0 ? '' : summaryText(counts);
    downloadAllButton.disabled = counts.done === 0 || archiving !== null;
    saveAllButton.disabled = downloadAllButton.disabled;
  };
  if (counts.left === 0) {
    clearTimeout(summaryTimer);
    show();
  } else {
    summaryTimer ??= setTimeout(show, 1000);
  }
}

// A failure is announced once, until Clear.
function failed(job, message, state = 'failed') {
  showFailed(job, message, state);
  if (state === 'failed') {
    counts.failed++;
    if (!hadFailure) {
      hadFailure = true;
      alertLine.textContent = 'Some files could not be converted: their rows say why. "Failures only" lists just those.';
    }
  } else {
    counts.skipped++;
  }
}

function finish(job) {
  counts.left--;
  updateSummary();
  if (running.delete(job)) pump();
}

function cancel(job) {
  if (job.state !== 'waiting' && job.state !== 'converting') return;
  if (job.state === 'converting') converter.cancel(job);
  showCancelled(job);
  counts.cancelled++;
  finish(job);
}

async function run(job) {
  running.add(job);
  showConverting(job);
  let blob;
  try {
    blob = await converter.convert(job, (done, total) => showProgress(job, done, total), (type) => {
      if (job.state === 'converting') showType(job, type);
    });
  } catch (error) {
    if (job.state !== 'converting') return;
    failed(job, failureText(job, error));
    finish(job);
    return;
  }
  // Cancelled or cleared while the last piece was converted: nothing is kept.
  if (job.state !== 'converting') return;
  job.blob = blob;
  job.packed &&= job.type === 'MDT';
  job.href = URL.createObjectURL(blob);
  showDone(job, job.href, job.packed);
  counts.done++;
  counts.bytesIn += job.size;
  counts.bytesOut += blob.size;
  finish(job);
}

const small = (job) => job.size < SMALL_FILE;

function pump() {
  let head = 0;
  while (head < queue.length && queue[head].state !== 'waiting') head++;
  while (head < queue.length) {
    const job = queue[head];
    const fits = running.size === 0
      || (small(job) && running.size < SMALL_AT_ONCE && [...running].every(small));
    if (!fits) break;
    head++;
    run(job);
    while (head < queue.length && queue[head].state !== 'waiting') head++;
  }
  queue.splice(0, head);
}

function chosenType(path) {
  const type = typeFromName(path.split('/').at(-1));
  if (type !== null) return type;
  return otherChoice.value === 'skip' ? null : otherChoice.value;
}

function take(picked) {
  const rows = document.createDocumentFragment();
  for (const { file, path, size = 0, error } of picked) {
    const type = error ? null : chosenType(path);
    const slash = path.lastIndexOf('/') + 1;
    const job = {
      id: nextId++, file, path, size, type, state: 'waiting',
      packed: (type === 'MDT' || type === 'detect') && packedBox.checked,
      outName: type && type !== 'detect' ? path.slice(0, slash) + outputName(path.slice(slash), type) : null,
    };
    jobs.push(job);
    rows.append(newRow(job));
    if (error) {
      failed(job, failureText(job, { name: error.name, reason: error.name, message: error.message }));
    } else if (type === null) {
      failed(job, `${path}: Unknown infile type. To convert it, choose how to read files of another extension.`, 'skipped');
    } else {
      showWaiting(job, () => cancel(job));
      counts.left++;
      queue.push(job);
    }
  }
  results.append(rows);
  emptyHint.hidden = jobs.length > 0;
  toolbar.hidden = jobs.length === 0;
  updateSummary();
  pump();
}

function clearAll() {
  archiving?.abort();
  archiving = null;
  for (const job of jobs) {
    if (job.state === 'converting') converter.cancel(job);
    job.state = 'cleared';
    if (job.href) URL.revokeObjectURL(job.href);
  }
  jobs = [];
  queue.length = 0;
  running.clear();
  hadFailure = false;
  resetCounts();
  results.replaceChildren();
  alertLine.textContent = '';
  allStatus.textContent = '';
  emptyHint.hidden = false;
  toolbar.hidden = true;
  updateSummary();
  $('choose-files').focus();
}

const doneResults = () => jobs.filter((job) => job.state === 'done').map((job) => ({ path: job.outName, blob: job.blob }));

// The archive is named for the folder that holds every result, if one does.
function archiveName(list) {
  const tops = new Set(list.map(({ path }) => (path.includes('/') ? path.split('/')[0] : '')));
  const [top] = tops;
  return tops.size === 1 && top ? `${top}.zip` : 'quv-results.zip';
}

async function onDownloadAll() {
  const list = doneResults();
  const name = archiveName(list);
  const controller = new AbortController();
  archiving = controller;
  updateSummary();
  allStatus.className = '';
  allStatus.textContent = `Making ${name}…`;
  try {
    const made = await downloadAll(list, name, (done, total) => {
      if (!controller.signal.aborted) allStatus.textContent = `Making ${name}: ${Math.floor((done / total) * 100)} %`;
    });
    if (controller.signal.aborted) return;
    allStatus.dataset.streamed = String(made.streamed);
    allStatus.textContent = `${name}: ${list.length} ${list.length === 1 ? 'file' : 'files'}, ${bytes(made.length)}, downloaded.`;
  } catch (error) {
    if (controller.signal.aborted) return;
    allStatus.className = 'error';
    allStatus.textContent = error.name === 'NotKept'
      ? `${name} (${bytes(error.made)}) could not be kept whole by this browser (${error.reason}), so it is not offered.`
      : `${name} could not be made: ${error.message}`;
  } finally {
    if (archiving === controller) archiving = null;
    updateSummary();
  }
}

async function onSaveAll() {
  const list = doneResults();
  try {
    const written = await saveIntoFolder(list, (replaced) => window.confirm(
      `${replaced.length} of these files exist in that folder and would be replaced:\n${replaced.slice(0, 10).join('\n')}`
      + `${replaced.length > 10 ? '\n…' : ''}\nReplace them?`));
    if (written !== null) allStatus.textContent = `${written} ${written === 1 ? 'file' : 'files'} saved into the folder.`;
  } catch (error) {
    allStatus.className = 'error';
    allStatus.textContent = `Saving into the folder stopped: ${error.message}`;
  }
}

function listen() {
  $('choose-files').addEventListener('click', () => filesInput.click());
  $('choose-folder').addEventListener('click', () => folderInput.click());
  for (const input of [filesInput, folderInput]) {
    input.addEventListener('change', () => {
      take(pickedFromInput(input.files));
      // The same file may be picked again, with other options.
      input.value = '';
    });
  }
  // Anything dropped anywhere on the page.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('over');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('over');
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    document.body.classList.remove('over');
    take(await takeDropped(event.dataTransfer)());
  });
  $('clear').addEventListener('click', clearAll);
  onlyFailed.addEventListener('change', () => results.classList.toggle('only-failed', onlyFailed.checked));
  downloadAllButton.addEventListener('click', onDownloadAll);
  if (canSaveIntoFolder()) {
    saveAllButton.hidden = false;
    saveAllButton.addEventListener('click', onSaveAll);
  }
}

startConverter().then((started) => {
  converter = started;
  $('choose-files').disabled = false;
  $('choose-folder').disabled = false;
  status.textContent = `Ready: the files are converted ${converter.where}.`;
  listen();
}, (error) => {
  status.textContent = `The converter could not start: ${error.message}`;
  status.className = 'error';
});
