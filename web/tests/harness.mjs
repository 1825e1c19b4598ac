// What the browser tests share: Chromium driven by puppeteer-core, `orvex serve` in a child
// process, pseudo-terminals held by a Python child, a second reader of its event stream, and the
// paths of the build.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { accessSync, constants, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..', '..');
export const pageDir = resolve(process.env.ORVEX_PAGE_DIR ?? join(root, 'dist', 'web'));
export const tool = resolve(
  process.env.ORVEX_TOOL ?? join(root, 'build', 'dev', 'tools', 'orvex', 'orvex'),
);
export const shotDir = join(root, 'build', 'browser');

// Users' browsers live in different places: a setting first, then the usual names on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
    for (const dir of (process.env.PATH ?? '').split(delimiter)) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not in this folder
      }
    }
  }
  throw new Error('no Chromium found: install it (Debian: chromium) or set CHROMIUM to its path');
}

// `extra` are more Chromium switches, such as host resolver rules.
export async function launchBrowser(extra = []) {
  const profile = mkdtempSync(join(tmpdir(), 'orvex-chromium-'));
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--window-size=1400,1000',
    ...extra,
  ];
  // Chromium refuses to start as root with its sandbox on; users are not root.
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');
  }
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: profile,
    args,
    defaultViewport: { width: 1400, height: 1000 },
  });
  // The profile goes once Chromium has exited, not while it still writes there.
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  };
  return browser;
}

// A page that downloads into a folder of its own, and reports its console errors.
export async function openPage(browser, url, blank = null) {
  const page = blank ?? (await browser.newPage());
  const downloads = mkdtempSync(join(tmpdir(), 'orvex-downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  await page.waitForFunction(() => window.orvexMonitor?.ready === true, { timeout: 10000 });
  page.downloads = downloads;
  return page;
}

// In the page, before its script (page.evaluateOnNewDocument): the longest task on the main
// thread from here on, as window.longestTask in ms (0 while no task took 50 ms or more).
export function watchLongTasks() {
  window.longestTask = 0;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      window.longestTask = Math.max(window.longestTask, entry.duration);
    }
  }).observe({ type: 'longtask', buffered: true });
}

// In the page, before its script: navigator.serial offers one port, whose readable side is fed
// by window.serialBytes(base64) and ended as a lost device by window.serialLost(), and whose
// writable side hands every chunk to the test's serialWrite() when the test exposes one. With
// window.serialChooserCancelled set, the chooser closes without a port, as when the user cancels.
export function standInSerial() {
  const port = {
    readable: null,
    writable: null,
    async open(options) {
      window.serialOptions = options;
      this.readable = new ReadableStream({
        start: (controller) => {
          window.serialBytes = (text) =>
            controller.enqueue(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
          window.serialLost = () => {
            this.readable = null; // as the browser does once the device is gone
            controller.error(new DOMException('The device has been lost.', 'NetworkError'));
          };
        },
      });
      this.writable = new WritableStream({
        write: (chunk) => window.serialWrite?.(Array.from(chunk)),
      });
    },
    async close() {
      this.writable = null; // nothing goes out through a closed port
    },
    addEventListener() {},
  };
  Object.defineProperty(navigator, 'serial', {
    value: {
      requestPort: async () => {
        if (window.serialChooserCancelled) {
          throw new DOMException('No port selected by the user.', 'NotFoundError');
        }
        return port;
      },
    },
    configurable: true,
  });
}

// axe-core's checks of the page as it is now (WCAG 2.2 A and AA, and best practice): the
// violations, each as "rule: the elements it found".
export async function accessibilityViolations(page) {
  const axe = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
  await page.addScriptTag({ path: axe });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'],
    });
    return result.violations.map(
      (v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`,
    );
  });
  return violations;
}

// Clicks `selector` and waits for the file it downloads.
export async function download(page, selector) {
  const before = new Set(readdirSync(page.downloads));
  await page.click(selector);
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    const done = readdirSync(page.downloads).filter(
      (f) => !before.has(f) && !f.endsWith('.crdownload'),
    );
    if (done.length) {
      return join(page.downloads, done[0]);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no download from ${selector}`);
}

