// The page: picks files, converts each by its extension in a worker (or, for
// a page opened as a file, here in pieces between frames), and offers each
// result as a download under the name the program would give it.
import { instantiateQuv, compileQuvResponse } from './quv-binding.js';
import { convertFile, outputName, typeFromName } from './convert-file.js';

const filesInput = document.getElementById('files');
const drop = document.getElementById('drop');
const packedBox = document.getElementById('packed');
const otherChoice = document.getElementById('other');
const status = document.getElementById('status');
const results = document.getElementById('results');
const clearButton = document.getElementById('clear');

const links = [];

// In a worker: the page's thread only shows progress.
function workerConverter() {
  return new Promise((resolve, reject) => {
    const worker = new Worker('worker.js', { type: 'module' });
    const jobs = new Map();
    let nextId = 1;
    const converter = {
      where: 'in a worker',
      convert(file, type, packed, onProgress) {
        const id = nextId++;
        return new Promise((done, failed) => {
          jobs.set(id, { done, failed, onProgress });
          worker.postMessage({ id, file, type, packed });
        });
      },
    };
    worker.onmessage = ({ data }) => {
      if (data.ready) { resolve(converter); return; }
      if (data.failed) { reject(new Error(data.failed)); return; }
      const job = jobs.get(data.id);
      if (!job) return;
      if (data.error) {
        jobs.delete(data.id);
        job.failed(Object.assign(new Error(data.error.message), { name: data.error.name }));
      } else if (data.blob) {
        jobs.delete(data.id);
        job.done(data.blob);
      } else {
        job.onProgress(data.done, data.total);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      reject(new Error(event.message || 'the worker did not start'));
      for (const job of jobs.values()) job.failed(new Error('the worker stopped'));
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
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    module = await WebAssembly.compile(bytes);
  } else {
    module = await compileQuvResponse(await fetch('quv.wasm'));
  }
  const quv = await instantiateQuv(module);
  const pause = () => new Promise((resume) => setTimeout(resume, 0));
  return {
    where: 'in this page',
    convert: (file, type, packed, onProgress) => convertFile(quv, file, type, packed, onProgress, pause),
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

const bytes = (count) => `${count.toLocaleString('en')} ${count === 1 ? 'byte' : 'bytes'}`;

function addItem(text, className) {
  const item = document.createElement('li');
  const line = document.createElement('span');
  line.textContent = text;
  if (className) line.className = className;
  item.append(line);
  results.append(item);
  clearButton.hidden = false;
  return item;
}

function showError(item, message) {
  const error = document.createElement('p');
  error.className = 'error';
  error.textContent = message;
  item.append(error);
}

// One file after the other, so that each progress bar moves in turn.
let queue = Promise.resolve();

function convertPicked(converter, files) {
  for (const file of files) {
    const type = typeFromName(file.name) ?? (otherChoice.value === 'skip' ? null : otherChoice.value);
    if (type === null) {
      const item = addItem(file.name, 'line');
      showError(item, `${file.name}: Unknown infile type. To convert it, choose how to read files of another extension.`);
      continue;
    }
    const packed = type === 'MDT' && packedBox.checked;
    const outName = outputName(file.name, type);
    const outType = type === 'MDT' ? 'MDC' : 'MDT';
    const item = addItem(`${file.name}(${type}) -> ${outName}(${outType})`, 'line');
    item.dataset.state = 'waiting';
    const bar = document.createElement('progress');
    bar.max = 1;
    bar.value = 0;
    bar.setAttribute('aria-label', `Converting ${file.name}`);
    item.append(bar);
    queue = queue.then(async () => {
      item.dataset.state = 'converting';
      try {
        const blob = await converter.convert(file, type, packed, (done, total) => { bar.value = done / total; });
        bar.remove();
        const sizes = document.createElement('span');
        sizes.className = 'sizes';
        sizes.textContent = `${bytes(file.size)} -> ${bytes(blob.size)}${packed ? ', packed' : ''}`;
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = outName;
        link.textContent = `Download ${outName}`;
        links.push(link.href);
        item.append(' ', sizes, document.createElement('br'), link);
        item.dataset.state = 'done';
      } catch (error) {
        bar.remove();
        // The library fails only for want of memory; anything else is the file's reading.
        showError(item, error.name === 'QuvError'
          ? `${file.name} could not be converted (${error.message}). Nothing was converted.`
          : `${file.name} cannot be read (${error.name}): it may have been moved, changed or `
            + 'locked since it was picked. Nothing was converted.');
        item.dataset.state = 'failed';
      }
    });
  }
}

clearButton.addEventListener('click', () => {
  for (const href of links.splice(0)) URL.revokeObjectURL(href);
  results.replaceChildren();
  clearButton.hidden = true;
  filesInput.focus();
});

startConverter().then((converter) => {
  filesInput.disabled = false;
  status.textContent = `Ready: the files are converted ${converter.where}.`;
  filesInput.addEventListener('change', () => {
    convertPicked(converter, [...filesInput.files]);
    // The same file may be picked again, with other options.
    filesInput.value = '';
  });
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    convertPicked(converter, [...event.dataTransfer.files]);
  });
}, (error) => {
  status.textContent = `The converter could not start: ${error.message}`;
  status.className = 'error';
});
