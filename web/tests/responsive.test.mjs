// The page stays responsive whatever a capture file holds: 50 MB of bytes that make the parser
// work hardest, at each pace, never hold the main thread for a long task, and a replay shows its
// progress against the file's size and stops when told.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import {
  launchBrowser,
  openPage,
  pageDir,
  screenshot,
  sleep,
  until,
  watchLongTasks,
} from './harness.mjs';

// A page that decodes in slices never holds the main thread for more than a slice and a paint;
// one that takes a file, or a paced tick's backlog, in one go holds it for 0.2 s to seconds. The
// bound sits well above a slice so that a busy machine does not fail the test: how short the
// tasks really are is measured in web/bench.
const LONG_TASK_MS = 150;
const SIZE = 50e6;

// FA 5F ED 01 over and over: at every start byte a length field (ED 01: 493) that names a frame
// of 498 bytes ending on a 0x5F, of a command that is not acted on, so the scan goes on at the
// next byte: the parser holds nearly 500 bytes and scans them again at every call, one call for
// each 0x5F, every 4 bytes. And bytes from a fixed random sequence.
const HOSTILE = {
  'FA 5F ED 01': (bytes) => {
    for (let k = 0; k < bytes.length; k += 4) bytes.set([0xfa, 0x5f, 0xed, 0x01], k);
  },
  random: (bytes) => {
    let state = 1;
    for (let k = 0; k < bytes.length; ++k) {
      state = (state * 1103515245 + 12345) >>> 0;
      bytes[k] = state >>> 24;
    }
  },
};

let browser;
let dir;
before(async () => {
  browser = await launchBrowser();
  dir = mkdtempSync(join(tmpdir(), 'orvex-hostile-'));
});
after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function replay(name, pace) {
  const file = join(dir, `${name.replace(/ /g, '')}.bin`);
  const bytes = Buffer.alloc(SIZE);
  HOSTILE[name](bytes);
  writeFileSync(file, bytes);
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(watchLongTasks);
  await openPage(browser, pathToFileURL(join(pageDir, 'index.html')).href, page);
  await page.select('#pace', pace);
  await page.$eval('#period', (e) => (e.value = '1'));
  await page.evaluate(() => (window.longestTask = 0)); // the page's own loading is not the replay
  await (await page.$('#file')).uploadFile(file);
  page.fed = () => page.evaluate(() => window.orvexMonitor.bytes);
  page.progress = () => page.$eval('#progress', (e) => e.textContent);
  page.done = async () => {
    assert.deepEqual(page.errors, []);
    await page.close();
    rmSync(file);
  };
  return page;
}

for (const name of Object.keys(HOSTILE)) {
  for (const pace of ['fast', 'paced']) {
    test(`50 MB of ${name} replayed ${pace}: no long task, and progress against the size`, async () => {
      const page = await replay(name, pace);
      await until(async () => (await page.fed()) === SIZE, 'the whole file', 90000);
      assert.equal(await page.progress(), 'played 50.0 of 50.0 MB');
      const longest = await page.evaluate(() => window.longestTask);
      assert.ok(longest < LONG_TASK_MS, `the longest task took ${longest} ms`);
      assert.match(await page.$eval('#message', (e) => e.textContent), /holds no upload frames/);
      await page.done();
    });
  }
}

test('Stop ends a replay where it is, and says so', async () => {
  const page = await replay('FA 5F ED 01', 'paced');
  await until(async () => / of 50\.0 MB \(\d+%\)$/.test(await page.progress()), 'progress');
  await page.click('#file-stop');
  await sleep(200);
  const stopped = await page.fed();
  await sleep(300);
  assert.equal(await page.fed(), stopped);
  assert.ok(stopped < SIZE);
  assert.match(await page.progress(), /^stopped at [\d.]+ of 50\.0 MB$/);
  assert.equal(await page.$eval('#file-stop', (e) => e.disabled), true);
  await screenshot(page, 'replay-stopped.png');
  await page.done();
});
