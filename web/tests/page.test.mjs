// The monitor page in headless Chromium: live from `orvex serve --simulate`, from capture files,
// and with HID reports pasted as hex.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { CSV_HEADER } from '../src/stream.js';
import { changingFrames, decodeUploads } from './decode.mjs';
import {
  accessibilityViolations,
  download,
  fieldValues,
  holdPty,
  launchBrowser,
  openPage,
  pageDir,
  replayCsv,
  root,
  screenshot,
  sleep,
  startServe,
  startTool,
  tapEvents,
  until,
} from './harness.mjs';

const VALUE_COLUMNS = CSV_HEADER.split(',').slice(2); // every column but update and bytes
const shown = (page) =>
  page.evaluate(() => ({ ...window.orvexMonitor, plots: window.orvexMonitor.plotTimes() }));
const message = (page) => page.$eval('#message', (e) => (e.hidden ? '' : e.textContent));
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const ABSENT = '-';
// What `showing` gives before any frame has set a value: every value absent, nothing lit or drawn.
const NOTHING_SHOWN = {
  values: VALUE_COLUMNS.map(() => ABSENT),
  lit: 0,
  dots: 0,
  sbusFrame: ABSENT,
};

// What the page shows of the values: the text of each CSV column's element, whether any switch
// position or lamp is lit, and whether the stick dots are drawn.
const showing = (page) =>
  page.evaluate((columns) => {
    const all = (selector) => [...document.querySelectorAll(selector)];
    return {
      values: columns.map((c) => document.querySelector(`[data-field="${c}"]`).textContent),
      lit: all('.switch-cell.on, .lamp.on').length,
      dots: all('.stick-dot').filter((d) => !d.hidden).length,
      sbusFrame: document.querySelector('#sbus-frame').textContent,
    };
  }, VALUE_COLUMNS);
const MONITOR_COUNT = 15;

// Elements that a screen reader announces as they change: only the two status lines.
const liveRegions = (page) =>
  page.$$eval('[aria-live], [role="status"], [role="log"], [role="alert"], output', (list) =>
    list.map((e) => e.id),
  );

describe('live from orvex serve --simulate', () => {
  let browser;
  let serve;
  let tap;
  let page;
  before(async () => {
    browser = await launchBrowser();
    serve = await startServe(['--simulate']);
    tap = await tapEvents(serve.url);
    page = await openPage(browser, serve.url);
    await until(
      async () => (await page.$eval('#source', (e) => e.textContent)).includes('simulated'),
      'the hello event',
    );
  });
  after(async () => {
    tap?.close();
    await serve?.stop();
    await browser?.close();
  });

  test('on connecting, the page says what to do next and shows no values', async () => {
    assert.match(await message(page), /^connected to orvex serve: press Start upload/);
    await until(
      async () => (await text(page, '#announce')) === (await message(page)),
      'the announcement',
    );
    assert.deepEqual(await showing(page), NOTHING_SHOWN);
    assert.equal(await page.$eval('#start', (e) => e.disabled), false);
    await screenshot(page, 'first-use.png');
  });

  test('the page starts and stops the upload, and shows what the transmitter sent', async () => {
    await page.select('#type', '2');
    await page.$eval('#period', (e) => (e.value = '256'));
    await page.click('#start');
    await until(
      async () => /the period must be .* from 1 to 255, not "256"/.test(await message(page)),
      'the message',
    );
    await page.$eval('#period', (e) => (e.value = '5'));
    await page.click('#start');
    await serve.waitForLine(/^simulator: start-upload: type 2 every 5 ms/);
    await serve.waitForLine(/^command: FA E5 02 00 02 05 5F$/);
    await until(async () => (await shown(page)).updates >= 100, '100 updates on the page');

    // The time plots advance: later samples, and other pixels.
    const before = await shown(page);
    const pixels = await page.$eval('#plot1 canvas', (c) => c.toDataURL());
    await sleep(400);
    const later = await shown(page);
    assert.ok(
      later.plots[0] > before.plots[0] && later.plots[1] > before.plots[1],
      'the plots advance',
    );
    assert.notEqual(await page.$eval('#plot1 canvas', (c) => c.toDataURL()), pixels);
    await screenshot(page, 'monitor.png');
    assert.deepEqual(await accessibilityViolations(page), []);

    await page.click('#stop');
    await serve.waitForLine(/^simulator: stop-upload: stopped after \d+ frames/);
    // Once the stream is quiet, the page has had every byte that the second reader had.
    let last = -1;
    await until(
      async () => {
        const { bytes } = await shown(page);
        const settled = bytes === last && bytes === tap.bytes.length;
        last = bytes;
        return settled && bytes > 0;
      },
      'the stream to go quiet',
      5000,
    );
    const expected = decodeUploads(Uint8Array.from(tap.bytes));
    assert.ok(expected.frames >= 100);
    assert.deepEqual(await fieldValues(page, VALUE_COLUMNS), [
      ...expected.monitor,
      ...expected.sbus,
    ]);
    assert.match(await page.$eval('#sbus-frame', (e) => e.textContent), /^0F( [0-9A-F]{2}){24}$/);
    assert.deepEqual(page.errors, []);
  });

  test('a server that goes away: its message, no commands, and with start on connect ticked the upload starts again when it is back', async () => {
    await page.click('#auto-start');
    const port = new URL(serve.url).port;
    serve.child.kill('SIGKILL');
    await until(
      async () => /lost the connection to orvex serve/.test(await message(page)),
      'the message',
    );
    assert.match(await text(page, '#source'), /reconnecting/);
    assert.deepEqual(await page.$$eval('#start, #stop', (list) => list.map((b) => b.disabled)), [
      true,
      true,
    ]);
    await screenshot(page, 'server-gone.png');

    serve = startTool(['serve', '--simulate', '--port', port, '--page', pageDir]);
    await serve.waitForLine(/^command: FA E5 02 00 02 05 5F$/, 20000);
    await until(async () => /start-upload sent/.test(await message(page)), 'the message');
    assert.equal(await page.$eval('#start', (e) => e.disabled), false);
  });
});

