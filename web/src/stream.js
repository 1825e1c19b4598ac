// The stream as the page decodes it. An update is an upload frame after which the records differ;
// it is placed by the offset behind its end byte, whatever the pieces the bytes came in, so the
// rows are the rows that `orvex replay` prints for the same bytes.
import { MONITOR_FIELDS, sizes } from './orvex-wasm.js';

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

// A frame is decoded only by the call that brings its end byte, 0x5F, and the records end the
// same however the stream is cut. So a run of bytes up to and including the next 0x5F (at most a
// chunk) changes the records at most at its last byte, as if each byte came alone: the same
// updates at the same offsets, with one call per run instead of one per byte (measured under
// Node 20 on a stream of type-2 frames: 10 400 updates a second byte by byte, 213 000 by runs).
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
    this.updates = 0;
    this.bytes = 0;
  }

  // Feeds bytes[from, to) and calls onUpdate() after each update; stops early, returning the
  // index after the byte that made the `limit`-th update, when a limit is given.
  feed(bytes, onUpdate, from = 0, to = bytes.length, limit = Infinity) {
    let made = 0;
    for (let k = from; k < to;) {
      const end = runEnd(bytes, k, to);
      const changed = this.lib.parsePortData(bytes.subarray(k, end), this.monitor, this.sbus);
      this.bytes += end - k;
      k = end;
      if (changed !== 0) {
        ++this.updates;
        onUpdate(this);
        if (++made >= limit) {
          return k;
        }
      }
    }
    return to;
  }

  csvRow() {
    return `${this.updates},${this.bytes},${this.monitor.join(',')},${this.sbus.join(',')}`;
  }
}

// The bytes received since the page began (or was cleared), kept for saving as a capture, up to
// `limit` bytes; what comes after is decoded and shown but not kept.
export class CaptureBuffer {
  constructor(limit = 64 * 1024 * 1024) {
    this.limit = limit;
    this.clear();
  }

  clear() {
    this.chunks = [];
    this.size = 0;
    this.full = false;
  }

  push(bytes) {
    const room = this.limit - this.size;
    if (bytes.length > room) {
      this.full = true;
    }
    const kept = bytes.length > room ? bytes.slice(0, room) : bytes.slice();
    if (kept.length > 0) {
      this.chunks.push(kept);
      this.size += kept.length;
    }
  }

  bytes() {
    const all = new Uint8Array(this.size);
    let at = 0;
    for (const chunk of this.chunks) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return all;
  }
}

// The CSV of a whole capture, decoded by a parser of its own (a fresh instance of the library),
// so that it starts from an empty parser exactly as `orvex replay` does.
export async function captureCsv(loadLibrary, bytes) {
  const decoder = new StreamDecoder(await loadLibrary());
  const lines = [CSV_HEADER];
  decoder.feed(bytes, (d) => lines.push(d.csvRow()));
  return `${lines.join('\n')}\n`;
}
