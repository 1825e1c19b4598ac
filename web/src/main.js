// The monitor page: decodes the transmitter's stream with the library itself, built to
// WebAssembly and embedded in this bundle, and shows what it holds.
import 'uplot/dist/uPlot.min.css';
import './app.css';
import wasmBytes from 'orvex:wasm';
import { HID_GAME_FIELDS, MONITOR_FIELDS, loadOrvexInterface, sizes } from './orvex-wasm.js';
import { CaptureBuffer, StreamDecoder, captureCsv } from './stream.js';
import { FileSource, SerialSource, ServeSource } from './sources.js';
import { ABSENT, Bars, Lamps, StaleMarks, Stick, Switches, hex } from './views.js';
import { ChannelPlot, LatestValues, plotsPicture } from './plot.js';
import { count, duration, mb, partOf } from './figures.js';
import { parseHex } from './hex.js';
import { ask } from './ask.js';
import { Freshness } from './freshness.js';

const $ = (id) => document.getElementById(id);
const CHANNELS = sizes.SBUS_CHANNELS;
const SBUS_HEADER = 0x0f;
const PLOT_SAMPLE_SECONDS = 0.01; // at most 100 plot points a second, however fast the frames
const STATS_PERIOD_MS = 500;
// How often the page looks whether a live source's values have gone stale.
const FRESHNESS_CHECK_MS = 100;
// Sources whose values age: a file's are as old as the file.
const LIVE_KINDS = new Set(['serial', 'orvex serve']);
// Drawing at most 30 times a second rather than at every animation frame leaves the main thread
// room for decoding at 1 ms frames (see BENCHMARKS.md).
const DRAW_PERIOD_MS = 33;
const MIB = 1024 * 1024;
const SETTINGS_KEY = 'orvex-monitor-settings';
const field = (name) => MONITOR_FIELDS.indexOf(name);
const PROGRESS_HINT = 'or drop a file on the page'; // before a replay's progress
const BUTTON_BITS = 16;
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
  savedBytes: 0, // of the live capture, at its last save
  freshness: new Freshness(),
  hint: null, // { what, arriving } while the status line is the hint after connecting
  plotsPaused: false,
};
let views;

// The status line shows each message at once; a screen reader hears it through a live region
// that takes the latest message at most once a second, so a burst of them is one announcement.
const ANNOUNCE_PERIOD_MS = 1000;
const announcing = { at: -Infinity, timer: null, text: '' };

function showMessage(text, kind = 'error') {
  state.hint = null;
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
    lamps: new Lamps($('lamps'), 'buttons', BUTTON_BITS),
    sbus1: new Bars($('sbus1-bars'), sbusFields('sbus1'), channelLabels),
    sbus2: new Bars($('sbus2-bars'), sbusFields('sbus2'), channelLabels),
    plot1: new ChannelPlot($('plot1'), 'sbus1', CHANNELS),
    plot2: new ChannelPlot($('plot2'), 'sbus2', CHANNELS),
    latest: new LatestValues($('latest-values'), ['sbus1', 'sbus2'], CHANNELS),
    stale: new StaleMarks([
      ...document.querySelectorAll('.monitor-panel, .sbus-panel, .plots-panel'),
    ]),
  };
}

// The header's slot for the source is of a fixed width: a long name is cut there, and whole in
// its tooltip.
function showSource(text) {
  $('source').textContent = text;
  $('source').title = text;
}

