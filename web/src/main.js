// The monitor page: decodes the transmitter's stream with the library itself, built to
// WebAssembly and embedded in this bundle, and shows what it holds.
import 'uplot/dist/uPlot.min.css';
import './app.css';
import wasmBytes from 'orvex:wasm';
import { HID_GAME_FIELDS, MONITOR_FIELDS, loadOrvexInterface, sizes } from './orvex-wasm.js';
import { CaptureBuffer, StreamDecoder, captureCsv } from './stream.js';
import { FileSource, SerialSource, ServeSource } from './sources.js';
import { Bars, ChannelPlot, Lamps, Stick, Switches, hex } from './views.js';
import { parseHex } from './hex.js';

const $ = (id) => document.getElementById(id);
const CHANNELS = sizes.SBUS_CHANNELS;
const SBUS_HEADER = 0x0f;
const PLOT_SAMPLE_SECONDS = 0.01; // at most 100 plot points a second, however fast the frames
const STATS_PERIOD_MS = 500;
// Drawing at most 30 times a second rather than at every animation frame: at 1 ms frames the
// page's main thread went from 86% to 54% busy in headless Chromium, with every frame decoded.
const DRAW_PERIOD_MS = 33;
const field = (name) => MONITOR_FIELDS.indexOf(name);
const KNOBS = ['left_knob', 'right_knob'];
const SWITCHES = ['switch_sa', 'switch_sb', 'switch_sd', 'switch_se'];

const state = {
  module: null,
  decoder: null,
  capture: new CaptureBuffer(),
  source: null,
  kind: 'none',
  dirty: false,
  paceStart: 0,
  lastSample: -Infinity,
  fps: { at: 0, updates: 0 },
  streaming: false,
  drawnAt: -Infinity,
};
let views;

function showMessage(text, kind = 'error') {
  const box = $('message');
  box.textContent = text;
  box.className = kind;
  box.hidden = !text;
}

function buildViews() {
  const tFields = MONITOR_FIELDS.slice(0, 8);
  const sbusFields = (set) => Array.from({ length: CHANNELS }, (_, k) => `${set}_${k}`);
  const channelLabels = Array.from({ length: CHANNELS }, (_, k) => `ch ${k}`);
  const sticks = $('sticks');
  return {
    t: new Bars($('t-bars'), tFields),
    sticks: [new Stick(sticks, 't1 / t2'), new Stick(sticks, 't3 / t4')],
    knobs: new Bars($('knob-bars'), KNOBS, ['left knob', 'right knob']),
    switches: new Switches($('switches'), SWITCHES, ['SA', 'SB', 'SD', 'SE']),
    lamps: new Lamps($('lamps'), 'buttons', 16),
    sbus1: new Bars($('sbus1-bars'), sbusFields('sbus1'), channelLabels),
    sbus2: new Bars($('sbus2-bars'), sbusFields('sbus2'), channelLabels),
    plot1: new ChannelPlot($('plot1'), 'sbus1'),
    plot2: new ChannelPlot($('plot2'), 'sbus2'),
  };
}

// A new source starts from a fresh instance of the library: an empty parser, as at load.
async function beginSession(kind) {
  state.source?.close();
  state.source = null;
  state.kind = kind;
  state.streaming = false;
  await clearView();
  $('source').textContent = kind;
  showMessage('');
  updateButtons();
}

// Forgets what was received: the source, if any, goes on into a fresh parser.
async function clearView() {
  state.decoder = new StreamDecoder(await loadOrvexInterface(state.module));
  state.capture.clear();
  state.paceStart = performance.now();
  state.lastSample = -Infinity;
  state.fps = { at: performance.now(), updates: 0 };
  views.plot1.clear();
  views.plot2.clear();
  render();
}

const validPeriod = (ms) => Number.isInteger(ms) && ms >= 1 && ms <= 255;

// The period for pacing a capture and for its plots' time: the one set, or the usual 20 ms.
function periodMs() {
  const ms = Number($('period').value);
  return validPeriod(ms) ? ms : 20;
}

// Called for every update; the drawing waits for the next animation frame.
function onUpdate(decoder) {
  const seconds =
    state.kind === 'file'
      ? (decoder.updates * periodMs()) / 1000
      : (performance.now() - state.paceStart) / 1000;
  if (seconds - state.lastSample >= PLOT_SAMPLE_SECONDS) {
    state.lastSample = seconds;
    views.plot1.add(seconds, decoder.sbus.subarray(0, CHANNELS));
    views.plot2.add(seconds, decoder.sbus.subarray(CHANNELS));
  }
  state.dirty = true;
}