// A pseudo-terminal held by a Python child: its path on the first line; closing the child's
// standard input closes the terminal's other side, so the device goes away.
const HOLD_PTY =
  'import os, pty, sys\nm, s = pty.openpty()\nprint(os.ttyname(s), flush=True)\nsys.stdin.read()\nos.close(m)\nos.close(s)\n';

test('a device that goes away behind orvex serve gets its message on the page', async () => {
  const { holder, device } = await holdPty(HOLD_PTY);
  const browser = await launchBrowser();
  const serve = await startServe([device]);
  try {
    const page = await openPage(browser, serve.url);
    await until(
      async () => (await page.$eval('#source', (e) => e.textContent)).includes(device),
      'the hello event',
    );
    holder.stdin.end();
    const reason = `orvex serve: device disconnected: ${device}`;
    await until(async () => (await message(page)).includes(reason), 'the message');
    assert.equal((await serve.exited).code, 1);
    // Nothing left to command, and the source no longer names the device; the reason stays.
    assert.deepEqual(await page.$$eval('#start, #stop', (list) => list.map((b) => b.disabled)), [
      true,
      true,
    ]);
    assert.equal(await text(page, '#source'), 'none (orvex serve ended)');
    assert.ok((await message(page)).includes(reason));
    await screenshot(page, 'device-gone.png');
  } finally {
    holder.kill();
    await serve.stop();
    await browser.close();
  }
});

test('a page served by another server says that orvex serve is not there', async () => {
  const server = spawn(
    'python3',
    ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', pageDir],
    {
      stdio: ['ignore', 'pipe', 'ignore'],
    },
  );
  const port = (await once(server.stdout, 'data'))[0].toString().match(/port (\d+)/)[1];
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, `http://127.0.0.1:${port}/`);
    const expected = `no orvex serve at 127.0.0.1:${port}: open a capture file or a serial port instead`;
    await until(async () => (await message(page)) === expected, 'the message');
  } finally {
    server.kill();
    await browser.close();
  }
});

