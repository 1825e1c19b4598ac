// The wrapper's argument checks: a bad call throws TypeError or RangeError before it touches the
// module's memory, and input the library ignores is refused with false; either way neither the
// caller's arrays nor the module's memory (parser state, SBUS frame counter) change.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { MONITOR_CHANGED, SBUS_CHANGED } from '../../web/src/orvex-wasm.js';
import { freshInterface } from './support.mjs';

const FILL = 0xeeee;

// A complete upload frame of type 2 (monitor values and both SBUS sets), values 1, 2, 3, ...
function uploadFrame() {
  const payload = [2];
  for (let v = 1; v <= 47; ++v) {
    payload.push(v, 0);
  }
  return Uint8Array.from([0xfa, 0xa5, payload.length, 0, ...payload, 0x5f]);
}

// The caller's arrays of every kind, each valid; a bad call gets one of them wrong.
function fixtures() {
  const frame = uploadFrame();
  const compatible = new Uint8Array(35).fill(0x11);
  compatible[0] = 0xfa;
  return {
    monitor: new Uint16Array(15).fill(FILL),
    sbus: new Uint16Array(32).fill(FILL),
    game: new Uint16Array(11).fill(FILL),
    channels: new Uint16Array(16).fill(1024),
    dst: new Uint16Array(16).fill(FILL),
    sbusFrame: new Uint8Array(25).fill(0xcc),
    stream: frame,
    payload: frame.slice(4, -1),
    gameReport: new Uint8Array(19).fill(0x22),
    compatible,
  };
}

// Runs a call on a fresh interface and checks that it left every fixture and the whole memory
// as they were; returns what the call returned.
async function expectNothingWritten(call, check) {
  const { lib, instance } = await freshInterface();
  const f = fixtures();
  const memory = () => Buffer.from(instance.exports.memory.buffer.slice(0));
  const memoryBefore = memory();
  check(() => call(lib, f));
  assert.deepEqual(f, fixtures(), "the caller's arrays changed");
  assert.ok(memory().equals(memoryBefore), "the module's memory changed");
}

const u16 = (n) => new Uint16Array(n);
const u8 = (n) => new Uint8Array(n);

const badCalls = [
  ['type not a number', (lib) => lib.requestUploadPortData('1', 0), TypeError],
  ['type missing', (lib) => lib.requestUploadPortData(undefined, 0), TypeError],
  ['type above 255', (lib) => lib.requestUploadPortData(256, 0), RangeError],
  ['type not an integer', (lib) => lib.requestUploadPortData(1.5, 0), RangeError],
  ['ms negative', (lib) => lib.requestUploadPortData(0, -1), RangeError],
  ['ms NaN', (lib) => lib.requestUploadPortData(0, NaN), RangeError],
  [
    'bytes a plain array',
    (lib, f) => lib.parsePortData([...f.stream], f.monitor, f.sbus),
    TypeError,
  ],
  ['bytes a Uint16Array', (lib, f) => lib.parsePortData(u16(8), f.monitor, f.sbus), TypeError],
  ['monitor too short', (lib, f) => lib.parsePortData(f.stream, u16(14), f.sbus), RangeError],
  [
    'monitor an Int16Array',
    (lib, f) => lib.parsePortData(f.stream, new Int16Array(15), f.sbus),
    TypeError,
  ],
  ['monitor undefined', (lib, f) => lib.parsePortData(f.stream, undefined, f.sbus), TypeError],
  ['sbus one set only', (lib, f) => lib.parsePortData(f.stream, f.monitor, u16(16)), RangeError],
  ['sbus as bytes', (lib, f) => lib.parsePortData(f.stream, f.monitor, u8(64)), TypeError],
  ['payload a string', (lib, f) => lib.decodeE5('\x02', f.monitor, f.sbus), TypeError],
  ['decode monitor too long', (lib, f) => lib.decodeE5(f.payload, u16(16), f.sbus), RangeError],
  [
    'decode sbus a plain array',
    (lib, f) => lib.decodeE5(f.payload, f.monitor, [...f.sbus]),
    TypeError,
  ],
  [
    'game record of the compatible size',
    (lib, f) => lib.parseHidGameControllerDevice(u16(15), f.gameReport),
    RangeError,
  ],
  ['game record null', (lib, f) => lib.parseHidGameControllerDevice(null, f.gameReport), TypeError],
  [
    'game report a plain array',
    (lib, f) => lib.parseHidGameControllerDevice(f.game, [...f.gameReport]),
    TypeError,
  ],
  [
    'compatible record of the game size',
    (lib, f) => lib.parseHidCompatibleDevice(u16(11), f.compatible),
    RangeError,
  ],
  ['compatible report missing', (lib, f) => lib.parseHidCompatibleDevice(f.monitor), TypeError],
  ['convert dst too short', (lib, f) => lib.convertStdSbusData(u16(15), f.channels), RangeError],
  ['convert src too long', (lib, f) => lib.convertStdSbusData(f.dst, u16(17)), RangeError],
  ['convert dst null', (lib, f) => lib.convertStdSbusData(null, f.channels), TypeError],
  ['v1 frame too short', (lib, f) => lib.encodeSbusDataV1(u8(24), f.channels), RangeError],
  ['v1 frame of 16-bit values', (lib, f) => lib.encodeSbusDataV1(u16(25), f.channels), TypeError],
  ['v1 channels too few', (lib, f) => lib.encodeSbusDataV1(f.sbusFrame, u16(15)), RangeError],
  [
    'v2 frame an ArrayBuffer',
    (lib, f) => lib.encodeSbusDataV2(new ArrayBuffer(25), f.channels),
    TypeError,
  ],
  [
    'v2 channels a plain array',
    (lib, f) => lib.encodeSbusDataV2(f.sbusFrame, [...f.channels]),
    TypeError,
  ],
];

