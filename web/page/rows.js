// The rows of the results list, one a file, and the summary line above it.
import { outputName } from './convert-file.js';

export const bytes = (count) => `${count.toLocaleString('en')} ${count === 1 ? 'byte' : 'bytes'}`;

function element(name, className, text) {
  const made = document.createElement(name);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// A row: the program's line for the file, its sizes and state, a progress
// bar while it converts, and its action (Cancel, then Download).
const lineOf = (job) => (job.type && job.type !== 'detect'
  ? `${job.path}(${job.type}) -> ${job.outName}(${job.type === 'MDT' ? 'MDC' : 'MDT'})`
  : job.path);

export function newRow(job) {
  const row = element('li');
  row.dataset.state = job.state;
  const line = lineOf(job);
  const info = element('span', 'info');
  info.append(element('span', 'sizes', bytes(job.size)), ' · ', element('span', 'state-text', job.state === 'waiting' ? 'waiting' : ''));
  const actions = element('span', 'actions');
  row.append(element('span', 'line', line), info, actions);
  job.row = row;
  return row;
}

const part = (job, name) => job.row.querySelector(`.${name}`);

function setState(job, state, text) {
  job.state = state;
  job.row.dataset.state = state;
  const stateText = part(job, 'state-text');
  stateText.textContent = text;
  stateText.className = `state-text state-${state}`;
}

export function showWaiting(job, onCancel) {
  const cancel = element('button', 'cancel', 'Cancel');
  cancel.type = 'button';
  cancel.setAttribute('aria-label', `Cancel ${job.path}`);
  cancel.addEventListener('click', onCancel);
  part(job, 'actions').replaceChildren(cancel);
}

// A file of another extension, once its first bytes have told its type.
export function showType(job, type) {
  const slash = job.path.lastIndexOf('/') + 1;
  job.type = type;
  job.outName = job.path.slice(0, slash) + outputName(job.path.slice(slash), type);
  part(job, 'line').textContent = lineOf(job);
}

export function showConverting(job) {
  setState(job, 'converting', 'converting');
  const bar = element('progress');
  bar.max = 1;
  bar.value = 0;
  bar.setAttribute('aria-label', `Converting ${job.path}`);
  job.row.querySelector('.info').after(bar);
}

export function showProgress(job, done, total) {
  const bar = job.row.querySelector('progress');
  if (bar) bar.value = total > 0 ? done / total : 1;
}

function endWork(job) {
  job.row.querySelector('progress')?.remove();
  part(job, 'actions').replaceChildren();
}

export function showDone(job, href, packed) {
  endWork(job);
  part(job, 'sizes').textContent = `${bytes(job.size)} -> ${bytes(job.blob.size)}${packed ? ', packed' : ''}`;
  setState(job, 'done', 'converted');
  const link = element('a', 'button', 'Download');
  link.href = href;
  link.download = job.outName.split('/').at(-1);
  link.setAttribute('aria-label', `Download ${job.outName}`);
  part(job, 'actions').append(link);
}

export function showFailed(job, message, state = 'failed') {
  endWork(job);
  setState(job, state, state === 'skipped' ? 'skipped' : 'failed');
  job.row.append(element('p', 'error', message));
}

export function showCancelled(job) {
  endWork(job);
  setState(job, 'cancelled', 'cancelled');
}

// "38 converted, 2 failed, 1 skipped", what is left, and the bytes.
export function summaryText(counts) {
  const parts = [`${counts.done} converted`, `${counts.failed} failed`, `${counts.skipped} skipped`];
  if (counts.cancelled > 0) parts.push(`${counts.cancelled} cancelled`);
  if (counts.left > 0) parts.push(`${counts.left} to go`);
  return `${parts.join(', ')}. ${bytes(counts.bytesIn)} in, ${bytes(counts.bytesOut)} out.`;
}
