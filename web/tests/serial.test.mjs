// The page's Web Serial path, with the browser's serial port replaced by a stand-in that carries
// the bytes to and from `orvex simulate` on a pseudo-terminal: Chromium has no port to offer here,
// and its chooser cannot be answered headless. Everything from the page's button on is the page's
// own code.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, createReadStream, openSync, readFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { CSV_HEADER } from '../src/stream.js';
import { changingFrames, decodeUploads } from './decode.mjs';
import {
  download,
  fieldValues,
  launchBrowser,
  openPage,
  pageDir,
  replayCsv,
  screenshot,
  standInSerial,
  startTool,
  until,
} from './harness.mjs';

let browser;
let simulator;
before(async () => {
  browser = await launchBrowser();
  simulator = startTool(['simulate']);
});
after(async () => {
  await simulator?.stop();
  await browser?.close();
});

test('over a serial port the page starts and stops the upload, shows the values, and reports the port lost', async () => {
  const path = await simulator.waitForLine(/^\/dev\//);
  execFileSync('stty', ['-F', path, 'raw', '-echo']);
  const fd = openSync(path, 'r+');
  const received = [];
  const page = await browser.newPage();
  await page.exposeFunction('serialWrite', (bytes) => writeSync(fd, Uint8Array.from(bytes)));
  await page.evaluateOnNewDocument(standInSerial);
  const ready = await openPage(browser, pathToFileURL(join(pageDir, 'index.html')).href, page);
  const reader = createReadStream(null, { fd, autoClose: false });
  reader.on('data', (chunk) => {
    received.push(...chunk);
    ready.evaluate((text) => window.serialBytes?.(text), chunk.toString('base64')).catch(() => {});
  });
  reader.on('error', () => {}); // the pseudo-terminal ends with EIO when the simulator exits

  await page.select('#baud', '57600');
  await page.click('#serial-open');
  await until(
    async () =>
      (await page.$eval('#source', (e) => e.textContent)) === 'serial port open at 57600 baud',
    'the port',
  );
  assert.deepEqual(await page.evaluate(() => window.serialOptions), {
    baudRate: 57600,
    dataBits: 8,
    stopBits: 1,
    parity: 'none',
  });
  await page.select('#type', '2');
  await page.$eval('#period', (e) => (e.value = '10'));
  await page.click('#start');
  await simulator.waitForLine(/^start-upload: type 2 every 10 ms/);
  await until(
    async () => (await page.evaluate(() => window.orvexMonitor.updates)) >= 30,
    '30 updates',
  );
  await page.click('#stop');
  await simulator.waitForLine(/^stop-upload: stopped after \d+ frames/);
  let last = -1;
  await until(
    async () => {
      const bytes = await page.evaluate(() => window.orvexMonitor.bytes);
      const settled = bytes === last && bytes === received.length;
      last = bytes;
      return settled;
    },
    'the stream to go quiet',
    5000,
  );
  const expected = decodeUploads(Uint8Array.from(received));
  assert.deepEqual(await fieldValues(page, CSV_HEADER.split(',').slice(2)), [
    ...expected.monitor,
    ...expected.sbus,
  ]);

  await page.evaluate(() => window.serialLost());
  const lost = /the serial port closed \(The device has been lost\.\); choose the port again/;
  await until(
    async () => lost.test(await page.$eval('#message', (e) => e.textContent)),
    'the message',
  );
  await screenshot(page, 'serial-lost.png');
  reader.destroy();
  closeSync(fd);
});

test('a live stream past the capture limit: the limit shown before, said when reached, and a cut save said', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(standInSerial);
  await openPage(browser, pathToFileURL(join(pageDir, 'index.html')).href, page);
  await page.$eval('#capture-limit', (e) => {
    e.value = '1';
    e.dispatchEvent(new Event('change'));
  });
  await page.click('#serial-open');
  const message = () => page.$eval('#message', (e) => e.textContent);
  await until(
    async () => /^connected to the serial port: press Start upload/.test(await message()),
    'the hint',
  );
  const capture = () => page.$eval('#capture', (e) => e.textContent);
  assert.equal(await capture(), '0.0 MB of 1 MiB');

  const limit = 1024 * 1024;
  const stream = changingFrames(16000); // 1.6 MB of type-2 frames
  for (let at = 0; at < stream.length; at += 65536) {
    const piece = Buffer.from(stream.subarray(at, at + 65536)).toString('base64');
    await page.evaluate((text) => window.serialBytes(text), piece);
  }
  await until(
    async () => (await page.evaluate(() => window.orvexMonitor.frames)) === 16000,
    'every frame decoded',
  );
  await until(async () => (await capture()) === 'full at 1 MiB', 'the capture full');
  assert.match(
    await message(),
    /^the capture is full at 1 MiB: what arrives now is shown but not kept/,
  );
  await screenshot(page, 'capture-full.png');

  const saved = await download(page, '#save-capture');
  assert.deepEqual(readFileSync(saved), Buffer.from(stream.subarray(0, limit)));
  assert.equal(
    await message(),
    `saved the first 1 MiB (1,048,576 bytes) of the 1,600,000 bytes received: the capture limit`,
  );
  assert.equal(readFileSync(await download(page, '#save-csv'), 'utf8'), replayCsv(saved));
  assert.match(await message(), /^saved the rows of the first 1 MiB/);
  await page.close();
});
