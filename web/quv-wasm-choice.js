// Which of the two builds of the module runs here: quv-simd.wasm (the core's
// wasm-simd128 level) where the engine has WebAssembly SIMD, else quv.wasm
// (the portable level, for any engine). The test is whether a module of one
// SIMD instruction validates: engines without SIMD, or with it turned off,
// refuse it.
import { instantiateQuv } from './quv-binding.js';

// (module (func (result v128) i32.const 0 i8x16.splat))
const SIMD_PROBE = Uint8Array.of(
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // magic, version
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // type: () -> v128
  0x03, 0x02, 0x01, 0x00,                          // one function of it
  0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b);  // its body

export function hasWasmSimd() {
  return WebAssembly.validate(SIMD_PROBE);
}

// The file name of the module to load here.
export function quvWasmFile() {
  return hasWasmSimd() ? 'quv-simd.wasm' : 'quv.wasm';
}

// Compiles the module that runs here by compileFile(name), which gives a
// WebAssembly.Module, and gives the API over it.
export async function loadQuv(compileFile) {
  return instantiateQuv(await compileFile(quvWasmFile()));
}