function receive(bytes) {
  state.capture.push(bytes);
  state.decoder.feed(bytes, onUpdate);
  state.dirty = true;
}

function sbusFrame(lib, sbus1) {
  const scaled = new Uint16Array(CHANNELS);
  lib.convertStdSbusData(scaled, sbus1);
  const frame = new Uint8Array(sizes.SBUS_FRAME_SIZE);
  frame[0] = SBUS_HEADER;
  lib.encodeSbusDataV1(frame, scaled);
  return frame;
}

function render() {
  const d = state.decoder;
  if (!d) {
    return;
  }
  const m = d.monitor;
  views.t.update(m.subarray(0, 8));
  views.sticks[0].update(m[field('t1')], m[field('t2')]);
  views.sticks[1].update(m[field('t3')], m[field('t4')]);
  views.knobs.update(KNOBS.map((f) => m[field(f)]));
  views.switches.update(SWITCHES.map((f) => m[field(f)]));
  views.lamps.update(m[field('buttons')]);
  views.sbus1.update(d.sbus.subarray(0, CHANNELS));
  views.sbus2.update(d.sbus.subarray(CHANNELS));
  $('sbus-frame').textContent = hex(sbusFrame(d.lib, d.sbus.subarray(0, CHANNELS)));
  views.plot1.draw();
  views.plot2.draw();
  $('updates').textContent = String(d.updates);
  $('bytes').textContent = String(d.bytes);
}

function frameLoop(now) {
  if (state.dirty && now - state.drawnAt >= DRAW_PERIOD_MS) {
    state.dirty = false;
    state.drawnAt = now;
    render();
  }
  requestAnimationFrame(frameLoop);
}

function statsLoop() {
  const now = performance.now();
  const updates = state.decoder?.updates ?? 0;
  const rate = ((updates - state.fps.updates) * 1000) / Math.max(1, now - state.fps.at);
  $('fps').textContent = String(Math.round(rate));
  state.fps = { at: now, updates };
}

function updateButtons() {
  const live = state.source && (state.kind === 'serial' || state.kind === 'orvex serve');
  $('start').disabled = !live;
  $('stop').disabled = !live;
}

// Sources' reports reach the page through one sink.
function sink() {
  return {
    bytes: receive,
    status: (text) => ($('source').textContent = text),
    problem: (text) => showMessage(text),
    connected: () => showMessage(''),
    ended: () => {
      state.streaming = false;
      updateButtons();
    },
  };
}

async function openFile(file) {
  await beginSession('file');
  const bytes = new Uint8Array(await file.arrayBuffer());
  $('source').textContent = `file ${file.name}`;
  if (bytes.length === 0) {
    showMessage(`${file.name} is empty`);
    return;
  }
  const source = new FileSource((b, from, to, limit) => {
    const end = state.decoder.feed(b, onUpdate, from, to, limit);
    state.capture.push(b.subarray(from, end));
    state.dirty = true;
    return end;
  });
  state.source = source;
  const paced = $('pace').value === 'paced';
  await source.play(bytes, { paced, periodMs: periodMs() });
  if (state.source === source && state.decoder.updates === 0) {
    showMessage(
      `${file.name} holds no upload frames that the parser could decode (${bytes.length} bytes)`,
    );
  }
}

async function sendCommand(frame, what) {
  try {
    await state.source.send(frame);
    return true;
  } catch (error) {
    showMessage(`cannot send ${what}: ${error.message}`);
    return false;
  }
}

async function startUpload() {
  const ms = Number($('period').value);
  if (!validPeriod(ms)) {
    showMessage(
      `the period must be a whole number of milliseconds from 1 to 255, not "${$('period').value}"`,
    );
    return;
  }
  const frame = state.decoder.lib.requestUploadPortData(Number($('type').value), ms);
  state.streaming = await sendCommand(frame, 'start-upload');
  if (state.streaming) {
    showMessage(`start-upload sent: ${hex(frame)}`, 'info');
  }
}

async function stopUpload() {
  const frame = state.decoder.lib.stopUploadPortData();
  if (await sendCommand(frame, 'stop-upload')) {
    state.streaming = false;
    showMessage(`stop-upload sent: ${hex(frame)}`, 'info');
  }
}