test('bad arguments throw before anything is written', async (t) => {
  for (const [name, call, error] of badCalls) {
    await t.test(name, () => expectNothingWritten(call, (run) => assert.throws(run, error)));
  }
});

const refused = [
  ['empty stream', (lib, f) => lib.parsePortData(u8(0), f.monitor, f.sbus), 0],
  ['empty payload', (lib, f) => lib.decodeE5(u8(0), f.monitor, f.sbus), false],
  [
    'type 0 payload of 30 bytes',
    (lib, f) => lib.decodeE5(f.payload.slice(0, 30).fill(0, 0, 1), f.monitor, f.sbus),
    false,
  ],
  [
    'type 1 payload of 64 bytes',
    (lib, f) => lib.decodeE5(f.payload.slice(0, 64).fill(1, 0, 1), f.monitor, f.sbus),
    false,
  ],
  [
    'type 2 payload of 94 bytes',
    (lib, f) => lib.decodeE5(f.payload.slice(0, 94), f.monitor, f.sbus),
    false,
  ],
  [
    'unknown payload type 3',
    (lib, f) => lib.decodeE5(f.payload.slice().fill(3, 0, 1), f.monitor, f.sbus),
    false,
  ],
  [
    'game report of 18 bytes',
    (lib, f) => lib.parseHidGameControllerDevice(f.game, f.gameReport.slice(1)),
    false,
  ],
  // The library takes the length as one byte: 275 would pass for 19.
  [
    'game report of 275 bytes',
    (lib, f) => lib.parseHidGameControllerDevice(f.game, u8(275)),
    false,
  ],
  [
    'compatible report of 36 bytes',
    (lib, f) => lib.parseHidCompatibleDevice(f.monitor, u8(36).fill(0xfa)),
    false,
  ],
  [
    'compatible report of 291 bytes',
    (lib, f) => lib.parseHidCompatibleDevice(f.monitor, u8(291).fill(0xfa)),
    false,
  ],
  [
    'compatible report not starting with fa',
    (lib, f) => lib.parseHidCompatibleDevice(f.monitor, f.compatible.slice().fill(0xf9, 0, 1)),
    false,
  ],
];

test('input that the library ignores is refused and nothing is written', async (t) => {
  for (const [name, call, result] of refused) {
    await t.test(name, () => expectNothingWritten(call, (run) => assert.equal(run(), result)));
  }
});

test("bytes and records may be any views of the right kind; results are the caller's own", async () => {
  const { lib } = await freshInterface();
  const frame = uploadFrame();
  const values = Uint16Array.from({ length: 47 }, (_, k) => k + 1);
  // A stream inside a larger buffer, as an ArrayBuffer and as an offset view; records inside
  // larger arrays.
  const padded = new Uint8Array(frame.length + 6);
  padded.set(frame, 3);
  const inputs = [frame.slice().buffer, padded.subarray(3, 3 + frame.length), Buffer.from(frame)];
  for (const input of inputs) {
    const outer = new Uint16Array(60).fill(FILL);
    const monitor = outer.subarray(5, 20);
    const sbus = outer.subarray(22, 54);
    assert.equal(lib.parsePortData(input, monitor, sbus), MONITOR_CHANGED | SBUS_CHANGED);
    assert.deepEqual([...monitor, ...sbus], [...values]);
    assert.deepEqual(
      [...outer.subarray(0, 5), ...outer.subarray(20, 22), ...outer.subarray(54)],
      Array(outer.length - values.length).fill(FILL),
    );
    assert.equal(
      lib.parsePortData(input, monitor, sbus),
      0,
      'the same values again change nothing',
    );
  }
  // A payload longer than its type needs decodes as the first 95 bytes.
  const monitor = new Uint16Array(15);
  assert.equal(
    lib.decodeE5(Uint8Array.from([...frame.subarray(4, -1), 0xff, 0xff]), monitor, null),
    true,
  );
  assert.deepEqual([...monitor], [...values.subarray(0, 15)]);
  const start = lib.requestUploadPortData(1, 20);
  lib.requestUploadPortData(2, 30);
  assert.deepEqual([...start], [0xfa, 0xe5, 0x02, 0x00, 0x01, 0x14, 0x5f]);
});
