// The stream as the page decodes it. Every byte goes through the library's parser in a call of its
// own, so an update (an upload frame after which the records differ) is placed by the offset
// behind its end byte, whatever the pieces the bytes came in: the rows are the rows that
// `orvex replay` prints for the same bytes.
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
    for (let k = from; k < to; ++k) {
      const changed = this.lib.parsePortData(bytes.subarray(k, k + 1), this.monitor, this.sbus);
      ++this.bytes;
      if (changed !== 0) {
        ++this.updates;
        onUpdate(this);
        if (++made >= limit) {
          return k + 1;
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
