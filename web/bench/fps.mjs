// How many upload frames a second the page keeps up with: `orvex serve --simulate` streams type 2
// frames every PERIOD ms (default 1) for SECONDS (default 10) to the page in headless Chromium;
// the page's frames are compared with the frames that a second reader of the stream received,
// and the share of the page's main thread that the run took is printed. Then the bytes received
// are written to a capture, ten times over, and replayed by the page as fast as possible: the
// most frames a second that the page decodes and draws here.
//   node bench/fps.mjs [SECONDS] [PERIOD_MS]
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { decodeUploads } from '../tests/decode.mjs';
import {
  launchBrowser,
  openPage,
  pageDir,
  sleep,
  startServe,
  tapEvents,
  until,
} from '../tests/harness.mjs';

const seconds = Number(process.argv[2] ?? 10);
const period = Number(process.argv[3] ?? 1);
const browser = await launchBrowser();
const serve = await startServe(['--simulate']);
const tap = await tapEvents(serve.url);
try {
  const page = await openPage(browser, serve.url);
  await until(
    async () => (await page.$eval('#source', (e) => e.textContent)).includes('simulated'),
    'hello',
  );
  await page.$eval('#period', (e, ms) => (e.value = String(ms)), period);
  await page.select('#type', '2');
  await page.click('#start');
  await sleep(1000); // let the stream settle
  const read = () =>
    page.evaluate(() => ({
      frames: window.orvexMonitor.frames,
      updates: window.orvexMonitor.updates,
      bytes: window.orvexMonitor.bytes,
    }));
  const t0 = performance.now();
  const busy0 = (await page.metrics()).TaskDuration;
  const first = await read();
  const tapFirst = tap.bytes.length;
  const samples = [];
  while (performance.now() - t0 < seconds * 1000) {
    await sleep(1000);
    samples.push(Number((await page.$eval('#fps', (e) => e.textContent)).replace(/,/g, '')));
  }
  const last = await read();
  const elapsed = (performance.now() - t0) / 1000;
  const busy = ((await page.metrics()).TaskDuration - busy0) / elapsed;
  const sent = decodeUploads(Uint8Array.from(tap.bytes.slice(tapFirst))).frames;
  await page.click('#stop');
  const rate = (last.frames - first.frames) / elapsed;
  const changes = (last.updates - first.updates) / elapsed;
  console.log(
    `period ${period} ms, ${elapsed.toFixed(1)} s: frames received by the second reader ${(sent / elapsed).toFixed(0)}/s`,
  );
  console.log(
    `page: ${rate.toFixed(0)} frames/s, ${changes.toFixed(0)} changes/s, ${((last.bytes - first.bytes) / elapsed / 1024).toFixed(1)} KB/s decoded`,
  );
  console.log(`page's own frames/s display, once a second: ${samples.join(' ')}`);
  const lag = tap.bytes.length - (await read()).bytes;
  console.log(`bytes behind the second reader at the end: ${lag}`);
  console.log(`page's main thread busy ${(100 * busy).toFixed(0)}% of the time`);

  const file = join(mkdtempSync(join(tmpdir(), 'orvex-fps-')), 'capture.bin');
  const once = Uint8Array.from(tap.bytes);
  const capture = new Uint8Array(10 * once.length);
  for (let k = 0; k < 10; ++k) capture.set(once, k * once.length);
  writeFileSync(file, capture);
  const filePage = await openPage(browser, pathToFileURL(join(pageDir, 'index.html')).href);
  const started = performance.now();
  await (await filePage.$('#file')).uploadFile(file);
  await until(
    async () => (await filePage.evaluate(() => window.orvexMonitor.bytes)) === capture.length,
    'the replay',
    600000,
  );
  const took = (performance.now() - started) / 1000;
  const frames = await filePage.evaluate(() => window.orvexMonitor.frames);
  console.log(
    `replay of ${capture.length} bytes as fast as possible: ${took.toFixed(2)} s, ${(frames / took).toFixed(0)} frames/s, ${(capture.length / took / 1e6).toFixed(2)} MB/s`,
  );
} finally {
  tap.close();
  await serve.stop();
  await browser.close();
}
