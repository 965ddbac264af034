// quv-wasm: converts music scores between MDT, a plain-text letter notation,
// and MDC, its compact form, with libquv built to WebAssembly. Loads
// quv-simd.wasm, or quv.wasm where the engine has no WebAssembly SIMD, from
// beside this file, in node (18 or later) and in browsers.
import { compileQuvResponse } from './quv-binding.js';
import { loadQuv } from './quv-wasm-choice.js';

async function compileQuv(name) {
  const url = new URL(`./${name}`, import.meta.url);
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  return compileQuvResponse(await fetch(url));
}

const quv = await loadQuv(compileQuv);

export const { mdtToMdc, mdcToMdt, detect, QuvStream, mdtToMdcStream, mdcToMdtStream, version, cpuLevel } = quv;
export { QuvError } from './quv-binding.js';
