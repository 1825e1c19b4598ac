// The page's Web Serial path, with the browser's serial port replaced by a stand-in that carries
// the bytes to and from `orvex simulate` on a pseudo-terminal: Chromium has no port to offer here,
// and its chooser cannot be answered headless. Everything from the page's button on is the page's
// own code.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, createReadStream, openSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { CSV_HEADER } from '../src/stream.js';
import { decodeUploads } from './decode.mjs';
import {
  fieldValues,
  launchBrowser,
  openPage,
  pageDir,
  screenshot,
  startTool,
  until,
} from './harness.mjs';

// In the page, before its script: navigator.serial offers one port, whose readable side is fed
// by window.serialBytes(base64) and ended as a lost device by window.serialLost(), and whose
// writable side hands every chunk to the test's serialWrite().
function standInSerial() {
  const port = {
    readable: null,
    writable: null,
    async open(options) {
      window.serialOptions = options;
      this.readable = new ReadableStream({
        start: (controller) => {
          window.serialBytes = (text) =>
            controller.enqueue(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
          window.serialLost = () => {
            this.readable = null; // as the browser does once the device is gone
            controller.error(new DOMException('The device has been lost.', 'NetworkError'));
          };
        },
      });
      this.writable = new WritableStream({
        write: (chunk) => window.serialWrite(Array.from(chunk)),
      });
    },
    async close() {},
    addEventListener() {},
  };
  Object.defineProperty(navigator, 'serial', {
    value: { requestPort: async () => port },
    configurable: true,
  });
}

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
