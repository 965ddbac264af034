// quv-wasm for require(): the same API as quv.js, with the module read and
// compiled at once from beside this file (node 18 or later).
'use strict';
const { readFileSync } = require('node:fs');
const path = require('node:path');
const { instantiateQuvSync, QuvError } = require('./quv-binding.cjs');
const { quvWasmFile } = require('./quv-wasm-choice.cjs');

// The module that runs here, as quv-wasm-choice.js picks it.
const quv = instantiateQuvSync(new WebAssembly.Module(readFileSync(path.join(__dirname, quvWasmFile()))));

module.exports = {
  mdtToMdc: quv.mdtToMdc,
  mdcToMdt: quv.mdcToMdt,
  detect: quv.detect,
  QuvStream: quv.QuvStream,
  mdtToMdcStream: quv.mdtToMdcStream,
  mdcToMdtStream: quv.mdcToMdtStream,
  version: quv.version,
  cpuLevel: quv.cpuLevel,
  QuvError,
};
