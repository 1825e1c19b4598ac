// A transmitter whose sticks rest sends the same frame again and again: the page counts every
// frame received, changed or not, and its plots go on. The transmitter is a stand-in on a
// pseudo-terminal behind `orvex serve`, repeating one upload frame every 5 ms.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { uploadFrame } from './decode.mjs';
import {
  holdPty,
  launchBrowser,
  openPage,
  screenshot,
  sleep,
  startServe,
  until,
} from './harness.mjs';

const PERIOD_MS = 5;
const FRAME = uploadFrame(
  2,
  Array.from({ length: 47 }, (_, k) => 300 + 10 * k),
);

// Prints the terminal's path, then writes the frame every period until its standard input
// closes; what the host writes to it is read and dropped.
const REPEAT_PTY = `
import os, pty, select, sys, time, tty
m, s = pty.openpty()
tty.setraw(s)
print(os.ttyname(s), flush=True)
frame = bytes(${JSON.stringify(FRAME)})
while True:
    ready, _, _ = select.select([sys.stdin, m], [], [], ${PERIOD_MS / 1000})
    if sys.stdin in ready and not sys.stdin.read(1):
        break
    if m in ready:
        os.read(m, 4096)
    os.write(m, frame)
`;

test('a frame repeated every 5 ms counts as a frame each time, one change, and the plots go on', async () => {
  const { holder, device } = await holdPty(REPEAT_PTY);
  const browser = await launchBrowser();
  const serve = await startServe([device]);
  try {
    const page = await openPage(browser, serve.url);
    const counts = () =>
      page.evaluate(() => ({
        frames: window.orvexMonitor.frames,
        updates: window.orvexMonitor.updates,
        at: performance.now(),
        plot: window.orvexMonitor.plotTimes()[0],
      }));
    await until(async () => (await counts()).frames >= 50, '50 frames');
    const first = await counts();
    await sleep(2000);
    const later = await counts();
    const rate = ((later.frames - first.frames) * 1000) / (later.at - first.at);
    const shown = Number((await page.$eval('#fps', (e) => e.textContent)).replace(/,/g, ''));
    // The stand-in's timer lets it fall short of 200 a second; the page shows what arrives.
    assert.ok(rate > 100, `${rate} frames/s arrived`);
    assert.ok(Math.abs(shown - rate) < 0.3 * rate, `frames/s shows ${shown}, ${rate} arrived`);
    assert.equal(later.updates, 1, 'one change: the first frame');
    assert.ok(later.plot > first.plot + 1, `the plots advance: ${first.plot} to ${later.plot}`);
    await screenshot(page, 'repeated-frame.png');
    assert.deepEqual(page.errors, []);
  } finally {
    holder.stdin.end();
    holder.kill();
    await serve.stop();
    await browser.close();
  }
});
