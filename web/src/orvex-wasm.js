// OrvexInterface built to WebAssembly (OrvexInterface.wasm), offered to JavaScript: an ES module
// without dependencies, for Node 20 and browsers.
//
// Records are caller-owned typed arrays in the C records' field order (every field an unsigned
// 16-bit value, field k at byte 2k on every build). Each call checks its arguments and throws
// TypeError or RangeError before it touches the module's memory; then it copies the arguments
// into scratch buffers above __heap_base, calls the entry point and copies the results back.
// The stream parser's held bytes and the SBUS v2 frame counter live in the module's memory, so
// each loaded interface follows one stream of its own.

export const MONITOR_FIELDS = [
  't1',
  't2',
  't3',
  't4',
  't5',
  't6',
  't7',
  't8',
  'switch_sa',
  'left_knob',
  'right_knob',
  'switch_sb',
  'switch_sd',
  'switch_se',
  'buttons',
];
export const HID_GAME_FIELDS = [
  'x_axis',
  'y_axis',
  'z_axis',
  'x_rotation',
  'y_rotation',
  'z_rotation',
  'slider',
  'dial',
  'hat',
  'buttons0',
  'buttons1',
];
export const sizes = Object.freeze({
  START_UPLOAD_FRAME_SIZE: 7,
  STOP_UPLOAD_FRAME_SIZE: 5,
  MAX_CHUNK_SIZE: 255,
  FRAME_BUFFER_SIZE: 500,
  MONITOR_PAYLOAD_SIZE: 31,
  SBUS_PAYLOAD_SIZE: 65,
  MONITOR_SBUS_PAYLOAD_SIZE: 95,
  HID_GAME_REPORT_SIZE: 19,
  HID_COMPATIBLE_REPORT_SIZE: 35,
  SBUS_CHANNELS: 16,
  SBUS_FRAME_SIZE: 25,
});
export const MONITOR_CHANGED = 1;
export const SBUS_CHANGED = 2;
// From parsePortDataTracked: an upload frame wrote the record, changed or not.
export const MONITOR_WRITTEN = 4;
export const SBUS_WRITTEN = 8;

const SBUS_RECORD_LENGTH = 2 * sizes.SBUS_CHANNELS;
const HID_COMPATIBLE_FIRST_BYTE = 0xfa;
// Bytes an upload payload needs, type byte included, by payload type.
const PAYLOAD_NEEDS = [
  sizes.MONITOR_PAYLOAD_SIZE,
  sizes.SBUS_PAYLOAD_SIZE,
  sizes.MONITOR_SBUS_PAYLOAD_SIZE,
];

// The module's exports, under the shared libraries' symbol names.
const ENTRY_POINTS = {
  request: 'request_upload_port_data',
  stop: 'stop_upload_port_data',
  parse: 'parse_port_data',
  decode: '_Z14decode_e5_funcPhP16OrvexMonitorDataP14DoubleSBUSData',
  hidGame: 'parse_hid_game_controller_device',
  hidCompatible: 'parse_hid_compatible_device',
  convert: 'convert_std_sbus_data',
  encodeV1: 'encode_sbus_data_v1',
  encodeV2: 'encode_sbus_data_v2',
  construct: '_ZN14OrvexInterfaceC1Ev',
};

// Scratch layout from the 16-aligned heap base: one byte region, big enough for a chunk and so
// for every smaller byte argument (one byte more, so that the records after it are 2-aligned),
// then one for a monitor or HID record and one for the SBUS record or two channel arrays.
const BYTES_AT = 0;
const RECORD_AT = BYTES_AT + sizes.MAX_CHUNK_SIZE + 1;
const SBUS_AT = RECORD_AT + 2 * MONITOR_FIELDS.length;
const SCRATCH_SIZE = SBUS_AT + 2 * SBUS_RECORD_LENGTH;
const PAGE_SIZE = 65536;

function checkByteValue(name, value) {
  if (typeof value !== 'number') {
    throw new TypeError(`${name} must be a number, not ${typeof value}`);
  }
  if (!Number.isInteger(value) || value < 0 || value > 255) {
    throw new RangeError(`${name} must be an integer from 0 to 255, not ${value}`);
  }
}

