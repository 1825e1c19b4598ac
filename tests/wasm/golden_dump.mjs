// Golden dump through OrvexInterface.wasm and its wrapper: the very sequence of calls of
// tests/golden/golden_dump.cpp (same stream, fills, chunkings and printing), so that its text
// must equal tests/golden/expected.txt byte for byte, as the native builds' does.
//
//   node tests/wasm/golden_dump.mjs [OrvexInterface.wasm]   print the dump
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';

import {
  HID_GAME_FIELDS,
  MONITOR_CHANGED,
  MONITOR_FIELDS,
  SBUS_CHANGED,
  loadOrvexInterface,
  sizes,
} from '../../web/src/orvex-wasm.js';

// The link's bytes, restated under the names that orvexinterface.h gives them.
const START_BYTE = 0xfa;
const END_BYTE = 0x5f;
const COMMAND_UPLOAD = 0xa5;
const COMMAND_OTHER = 0x10;
const TYPE_MONITOR = 0;
const TYPE_SBUS = 1;
const TYPE_MONITOR_SBUS = 2;
const MONITOR_VALUES = MONITOR_FIELDS.length;
const CHANNELS = sizes.SBUS_CHANNELS;
const FRAME_OVERHEAD = 5; // start byte, command, two length bytes, end byte
const MAX_PAYLOAD_SIZE = sizes.FRAME_BUFFER_SIZE - FRAME_OVERHEAD;

// Fill values that the library never has a reason to write, so an unwritten field shows.
const RECORD_FILL = 0xeeee;
const BUFFER_FILL = 0xcc;
const SBUS_HEADER = 0x0f;

const hex2 = (value) => value.toString(16).padStart(2, '0');
const hex16 = (value) => value.toString(16).padStart(4, '0');
const hexBytes = (bytes) => Array.from(bytes, hex2).join('');
const hexValues = (values) => Array.from(values, hex16).join(' ');

// A deterministic value that uses all 16 bits and differs from one (seed, index) to the next.
const pattern = (seed, index) => (seed * 0x3d09 + index * 0x9e37 + 0x1234) & 0xffff;

const monitorRecord = () => new Uint16Array(MONITOR_VALUES).fill(RECORD_FILL);
const sbusRecord = () => new Uint16Array(2 * CHANNELS).fill(RECORD_FILL);
const sbusText = (sbus) =>
  `sbus1 ${hexValues(sbus.subarray(0, CHANNELS))} | sbus2 ${hexValues(sbus.subarray(CHANNELS))}`;

// ---- Record layout. The wrapper's records put field k at byte 2k, in the order of
// MONITOR_FIELDS and HID_GAME_FIELDS; tests/record_layout.cpp, compiled for wasm32 with the
// module's compiler (cmake/OrvexWasm.cmake), proves with static_asserts that the module lays the
// C records out exactly so, and that the empty class takes one byte. These lines print that layout.

const FIELD = 2;

function field(name, offset, size) {
  return `${name}@${offset}:${size}`;
}

function monitorLayout(name) {
  // t1, then t8 and every field after it, as the native dump prints them.
  const shown = ['t1', ...MONITOR_FIELDS.slice(MONITOR_FIELDS.indexOf('t8'))];
  const fields = shown.map((f) => field(f, FIELD * MONITOR_FIELDS.indexOf(f), FIELD));
  return `${name} size ${FIELD * MONITOR_VALUES} align ${FIELD} ${fields.join(' ')}`;
}

function dumpLayout(line) {
  line('== record layout');
  line(monitorLayout('OrvexMonitorData'));
  line(monitorLayout('HID_COMMUNICATION_STRUCTURE'));
  const set = FIELD * CHANNELS;
  line(
    `DoubleSBUSData size ${2 * set} align ${FIELD} ${field('sbus1', 0, set)} ${field('sbus2', set, set)}`,
  );
  // buttons[2] is one field of two values in the C record: buttons0 and buttons1 here.
  const gameFields = HID_GAME_FIELDS.filter((f) => f !== 'buttons1').map((f) =>
    f === 'buttons0'
      ? field('buttons', FIELD * HID_GAME_FIELDS.indexOf(f), 2 * FIELD)
      : field(f, FIELD * HID_GAME_FIELDS.indexOf(f), FIELD),
  );
  line(
    `HID_GAME_CONTROLLER_STRUCTURE size ${FIELD * HID_GAME_FIELDS.length} align ${FIELD} ${gameFields.join(' ')}`,
  );
  line('OrvexInterface size 1');
}

