// The stream parser through the wrapper: the golden dump's stream (every kind of frame, ending
// inside an unfinished one) gives the same records however it is cut in two, as in one call;
// and each loaded interface holds its own parser state.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { testStream } from './golden_dump.mjs';
import { freshInterface } from './support.mjs';

const FILL = 0xeeee;

async function parsed(pieces) {
  const { lib } = await freshInterface();
  const monitor = new Uint16Array(15).fill(FILL);
  const sbus = new Uint16Array(32).fill(FILL);
  for (const piece of pieces) {
    lib.parsePortData(piece, monitor, sbus);
  }
  return [...monitor, ...sbus];
}

test('a stream split at every position gives the records of one call', async () => {
  const stream = testStream((await freshInterface()).lib);
  const whole = await parsed([stream]);
  assert.ok(!whole.includes(FILL), 'the stream writes every field');
  for (let at = 0; at <= stream.length; ++at) {
    assert.deepEqual(
      await parsed([stream.subarray(0, at), stream.subarray(at)]),
      whole,
      `split at ${at}`,
    );
  }
});

test('each interface follows its own stream', async () => {
  const stream = testStream((await freshInterface()).lib);
  const { lib: a } = await freshInterface();
  const { lib: b } = await freshInterface();
  const monitorA = new Uint16Array(15);
  const monitorB = new Uint16Array(15);
  // The first upload frame starts at byte 7 and ends at byte 42: A holds its first half while B
  // parses a whole copy, then A gets the rest.
  assert.equal(a.parsePortData(stream.subarray(0, 20), monitorA, null), 0);
  assert.equal(b.parsePortData(stream.subarray(0, 43), monitorB, null), 1);
  assert.equal(a.parsePortData(stream.subarray(20, 43), monitorA, null), 1);
  assert.deepEqual(monitorA, monitorB);
});
