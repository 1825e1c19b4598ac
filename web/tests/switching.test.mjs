// A change of source never drops data unasked: while a transmitter streams, or with live bytes
// not saved, the page asks first; kept, or with the chooser closed, the page is as it was;
// switched, the transmitter is sent stop-upload before its port closes. The serial port is the
// stand-in, which takes nothing once closed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { changingFrames } from './decode.mjs';
import {
  download,
  launchBrowser,
  openPage,
  pageDir,
  root,
  screenshot,
  standInSerial,
  startServe,
  until,
} from './harness.mjs';

const STOP_UPLOAD = [0xfa, 0xe4, 0x00, 0x00, 0x5f];
const capture = join(root, 'tools', 'tests', 'data', 'capture.bin');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => browser?.close());

// What a change of source could lose or leave behind.
const looks = (page) =>
  page.evaluate(() => ({
    source: document.querySelector('#source').textContent,
    message: document.querySelector('#message').textContent,
    buttons: [...document.querySelectorAll('#start, #stop')].map((b) => b.disabled),
    frames: window.orvexMonitor.frames,
    files: document.querySelector('#file').files.length,
    asking: document.querySelector('#ask').open,
  }));

test('a change of source asks first while live or unsaved, changes nothing when kept, and stops the upload when taken', async () => {
  const written = [];
  const page = await browser.newPage();
  await page.exposeFunction('serialWrite', (bytes) => written.push(bytes));
  await page.evaluateOnNewDocument(standInSerial);
  await openPage(browser, pathToFileURL(join(pageDir, 'index.html')).href, page);
  const feed = (bytes) =>
    page.evaluate((t) => window.serialBytes(t), Buffer.from(bytes).toString('base64'));
  const openCapture = async () => (await page.$('#file')).uploadFile(capture);
  const question = async () => {
    await page.waitForSelector('#ask[open]', { timeout: 5000 });
    return page.$eval('#ask-text', (e) => e.textContent);
  };
  const answer = async (which) => {
    await page.click(which === 'switch' ? '#ask-yes' : '#ask-no');
    await until(async () => !(await looks(page)).asking, 'the dialog to close');
  };

  await page.click('#serial-open');
  await until(async () => (await looks(page)).buttons[0] === false, 'the port open');
  await feed(changingFrames(5));
  await until(async () => (await looks(page)).frames === 5, 'five frames');
  // The hint says frames arrive, and then, a second on, that they stopped: the page is settled.
  await until(async () => /press Start upload/.test((await looks(page)).message), 'the hint');
  const live = await looks(page);

  const kept = [
    ['a file, kept', openCapture, 'keep'],
    ['Serial port…, kept', () => page.click('#serial-open'), 'keep'],
    [
      'Serial port…, taken, its chooser cancelled',
      async () => {
        await page.evaluate(() => (window.serialChooserCancelled = true));
        await page.click('#serial-open');
      },
      'switch',
    ],
  ];
  for (const [name, act, reply] of kept) {
    await act();
    assert.match(await question(), /stop-upload.*5\d\d bytes received since the last save/, name);
    await screenshot(page, 'switch-asked.png');
    await answer(reply);
    await new Promise((r) => setTimeout(r, 100)); // time for a wrong change to show
    assert.deepEqual(await looks(page), live, name);
  }
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#file')]);
  await chooser.cancel();
  assert.deepEqual(await looks(page), live, 'the file chooser cancelled');
  assert.deepEqual(written, []);

  await openCapture();
  await question();
  await answer('switch');
  await until(async () => (await looks(page)).source === 'file capture.bin', 'the replay');
  assert.deepEqual(written, [STOP_UPLOAD]);

  // Not live, but with bytes received: asked until they are saved; nothing is sent.
  await page.evaluate(() => (window.serialChooserCancelled = false));
  await page.click('#serial-open');
  await until(async () => (await looks(page)).buttons[0] === false, 'the port open again');
  await feed(changingFrames(3));
  await page.evaluate(() => window.serialLost());
  await until(async () => (await looks(page)).buttons[0] === true, 'the port lost');
  await openCapture();
  assert.doesNotMatch(await question(), /stop-upload/);
  await answer('keep');
  await download(page, '#save-capture');
  await openCapture();
  await until(async () => (await looks(page)).source === 'file capture.bin', 'the replay, unasked');
  assert.deepEqual(written, [STOP_UPLOAD]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the orvex serve button asks too, and a switch sends stop-upload to the serve it leaves', async () => {
  const serve = await startServe(['--simulate']);
  const page = await openPage(browser, serve.url);
  try {
    await until(async () => (await looks(page)).buttons[0] === false, 'the hello event');
    await page.click('#start');
    await until(async () => (await looks(page)).frames >= 10, 'frames');
    await page.click('#serve-connect');
    await page.waitForSelector('#ask[open]', { timeout: 5000 });
    await page.click('#ask-yes');
    await serve.waitForLine(/^command: FA E4 00 00 5F$/);
    await until(async () => (await looks(page)).frames === 0, 'a fresh session');
    await until(async () => (await looks(page)).buttons[0] === false, 'connected again');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await serve.stop();
  }
});