// ---- Command frames, in a buffer longer than the frame.

function dumpCommands(line, lib) {
  line('== command frames (10-byte buffer filled with cc)');
  const args = [
    [0, 0],
    [1, 20],
    [2, 255],
    [255, 255],
    [0xfa, 0x5f],
  ];
  for (const [type, ms] of args) {
    const cmd = new Uint8Array(10).fill(BUFFER_FILL);
    cmd.set(lib.requestUploadPortData(type, ms));
    line(`start ${type} ${ms}: ${hexBytes(cmd)}`);
  }
  const cmd = new Uint8Array(10).fill(BUFFER_FILL);
  cmd.set(lib.stopUploadPortData());
  line(`stop: ${hexBytes(cmd)}`);
}

// ---- Link frames and the byte stream.

function frame(command, payload, end = END_BYTE) {
  return [START_BYTE, command, payload.length & 0xff, payload.length >> 8, ...payload, end];
}

// An upload payload of the given type carrying `values` 16-bit values from the pattern.
function payload(type, values, seed) {
  const bytes = [type];
  for (let k = 0; k < values; ++k) {
    const v = pattern(seed, k);
    bytes.push(v & 0xff, v >> 8);
  }
  return bytes;
}

const monitorPayload = (seed) => payload(TYPE_MONITOR, MONITOR_VALUES, seed);
const sbusPayload = (seed) => payload(TYPE_SBUS, 2 * CHANNELS, seed);
const bothPayload = (seed) => payload(TYPE_MONITOR_SBUS, MONITOR_VALUES + 2 * CHANNELS, seed);

// Resizes as std::vector::resize does: cut, or pad with `fill`.
function resized(bytes, length, fill = 0) {
  const out = bytes.slice(0, length);
  while (out.length < length) {
    out.push(fill);
  }
  return out;
}

// One stream with every case the parser distinguishes, ending inside an unfinished frame.
export function testStream(lib) {
  const s = [0x00, 0x11, END_BYTE, 0x22, COMMAND_UPLOAD, 0x33, 0x44]; // bytes outside frames
  s.push(...frame(COMMAND_UPLOAD, monitorPayload(1)));
  s.push(...frame(COMMAND_UPLOAD, sbusPayload(2)));
  s.push(...frame(COMMAND_UPLOAD, bothPayload(3)));
  s.push(...lib.requestUploadPortData(START_BYTE, END_BYTE)); // skipped whole, 0xFA inside
  s.push(...lib.stopUploadPortData());
  // Another command is not acted on: the upload frame inside its payload is found.
  s.push(...frame(COMMAND_OTHER, frame(COMMAND_UPLOAD, monitorPayload(4))));
  s.push(...frame(COMMAND_UPLOAD, bothPayload(5), 0x00)); // bad end byte
  s.push(...frame(COMMAND_UPLOAD, resized(monitorPayload(6), 10))); // shorter than type 0
  s.push(...frame(COMMAND_UPLOAD, [])); // length 0
  s.push(START_BYTE, COMMAND_UPLOAD, 0xf0, 0x01, 0x01, 0x02); // length 496: not held
  // A stray start byte whose short declared extent swallows the start of an upload frame.
  s.push(START_BYTE, COMMAND_OTHER, 0x03, 0x00);
  s.push(...frame(COMMAND_UPLOAD, sbusPayload(7)));
  s.push(...frame(COMMAND_UPLOAD, [0x07, 0x01, 0x02])); // unknown type
  s.push(...frame(COMMAND_UPLOAD, resized(bothPayload(8), MAX_PAYLOAD_SIZE, 0xab))); // 500-byte frame
  s.push(...frame(COMMAND_UPLOAD, [...monitorPayload(9), START_BYTE, START_BYTE])); // 0xFA before end
  s.push(...frame(COMMAND_UPLOAD, monitorPayload(10)));
  s.push(...frame(COMMAND_UPLOAD, sbusPayload(11)));
  s.push(...resized(frame(COMMAND_UPLOAD, bothPayload(12)), 40));
  return Uint8Array.from(s);
}

