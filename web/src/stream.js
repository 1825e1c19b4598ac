// The stream as the page decodes it. A frame is an upload frame that wrote the records; an update
// is a frame after which the records differ. Both are placed by the offset behind their end byte,
// whatever the pieces the bytes came in, so the updates are the rows that `orvex replay` prints
// for the same bytes.
import {
  MONITOR_CHANGED,
  MONITOR_FIELDS,
  MONITOR_WRITTEN,
  SBUS_CHANGED,
  SBUS_WRITTEN,
  sizes,
} from './orvex-wasm.js';

const CHANNELS = sizes.SBUS_CHANNELS;

// CSV columns, as `orvex replay --format csv` writes them.
export const CSV_HEADER = [
  'update',
  'bytes',
  ...MONITOR_FIELDS,
  ...Array.from({ length: CHANNELS }, (_, k) => `sbus1_${k}`),
  ...Array.from({ length: CHANNELS }, (_, k) => `sbus2_${k}`),
].join(',');

const END_BYTE = 0x5f;
// Calls of the library between two looks at the clock.
const CALLS_PER_CLOCK_LOOK = 64;

// A frame is decoded only by the call that brings its end byte, 0x5F, and the records end the
// same however the stream is cut. So a run of bytes up to and including the next 0x5F (at most a
// chunk) decodes at most one frame, at its last byte, as if each byte came alone: the same frames
// at the same offsets, with one call per run instead of one per byte.
function runEnd(bytes, from, to) {
  const last = Math.min(to, from + sizes.MAX_CHUNK_SIZE);
  const end = bytes.subarray(from, last).indexOf(END_BYTE);
  return end < 0 ? last : from + end + 1;
}

export class StreamDecoder {
  constructor(lib) {
    this.lib = lib;
    this.monitor = new Uint16Array(MONITOR_FIELDS.length);
    this.sbus = new Uint16Array(2 * CHANNELS);
    this.frames = 0;
    this.updates = 0;
    this.bytes = 0;
    // What the last frame carried, and what any frame has set so far.
    this.carries = { monitor: false, sbus: false };
    this.seen = { monitor: false, sbus: false };
  }

  // Feeds bytes[from, to) and calls onFrame(decoder, changed) after each frame. Stops early,
  // returning the index after the last byte fed, after `frames` frames or once performance.now()
  // passes `until`; returns `to` otherwise.
  feed(bytes, onFrame, from = 0, to = bytes.length, { frames = Infinity, until = Infinity } = {}) {
    let made = 0;
    let calls = 0;
    for (let k = from; k < to;) {
      const end = runEnd(bytes, k, to);
      const flags = this.lib.parsePortDataTracked(bytes.subarray(k, end), this.monitor, this.sbus);
      this.bytes += end - k;
      k = end;
      if (flags & (MONITOR_WRITTEN | SBUS_WRITTEN)) {
        this.#frame(flags, onFrame);
        if (++made >= frames) {
          return k;
        }
      }
      if (++calls % CALLS_PER_CLOCK_LOOK === 0 && performance.now() >= until) {
        return k;
      }
    }
    return to;
  }

  #frame(flags, onFrame) {
    const changed = (flags & (MONITOR_CHANGED | SBUS_CHANGED)) !== 0;
    this.carries = {
      monitor: (flags & MONITOR_WRITTEN) !== 0,
      sbus: (flags & SBUS_WRITTEN) !== 0,
    };
    this.seen.monitor ||= this.carries.monitor;
    this.seen.sbus ||= this.carries.sbus;
    ++this.frames;
    if (changed) {
      ++this.updates;
    }
    onFrame(this, changed);
  }

  csvRow() {
    return `${this.updates},${this.bytes},${this.monitor.join(',')},${this.sbus.join(',')}`;
  }
}

// Gives the event loop a turn: a message comes back sooner than a timer, which browsers hold
// back to 4 ms once timers nest.
export function yieldToPage() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

const BLOCK_SIZE = 1024 * 1024;

// The bytes received from a live source since the page began (or was cleared), kept for saving
// as a capture up to `limit` bytes, in blocks of 1 MiB: what comes after is decoded and shown
// but not kept, and `received` counts it. It holds at most the limit rounded up to a block.
export class CaptureBuffer {
  constructor(limit = 64 * BLOCK_SIZE) {
    this.limit = limit;
    this.clear();
  }

  clear() {
    this.blocks = [];
    this.size = 0;
    this.received = 0;
  }

  get full() {
    return this.received > this.size;
  }

  push(bytes) {
    this.received += bytes.length;
    let from = 0;
    while (from < bytes.length && this.size < this.limit) {
      const at = this.size % BLOCK_SIZE;
      if (at === 0) {
        this.blocks.push(new Uint8Array(Math.min(BLOCK_SIZE, this.limit - this.size)));
      }
      const block = this.blocks[this.blocks.length - 1];
      const count = Math.min(bytes.length - from, block.length - at);
      block.set(bytes.subarray(from, from + count), at);
      from += count;
      this.size += count;
    }
  }

  blob() {
    const parts = [...this.blocks];
    const filled = this.size % BLOCK_SIZE;
    if (filled !== 0) {
      parts[parts.length - 1] = parts[parts.length - 1].subarray(0, filled);
    }
    return new Blob(parts);
  }
}

// Reads a Blob (a File too) in blocks, handed in turn to take(bytes, offset), which may return
// false to stop.
export async function readBlocks(blob, take, from = 0, blockSize = BLOCK_SIZE) {
  for (let at = from; at < blob.size; at += blockSize) {
    const bytes = new Uint8Array(await blob.slice(at, at + blockSize).arrayBuffer());
    if ((await take(bytes, at)) === false) {
      return;
    }
  }
}

// The CSV of a whole capture, decoded by a parser of its own (a fresh instance of the library),
// so that it starts from an empty parser exactly as `orvex replay` does. Decodes in slices of
// `sliceMs` between turns of the page's event loop; progress(bytesDone) after each slice.
export async function captureCsv(loadLibrary, blob, { sliceMs = 8, progress = () => {} } = {}) {
  const decoder = new StreamDecoder(await loadLibrary());
  const parts = [`${CSV_HEADER}\n`];
  let lines = [];
  const row = (d, changed) => changed && lines.push(d.csvRow());
  await readBlocks(blob, async (bytes) => {
    for (let at = 0; at < bytes.length;) {
      at = decoder.feed(bytes, row, at, bytes.length, { until: performance.now() + sliceMs });
      if (lines.length > 0) {
        parts.push(`${lines.join('\n')}\n`);
        lines = [];
      }
      progress(decoder.bytes);
      await yieldToPage();
    }
  });
  return new Blob(parts, { type: 'text/csv' });
}
