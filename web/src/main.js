// The monitor page: decodes the transmitter's stream with the library itself, built to
// WebAssembly and embedded in this bundle, and shows what it holds.
import 'uplot/dist/uPlot.min.css';
import './app.css';
import wasmBytes from 'orvex:wasm';
import { HID_GAME_FIELDS, MONITOR_FIELDS, loadOrvexInterface, sizes } from './orvex-wasm.js';
import { CaptureBuffer, StreamDecoder, captureCsv } from './stream.js';
import { FileSource, SerialSource, ServeSource } from './sources.js';
import { ABSENT, Bars, ChannelPlot, Lamps, Stick, Switches, hex } from './views.js';
import { parseHex } from './hex.js';

const $ = (id) => document.getElementById(id);
const CHANNELS = sizes.SBUS_CHANNELS;
const SBUS_HEADER = 0x0f;
const PLOT_SAMPLE_SECONDS = 0.01; // at most 100 plot points a second, however fast the frames
const STATS_PERIOD_MS = 500;
// Drawing at most 30 times a second rather than at every animation frame leaves the main thread
// room for decoding at 1 ms frames (see BENCHMARKS.md).
const DRAW_PERIOD_MS = 33;
const MIB = 1024 * 1024;
const SETTINGS_KEY = 'orvex-monitor-settings';
const field = (name) => MONITOR_FIELDS.indexOf(name);
const KNOBS = ['left_knob', 'right_knob'];
const SWITCHES = ['switch_sa', 'switch_sb', 'switch_sd', 'switch_se'];

const state = {
  module: null,
  decoder: null,
  capture: new CaptureBuffer(),
  file: null, // a capture file being replayed: its capture is the part of it fed so far
  filePeriod: 20, // its milliseconds between frames, for its pace and its plots' time
  source: null,
  kind: 'none',
  live: false, // a transmitter that takes commands now
  dirty: false,
  plotStart: 0,
  lastSample: -Infinity,
  fps: { at: 0, frames: 0 },
  drawnAt: -Infinity,
  warnedFull: false,
};
let views;

// The status line shows each message at once; a screen reader hears it through a live region
// that takes the latest message at most once a second, so a burst of them is one announcement.
const ANNOUNCE_PERIOD_MS = 1000;
const announcing = { at: -Infinity, timer: null, text: '' };

function showMessage(text, kind = 'error') {
  const box = $('message');
  box.textContent = text;
  box.className = kind;
  box.hidden = !text;
  announcing.text = text;
  if (announcing.timer === null) {
    const wait = Math.max(0, announcing.at + ANNOUNCE_PERIOD_MS - performance.now());
    announcing.timer = setTimeout(() => {
      announcing.timer = null;
      announcing.at = performance.now();
      $('announce').textContent = announcing.text;
    }, wait);
  }
}

// What the user chose last time: start on connect, type, period and the capture limit.
const SETTINGS = {
  'auto-start': 'checked',
  type: 'value',
  period: 'value',
  'capture-limit': 'value',
};

function loadSettings() {
  let saved = {};
  try {
    saved = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? '{}');
  } catch {
    // no storage here (or not ours to read): the defaults
  }
  for (const [id, property] of Object.entries(SETTINGS)) {
    if (saved[id] !== undefined) {
      $(id)[property] = saved[id];
    }
  }
}

function saveSettings() {
  const saved = Object.fromEntries(Object.entries(SETTINGS).map(([id, p]) => [id, $(id)[p]]));
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(saved));
  } catch {
    // not kept: the page works the same
  }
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
  state.live = false;
  state.file = null;
  await clearView();
  $('source').textContent = kind;
  showMessage('');
  updateButtons();
}

// Forgets what was received; a live source goes on into a fresh parser, a replay stops.
async function clearView() {
  if (state.file) {
    state.source?.close();
    state.source = null;
    state.file = null;
    updateButtons();
  }
  state.decoder = new StreamDecoder(await loadOrvexInterface(state.module));
  state.capture = new CaptureBuffer(captureLimit() * MIB);
  state.warnedFull = false;
  state.plotStart = performance.now();
  state.lastSample = -Infinity;
  state.fps = { at: performance.now(), frames: 0 };
  views.plot1.clear();
  views.plot2.clear();
  render();
  statsLoop();
}

const validPeriod = (ms) => Number.isInteger(ms) && ms >= 1 && ms <= 255;
const periodProblem = () =>
  `the period must be a whole number of milliseconds from 1 to 255, not "${$('period').value}"`;

function captureLimit() {
  const mib = Number($('capture-limit').value);
  return Number.isInteger(mib) && mib >= 1 && mib <= 1024 ? mib : 64;
}

// Called for every frame, changed or not; the drawing waits for the next animation frame.
function onFrame(decoder) {
  if (decoder.carries.sbus) {
    const seconds =
      state.kind === 'file'
        ? (decoder.frames * state.filePeriod) / 1000
        : (performance.now() - state.plotStart) / 1000;
    if (seconds - state.lastSample >= PLOT_SAMPLE_SECONDS) {
      state.lastSample = seconds;
      views.plot1.add(seconds, decoder.sbus.subarray(0, CHANNELS));
      views.plot2.add(seconds, decoder.sbus.subarray(CHANNELS));
    }
  }
  state.dirty = true;
}

