// The module's interface: exactly the shared libraries' entry points, under the same symbol names
// (those of cmake/orvexinterface.map), with their parameter counts, plus memory and __heap_base;
// and no import at all, so that it instantiates with an empty import object.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { wasmModule } from './support.mjs';

// Entry point and the number of parameters of its C signature.
const ENTRY_POINTS = {
  request_upload_port_data: 3,
  stop_upload_port_data: 1,
  parse_port_data: 4,
  parse_hid_game_controller_device: 3,
  parse_hid_compatible_device: 3,
  convert_std_sbus_data: 2,
  encode_sbus_data_v1: 2,
  encode_sbus_data_v2: 2,
  _Z14decode_e5_funcPhP16OrvexMonitorDataP14DoubleSBUSData: 3,
  _ZN14OrvexInterfaceC1Ev: 1, // this
  _ZN14OrvexInterfaceC2Ev: 1,
};

function mapGlobals() {
  const map = readFileSync(new URL('../../cmake/orvexinterface.map', import.meta.url), 'utf8');
  const globals = map.match(/global:([^}]*)local:/)[1];
  return globals.match(/[A-Za-z_]\w*/g).sort();
}

test('exports the 11 entry points of the export map, memory and __heap_base', () => {
  const names = Object.keys(ENTRY_POINTS).sort();
  assert.deepEqual(mapGlobals(), names);
  const exported = WebAssembly.Module.exports(wasmModule)
    .map(({ name, kind }) => `${kind} ${name}`)
    .sort();
  const expected = [
    ...names.map((name) => `function ${name}`),
    'global __heap_base',
    'memory memory',
  ].sort();
  assert.deepEqual(exported, expected);
});

test('imports nothing', () => {
  assert.deepEqual(WebAssembly.Module.imports(wasmModule), []);
});

test('entry points take the parameters of their C signatures', () => {
  const { exports } = new WebAssembly.Instance(wasmModule, {});
  for (const [name, parameters] of Object.entries(ENTRY_POINTS)) {
    assert.equal(exports[name].length, parameters, name);
  }
});
