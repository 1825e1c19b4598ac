// What the page shows, and how, with the page opened as a file: header figures that keep their
// places as they grow, counts with separators, one replay progress figure, the buttons as a bit
// row with the raw value apart, switch positions as text, a bad capture limit said, a clean slate
// on a change of source, legends reached by keyboard, the plots' latest values as a table, a
// pause and a picture of the plots, and a dark scheme.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, afterEach, before, beforeEach, test } from 'node:test';
import { changingFrames, uploadFrame } from './decode.mjs';
import {
  accessibilityViolations,
  download,
  fieldValues,
  launchBrowser,
  openPage,
  pageDir,
  root,
  screenshot,
  sleep,
  standInSerial,
  until,
} from './harness.mjs';

const url = pathToFileURL(join(pageDir, 'index.html')).href;
const dir = mkdtempSync(join(tmpdir(), 'orvex-layout-'));
// 20,000 frames of type 2, then one whose switches are SA 1, SB 2, SD 0, SE 1 and whose buttons
// are bits 0, 2, 13 and 15: 2,000,100 bytes.
const SWITCHES = { SA: 1, SB: 2, SD: 0, SE: 1 };
const BUTTONS = 0b1010_0000_0000_0101;
const last = Array.from({ length: 47 }, (_, k) => 100 + k);
[last[8], last[11], last[12], last[13], last[14]] = [1, 2, 0, 1, BUTTONS];
const big = join(dir, 'big.bin');
writeFileSync(big, Buffer.concat([changingFrames(20000), Buffer.from(uploadFrame(2, last))]));

let browser;
let page;
before(async () => {
  browser = await launchBrowser();
});
beforeEach(async () => {
  page = await browser.newPage();
  await page.evaluateOnNewDocument(standInSerial);
  await openPage(browser, url, page);
});
afterEach(async () => {
  assert.deepEqual(page.errors, []);
  await page.close();
});
after(async () => browser?.close());

const open = async (file) => (await page.$('#file')).uploadFile(file);
const text = (selector) => page.$eval(selector, (e) => e.textContent);
const fed = () => page.evaluate(() => window.orvexMonitor.bytes);
// Where each header figure stands, and the header's height.
const headerPlaces = () =>
  page.evaluate(() => ({
    height: document.querySelector('header').offsetHeight,
    stats: [...document.querySelectorAll('.stat')].map((e) => {
      const r = e.getBoundingClientRect();
      return [r.top, r.left];
    }),
  }));
const names = (node) => [node.name, ...(node.children ?? []).flatMap(names)].filter(Boolean);

test('figures keep their places as they grow, with separators; one progress figure; buttons and switches as text', async () => {
  const widths = [1400, 700];
  const before = [];
  for (const width of widths) {
    await page.setViewport({ width, height: 1000 });
    before.push(await headerPlaces());
  }
  await open(big);
  await until(async () => (await fed()) === 2000100, 'the whole file', 30000);
  await sleep(100); // a draw
  for (const [k, width] of widths.entries()) {
    await page.setViewport({ width, height: 1000 });
    assert.deepEqual(await headerPlaces(), before[k], `the header at ${width} px`);
  }
  assert.deepEqual(
    [await text('#frames'), await text('#updates'), await text('#bytes')],
    ['20,001', '20,001', '2,000,100'],
  );
  // Only the replay's own line gives its progress.
  const progress = await page.$$eval('header *, .controls *', (list) =>
    list
      .filter((e) => e.children.length === 0 && / of [\d.,]+ (MB|bytes)/.test(e.textContent))
      .map((e) => e.id),
  );
  assert.deepEqual(progress, ['progress']);

  // At 1400 px the 16 lamps are one row, and the raw value is a line of its own under it.
  const lamps = await page.$$eval('.lamp', (list) => list.map((e) => e.offsetTop));
  assert.equal(lamps.length, 16);
  assert.ok(
    lamps.every((top) => top === lamps[0]),
    `lamp tops: ${lamps}`,
  );
  const [rowBottom, rawTop] = await page.evaluate(() => [
    document.querySelector('.lamp-row').getBoundingClientRect().bottom,
    document.querySelector('[data-field="buttons"]').getBoundingClientRect().top,
  ]);
  assert.ok(rawTop >= rowBottom, 'the raw value is under the bits');
  assert.deepEqual(await fieldValues(page, ['buttons']), [BUTTONS]);

  // What a screen reader reads: positions and bits in words, no row of bare numbers.
  const tree = await page.accessibility.snapshot({
    root: await page.$('.positions'),
    interestingOnly: false,
  });
  const said = names(tree)
    .map((n) => n.trim())
    .filter((n, k, all) => n !== all[k - 1]) // a text and its line box name the same words
    .join(' ');
  for (const [name, position] of Object.entries(SWITCHES)) {
    assert.ok(said.includes(`${name} position ${position}`), `${name} in: ${said}`);
  }
  assert.ok(said.includes('bits set: 0 2 13 15 raw value 40965'), said);
  assert.ok(!/\b14\b/.test(said), `the lamps are not read as numbers: ${said}`);
  await screenshot(page, 'big-replay.png');
});

