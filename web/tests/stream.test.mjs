// The page's stream decoder and capture buffer without a browser: feeding runs that end at each
// 0x5F byte gives the very updates, at the very offsets, of feeding one byte per call; every frame
// is counted, changed or not; the capture keeps exactly its first `limit` bytes.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { loadOrvexInterface } from '../src/orvex-wasm.js';
import { CaptureBuffer, StreamDecoder } from '../src/stream.js';
import { changingFrames, uploadFrame } from './decode.mjs';
import { root } from './harness.mjs';

const wasm = readFileSync(join(root, 'dist', 'OrvexInterface.wasm'));

// Updates as rows, feeding one byte per call of the library.
async function byteByByte(bytes) {
  const lib = await loadOrvexInterface(wasm);
  const monitor = new Uint16Array(15);
  const sbus = new Uint16Array(32);
  const rows = [];
  for (let k = 0; k < bytes.length; ++k) {
    if (lib.parsePortData(bytes.subarray(k, k + 1), monitor, sbus) !== 0) {
      rows.push(`${rows.length + 1},${k + 1},${monitor.join(',')},${sbus.join(',')}`);
    }
  }
  return rows;
}

async function byRuns(bytes, pieces) {
  const decoder = new StreamDecoder(await loadOrvexInterface(wasm));
  const rows = [];
  for (let at = 0; at < bytes.length; at += pieces) {
    decoder.feed(bytes.subarray(at, at + pieces), (d, changed) => changed && rows.push(d.csvRow()));
  }
  return rows;
}

// Frames of every kind, cut, nested and broken, with 0x5F and 0xFA in payloads and in between.
function hostileStream(seed, size) {
  let state = seed;
  const random = (n) => ((state = (state * 1103515245 + 12345) >>> 0) >>> 8) % n;
  const out = [];
  while (out.length < size) {
    const kind = random(6);
    if (kind === 0) {
      out.push(random(2) ? 0x5f : 0xfa, random(256));
      continue;
    }
    const type = random(4);
    const length = [31, 65, 95, 1 + random(40)][type] - (kind === 1 ? random(3) : 0);
    out.push(0xfa, kind === 2 ? 0xe5 : 0xa5, length & 0xff, length >> 8, type);
    for (let k = 1; k < length; ++k) out.push([0x5f, 0xfa, random(256)][random(3)]);
    out.push(kind === 3 ? random(256) : 0x5f);
  }
  return Uint8Array.from(out);
}

test('runs ending at 0x5F give the updates of one byte per call', async () => {
  const capture = readFileSync(join(root, 'tools', 'tests', 'data', 'capture.bin'));
  const streams = [capture, hostileStream(1, 20000), hostileStream(7, 20000)];
  for (const bytes of streams) {
    const expected = await byteByByte(bytes);
    assert.ok(expected.length > 5);
    for (const pieces of [1, 7, 255, 4096]) {
      assert.deepEqual(await byRuns(bytes, pieces), expected, `pieces of ${pieces}`);
    }
  }
});

test('every frame counts, changed or not, and says what it carried', async () => {
  const same = (type, count) => uploadFrame(type, Array(count).fill(600));
  const cases = [
    ['40 frames of type 1', changingFrames(40, 1), 40, 40, { monitor: false, sbus: true }],
    ['one frame six times', Array(6).fill(same(2, 47)).flat(), 6, 1, { monitor: true, sbus: true }],
    [
      'type 2, then type 0 of its values',
      [...same(2, 47), ...same(0, 15)],
      2,
      1,
      { monitor: true, sbus: false },
    ],
  ];
  for (const [name, bytes, frames, updates, carries] of cases) {
    const decoder = new StreamDecoder(await loadOrvexInterface(wasm));
    let calls = 0;
    decoder.feed(Uint8Array.from(bytes), () => ++calls);
    assert.deepEqual(
      [decoder.frames, calls, decoder.updates, decoder.carries],
      [frames, frames, updates, carries],
      name,
    );
  }
});

test('a capture keeps its first bytes up to the limit, whatever the pieces', async () => {
  const MIB = 1024 * 1024;
  const stream = Uint8Array.from({ length: 3 * MIB + 12345 }, (_, k) => (k * 31 + (k >> 9)) & 255);
  for (const [limit, piece] of [
    [2.5 * MIB, 700001],
    [MIB, 1],
    [2 * MIB, MIB],
    [8 * MIB, 65537],
  ]) {
    const buffer = new CaptureBuffer(limit);
    const pieces = piece === 1 ? 4096 : stream.length;
    for (let at = 0; at < pieces; at += piece) buffer.push(stream.subarray(at, at + piece));
    const sent = Math.min(pieces, stream.length);
    const kept = new Uint8Array(await buffer.blob().arrayBuffer());
    assert.deepEqual(kept, stream.subarray(0, Math.min(limit, sent)), `${limit} by ${piece}`);
    assert.deepEqual([buffer.received, buffer.full], [sent, sent > limit]);
  }
});
