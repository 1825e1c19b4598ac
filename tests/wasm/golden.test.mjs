// The golden dump through the module and the wrapper prints tests/golden/expected.txt, the text
// that the host and both Android builds print.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { goldenDump } from './golden_dump.mjs';
import { loadOrvexInterface } from '../../web/src/orvex-wasm.js';
import { wasmModule } from './support.mjs';

const expectedPath = new URL('../golden/expected.txt', import.meta.url);

// The library keeps all its state below __heap_base, so what a host leaves in the memory above it
// changes nothing: it is filled with junk first.
test('the golden dump equals expected.txt byte for byte', async () => {
  const instance = new WebAssembly.Instance(wasmModule, {});
  const { memory, __heap_base: heapBase } = instance.exports;
  new Uint8Array(memory.buffer).fill(0xa5, heapBase.value);
  const got = goldenDump(await loadOrvexInterface(instance));
  const expected = readFileSync(expectedPath, 'latin1');
  if (got === expected) {
    return;
  }
  const gotLines = got.split('\n');
  const expectedLines = expected.split('\n');
  const at = gotLines.findIndex((text, k) => text !== expectedLines[k]);
  const line = at === -1 ? gotLines.length : at;
  assert.fail(
    `line ${line + 1} differs from expected.txt\n  expected: ${expectedLines[line] ?? '(end)'}\n` +
      `  got:      ${gotLines[line] ?? '(end)'}`,
  );
});