test('a capture limit out of range is said, and the capture keeps its limit', async () => {
  const setLimit = (value) =>
    page.$eval(
      '#capture-limit',
      (e, v) => {
        e.value = v;
        e.dispatchEvent(new Event('change'));
      },
      value,
    );
  for (const [value, asked] of [
    ['0', '"0"'],
    ['1.5', '"1.5"'],
    ['2000', '"2000"'],
    ['', 'an empty field'],
  ]) {
    await setLimit(value);
    assert.equal(
      await text('#message'),
      `the capture limit must be a whole number of MiB from 1 to 1,024, not ${asked}: the capture keeps up to 64 MiB`,
    );
    assert.equal(await page.$eval('#capture-limit', (e) => e.ariaInvalid), 'true');
  }
  await sleep(600); // a round of the figures
  assert.equal(await text('#capture'), '0.0 MB of 64 MiB');
  await setLimit('8');
  assert.equal(await text('#capture'), '0.0 MB of 8 MiB');
  assert.equal(await page.$eval('#capture-limit', (e) => e.ariaInvalid), 'false');
});

test('a change of source leaves a clean slate: no old file name, progress or time axis', async () => {
  await page.$eval('#period', (e) => (e.value = '255'));
  await open(join(root, 'tools', 'tests', 'data', 'capture.bin'));
  await until(async () => /^played/.test(await text('#progress')), 'the replay');
  await sleep(100); // a draw
  assert.ok((await page.evaluate(() => window.orvexMonitor.plotTimeAxis()))[1] > 2);
  await page.click('#serial-open');
  await until(async () => /^serial port open/.test(await text('#source')), 'the port');
  assert.deepEqual(
    await page.evaluate(() => [
      document.querySelector('#file').files.length,
      document.querySelector('#progress').textContent,
      window.orvexMonitor.plotTimeAxis(),
    ]),
    [0, 'or drop a file on the page', [0, 10]],
  );
});

test('legends by keyboard, the latest values as a table, a pause and a picture of the plots', async () => {
  await page.click('#serial-open');
  await until(async () => /^serial port open/.test(await text('#source')), 'the port');
  const frames = changingFrames(2000);
  let sent = 0;
  const stream = async (ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(10)) {
      const frame = Buffer.from(frames.subarray(sent, (sent += 100))).toString('base64');
      await page.evaluate((t) => window.serialBytes(t), frame);
    }
  };
  const drawn = () => page.evaluate(() => window.orvexMonitor.plotTimes()[0]);
  await stream(200);

  // A legend's channel is a button: Enter hides its line, Space shows it again.
  const hidden = () =>
    page.$$eval('#plot1 .u-series', (rows) => rows.map((r) => r.classList.contains('u-off')));
  await page.focus('#plot1 .legend-button');
  await page.keyboard.press('Enter');
  assert.deepEqual((await hidden()).slice(0, 3), [false, true, false]);
  assert.equal(await page.$eval('#plot1 .legend-button', (e) => e.ariaPressed), 'false');
  await page.keyboard.press('Space');
  assert.ok((await hidden()).every((off) => !off));

  // The table holds what the bars show.
  await page.click('.latest summary');
  await sleep(100); // a draw
  const table = await page.$$eval('#latest-values tbody tr', (rows) =>
    rows.map((r) => [...r.cells].slice(1).map((c) => Number(c.textContent))),
  );
  const sbus = Array.from({ length: 16 }, (_, k) => [`sbus1_${k}`, `sbus2_${k}`]);
  assert.deepEqual(table.flat(), await fieldValues(page, sbus.flat()));

  await page.click('#plots-pause');
  const held = await drawn();
  const framesHeld = await page.evaluate(() => window.orvexMonitor.frames);
  await stream(300);
  assert.equal(await drawn(), held, 'paused plots hold');
  assert.ok((await page.evaluate(() => window.orvexMonitor.frames)) > framesHeld);
  await page.click('#plots-pause');
  await sleep(100);
  assert.ok((await drawn()) > held, 'the plots go on');

  const png = readFileSync(await download(page, '#plots-save'));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const width = await page.$eval('#plot1 canvas', (c) => c.width);
  assert.equal(png.readUInt32BE(16), width, 'as wide as a plot');
});

test('a dark scheme on a dark setting, which axe-core finds nothing in', async () => {
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await open(join(root, 'tools', 'tests', 'data', 'capture.bin'));
  await until(async () => /^played/.test(await text('#progress')), 'the replay');
  // Light text on dark panels (the sum of red, green and blue, 0 to 765).
  const [ink, panel] = await page.evaluate(() => [
    getComputedStyle(document.body).color,
    getComputedStyle(document.querySelector('.panel')).backgroundColor,
  ]);
  const sum = (colour) =>
    colour
      .match(/\d+/g)
      .slice(0, 3)
      .map(Number)
      .reduce((a, b) => a + b);
  assert.ok(sum(ink) > 500 && sum(panel) < 150, `text ${ink} on ${panel}`);
  assert.deepEqual(await accessibilityViolations(page), []);
  await screenshot(page, 'dark.png');
});