function checkWords(name, value, length, nullable = false) {
  if (nullable && value === null) {
    return;
  }
  if (!(value instanceof Uint16Array)) {
    throw new TypeError(`${name} must be a Uint16Array(${length})${nullable ? ' or null' : ''}`);
  }
  if (value.length !== length) {
    throw new RangeError(`${name} must hold ${length} values, not ${value.length}`);
  }
}

// Bytes to read: a Uint8Array (a Node Buffer too) or an ArrayBuffer.
function asBytes(name, value) {
  if (value instanceof Uint8Array) {
    return value;
  }
  if (value instanceof ArrayBuffer) {
    return new Uint8Array(value);
  }
  throw new TypeError(`${name} must be a Uint8Array or an ArrayBuffer`);
}

// Bytes to write: a Uint8Array of exactly this length.
function checkFrame(name, value, length) {
  if (!(value instanceof Uint8Array)) {
    throw new TypeError(`${name} must be a Uint8Array(${length})`);
  }
  if (value.length !== length) {
    throw new RangeError(`${name} must hold ${length} bytes, not ${value.length}`);
  }
}

export class OrvexInterfaceWasm {
  #fn = {};
  #memory;
  #base;
  // The library says nothing of the frames it decodes, and a frame that repeats the last values
  // changes nothing. So parsePortDataTracked puts these values, random for each interface, in the
  // scratch records: one that still holds all of them after the call was not written. A frame
  // that carries exactly these 15 (or 32) values goes unseen: a chance of 2^-240 a frame.
  #marks = {
    monitor: crypto.getRandomValues(new Uint16Array(MONITOR_FIELDS.length)),
    sbus: crypto.getRandomValues(new Uint16Array(SBUS_RECORD_LENGTH)),
  };

  constructor(instance) {
    const { exports } = instance;
    for (const [key, name] of Object.entries(ENTRY_POINTS)) {
      if (typeof exports[name] !== 'function') {
        throw new Error(`the wasm module does not export ${name}`);
      }
      this.#fn[key] = exports[name];
    }
    if (
      !(exports.memory instanceof WebAssembly.Memory) ||
      !(exports.__heap_base instanceof WebAssembly.Global)
    ) {
      throw new Error('the wasm module does not export memory and __heap_base');
    }
    this.#memory = exports.memory;
    this.#base = (exports.__heap_base.value + 15) & ~15;
    const missing = this.#base + SCRATCH_SIZE - this.#memory.buffer.byteLength;
    if (missing > 0) {
      this.#memory.grow(Math.ceil(missing / PAGE_SIZE));
    }
  }

  requestUploadPortData(type, ms) {
    checkByteValue('type', type);
    checkByteValue('ms', ms);
    this.#fn.request(this.#base + BYTES_AT, type, ms);
    return this.#bytes(BYTES_AT, sizes.START_UPLOAD_FRAME_SIZE).slice();
  }

  stopUploadPortData() {
    this.#fn.stop(this.#base + BYTES_AT);
    return this.#bytes(BYTES_AT, sizes.STOP_UPLOAD_FRAME_SIZE).slice();
  }

  // Feeds bytes to the stream parser in pieces of at most 255, the most that one call takes.
  parsePortData(bytes, monitor, sbus) {
    const input = asBytes('bytes', bytes);
    checkWords('monitor', monitor, MONITOR_FIELDS.length, true);
    checkWords('sbus', sbus, SBUS_RECORD_LENGTH, true);
    if (input.length === 0) {
      return 0;
    }
    const monitorAt = this.#putWords(RECORD_AT, monitor);
    const sbusAt = this.#putWords(SBUS_AT, sbus);
    this.#parseInPieces(input, monitorAt, sbusAt);
    return (
      this.#takeWords(RECORD_AT, monitor, MONITOR_CHANGED) |
      this.#takeWords(SBUS_AT, sbus, SBUS_CHANGED)
    );
  }

  // As parsePortData, and also MONITOR_WRITTEN and SBUS_WRITTEN for a record that an upload frame
  // wrote, changed or not. Only the record's whole set of values is written, as the decoder
  // writes them: a record left as it was stays the caller's.
  parsePortDataTracked(bytes, monitor, sbus) {
    const input = asBytes('bytes', bytes);
    checkWords('monitor', monitor, MONITOR_FIELDS.length, true);
    checkWords('sbus', sbus, SBUS_RECORD_LENGTH, true);
    if (input.length === 0) {
      return 0;
    }
    const monitorAt = monitor === null ? 0 : this.#putWords(RECORD_AT, this.#marks.monitor);
    const sbusAt = sbus === null ? 0 : this.#putWords(SBUS_AT, this.#marks.sbus);
    this.#parseInPieces(input, monitorAt, sbusAt);
    return (
      this.#takeWritten(RECORD_AT, monitor, this.#marks.monitor, MONITOR_CHANGED, MONITOR_WRITTEN) |
      this.#takeWritten(SBUS_AT, sbus, this.#marks.sbus, SBUS_CHANGED, SBUS_WRITTEN)
    );
  }

  // The library reads as many bytes as the payload type needs: a shorter payload, which it would
  // read past, is refused here.
  decodeE5(payload, monitor, sbus) {
    const input = asBytes('payload', payload);
    checkWords('monitor', monitor, MONITOR_FIELDS.length, true);
    checkWords('sbus', sbus, SBUS_RECORD_LENGTH, true);
    const needed = input.length === 0 ? undefined : PAYLOAD_NEEDS[input[0]];
    if (needed === undefined || input.length < needed) {
      return false;
    }
    this.#bytes(BYTES_AT, needed).set(input.subarray(0, needed));
    const monitorAt = this.#putWords(RECORD_AT, monitor);
    const sbusAt = this.#putWords(SBUS_AT, sbus);
    this.#fn.decode(this.#base + BYTES_AT, monitorAt, sbusAt);
    this.#takeWords(RECORD_AT, monitor);
    this.#takeWords(SBUS_AT, sbus);
    return true;
  }

  // The library takes the report length as one byte, so only the exact length is passed on.
  parseHidGameControllerDevice(record, report) {
    checkWords('record', record, HID_GAME_FIELDS.length);
    const input = asBytes('report', report);
    if (input.length !== sizes.HID_GAME_REPORT_SIZE) {
      return false;
    }
    return this.#parseReport(this.#fn.hidGame, record, input);
  }

  parseHidCompatibleDevice(record, report) {
    checkWords('record', record, MONITOR_FIELDS.length);
    const input = asBytes('report', report);
    if (
      input.length !== sizes.HID_COMPATIBLE_REPORT_SIZE ||
      input[0] !== HID_COMPATIBLE_FIRST_BYTE
    ) {
      return false;
    }
    return this.#parseReport(this.#fn.hidCompatible, record, input);
  }

  // In place when dst is src, as the library allows.
  convertStdSbusData(dst, src) {
    checkWords('dst', dst, sizes.SBUS_CHANNELS);
    checkWords('src', src, sizes.SBUS_CHANNELS);
    const srcAt = this.#putWords(SBUS_AT, src);
    const dstAt = dst === src ? srcAt : this.#base + SBUS_AT + 2 * sizes.SBUS_CHANNELS;
    this.#fn.convert(dstAt, srcAt);
    this.#words(dstAt - this.#base, sizes.SBUS_CHANNELS).forEach((value, k) => {
      dst[k] = value;
    });
  }

  encodeSbusDataV1(frame, channels) {
    this.#encode(this.#fn.encodeV1, frame, channels);
  }

  encodeSbusDataV2(frame, channels) {
    this.#encode(this.#fn.encodeV2, frame, channels);
  }

  constructInterface() {
    this.#fn.construct(this.#base + BYTES_AT);
  }

  #parseReport(entryPoint, record, input) {
    this.#bytes(BYTES_AT, input.length).set(input);
    const recordAt = this.#putWords(RECORD_AT, record);
    entryPoint(recordAt, this.#base + BYTES_AT, input.length);
    this.#takeWords(RECORD_AT, record);
    return true;
  }

  // The frame goes in whole, so that the header byte and any byte the encoder skips come back
  // as they were.
  #encode(entryPoint, frame, channels) {
    checkFrame('frame', frame, sizes.SBUS_FRAME_SIZE);
    checkWords('channels', channels, sizes.SBUS_CHANNELS);
    this.#bytes(BYTES_AT, frame.length).set(frame);
    entryPoint(this.#base + BYTES_AT, this.#putWords(SBUS_AT, channels));
    frame.set(this.#bytes(BYTES_AT, frame.length));
  }

  // Views are made per call: growing the memory detaches the buffer behind older ones. They read
  // the host's byte order, which is little-endian as the module's on every engine that runs it.
  #bytes(offset, length) {
    return new Uint8Array(this.#memory.buffer, this.#base + offset, length);
  }

  #words(offset, length) {
    return new Uint16Array(this.#memory.buffer, this.#base + offset, length);
  }

  // Feeds bytes to the stream parser in pieces of at most MAX_CHUNK_SIZE, the most that one call
  // takes, with the records at the given places in memory.
  #parseInPieces(input, monitorAt, sbusAt) {
    for (let at = 0; at < input.length; at += sizes.MAX_CHUNK_SIZE) {
      const piece = input.subarray(at, at + sizes.MAX_CHUNK_SIZE);
      this.#bytes(BYTES_AT, piece.length).set(piece);
      this.#fn.parse(this.#base + BYTES_AT, piece.length, monitorAt, sbusAt);
    }
  }

  // Copies a record into scratch memory and returns its address, or 0 (null) for no record.
  #putWords(offset, record) {
    if (record === null) {
      return 0;
    }
    this.#words(offset, record.length).set(record);
    return this.#base + offset;
  }

  // Copies a record back from scratch memory if it no longer holds the marks: returns `written`,
  // with `changed` if any of its values changed.
  #takeWritten(offset, record, marks, changed, written) {
    if (record === null) {
      return 0;
    }
    const words = this.#words(offset, record.length);
    for (let k = 0; k < marks.length; ++k) {
      if (words[k] !== marks[k]) {
        return written | this.#takeWords(offset, record, changed);
      }
    }
    return 0;
  }

  // Copies a record back from scratch memory; returns `flag` if any of its values changed.
  #takeWords(offset, record, flag = 0) {
    if (record === null) {
      return 0;
    }
    let changed = 0;
    this.#words(offset, record.length).forEach((value, k) => {
      if (record[k] !== value) {
        record[k] = value;
        changed = flag;
      }
    });
    return changed;
  }
}

// source: the .wasm bytes (ArrayBuffer or typed array), a WebAssembly.Module, a
// WebAssembly.Instance (whose state every interface made from it shares), or a Response or a
// promise of one (fetch(url)). A Response is read whole rather than compiled while
// it streams: instantiateStreaming needs the application/wasm content type, which not every
// server sends, and the module is a few kilobytes.
export async function loadOrvexInterface(source) {
  let input = await source;
  if (input instanceof WebAssembly.Instance) {
    return new OrvexInterfaceWasm(input);
  }
  const isBytes = input instanceof ArrayBuffer || ArrayBuffer.isView(input);
  if (!isBytes && !(input instanceof WebAssembly.Module)) {
    if (typeof input?.arrayBuffer !== 'function') {
      throw new TypeError(
        'loadOrvexInterface needs wasm bytes, a WebAssembly.Module or a Response',
      );
    }
    if (input.ok === false) {
      throw new Error(`cannot load the wasm module: HTTP ${input.status} for ${input.url}`);
    }
    input = await input.arrayBuffer();
  }
  const module = input instanceof WebAssembly.Module ? input : await WebAssembly.compile(input);
  return new OrvexInterfaceWasm(await WebAssembly.instantiate(module, {}));
}
