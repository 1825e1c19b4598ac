// loadOrvexInterface takes the module in every form a page or Node has it in, and says clearly
// when it gets something else.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadOrvexInterface } from '../../web/src/orvex-wasm.js';
import { wasmBytes, wasmModule } from './support.mjs';

const STOP_FRAME = [0xfa, 0xe4, 0x00, 0x00, 0x5f];
const wasmResponse = (status = 200) =>
  new Response(wasmBytes, { status, headers: { 'content-type': 'application/wasm' } });

test('loads from bytes, a module, an instance or a response', async () => {
  const sources = {
    'Node Buffer': wasmBytes,
    Uint8Array: new Uint8Array(wasmBytes),
    ArrayBuffer: new Uint8Array(wasmBytes).buffer,
    'WebAssembly.Module': wasmModule,
    'WebAssembly.Instance': new WebAssembly.Instance(wasmModule, {}),
    Response: wasmResponse(),
    'promise of a Response': Promise.resolve(wasmResponse()),
  };
  for (const [name, source] of Object.entries(sources)) {
    const lib = await loadOrvexInterface(source);
    assert.deepEqual([...lib.stopUploadPortData()], STOP_FRAME, name);
  }
});

test('refuses what is not a module', async () => {
  await assert.rejects(loadOrvexInterface('OrvexInterface.wasm'), TypeError);
  await assert.rejects(loadOrvexInterface(wasmResponse(404)), /HTTP 404/);
  await assert.rejects(loadOrvexInterface(new Uint8Array(8)), WebAssembly.CompileError);
  // A module without the library's exports, an empty one.
  const empty = Uint8Array.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);
  await assert.rejects(loadOrvexInterface(empty), /does not export request_upload_port_data/);
});