function receive(bytes) {
  state.capture.push(bytes);
  state.decoder.feed(bytes, onFrame);
  if (state.capture.full && !state.warnedFull) {
    state.warnedFull = true;
    showMessage(
      `the capture is full at ${state.capture.limit / MIB} MiB: what arrives now is shown but not kept for saving (save it and Clear; a new limit applies from the next Clear or source)`,
      'info',
    );
  }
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
  const { monitor, sbus } = d.carries;
  views.t.update(m.subarray(0, 8), monitor);
  views.sticks[0].update(m[field('t1')], m[field('t2')], monitor);
  views.sticks[1].update(m[field('t3')], m[field('t4')], monitor);
  views.knobs.update(
    KNOBS.map((f) => m[field(f)]),
    monitor,
  );
  views.switches.update(
    SWITCHES.map((f) => m[field(f)]),
    monitor,
  );
  views.lamps.update(m[field('buttons')], monitor);
  views.sbus1.update(d.sbus.subarray(0, CHANNELS), sbus);
  views.sbus2.update(d.sbus.subarray(CHANNELS), sbus);
  $('sbus-frame').textContent = sbus ? hex(sbusFrame(d.lib, d.sbus.subarray(0, CHANNELS))) : ABSENT;
  views.plot1.draw();
  views.plot2.draw();
  $('frames').textContent = String(d.frames);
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

const mb = (bytes) => (bytes / 1e6).toFixed(1);
// "N of M MB", or of bytes for a small total, which tenths of a MB would show as 0.0.
const partOf = (done, total) =>
  total < 1e6 ? `${done} of ${total} bytes` : `${mb(done)} of ${mb(total)} MB`;

function statsLoop() {
  const now = performance.now();
  const frames = state.decoder?.frames ?? 0;
  const rate = ((frames - state.fps.frames) * 1000) / Math.max(1, now - state.fps.at);
  $('fps').textContent = String(Math.round(rate));
  state.fps = { at: now, frames };
  const c = state.capture;
  $('capture').textContent = state.file
    ? `${partOf(state.decoder?.bytes ?? 0, state.file.size)} of the file`
    : `${c.full ? 'full at' : `${mb(c.size)} MB of`} ${c.limit / MIB} MiB`;
}

function updateButtons() {
  $('start').disabled = !state.live;
  $('stop').disabled = !state.live;
  $('file-stop').disabled = !state.file;
}

// Once commands can go: the upload starts by itself if the user chose that and nothing `held` it
// back, else the page says what to do next.
async function onConnected(what, held = '') {
  state.live = true;
  updateButtons();
  if ($('auto-start').checked && held) {
    showMessage(
      `${held}: press Start upload to start (an upload starts on connect only on a load of your own: typed, bookmarked or reloaded)`,
      'info',
    );
    return;
  }
  if ($('auto-start').checked) {
    await startUpload();
    return;
  }
  showMessage(
    `connected to ${what}: press Start upload to have the transmitter send its values (payload type and period as set), or tick "Start upload on connect"`,
    'info',
  );
}

// Sources' reports reach the page through one sink; `held` is why its connection may not start an
// upload by itself.
function sink(what, held = '') {
  return {
    bytes: receive,
    status: (text) => ($('source').textContent = text),
    problem: (text) => showMessage(text),
    connected: () => onConnected(what, held),
    waiting: (text) => {
      state.live = false;
      $('source').textContent = text;
      updateButtons();
    },
    ended: () => {
      state.live = false;
      $('source').textContent = `none (${what} ended)`;
      updateButtons();
    },
  };
}

async function openFile(file) {
  const ms = Number($('period').value);
  if (!validPeriod(ms)) {
    showMessage(`cannot replay ${file.name}: ${periodProblem()} (it sets the time between frames)`);
    return;
  }
  await beginSession('file');
  state.file = file;
  state.filePeriod = ms;
  $('source').textContent = `file ${file.name}`;
  updateButtons();
  if (file.size === 0) {
    showMessage(`${file.name} is empty`);
    return;
  }
  const decoder = state.decoder;
  const source = new FileSource(
    (bytes, from, to, limits) => {
      const before = decoder.frames;
      const end = decoder.feed(bytes, onFrame, from, to, limits);
      state.dirty = true;
      return { end, frames: decoder.frames - before };
    },
    (offset) => {
      $('progress').textContent =
        `${partOf(offset, file.size)} (${Math.floor((100 * offset) / file.size)}%)`;
    },
  );
  state.source = source;
  const paced = $('pace').value === 'paced';
  await source.play(file, { paced, periodMs: ms });
  if (state.source !== source) {
    return;
  }
  const done = decoder.bytes === file.size;
  $('progress').textContent =
    `${done ? 'played' : 'stopped at'} ${partOf(decoder.bytes, file.size)}`;
  $('file-stop').disabled = true;
  if (done && decoder.frames === 0) {
    showMessage(
      `${file.name} holds no upload frames that the parser could decode (${file.size} bytes)`,
    );
  }
}

function stopReplay() {
  if (state.file && state.source) {
    state.source.close();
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
    showMessage(periodProblem());
    return;
  }
  const frame = state.decoder.lib.requestUploadPortData(Number($('type').value), ms);
  if (await sendCommand(frame, 'start-upload')) {
    showMessage(`start-upload sent: ${hex(frame)}`, 'info');
  }
}

async function stopUpload() {
  const frame = state.decoder.lib.stopUploadPortData();
  if (await sendCommand(frame, 'stop-upload')) {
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
  if (state.kind === 'serial' && state.live) {
    await stopUpload();
  }
  await state.source?.close();
  await beginSession('serial');
  const source = new SerialSource(sink('the serial port'));
  try {
    await source.open(Number($('baud').value));
    state.source = source;
  } catch (error) {
    showMessage(`cannot open the serial port: ${error.message}`);
    return;
  }
  await onConnected('the serial port');
}

// Why this load of the page may not start an upload by itself, or '' when it may. A page of
// another site can open serve's page or navigate its own tab there; serve writes into the page
// what the navigation's Sec-Fetch-Site said, and a page opened by another has an opener. Only a
// load of the user's own ("none": typed, bookmarked, reloaded) or by serve's own pages may.
function loadHeldBack() {
  const cause = document.querySelector('meta[name="orvex-load"]')?.content;
  if (window.opener !== null) {
    return 'opened by another page';
  }
  if (cause === 'cross-site' || cause === 'same-site') {
    return 'opened by another site';
  }
  return cause === 'none' || cause === 'same-origin' ? '' : 'opened by an unknown page';
}

// `held` as for sink(); a click on the page's own button holds nothing back.
async function connectServe(held = '') {
  if (!location.protocol.startsWith('http')) {
    showMessage(
      'this page was opened as a file: start `orvex serve` and open the address it prints',
    );
    return;
  }
  await beginSession('orvex serve');
  state.source = new ServeSource(sink('orvex serve', held));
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

// What a save holds: the part of a file fed so far, or the live bytes kept; and what it lacks.
function captured() {
  if (state.file) {
    const fed = state.decoder.bytes;
    const cut = fed < state.file.size ? `the ${partOf(fed, state.file.size)} played` : '';
    return { blob: state.file.slice(0, fed), cut };
  }
  const c = state.capture;
  const cut = c.full
    ? `the first ${c.limit / MIB} MiB (${c.size} bytes) of the ${c.received} bytes received: the capture limit`
    : '';
  return { blob: c.blob(), cut };
}

function saveCapture() {
  const { blob, cut } = captured();
  download(`orvex-capture-${stamp()}.bin`, blob);
  if (cut) {
    showMessage(`saved ${cut}`, 'info');
  }
}

async function saveCsv() {
  const { blob, cut } = captured();
  const button = $('save-csv');
  button.disabled = true;
  try {
    const csv = await captureCsv(() => loadOrvexInterface(state.module), blob, {
      progress: (done) => {
        $('progress').textContent = `rows: ${partOf(done, blob.size)} decoded`;
      },
    });
    download(`orvex-rows-${stamp()}.csv`, csv);
  } finally {
    button.disabled = false;
  }
  if (cut) {
    showMessage(`saved the rows of ${cut}`, 'info');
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
  $('file-stop').addEventListener('click', stopReplay);
  $('serial-open').addEventListener('click', openSerial);
  $('serve-connect').addEventListener('click', () => connectServe());
  $('start').addEventListener('click', startUpload);
  $('stop').addEventListener('click', stopUpload);
  $('save-capture').addEventListener('click', saveCapture);
  $('save-csv').addEventListener('click', saveCsv);
  $('clear').addEventListener('click', clearView);
  $('hid-decode').addEventListener('click', decodeHid);
  for (const id of Object.keys(SETTINGS)) {
    $(id).addEventListener('change', saveSettings);
  }
  // A new limit for a capture not yet begun; one that has bytes keeps its own to the next Clear.
  $('capture-limit').addEventListener('change', () => {
    if (state.capture.received === 0) {
      state.capture = new CaptureBuffer(captureLimit() * MIB);
      statsLoop();
    }
  });
}

async function main() {
  try {
    state.module = await WebAssembly.compile(wasmBytes);
  } catch (error) {
    showMessage(`cannot load the library's WebAssembly: ${error.message}`);
    return;
  }
  loadSettings();
  views = buildViews();
  wire();
  await beginSession('none');
  requestAnimationFrame(frameLoop);
  setInterval(statsLoop, STATS_PERIOD_MS);
  // Served by `orvex serve`: take its stream at once.
  if (location.protocol.startsWith('http')) {
    await connectServe(loadHeldBack());
  }
  // For tests and the console: what the page holds, read-only.
  window.orvexMonitor = {
    get frames() {
      return state.decoder?.frames ?? 0;
    },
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
