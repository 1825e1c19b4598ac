// Where the bytes come from: a capture file, a serial port through Web Serial, or `orvex serve`,
// which carries a device's bytes as server-sent events and takes command frames by POST.
// Each source hands what it reads to a sink: bytes(Uint8Array), status(text) for a change of
// state, and problem(text) for anything the user must be told.

export function base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let k = 0; k < raw.length; ++k) {
    bytes[k] = raw.charCodeAt(k);
  }
  return bytes;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Bytes fed between two paints when a file is replayed as fast as possible.
const FAST_SLICE = 32 * 1024;

// A capture file, replayed as fast as possible (a paint between slices) or at its recorded pace.
// A raw capture holds no times, so its pace is the period the transmitter was asked for: one
// update every `periodMs` milliseconds.
export class FileSource {
  constructor(decodeBytes) {
    this.decodeBytes = decodeBytes; // (bytes, from, to, limit) -> index after the last byte fed
    this.stopped = false;
  }

  async play(bytes, { paced, periodMs }) {
    for (let at = 0; at < bytes.length && !this.stopped;) {
      if (paced) {
        at = this.decodeBytes(bytes, at, bytes.length, 1);
        await sleep(periodMs);
      } else {
        at = this.decodeBytes(bytes, at, Math.min(bytes.length, at + FAST_SLICE), Infinity);
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    }
  }

  close() {
    this.stopped = true;
  }
}

export class SerialSource {
  static available() {
    return typeof navigator !== 'undefined' && 'serial' in navigator;
  }

  constructor(sink) {
    this.sink = sink;
    this.port = null;
    this.reader = null;
    this.closing = false;
  }

  // Asks the user for a port (the browser's own chooser) and opens it 8N1 at `baud`.
  async open(baud) {
    this.port = await navigator.serial.requestPort();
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
        sink.problem(
          this.greeted
            ? `orvex serve at ${location.host} ended the connection`
            : `no orvex serve at ${location.host}: open a capture file or a serial port instead`,
        );
        sink.ended();
        return;
      }
      sink.problem(`lost the connection to orvex serve at ${location.host}; trying again`);
    });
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
    this.events.close();
  }
}
