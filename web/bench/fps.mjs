// How many upload frames a second the page keeps up with: `orvex serve --simulate` streams type 2
// frames every PERIOD ms (default 1) for SECONDS (default 10) to the page in headless Chromium;
// the page's updates are compared with the frames that a second reader of the stream received.
//   node bench/fps.mjs [SECONDS] [PERIOD_MS]
import { decodeUploads } from '../tests/decode.mjs';
import { launchBrowser, openPage, sleep, startServe, tapEvents, until } from '../tests/harness.mjs';

const seconds = Number(process.argv[2] ?? 10);
const period = Number(process.argv[3] ?? 1);
const browser = await launchBrowser();
const serve = await startServe(['--simulate']);
const tap = await tapEvents(serve.url);
try {
  const page = await openPage(browser, serve.url);
  await until(async () => (await page.$eval('#source', (e) => e.textContent)).includes('simulated'), 'hello');
  await page.$eval('#period', (e, ms) => (e.value = String(ms)), period);
  await page.select('#type', '2');
  await page.click('#start');
  await sleep(1000); // let the stream settle
  const read = () => page.evaluate(() => ({ updates: window.orvexMonitor.updates, bytes: window.orvexMonitor.bytes }));
  const t0 = performance.now();
  const first = await read();
  const tapFirst = tap.bytes.length;
  const samples = [];
  while (performance.now() - t0 < seconds * 1000) {
    await sleep(1000);
    samples.push(Number(await page.$eval('#fps', (e) => e.textContent)));
  }
  const last = await read();
  const elapsed = (performance.now() - t0) / 1000;
  const sent = decodeUploads(Uint8Array.from(tap.bytes.slice(tapFirst))).frames;
  await page.click('#stop');
  const rate = (last.updates - first.updates) / elapsed;
  console.log(`period ${period} ms, ${elapsed.toFixed(1)} s: frames received by the second reader ${(sent / elapsed).toFixed(0)}/s`);
  console.log(`page: ${rate.toFixed(0)} updates/s, ${((last.bytes - first.bytes) / elapsed / 1024).toFixed(1)} KB/s decoded`);
  console.log(`page's own frames/s display, once a second: ${samples.join(' ')}`);
  const lag = tap.bytes.length - (await read()).bytes;
  console.log(`bytes behind the second reader at the end: ${lag}`);
} finally {
  tap.close();
  await serve.stop();
  await browser.close();
}
