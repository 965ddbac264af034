// quv-wasm: converts music scores between MDT, a plain-text letter notation,
// and MDC, its compact form, with libquv built to WebAssembly. Loads
// quv.wasm from beside this file, in node (18 or later) and in browsers.
import { compileQuvResponse, instantiateQuv } from './quv-binding.js';

async function compileQuv() {
  const url = new URL('./quv.wasm', import.meta.url);
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  return compileQuvResponse(await fetch(url));
}

const quv = await instantiateQuv(await compileQuv());

export const { mdtToMdc, mdcToMdt, detect, QuvStream, mdtToMdcStream, mdcToMdtStream, version, cpuLevel } = quv;
export { QuvError } from './quv-binding.js';