// Feeds the stream in chunks of the listed sizes, in turn, and prints the records after every
// call that changed them. Returns the number of calls.
function feed(line, lib, stream, chunkSizes, monitor, sbus) {
  let at = 0;
  let call = 0;
  while (at < stream.length) {
    const size = Math.min(chunkSizes[call % chunkSizes.length], stream.length - at);
    const changed = lib.parsePortData(stream.subarray(at, at + size), monitor, sbus);
    if (changed & MONITOR_CHANGED) {
      line(`call ${call} monitor ${hexValues(monitor)}`);
    }
    if (changed & SBUS_CHANGED) {
      line(`call ${call} ${sbusText(sbus)}`);
    }
    at += size;
    ++call;
  }
  return call;
}

function dumpStream(line, lib) {
  const stream = testStream(lib);
  line(`== stream of ${stream.length} bytes`);
  const max = sizes.MAX_CHUNK_SIZE;
  const mixed = [1, 2, 3, 5, 8, 13, 64, max, 7, 200, 4, 100, max, max];
  const passes = [
    ['mixed chunks, both records', mixed, true, true],
    ['255-byte chunks, monitor only', [max], true, false],
    ['255-byte chunks, sbus only', [max], false, true],
    ['mixed chunks, no records', mixed, false, false],
    ['1-byte chunks, both records', [1], true, true],
  ];
  // The parser's held bytes carry over from pass to pass, as in one long stream.
  for (const [name, chunkSizes, withMonitor, withSbus] of passes) {
    line(`-- ${name}`);
    const monitor = monitorRecord();
    const sbus = sbusRecord();
    const calls = feed(
      line,
      lib,
      stream,
      chunkSizes,
      withMonitor ? monitor : null,
      withSbus ? sbus : null,
    );
    line(`after ${calls} calls: monitor ${hexValues(monitor)}`);
    line(`after ${calls} calls: ${sbusText(sbus)}`);
  }
}

// ---- Direct payload decoding.

function dumpDecode(line, lib) {
  line('== decode_e5_func (records filled with eeee)');
  const payloads = [monitorPayload(20), sbusPayload(21), bothPayload(22), [3], [0xff]];
  for (const p of payloads) {
    for (let mask = 0; mask < 4; ++mask) {
      const monitor = monitorRecord();
      const sbus = sbusRecord();
      lib.decodeE5(Uint8Array.from(p), mask & 1 ? monitor : null, mask & 2 ? sbus : null);
      line(`type ${p[0]} mask ${mask}: monitor ${hexValues(monitor)} | ${sbusText(sbus)}`);
    }
  }
}

// ---- HID reports.

function report(size, seed) {
  return Uint8Array.from({ length: size }, (_, k) => (pattern(seed, k) >> 4) & 0xff);
}

function dumpHid(line, lib) {
  line('== HID game-controller reports (record filled with eeee)');
  const game = [
    Uint8Array.from([
      0x34, 0x12, 0x78, 0x56, 0xbc, 0x9a, 0x21, 0x43, 0x65, 0x87, 0xa9, 0xcb, 0xed, 0x5f, 0x01,
      0x80, 0x7f, 0xaa, 0x55,
    ]),
    report(sizes.HID_GAME_REPORT_SIZE, 30),
    report(sizes.HID_GAME_REPORT_SIZE, 31),
    report(sizes.HID_GAME_REPORT_SIZE - 1, 32),
    report(sizes.HID_GAME_REPORT_SIZE + 1, 33),
    report(sizes.HID_COMPATIBLE_REPORT_SIZE, 34),
  ];
  game[2].fill(0xff, 6, 17);
  for (const r of game) {
    const g = new Uint16Array(HID_GAME_FIELDS.length).fill(RECORD_FILL);
    lib.parseHidGameControllerDevice(g, r);
    line(`${r.length} bytes ${hexBytes(r)}: ${hexValues(g)}`);
  }
  line('== HID compatible reports (record filled with eeee)');
  const compatible = [
    report(sizes.HID_COMPATIBLE_REPORT_SIZE, 40),
    report(sizes.HID_COMPATIBLE_REPORT_SIZE, 41),
    report(sizes.HID_COMPATIBLE_REPORT_SIZE, 42),
    report(sizes.HID_COMPATIBLE_REPORT_SIZE, 43),
    report(sizes.HID_COMPATIBLE_REPORT_SIZE - 1, 44),
    report(sizes.HID_COMPATIBLE_REPORT_SIZE + 1, 45),
    report(sizes.HID_GAME_REPORT_SIZE, 46),
  ];
  const first = [0xfa, 0xfa, 0x00, 0xf9, 0xfa, 0xfa, 0xfa];
  first.forEach((byte, k) => {
    compatible[k][0] = byte;
  });
  for (const r of compatible) {
    const c = monitorRecord();
    lib.parseHidCompatibleDevice(c, r);
    line(`${r.length} bytes ${hexBytes(r)}: ${hexValues(c)}`);
  }
}