async function openSerial() {
  if (!SerialSource.available()) {
    showMessage(
      'this browser has no Web Serial: use a Chromium-based browser, on localhost or https',
    );
    return;
  }
  if (state.kind === 'serial' && state.streaming) {
    await stopUpload();
  }
  await state.source?.close();
  await beginSession('serial');
  const source = new SerialSource(sink());
  try {
    await source.open(Number($('baud').value));
    state.source = source;
  } catch (error) {
    showMessage(`cannot open the serial port: ${error.message}`);
  }
  updateButtons();
}

async function connectServe() {
  if (!location.protocol.startsWith('http')) {
    showMessage(
      'this page was opened as a file: start `orvex serve` and open the address it prints',
    );
    return;
  }
  await beginSession('orvex serve');
  state.source = new ServeSource(sink());
  updateButtons();
}

function download(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const stamp = () => new Date().toISOString().replace(/[:.]/g, '-').slice(0, 19);

async function saveCsv() {
  const csv = await captureCsv(() => loadOrvexInterface(state.module), state.capture.bytes());
  download(`orvex-rows-${stamp()}.csv`, new Blob([csv], { type: 'text/csv' }));
  if (state.capture.full) {
    showMessage('the capture is full: its rows end where the capture ends', 'info');
  }
}

function decodeHid() {
  const out = $('hid-result');
  out.textContent = '';
  const say = (text, kind) => {
    $('hid-message').textContent = text;
    $('hid-message').className = kind;
  };
  let report;
  try {
    report = parseHex($('hid-hex').value);
  } catch (error) {
    say(error.message, 'error');
    return;
  }
  const game = document.querySelector('input[name="hid-mode"]:checked').value === 'game';
  const lib = state.decoder.lib;
  const record = new Uint16Array(game ? HID_GAME_FIELDS.length : MONITOR_FIELDS.length);
  const taken = game
    ? lib.parseHidGameControllerDevice(record, report)
    : lib.parseHidCompatibleDevice(record, report);
  if (!taken) {
    const need = game
      ? `a game-controller report is ${sizes.HID_GAME_REPORT_SIZE} bytes`
      : `a compatible report is ${sizes.HID_COMPATIBLE_REPORT_SIZE} bytes and begins with FA`;
    say(
      `not decoded: ${need}; this one is ${report.length} bytes${report.length ? `, first ${hex(report.subarray(0, 1))}` : ''}`,
      'error',
    );
    return;
  }
  say(
    `decoded ${report.length} bytes as a ${game ? 'game-controller' : 'compatible'} report`,
    'info',
  );
  (game ? HID_GAME_FIELDS : MONITOR_FIELDS).forEach((name, k) => {
    const row = out.insertRow();
    row.insertCell().textContent = name;
    const cell = row.insertCell();
    cell.textContent = String(record[k]);
    cell.dataset.field = `hid_${name}`;
  });
}

function wire() {
  $('file').addEventListener('change', (e) => e.target.files[0] && openFile(e.target.files[0]));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    const file = e.dataTransfer?.files[0];
    if (file) {
      openFile(file);
    }
  });
  $('serial-open').addEventListener('click', openSerial);
  $('serve-connect').addEventListener('click', connectServe);
  $('start').addEventListener('click', startUpload);
  $('stop').addEventListener('click', stopUpload);
  $('save-capture').addEventListener('click', () =>
    download(`orvex-capture-${stamp()}.bin`, new Blob([state.capture.bytes()])),
  );
  $('save-csv').addEventListener('click', saveCsv);
  $('clear').addEventListener('click', clearView);
  $('hid-decode').addEventListener('click', decodeHid);
}

async function main() {
  try {
    state.module = await WebAssembly.compile(wasmBytes);
  } catch (error) {
    showMessage(`cannot load the library's WebAssembly: ${error.message}`);
    return;
  }
  views = buildViews();
  wire();
  await beginSession('none');
  requestAnimationFrame(frameLoop);
  setInterval(statsLoop, STATS_PERIOD_MS);
  // Served by `orvex serve`: take its stream at once.
  if (location.protocol.startsWith('http')) {
    await connectServe();
  }
  // For tests and the console: what the page holds, read-only.
  window.orvexMonitor = {
    get updates() {
      return state.decoder?.updates ?? 0;
    },
    get bytes() {
      return state.decoder?.bytes ?? 0;
    },
    plotTimes: () => [views.plot1.lastTime(), views.plot2.lastTime()],
    ready: true,
  };
}

main();
