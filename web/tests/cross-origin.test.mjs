// Pages of other origins against `orvex serve --simulate` in headless Chromium. A second server on
// another port serves each attacking page; serve's own output, which names every command it
// writes and every stream it opens, shows that none reached the simulated transmitter.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, sleep, startServe, until } from './harness.mjs';

const START = [0xfa, 0xe5, 0x02, 0x00, 0x02, 0x05, 0x5f];
const REBOUND = 'rebound.test';

// What each attacking page does to serve at `url`; each sets window.outcome when it is done.
const attacks = (url) => {
  const body = `new Uint8Array(${JSON.stringify(START)})`;
  const send = (options) =>
    `fetch('${url}command', ${options}).then((r) => r.status, (e) => e.name)` +
    `.then((o) => { window.outcome = String(o); });`;
  return {
    'no-cors fetch': send(`{ method: 'POST', mode: 'no-cors', body: ${body} }`),
    'text/plain POST': send(
      `{ method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: ${body} }`,
    ),
    'fetch with the page\u2019s own type': send(
      `{ method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: ${body} }`,
    ),
    'form enctype=text/plain': `
      const frame = document.createElement('iframe');
      frame.name = 'sink';
      document.body.append(frame);
      const form = document.createElement('form');
      Object.assign(form, { method: 'post', action: '${url}command', target: 'sink' });
      form.enctype = 'text/plain';
      const field = document.createElement('input');
      field.name = String.fromCharCode(...${JSON.stringify(START)});
      form.append(field);
      document.body.append(form);
      frame.onload = () => { window.outcome = 'submitted'; };
      form.submit();`,
    EventSource: `
      const events = new EventSource('${url}events');
      let got = 0;
      events.onmessage = () => ++got;
      events.addEventListener('hello', () => ++got);
      events.onerror = () => { events.close(); window.outcome = 'error after ' + got; };`,
    'fetch of /events': send(`{}`),
    'no-cors fetch of /events': `
      fetch('${url}events', { mode: 'no-cors' })
        .then((r) => r.type + ' ' + r.status, (e) => e.name)
        .then((o) => { window.outcome = o; });`,
  };
};

// The status that a same-origin POST of the start command to /command gets from the page.
const postStart = (page) =>
  page.evaluate(
    (bytes) =>
      fetch('/command', {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: new Uint8Array(bytes),
      }).then((r) => r.status),
    START,
  );

const html = (script) =>
  `<!doctype html><meta charset="utf-8"><title>other</title><body><script>${script}</script>`;

describe('pages of other origins against orvex serve', () => {
  let browser;
  let serve;
  let other;
  let otherUrl;
  let files;

  before(async () => {
    serve = await startServe(['--simulate']);
    const port = Number(new URL(serve.url).port);
    browser = await launchBrowser([`--host-resolver-rules=MAP ${REBOUND} 127.0.0.1`]);
    const scripts = attacks(serve.url);
    other = createServer((req, res) => {
      const name = decodeURIComponent(req.url.slice(1));
      res.writeHead(name in scripts ? 200 : 404, { 'Content-Type': 'text/html' });
      res.end(name in scripts ? html(scripts[name]) : '');
    });
    other.listen(0, '127.0.0.1');
    await once(other, 'listening');
    otherUrl = `http://127.0.0.1:${other.address().port}/`;
    assert.notEqual(other.address().port, port);
    files = mkdtempSync(join(tmpdir(), 'orvex-attack-'));
  });

  after(async () => {
    await browser?.close();
    other?.close();
    await serve?.stop();
    if (files) {
      rmSync(files, { recursive: true, force: true });
    }
  });

  // serve's lines that show a command written or a stream opened.
  const reached = () =>
    serve.lines.filter((l) => /^(command:|simulator: start|page connected)/.test(l));

  async function run(url) {
    const page = await browser.newPage();
    try {
      await page.goto(url);
      await page.waitForFunction(() => window.outcome !== undefined, { timeout: 10000 });
      const outcome = await page.evaluate(() => window.outcome);
      await sleep(300); // a request that got through would be written by now
      return outcome;
    } finally {
      await page.close();
    }
  }

  test('no page of another origin, nor a file:// page, commands the device or reads its stream', async () => {
    for (const name of Object.keys(attacks(serve.url))) {
      const outcome = await run(otherUrl + encodeURIComponent(name));
      assert.deepEqual(reached(), [], `${name} (${outcome}) reached the device`);
      if (name.includes('events')) {
        assert.match(outcome, /TypeError|opaque 0/, name);
      }
      if (name === 'EventSource') {
        assert.equal(outcome, 'error after 0');
      }
    }
    // A page opened from a file sends Origin null.
    for (const name of ['text/plain POST', 'form enctype=text/plain', 'EventSource']) {
      const path = join(files, `${name.replace(/\W/g, '-')}.html`);
      writeFileSync(path, html(attacks(serve.url)[name]));
      await run(pathToFileURL(path).href);
      assert.deepEqual(reached(), [], `${name} from a file reached the device`);
    }
  });

  test('a name rebound to 127.0.0.1 gets nothing, and serve\u2019s own page still commands', async () => {
    const page = await browser.newPage();
    try {
      const rebound = serve.url.replace('127.0.0.1', REBOUND);
      const answer = await page.goto(rebound);
      assert.equal(answer.status(), 421);
      const status = await postStart(page);
      assert.equal(status, 421);
      await sleep(300);
      assert.deepEqual(reached(), []);

      // The same request from serve's own origin goes through: the checks above saw real traffic.
      await page.goto(`${serve.url}index.html`);
      const own = await postStart(page);
      assert.equal(own, 204);
      await until(() => reached().some((l) => l.startsWith('command: FA E5')), 'the command');
    } finally {
      await page.close();
    }
  });
});