// ---- SBUS scaling and encoding.

// FNV-1a over 16-bit values, for the full sweep of inputs.
function fnv1a(hash, value) {
  const prime = 16777619;
  const low = Math.imul(hash ^ (value & 0xff), prime);
  return Math.imul(low ^ (value >> 8), prime) >>> 0;
}

function dumpConvert(line, lib) {
  line('== convert_std_sbus_data');
  const inputs = Uint16Array.from([
    0, 1, 2, 100, 500, 600, 1000, 1199, 1200, 1201, 2047, 2048, 4095, 30000, 65534, 65535,
  ]);
  const source = inputs.slice();
  const destination = new Uint16Array(CHANNELS);
  lib.convertStdSbusData(destination, source);
  line(`${hexValues(inputs)} -> ${hexValues(destination)}`);
  lib.convertStdSbusData(source, source);
  line(`in place -> ${hexValues(source)}`);
  let hash = 2166136261;
  for (let base = 0; base < 65536; base += CHANNELS) {
    source.forEach((_, k) => {
      source[k] = base + k;
    });
    lib.convertStdSbusData(destination, source);
    for (const value of destination) {
      hash = fnv1a(hash, value);
    }
  }
  line(`every input 0-65535: fnv1a ${hash.toString(16).padStart(8, '0')}`);
}

function dumpEncode(line, lib) {
  line('== encode_sbus_data_v1 and v2 (28-byte buffer: 0f, then cc)');
  const channelSet = (f) => Uint16Array.from({ length: CHANNELS }, (_, k) => f(k));
  const patterned = channelSet((k) => pattern(50, k) & 0x7ff);
  const sets = [
    channelSet(() => 0),
    channelSet(() => 2047),
    channelSet(() => 1024),
    channelSet((k) => (k % 2 === 0 ? 0 : 2047)),
    channelSet((k) => k),
    channelSet((k) => (k % 3 === 0 ? 65535 : 2048 + k)),
    patterned,
  ];
  for (const channels of sets) {
    const v1 = new Uint8Array(sizes.SBUS_FRAME_SIZE + 3).fill(BUFFER_FILL);
    const v2 = v1.slice();
    v1[0] = v2[0] = SBUS_HEADER;
    lib.encodeSbusDataV1(v1.subarray(0, sizes.SBUS_FRAME_SIZE), channels);
    lib.encodeSbusDataV2(v2.subarray(0, sizes.SBUS_FRAME_SIZE), channels);
    line(hexValues(channels));
    line(`  v1 ${hexBytes(v1)}`);
    line(`  v2 ${hexBytes(v2)}`);
  }
  // The footer sequence of the next calls, past the wrap of the frame counter.
  let footers = '';
  for (let call = 0; call < 260; ++call) {
    const frameBytes = new Uint8Array(sizes.SBUS_FRAME_SIZE);
    lib.encodeSbusDataV2(frameBytes, patterned);
    footers += hex2(frameBytes[sizes.SBUS_FRAME_SIZE - 1]);
  }
  line(`v2 footers of the next 260 calls: ${footers}`);
}

// The whole dump, from an interface that nothing has called yet.
export function goldenDump(lib) {
  const lines = [];
  const line = (text) => lines.push(text);
  dumpLayout(line);
  dumpCommands(line, lib);
  dumpStream(line, lib);
  dumpDecode(line, lib);
  dumpHid(line, lib);
  dumpConvert(line, lib);
  dumpEncode(line, lib);
  return lines.map((text) => `${text}\n`).join('');
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const path = process.argv[2] ?? new URL('../../build/wasm/OrvexInterface.wasm', import.meta.url);
  process.stdout.write(goldenDump(await loadOrvexInterface(readFile(path))));
}
