// What only the owner's own page of `orvex serve --simulate` may do, and what it can always do,
// with pages of other origins in the same headless Chromium: a load that another site caused
// starts no upload by itself, a flood of rebound names leaves the owner its streams, and the
// owner is told when serve is busy rather than gone.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, sleep, startServe, tapEvents, until } from './harness.mjs';

const REBOUND = 'rebound.test'; // and every name under it: all point at 127.0.0.1
const MAX_STREAMS = 8;
const FLOOD_NAMES = 50;
const FLOOD_FETCHES_PER_NAME = 6;
const FLOOD_MS = 8000;

const message = (page) => page.$eval('#message', (e) => (e.hidden ? '' : e.textContent));
const source = (page) => page.$eval('#source', (e) => e.textContent);
const html = (script) =>
  `<!doctype html><meta charset="utf-8"><title>other</title><body><script>${script}</script>`;

// A page of another origin that fetches serve's port under `names` rebound names, `each` at a
// time per name, until `ms` have passed; window.outcome then counts how the fetches ended.
const floodScript = (port, names, each, ms) => `
  const end = Date.now() + ${ms};
  const outcome = {};
  const loop = async (url) => {
    while (Date.now() < end) {
      const how = await fetch(url, { mode: 'no-cors', cache: 'no-store' })
        .then((r) => r.type, (e) => e.name);
      outcome[how] = (outcome[how] ?? 0) + 1;
    }
  };
  const loops = [];
  for (let n = 0; n < ${names}; ++n) {
    for (let k = 0; k < ${each}; ++k) {
      loops.push(loop('http://evil' + n + '.${REBOUND}:${port}/?' + k));
    }
  }
  Promise.all(loops).then(() => { window.outcome = outcome; });`;

describe('the owner of orvex serve against pages of other sites', () => {
  let browser;
  let serve;
  let other;
  let otherUrl;
  let port;
  const pages = {}; // the attacking pages' scripts by name, set by each test

  before(async () => {
    serve = await startServe(['--simulate']);
    port = Number(new URL(serve.url).port);
    browser = await launchBrowser([`--host-resolver-rules=MAP *.${REBOUND} 127.0.0.1`]);
    other = createServer((req, res) => {
      const name = decodeURIComponent(req.url.slice(1));
      res.writeHead(name in pages ? 200 : 404, { 'Content-Type': 'text/html' });
      res.end(name in pages ? html(pages[name]) : '');
    });
    other.listen(0, '127.0.0.1');
    await once(other, 'listening');
    otherUrl = `http://127.0.0.1:${other.address().port}/`;
  });

  after(async () => {
    await browser?.close();
    other?.close();
    await serve?.stop();
  });

  // serve's lines that show a command written, and those that show a stream opened.
  const commands = () => serve.lines.filter((l) => /^(command:|simulator: start)/.test(l));
  const connected = () => serve.lines.filter((l) => /^page connected/.test(l)).length;
  // The number of open streams, as serve's last line about them says.
  const streams = () =>
    Number(
      serve.lines
        .filter((l) => /^page (dis)?connected/.test(l))
        .at(-1)
        ?.match(/\((\d+) open/)[1] ?? 0,
    );
  const noStreams = () => until(() => streams() === 0, 'the streams to close');
  const greeted = (page) =>
    until(async () => (await source(page)).includes('simulated'), 'the hello event');

  test('with start on connect ticked, only a load of the owner\u2019s own starts an upload', async () => {
    const owner = await openPage(browser, serve.url);
    await greeted(owner);
    await owner.click('#auto-start'); // kept for serve's origin, as the owner left it
    await owner.close();
    const held = async (page, why) => {
      await greeted(page);
      await sleep(300); // a start-upload sent on connect would be written by now
      assert.deepEqual(commands(), [], why);
      await until(async () => (await message(page)).startsWith(why), why);
      assert.match(await message(page), /press Start upload to start/);
      assert.equal(await page.$eval('#start', (b) => b.disabled), false);
    };

    pages.open = `window.open('${serve.url}');`;
    const attacker = await browser.newPage();
    const opened = new Promise((resolve) => browser.once('targetcreated', resolve));
    await attacker.goto(otherUrl + 'open');
    const popup = await (await opened).page();
    await held(popup, 'opened by another page');
    await popup.close();

    pages.navigate = `location = '${serve.url}';`;
    await attacker.goto(otherUrl + 'navigate');
    await until(() => attacker.url() === serve.url, 'the navigation');
    await held(attacker, 'opened by another site');
    await attacker.close();

    // The owner's own load, as typed: the upload starts.
    const own = await openPage(browser, serve.url);
    await serve.waitForLine(/^command: FA E5 02 00 02 14 5F$/);
    await until(async () => /start-upload sent/.test(await message(own)), 'the message');
    await own.click('#auto-start');
    await own.click('#stop');
    await serve.waitForLine(/^simulator: stop-upload/);
    await own.close();
  });

  test('the owner is told that serve is busy, and gets a stream once a page closes its own', async () => {
    await noStreams();
    const taps = [];
    for (let k = 0; k < MAX_STREAMS; ++k) {
      taps.push(await tapEvents(serve.url));
    }
    const page = await openPage(browser, serve.url);
    try {
      const busy = `serve is busy: ${MAX_STREAMS} pages have it open`;
      await until(async () => (await message(page)).startsWith(busy), busy);
      taps.pop().close();
      const closed = Date.now();
      await until(() => streams() === MAX_STREAMS - 1, 'a slot');
      assert.ok(Date.now() - closed < 1000, `the slot came free after ${Date.now() - closed} ms`);
      await page.click('#serve-connect');
      await greeted(page);
    } finally {
      taps.forEach((tap) => tap.close());
      await page.close();
    }
  });

  test('a flood of rebound names leaves the owner its stream and a new one', async () => {
    await noStreams();
    const streamsBefore = connected();
    const owner = await openPage(browser, serve.url);
    const attacker = await browser.newPage();
    try {
      await greeted(owner);
      await owner.bringToFront();
      await owner.click('#start');
      await serve.waitForLine(/^simulator: start-upload/);
      pages.flood = floodScript(port, FLOOD_NAMES, FLOOD_FETCHES_PER_NAME, FLOOD_MS);
      await attacker.goto(otherUrl + 'flood');
      await sleep(FLOOD_MS / 4); // the flood at full strength
      const before = await owner.evaluate(() => window.orvexMonitor.frames);
      const second = await openPage(browser, serve.url);
      try {
        await greeted(second);
      } finally {
        await second.close();
      }
      await sleep(FLOOD_MS / 4);
      const during = await owner.evaluate(() => window.orvexMonitor.frames);
      assert.ok(during > before, `no frames during the flood (${before}, then ${during})`);
      assert.doesNotMatch(await message(owner), /lost the connection|no orvex serve/);
      await attacker.waitForFunction(() => window.outcome !== undefined, {
        timeout: FLOOD_MS * 2,
      });
      const outcome = await attacker.evaluate(() => window.outcome);
      assert.ok(Object.values(outcome).reduce((a, b) => a + b, 0) > 1000, JSON.stringify(outcome));
      assert.equal(connected() - streamsBefore, 2, 'the owner\u2019s stream was opened again');
    } finally {
      await attacker.close();
      await owner.close();
    }
  });
});