// The value the page shows for a CSV column.
export async function fieldValues(page, names) {
  return page.evaluate(
    (list) => list.map((n) => Number(document.querySelector(`[data-field="${n}"]`)?.textContent)),
    names,
  );
}

export async function screenshot(page, name) {
  mkdirSync(shotDir, { recursive: true });
  const path = join(shotDir, name);
  await page.screenshot({ path, fullPage: true });
  return path;
}

// A pseudo-terminal held by a Python child that runs `script`, which prints the terminal's path as
// its first line; resolves to the child and that path.
export async function holdPty(script) {
  const holder = spawn('python3', ['-c', script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const device = (await once(holder.stdout, 'data'))[0].toString().trim();
  return { holder, device };
}

// `orvex ARGS` as a child process, with its output lines and a wait for a line.
export function startTool(args) {
  const child = spawn(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, lines: [], stderr: '', waiters: [] };
  let pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    pending += text;
    const parts = pending.split('\n');
    pending = parts.pop();
    for (const line of parts) {
      run.lines.push(line);
      run.waiters = run.waiters.filter((w) => !(w.pattern.test(line) && (w.resolve(line), true)));
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => (run.stderr += text));
  run.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  // The first line, already printed or to come, that matches; fails when the tool exits first.
  run.waitForLine = (pattern, ms = 10000) => {
    const seen = run.lines.find((l) => pattern.test(l));
    if (seen) {
      return Promise.resolve(seen);
    }
    const failure = (why) =>
      new Error(
        `orvex ${args[0]} ${why} before a line like ${pattern}:\n${run.lines.join('\n')}\n${run.stderr}`,
      );
    return new Promise((resolveLine, reject) => {
      const timer = setTimeout(() => reject(failure('printed nothing')), ms);
      run.exited.then(({ code }) => reject(failure(`exited with ${code}`)));
      run.waiters.push({ pattern, resolve: (l) => (clearTimeout(timer), resolveLine(l)) });
    });
  };
  run.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
    }
    return run.exited;
  };
  return run;
}

// `orvex serve ARGS --port 0 --page <page>`; resolves once it prints its address.
export async function startServe(args) {
  const serve = startTool(['serve', ...args, '--port', '0', '--page', pageDir]);
  const first = await serve.waitForLine(/http:\/\/127\.0\.0\.1:\d+\//);
  serve.url = first.match(/http:\/\/127\.0\.0\.1:\d+\//)[0];
  return serve;
}

// A second reader of the server's event stream: every byte that the pages get, in order.
export async function tapEvents(url) {
  const controller = new AbortController();
  const reply = await fetch(`${url}events`, { signal: controller.signal });
  const tap = { bytes: [], events: [], close: () => controller.abort() };
  const decoder = new TextDecoder();
  let text = '';
  (async () => {
    try {
      for await (const piece of reply.body) {
        text += decoder.decode(piece, { stream: true });
        let end;
        while ((end = text.indexOf('\n\n')) >= 0) {
          const block = text.slice(0, end);
          text = text.slice(end + 2);
          const event = /^event: (.*)$/m.exec(block)?.[1] ?? 'message';
          const data = [...block.matchAll(/^data: ?(.*)$/gm)].map((m) => m[1]).join('\n');
          tap.events.push(event);
          if (event === 'bytes') {
            tap.bytes.push(...Buffer.from(data, 'base64'));
          }
        }
      }
    } catch {
      // aborted, or the server went away
    }
  })();
  return tap;
}

// `orvex replay FILE --format csv`, as text.
export function replayCsv(file) {
  const run = spawnSync(tool, ['replay', file, '--format', 'csv'], {
    encoding: 'utf8',
    maxBuffer: 1 << 30,
  });
  if (run.status !== 0) {
    throw new Error(`orvex replay failed: ${run.stderr}`);
  }
  return run.stdout;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `probe()` returns a truthy value.
export async function until(probe, what, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) {
      return value;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await sleep(50);
  }
}
