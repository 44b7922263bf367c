// What the browser tests and the benchmarks share: building the page, finding
// Chromium, serving a folder, opening the page with the fake host, waiting,
// and the small runners.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installFakeHost } from './fake-host.js';

export const ui = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const dist = join(ui, 'dist');
export const harnessDist = join(ui, 'dist-harness');

function newest(dir) {
  let t = 0;
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules' || name.startsWith('dist')) continue;
    const p = join(dir, name);
    const s = statSync(p);
    t = Math.max(t, s.isDirectory() ? newest(p) : s.mtimeMs);
  }
  return t;
}

export function build(out, args) {
  const index = join(out, 'index.html');
  const sources = Math.max(newest(join(ui, 'src')), newest(join(ui, 'tests', 'browser')),
                           statSync(join(ui, 'index.html')).mtimeMs);
  if (existsSync(index) && statSync(index).mtimeMs >= sources) return;
  const r = spawnSync(process.execPath, [join(ui, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--bypass-lock', ...args],
                      { cwd: ui, stdio: 'inherit' });
  if (r.status !== 0) {
    console.error('page build failed');
    process.exit(1);
  }
}

export function findChromium() {
  for (const name of ['ZENTA_CHROMIUM', 'CHROMIUM_PATH', 'CHROME_PATH']) {
    if (process.env[name]) return process.env[name];
  }
  for (const dir of (process.env.PATH ?? '').split(':')) {
    for (const exe of ['chromium', 'chromium-browser', 'google-chrome']) {
      const p = join(dir, exe);
      if (dir && existsSync(p)) return p;
    }
  }
  return '/usr/bin/chromium';
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };

export function serve(root) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root)) { res.writeHead(403).end(); return; }
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(root, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// ---- the small runner the browser suites share ------------------------------------

export class Failure extends Error {}

export function expect(actual) {
  const show = (v) => JSON.stringify(v);
  return {
    toBe(want) { if (actual !== want) throw new Failure(`expected ${show(want)}, got ${show(actual)}`); },
    toEqual(want) { if (show(actual) !== show(want)) throw new Failure(`expected ${show(want)}, got ${show(actual)}`); },
    toContain(want) { if (!actual.includes(want)) throw new Failure(`expected ${show(actual)} to contain ${show(want)}`); },
    toBeTruthy() { if (!actual) throw new Failure(`expected a true value, got ${show(actual)}`); },
  };
}

// Runs the tests whose name holds `only` (all without it) one after another,
// closing whatever browser contexts each one opened, and prints the closing
// line. Returns the number of failures.
export async function runTests(browser, tests, only) {
  let passed = 0;
  let failed = 0;
  for (const t of tests) {
    if (only && !t.name.includes(only)) continue;
    const contexts = browser.contexts().length;
    try {
      await t.fn();
      passed += 1;
      console.log(`ok    ${t.name}`);
    } catch (e) {
      failed += 1;
      console.log(`FAIL  ${t.name}\n      ${e instanceof Failure ? e.message : e.stack}`);
    } finally {
      for (const c of browser.contexts().slice(contexts)) await c.close();
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed;
}

// Waits until `check()` gives a true value, and returns it.
export async function until(check, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Failure('timed out');
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A page of its own (own context and local storage) with the fake host and the
// given answers, loaded and past its first get_state. `media` takes browser
// context options such as reducedMotion; `clock` is a time at which the page's
// clock stands still, moved on only by `page.clock.runFor`. A suite adds to the
// fake host with `extend` (run in the page after it, given `extra`), and
// `permissions` are granted to the page's origin. Errors the page raises are
// collected.
export async function openPage(browser, url, { fixtures = {}, storage = null, viewport = { width: 1440, height: 900 },
                                               media = {}, clock = null, extend = null, extra = null,
                                               permissions = [] } = {}) {
  const context = await browser.newContext({ viewport, locale: 'en-US', ...media });
  if (permissions.length) await context.grantPermissions(permissions, { origin: url });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (clock !== null) {
    // The installed clock runs until it is paused, and cannot be paused at a
    // time it has passed: it starts a minute early, so that a busy machine's
    // delay between the two calls leaves the pause ahead of it.
    await page.clock.install({ time: clock - 60_000 });
    await page.clock.pauseAt(clock + 1);
  }
  await page.addInitScript(installFakeHost, { fixtures, storage });
  if (extend) await page.addInitScript(extend, extra);
  await page.goto(url);
  await page.waitForSelector('.page');
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'get_state'));
  return { context, page, errors };
}

// A suite of the built page in a folder of its own: builds it into `out`,
// serves it, starts Chromium, hands both to `ready` and runs the tests named
// on the command line (all without a name); the process ends with the result.
export async function runSuite(tests, out, ready) {
  build(out, ['--outDir', out]);
  const server = await serve(out);
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
  ready(browser, `http://127.0.0.1:${server.address().port}/`);
  const failed = await runTests(browser, tests, process.argv[2]);
  await browser.close();
  server.close();
  process.exit(failed ? 1 : 0);
}
