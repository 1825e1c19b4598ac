// Where the bytes come from: a capture file, a serial port through Web Serial, or `orvex serve`,
// which carries a device's bytes as server-sent events and takes command frames by POST.
// Each source hands what it reads to a sink: bytes(Uint8Array), status(text) for a change of
// state, problem(text) for anything the user must be told, connected() once commands can go,
// waiting(text) while they cannot for now, and ended() when the source is gone for good.
import { readBlocks, yieldToPage } from './stream.js';

export function base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let k = 0; k < raw.length; ++k) {
    bytes[k] = raw.charCodeAt(k);
  }
  return bytes;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The longest the page decodes before it gives the event loop a turn, so that it stays
// responsive to any input at any pace.
const SLICE_MS = 8;

// A capture file, read a block at a time, replayed as fast as decoding goes (in slices, with a
// turn of the event loop between them) or at its recorded pace. A raw capture holds no times, so
// its pace is the period the transmitter was asked for: one frame every `periodMs` milliseconds,
// kept to by the clock, so that timers that fire late only bunch frames up.
export class FileSource {
  // decode(bytes, from, to, { frames, until }) -> { end, frames }: feeds bytes[from, end), at
  // most `frames` frames and not past the time `until`. progress(offset) after each slice.
  constructor(decode, progress) {
    this.decode = decode;
    this.progress = progress;
    this.stopped = false;
  }

  async play(file, { paced, periodMs }) {
    const started = performance.now();
    let played = 0;
    await readBlocks(file, async (bytes, offset) => {
      for (let at = 0; at < bytes.length;) {
        if (this.stopped) {
          return false;
        }
        const now = performance.now();
        const until = now + SLICE_MS;
        if (!paced) {
          at = this.decode(bytes, at, bytes.length, { until }).end;
        } else {
          const due = Math.floor((now - started) / periodMs) + 1 - played;
          if (due <= 0) {
            await sleep(started + played * periodMs - now);
            continue;
          }
          const fed = this.decode(bytes, at, bytes.length, { frames: due, until });
          at = fed.end;
          played += fed.frames;
        }
        this.progress(offset + at);
        await yieldToPage();
      }
      return !this.stopped;
    });
  }

  close() {
    this.stopped = true;
  }
}

export class SerialSource {
  static available() {
    return typeof navigator !== 'undefined' && 'serial' in navigator;
  }

  // Asks the user for a port (the browser's own chooser); resolves to null when the user closes
  // the chooser without one.
  static async choose() {
    try {
      return await navigator.serial.requestPort();
    } catch (error) {
      if (error.name === 'NotFoundError') {
        return null;
      }
      throw error;
    }
  }

  constructor(sink, port) {
    this.sink = sink;
    this.port = port;
    this.reader = null;
    this.closing = false;
  }

  // Opens the port 8N1 at `baud` and reads on.
  async open(baud) {
    await this.port.open({ baudRate: baud, dataBits: 8, stopBits: 1, parity: 'none' });
    this.port.addEventListener('disconnect', () => this.lost('the serial port was unplugged'));
    this.sink.status(`serial port open at ${baud} baud`);
    this.reading = this.readLoop();
  }

  // A framing or overrun error gives the port a new readable stream, and reading goes on; a lost
  // device leaves it none.
  async readLoop() {
    let failure = null;
    while (this.port?.readable && !this.closing) {
      this.reader = this.port.readable.getReader();
      try {
        for (;;) {
          const { value, done } = await this.reader.read();
          if (done) {
            break;
          }
          this.sink.bytes(value);
        }
      } catch (error) {
        failure = error;
        if (!this.closing && this.port.readable) {
          this.sink.problem(`serial read failed, reading on: ${error.message}`);
        }
      } finally {
        this.reader.releaseLock();
        this.reader = null;
      }
    }
    this.lost(`the serial port closed${failure ? ` (${failure.message})` : ''}`);
  }

  lost(text) {
    if (!this.closing) {
      this.closing = true;
      this.sink.problem(`${text}; choose the port again to go on`);
      this.sink.ended();
    }
  }

  async send(bytes) {
    if (!this.port?.writable) {
      throw new Error('the serial port is not open');
    }
    const writer = this.port.writable.getWriter();
    try {
      await writer.write(bytes);
    } finally {
      writer.releaseLock();
    }
  }

  async close() {
    this.closing = true;
    await this.reader?.cancel().catch(() => {});
    await this.reading?.catch(() => {});
    await this.port?.close().catch(() => {});
    this.sink.status('serial port closed');
  }
}

// The page's own server, `orvex serve`, at the page's origin.
export class ServeSource {
  constructor(sink, base = '') {
    this.sink = sink;
    this.base = base;
    this.gone = false;
    this.greeted = false;
    this.closed = false;
    this.events = new EventSource(`${base}events`);
    this.events.addEventListener('hello', (event) => {
      const hello = JSON.parse(event.data);
      this.greeted = true;
      sink.status(`orvex serve: ${hello.device}${hello.simulated ? ' (simulated)' : ''}`);
      sink.connected?.();
    });
    this.events.addEventListener('bytes', (event) => sink.bytes(base64Bytes(event.data)));
    this.events.addEventListener('gone', (event) => {
      this.gone = true;
      this.events.close();
      sink.problem(`orvex serve: ${JSON.parse(event.data).reason}`);
      sink.ended();
    });
    // The browser tries again by itself while readyState is CONNECTING; it gives up (CLOSED) on
    // an answer that is not an event stream, as from a server that is not orvex serve.
    this.events.addEventListener('error', () => {
      if (this.gone) {
        return;
      }
      if (this.events.readyState === EventSource.CLOSED) {
        const why = this.greeted
          ? Promise.resolve(`orvex serve at ${location.host} ended the connection`)
          : this.whyRefused();
        why.then((text) => {
          if (!this.closed) {
            sink.problem(text);
            sink.ended();
          }
        });
        return;
      }
      sink.waiting(`orvex serve at ${location.host}: reconnecting`);
      sink.problem(`lost the connection to orvex serve at ${location.host}; trying again`);
    });
  }

  // A stream refused at once: serve busy with other pages, which HEAD tells without taking a
  // stream, or no serve there at all.
  async whyRefused() {
    const reply = await fetch(`${this.base}events`, { method: 'HEAD', cache: 'no-store' }).catch(
      () => null,
    );
    const open = reply?.status === 503 ? reply.headers.get('Orvex-Streams') : null;
    return open
      ? `serve is busy: ${open} pages have it open; close one of them and press "orvex serve"`
      : `no orvex serve at ${location.host}: open a capture file or a serial port instead`;
  }

  async send(bytes) {
    const reply = await fetch(`${this.base}command`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: bytes,
    }).catch(() => {
      throw new Error(`orvex serve at ${location.host} does not answer`);
    });
    if (!reply.ok) {
      throw new Error(`orvex serve refused the command: ${(await reply.text()) || reply.status}`);
    }
  }

  close() {
    this.closed = true;
    this.events.close();
  }
}
