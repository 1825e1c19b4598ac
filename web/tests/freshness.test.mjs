// The page says what is true of a live stream: the hint after connecting knows whether frames
// arrive, values older than three upload periods (a second while the period is unknown) are
// marked stale in every panel, and the plots' lines break over an outage. The transmitter is the
// serial stand-in, fed from here.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { changingFrames } from './decode.mjs';
import {
  accessibilityViolations,
  launchBrowser,
  openPage,
  pageDir,
  screenshot,
  sleep,
  standInSerial,
  until,
} from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => browser?.close());

// Each panel's stale mark as a reader meets it: in its heading, or none while hidden.
const staleMarks = (page) =>
  page.$$eval('.monitor-panel, .sbus-panel, .plots-panel', (panels) =>
    panels.map((p) => {
      const mark = p.querySelector('h2 .stale-mark');
      return mark && !mark.hidden && mark.offsetWidth > 0 ? p.querySelector('h2').textContent : '';
    }),
  );
const message = (page) => page.$eval('#message', (e) => e.textContent);

test('the hint knows whether frames arrive, old values are marked stale, and the plots break over an outage', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(standInSerial);
  await openPage(browser, pathToFileURL(join(pageDir, 'index.html')).href, page);
  // Frames every 10 ms for `ms`, as a transmitter that streams.
  const stream = async (ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(10)) {
      const bytes = Buffer.from(changingFrames(1)).toString('base64');
      await page.evaluate((t) => window.serialBytes(t), bytes);
    }
  };
  // The age that the marks give when they first show, in seconds, once the stream stops.
  const firstStaleAge = async () => {
    const marks = await until(async () => {
      const now = await staleMarks(page);
      return now.every((m) => m) && now;
    }, 'the stale marks');
    const ages = marks.map((m) => m.match(/ stale: last frame ([\d.]+) s ago$/)?.[1]);
    assert.ok(ages[0] && ages.every((a) => a === ages[0]), `marks: ${marks}`);
    return Number(ages[0]);
  };

  await page.click('#serial-open');
  await until(async () => /press Start upload/.test(await message(page)), 'the hint');
  assert.deepEqual(await staleMarks(page), ['', '', ''], 'no marks before any frame');

  // A transmitter that was streaming before: the page does not know its period.
  await stream(300);
  assert.match(await message(page), /^connected to the serial port: frames are arriving/);
  assert.deepEqual(await staleMarks(page), ['', '', '']);
  const unknown = await firstStaleAge();
  assert.ok(unknown >= 1 && unknown < 2, `marked stale at ${unknown} s with the period unknown`);
  assert.match(await message(page), /press Start upload/, 'the hint once frames stop');
  await screenshot(page, 'stale.png');
  assert.deepEqual(await accessibilityViolations(page), []);

  // The page's own period, 20 ms: stale far sooner than a second.
  await page.$eval('#period', (e) => (e.value = '20'));
  await page.click('#start');
  const gaps = await page.evaluate(() => window.orvexMonitor.plotGaps());
  await stream(300);
  assert.deepEqual(await staleMarks(page), ['', '', ''], 'fresh again');
  assert.equal(await page.evaluate(() => window.orvexMonitor.plotGaps()), gaps + 1);
  const known = await firstStaleAge();
  assert.ok(known < 1, `marked stale at ${known} s with a period of 20 ms`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