describe('capture files and HID reports, with the page opened as a file', () => {
  const capture = join(root, 'tools', 'tests', 'data', 'capture.bin');
  const url = pathToFileURL(join(pageDir, 'index.html')).href;
  let browser;
  let page;
  before(async () => {
    browser = await launchBrowser();
  });
  // A tab of its own for each test: Chromium holds back a tab's downloads after the first few.
  beforeEach(async () => {
    page = await openPage(browser, url);
  });
  afterEach(async () => {
    assert.deepEqual(page.errors, []);
    await page.close();
  });
  after(async () => browser?.close());

  const open = async (file) => {
    const input = await page.$('#file');
    await input.uploadFile(file);
  };

  for (const pace of ['fast', 'paced']) {
    test(`a capture played ${pace} gives the rows of orvex replay and saves unchanged`, async () => {
      const size = readFileSync(capture).length;
      await page.select('#pace', pace);
      await page.$eval('#period', (e) => (e.value = '1'));
      await open(capture);
      await until(async () => (await shown(page)).bytes === size, 'the whole file');
      assert.equal(readFileSync(await download(page, '#save-csv'), 'utf8'), replayCsv(capture));
      assert.deepEqual(readFileSync(await download(page, '#save-capture')), readFileSync(capture));
      assert.equal(await message(page), '');
    });
  }

  test('files that hold no frames say so', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'orvex-page-'));
    const cases = [
      [
        'noise.bin',
        Buffer.from('no frames here, only text\n'),
        /noise\.bin holds no upload frames .*\(26 bytes\)/,
      ],
      ['empty.bin', Buffer.alloc(0), /empty\.bin is empty/],
    ];
    for (const [name, bytes, expected] of cases) {
      writeFileSync(join(dir, name), bytes);
      await open(join(dir, name));
      await until(async () => expected.test(await message(page)), `the message for ${name}`);
    }
  });

  test('values that no frame has set, or that the last payload type does not carry, look absent', async () => {
    assert.deepEqual(await showing(page), NOTHING_SHOWN);
    const dir = mkdtempSync(join(tmpdir(), 'orvex-page-'));
    // The last frame's payload type: 0 carries no SBUS values, 1 no monitor values.
    const cases = [
      ['type 0 then type 1', [0, 1]],
      ['type 1 then type 0', [1, 0]],
      ['type 2 then type 0', [2, 0]],
    ];
    for (const [name, types] of cases) {
      const file = join(dir, `${name}.bin`);
      const bytes = Buffer.concat(types.map((t) => changingFrames(3, t)));
      writeFileSync(file, bytes);
      await open(file);
      await until(async () => (await shown(page)).bytes === bytes.length, 'the whole file');
      await sleep(100); // a draw
      const { values, sbusFrame } = await showing(page);
      const last = types.at(-1);
      values.forEach((v, k) =>
        assert.equal(
          v === ABSENT,
          last === 0 ? k >= MONITOR_COUNT : k < MONITOR_COUNT,
          `${name}: ${VALUE_COLUMNS[k]} shows ${v}`,
        ),
      );
      assert.equal(sbusFrame === ABSENT, types.at(-1) === 0, `${name}: the SBUS frame`);
      if (types[0] === 0) {
        await screenshot(page, 'type-change.png');
      }
    }
  });

  test('a period out of range is refused for a replay', async () => {
    await page.$eval('#period', (e) => (e.value = '0'));
    await open(capture);
    await until(
      async () =>
        /^cannot replay capture\.bin: the period must be .* from 1 to 255, not "0"/.test(
          await message(page),
        ),
      'the message',
    );
    assert.equal((await shown(page)).bytes, 0);
  });

  test('axe-core finds nothing at 1400 and at 400 pixels wide, only status lines are live, plots use a wide screen', async () => {
    assert.deepEqual(await liveRegions(page), ['announce', 'hid-message']);
    assert.deepEqual(await accessibilityViolations(page), []);
    // The plots take the width of a wide screen.
    await page.setViewport({ width: 2560, height: 1400 });
    await until(
      async () => (await page.$eval('#plot1 canvas', (c) => c.clientWidth)) > 1100,
      'wide plots',
    );
    await page.setViewport({ width: 400, height: 900 });
    assert.deepEqual(await accessibilityViolations(page), []);
    // Each header figure stays on one line beside its label.
    const heights = await page.$$eval('.stat', (list) => list.map((e) => e.offsetHeight));
    assert.ok(
      heights.every((h) => h === heights[0]),
      `header figures: ${heights}`,
    );
    await screenshot(page, 'narrow.png');
  });

  test('a HID report pasted as hex decodes in either mode, and a wrong one is refused', async () => {
    const compatible = [0xfa, ...Array.from({ length: 34 }, (_, k) => 0x80 + 3 * (k + 1))];
    const word = (at) => compatible[at] | (compatible[at + 1] << 8);
    const cases = [
      [
        'game',
        '34 12 78 56 BC 9A 21 43 65 87 A9 CB ED 5F 01 80 7F AA 55',
        {
          x_axis: 0x1234,
          y_axis: 0x5678,
          z_axis: 0x9abc,
          x_rotation: 0x321,
          y_rotation: 0x654,
          z_rotation: 0x987,
          slider: 0xcba,
          dial: 0xfed,
          hat: 5,
          buttons0: 0x8001,
          buttons1: 0x7f,
        },
      ],
      [
        'compatible',
        compatible.map((b) => b.toString(16)).join(' '),
        { t1: word(4), t8: word(18), buttons: word(32) },
      ],
      [
        'game',
        '34 12 78',
        /not decoded: a game-controller report is 19 bytes; this one is 3 bytes/,
      ],
      ['compatible', `00 ${'11 '.repeat(34)}`, /not decoded: .*begins with FA.*first 00/],
      ['game', '34 1G', /"G" is not a hex digit/],
    ];
    for (const [mode, text, expected] of cases) {
      await page.$eval('#hid-hex', (e, t) => (e.value = t), text);
      await page.click(`input[name="hid-mode"][value="${mode}"]`);
      await page.click('#hid-decode');
      if (expected instanceof RegExp) {
        assert.match(await page.$eval('#hid-message', (e) => e.textContent), expected);
        assert.equal(await page.$$eval('#hid-result tr', (rows) => rows.length), 0);
        continue;
      }
      const names = Object.keys(expected);
      assert.deepEqual(
        await fieldValues(
          page,
          names.map((n) => `hid_${n}`),
        ),
        Object.values(expected),
        text,
      );
    }
  });
});
