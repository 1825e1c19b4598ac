// How fast the page replays a capture file as fast as possible, and the longest task on its main
// thread while it does, at each pace, for 50 MB of type-2 frames and of two hostile kinds of
// bytes; then what a live stream past the capture limit costs in memory: MB megabytes of type-2
// frames through a stand-in serial port, with the resident size of the page's renderer after
// each 25 MB (after a garbage collection), with the capture limit at its default of 64 MiB.
//   node bench/replay.mjs [MB]      default 150
import { readFileSync, readdirSync, rmSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { changingFrames } from '../tests/decode.mjs';
import {
  launchBrowser,
  openPage,
  pageDir,
  sleep,
  standInSerial,
  until,
  watchLongTasks,
} from '../tests/harness.mjs';

const SIZE = 50e6;
const liveMB = Number(process.argv[2] ?? 150);
const url = pathToFileURL(join(pageDir, 'index.html')).href;

function frames() {
  const one = changingFrames(10000);
  const bytes = Buffer.alloc(SIZE);
  for (let at = 0; at < SIZE; at += one.length) bytes.set(one.subarray(0, SIZE - at), at);
  return bytes;
}
const KINDS = {
  'type-2 frames': frames,
  'FA 5F ED 01': () => {
    const bytes = Buffer.alloc(SIZE);
    for (let k = 0; k < SIZE; k += 4) bytes.set([0xfa, 0x5f, 0xed, 0x01], k);
    return bytes;
  },
  random: () => {
    const bytes = Buffer.alloc(SIZE);
    let state = 1;
    for (let k = 0; k < SIZE; ++k) {
      state = (state * 1103515245 + 12345) >>> 0;
      bytes[k] = state >>> 24;
    }
    return bytes;
  },
};

// Resident kilobytes of the browser's renderer processes (one page is open).
function rendererKB(browser) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const parent = Number(/^PPid:\s+(\d+)/m.exec(status)[1]);
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmdline.includes('--type=renderer') && descends(parent, browser.process().pid)) {
        total += Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
      }
    } catch {
      // gone meanwhile
    }
  }
  return total;
}
function descends(pid, ancestor) {
  for (let p = pid; p > 1;) {
    if (p === ancestor) return true;
    p = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]);
  }
  return false;
}

let browser = await launchBrowser();
const dir = mkdtempSync(join(tmpdir(), 'orvex-replay-'));
try {
  for (const [name, make] of Object.entries(KINDS)) {
    const file = join(dir, 'capture.bin');
    writeFileSync(file, make());
    for (const pace of ['fast', 'paced']) {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(watchLongTasks);
      await openPage(browser, url, page);
      await page.select('#pace', pace);
      await page.$eval('#period', (e) => (e.value = '1'));
      const started = performance.now();
      await (await page.$('#file')).uploadFile(file);
      const limit = pace === 'fast' ? 120000 : 10000;
      const fed = () => page.evaluate(() => window.orvexMonitor.bytes);
      while ((await fed()) < SIZE && performance.now() - started < limit) await sleep(20);
      const took = (performance.now() - started) / 1000;
      const bytes = await fed();
      const { frames, longest } = await page.evaluate(() => ({
        frames: window.orvexMonitor.frames,
        longest: window.longestTask,
      }));
      console.log(
        `${name}, ${pace}: ${(bytes / 1e6).toFixed(1)} MB in ${took.toFixed(2)} s, ${(bytes / took / 1e6).toFixed(2)} MB/s, ${(frames / took).toFixed(0)} frames/s; longest task ${longest ? `${longest.toFixed(0)} ms` : 'none of 50 ms or more'}`,
      );
      await page.close();
    }
    rmSync(file);
  }

  await browser.close();
  browser = await launchBrowser(); // a renderer of its own for the page fed live
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(standInSerial);
  await openPage(browser, url, page);
  await page.click('#serial-open');
  await until(async () => (await page.evaluate(() => !!window.serialBytes)) === true, 'the port');
  const cdp = await page.createCDPSession();
  const resident = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await sleep(200);
    return `${(rendererKB(browser) / 1024).toFixed(0)} MiB`;
  };
  const sizes = [`0 MB: ${await resident()}`];
  const piece = Buffer.from(changingFrames(10000)).toString('base64'); // 1 MB
  for (let mb = 1; mb <= liveMB; ++mb) {
    await page.evaluate((text) => window.serialBytes(text), piece);
    if (mb % 25 === 0) {
      await until(
        async () => (await page.evaluate(() => window.orvexMonitor.bytes)) === mb * 1e6,
        'the stream',
        120000,
      );
      sizes.push(`${mb} MB: ${await resident()}`);
    }
  }
  const capture = await page.$eval('#capture', (e) => e.textContent);
  console.log(`live through the serial port, capture ${capture}; renderer resident after`);
  console.log(`  ${sizes.join(', ')}`);
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
