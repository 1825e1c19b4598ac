// What the wasm tests share: the module under test (ORVEX_WASM, which CTest sets, or the wasm
// preset's build) compiled once, and fresh interfaces over it.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { loadOrvexInterface } from '../../web/src/orvex-wasm.js';

export const wasmPath =
  process.env.ORVEX_WASM ??
  fileURLToPath(new URL('../../build/wasm/OrvexInterface.wasm', import.meta.url));
export const wasmBytes = readFileSync(wasmPath);
export const wasmModule = new WebAssembly.Module(wasmBytes);

// A new instance, so a new parser state and SBUS frame counter; with the instance itself, for
// tests that look at its memory.
export async function freshInterface() {
  const instance = new WebAssembly.Instance(wasmModule, {});
  return { lib: await loadOrvexInterface(instance), instance };
}