// A new source starts from a fresh instance of the library: an empty parser, as at load.
async function beginSession(kind) {
  state.source?.close();
  state.source = null;
  state.kind = kind;
  state.live = false;
  state.file = null;
  state.freshness.reset();
  showChosenFile();
  $('progress').textContent = PROGRESS_HINT;
  setPlotsPaused(false);
  showMessage('');
  await clearView();
  showSource(kind);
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
  state.savedBytes = 0;
  state.freshness.forgetFrames();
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

const CAPTURE_LIMIT_MIB = { min: 1, max: 1024 };

// The limit that "Keep up to" asks for, in MiB. A value out of range is said, and the capture
// keeps the limit it has.
function captureLimit() {
  const input = $('capture-limit');
  const mib = Number(input.value);
  const valid =
    input.value !== '' &&
    Number.isInteger(mib) &&
    mib >= CAPTURE_LIMIT_MIB.min &&
    mib <= CAPTURE_LIMIT_MIB.max;
  input.setAttribute('aria-invalid', String(!valid));
  if (valid) {
    return mib;
  }
  const kept = state.capture.limit / MIB;
  const asked = input.value === '' ? 'an empty field' : `"${input.value}"`;
  showMessage(
    `the capture limit must be a whole number of MiB from ${CAPTURE_LIMIT_MIB.min} to ${count(CAPTURE_LIMIT_MIB.max)}, not ${asked}: the capture keeps up to ${count(kept)} MiB`,
  );
  return kept;
}

// Between two plotted samples of a live source: a time with no frames, which a line must not span
// (Infinity before the first sample).
const isOutage = (span) => Number.isFinite(span) && span > state.freshness.staleAfterMs() / 1000;

// Called for every frame, changed or not; the drawing waits for the next animation frame.
function onFrame(decoder) {
  if (decoder.carries.sbus) {
    const seconds =
      state.kind === 'file'
        ? (decoder.frames * state.filePeriod) / 1000
        : (performance.now() - state.plotStart) / 1000;
    if (seconds - state.lastSample >= PLOT_SAMPLE_SECONDS) {
      if (LIVE_KINDS.has(state.kind) && isOutage(seconds - state.lastSample)) {
        views.plot1.gap((state.lastSample + seconds) / 2);
        views.plot2.gap((state.lastSample + seconds) / 2);
      }
      state.lastSample = seconds;
      views.plot1.add(seconds, decoder.sbus.subarray(0, CHANNELS));
      views.plot2.add(seconds, decoder.sbus.subarray(CHANNELS));
    }
  }
  state.dirty = true;
}

function receive(bytes) {
  state.capture.push(bytes);
  const before = state.decoder.frames;
  state.decoder.feed(bytes, onFrame);
  if (state.decoder.frames > before) {
    state.freshness.frameArrived(performance.now());
    if (state.hint && !state.hint.arriving) {
      showHint(state.hint.what);
    }
  }
  if (state.capture.full && !state.warnedFull) {
    state.warnedFull = true;
    showMessage(
      `the capture is full at ${count(state.capture.limit / MIB)} MiB: what arrives now is shown but not kept for saving (save it and Clear; a new limit applies from the next Clear or source)`,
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
  views.latest.update([d.sbus.subarray(0, CHANNELS), d.sbus.subarray(CHANNELS)], sbus, ABSENT);
  views.plot1.draw();
  views.plot2.draw();
  $('frames').textContent = count(d.frames);
  $('updates').textContent = count(d.updates);
  $('bytes').textContent = count(d.bytes);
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
  const frames = state.decoder?.frames ?? 0;
  const rate = ((frames - state.fps.frames) * 1000) / Math.max(1, now - state.fps.at);
  $('fps').textContent = count(Math.round(rate));
  state.fps = { at: now, frames };
  const c = state.capture;
  // A replay's progress has one place, beside the file input; a save holds the part played.
  $('capture').textContent = state.file
    ? 'the file'
    : `${c.full ? 'full at' : `${mb(c.size)} MB of`} ${count(c.limit / MIB)} MiB`;
}

// A live source's values are marked stale once its frames stop, and the hint follows.
function freshnessLoop() {
  const now = performance.now();
  const f = state.freshness;
  const old = LIVE_KINDS.has(state.kind) && f.stale(now);
  views.stale.show(old ? `stale: last frame ${duration(f.age(now))} ago` : null);
  if (state.hint && state.hint.arriving !== f.arriving(now)) {
    showHint(state.hint.what);
  }
}

// After connecting: what to do next, or that nothing needs doing while frames arrive (a
// transmitter that was streaming before, or after a reconnect).
function showHint(what) {
  const arriving = state.freshness.arriving(performance.now());
  showMessage(
    arriving
      ? `connected to ${what}: frames are arriving (Stop upload stops them; Start upload sets the payload type and period)`
      : `connected to ${what}: press Start upload to have the transmitter send its values (payload type and period as set), or tick "Start upload on connect"`,
    'info',
  );
  state.hint = { what, arriving };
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
  showHint(what);
}

// Sources' reports reach the page through one sink; `held` is why its connection may not start an
// upload by itself.
function sink(what, held = '') {
  return {
    bytes: receive,
    status: showSource,
    problem: (text) => showMessage(text),
    connected: () => onConnected(what, held),
    waiting: (text) => {
      state.live = false;
      showSource(text);
      updateButtons();
    },
    ended: () => {
      state.live = false;
      showSource(`none (${what} ended)`);
      updateButtons();
    },
  };
}

const SOURCE_NAMES = {
  none: 'no source',
  file: 'the file',
  serial: 'the serial port',
  'orvex serve': 'orvex serve',
};

// What a change of source would drop: the upload of a live transmitter, and live bytes received
// since the last save (a replay's bytes are the file's, kept where the file is).
function atRisk() {
  const unsaved = state.file ? 0 : state.capture.received - state.savedBytes;
  return { live: state.live, unsaved };
}

// Resolves to whether the page may leave its source for `next`: at once when nothing would be
// lost, else as the user answers.
async function mayLeave(next) {
  const { live, unsaved } = atRisk();
  if (!live && unsaved === 0) {
    return true;
  }
  const current = SOURCE_NAMES[state.kind];
  const lost = [
    live && `stops the upload of ${current} (it is sent stop-upload)`,
    unsaved > 0 &&
      `drops the ${count(unsaved)} bytes received since the last save (Save keeps them)`,
  ].filter(Boolean);
  return ask(`Switch to ${next}?`, `Switching ${lost.join(' and ')}.`, {
    yes: 'Switch',
    no: `Keep ${current}`,
  });
}

// A live transmitter is told to stop before its source closes, so that it does not stream on to
// nobody.
async function leaveSource() {
  if (state.live) {
    await stopUpload();
  }
  await state.source?.close();
  state.source = null;
  state.live = false;
}

// The file input names the file being replayed, or none.
function showChosenFile() {
  const input = $('file');
  if (!state.file) {
    input.value = '';
    return;
  }
  const chosen = new DataTransfer();
  chosen.items.add(state.file);
  input.files = chosen.files;
}

async function openFile(file) {
  const ms = Number($('period').value);
  if (!validPeriod(ms)) {
    showMessage(`cannot replay ${file.name}: ${periodProblem()} (it sets the time between frames)`);
    return;
  }
  if (!(await mayLeave(`the file ${file.name}`))) {
    showChosenFile();
    return;
  }
  await leaveSource();
  await beginSession('file');
  state.file = file;
  showChosenFile();
  state.filePeriod = ms;
  showSource(`file ${file.name}`);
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
      `${file.name} holds no upload frames that the parser could decode (${count(file.size)} bytes)`,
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
    state.freshness.setPeriod(ms);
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
  if (!(await mayLeave('a serial port'))) {
    return;
  }
  let port;
  try {
    port = await SerialSource.choose();
  } catch (error) {
    showMessage(`cannot open the serial port: ${error.message}`);
    return;
  }
  if (!port) {
    return; // the chooser closed without a port: the source goes on as it was
  }
  await leaveSource();
  await beginSession('serial');
  const source = new SerialSource(sink('the serial port'), port);
  try {
    await source.open(Number($('baud').value));
    state.source = source;
  } catch (error) {
    showMessage(`cannot open the serial port: ${error.message}`);
    return;
  }
  await onConnected('the serial port');
}

const servedOverHttp = () => location.protocol.startsWith('http');

// The button's way to orvex serve: as any change of source, it asks first what would be lost.
async function switchToServe() {
  if (servedOverHttp()) {
    if (!(await mayLeave('orvex serve'))) {
      return;
    }
    await leaveSource();
  }
  await connectServe();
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

// Paused, the plots hold what they show while frames go on being decoded, counted and kept.
function setPlotsPaused(paused) {
  state.plotsPaused = paused;
  views.plot1.setPaused(paused);
  views.plot2.setPaused(paused);
  $('plots-pause').setAttribute('aria-pressed', String(paused));
}

async function savePlots() {
  download(`orvex-plots-${stamp()}.png`, await plotsPicture([views.plot1, views.plot2]));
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
    ? `the first ${count(c.limit / MIB)} MiB (${count(c.size)} bytes) of the ${count(c.received)} bytes received: the capture limit`
    : '';
  return { blob: c.blob(), cut };
}

function saveCapture() {
  const { blob, cut } = captured();
  download(`orvex-capture-${stamp()}.bin`, blob);
  state.savedBytes = state.capture.received;
  if (cut) {
    showMessage(`saved ${cut}`, 'info');
  }
}

async function saveCsv() {
  const { blob, cut } = captured();
  const received = state.capture.received; // what the rows hold, however long they take
  const button = $('save-csv');
  button.disabled = true;
  try {
    const csv = await captureCsv(() => loadOrvexInterface(state.module), blob, {
      progress: (done) => {
        $('progress').textContent = `rows: ${partOf(done, blob.size)} decoded`;
      },
    });
    download(`orvex-rows-${stamp()}.csv`, csv);
    state.savedBytes = received;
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

// The fields' bounds and first values, before the saved settings.
function setUpFields() {
  Object.assign($('capture-limit'), CAPTURE_LIMIT_MIB, { value: state.capture.limit / MIB });
  $('progress').textContent = PROGRESS_HINT;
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
  $('serve-connect').addEventListener('click', switchToServe);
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
    const mib = captureLimit();
    if (state.capture.received === 0) {
      state.capture = new CaptureBuffer(mib * MIB);
      statsLoop();
    }
  });
  $('plots-pause').addEventListener('click', () => setPlotsPaused(!state.plotsPaused));
  $('plots-save').addEventListener('click', savePlots);
}

async function main() {
  try {
    state.module = await WebAssembly.compile(wasmBytes);
  } catch (error) {
    showMessage(`cannot load the library's WebAssembly: ${error.message}`);
    return;
  }
  setUpFields();
  loadSettings();
  views = buildViews();
  wire();
  await beginSession('none');
  requestAnimationFrame(frameLoop);
  setInterval(statsLoop, STATS_PERIOD_MS);
  setInterval(freshnessLoop, FRESHNESS_CHECK_MS);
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
    plotGaps: () => views.plot1.gaps(),
    plotTimeAxis: () => views.plot1.timeAxis(),
    ready: true,
  };
}

main();
