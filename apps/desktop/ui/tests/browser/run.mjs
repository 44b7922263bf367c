// Browser tests of the built page in headless Chromium, with a stand-in for the
// desktop host injected before the page's scripts run. Builds the page first
// when the build is missing or older than its sources.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installFakeHost } from './fake-host.js';

const ui = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const dist = join(ui, 'dist');
const harnessDist = join(ui, 'dist-harness');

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

function build(out, args) {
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

function findChromium() {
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

function serve(root) {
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

// ---- fixtures -------------------------------------------------------------------

const project = (id, git, extra = {}) => ({
  id, name: id, location: { kind: 'local', path: `/src/${id}` }, base_branch: 'main', git,
  board: { columns: [{ id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' }] }, repos: [], ...extra,
});
const task = (id, projectId, extra = {}) => ({
  id, project_id: projectId, title: `Task ${id}`, prompt: '', branch: `zenta/${id}`, worktree: `/w/${id}`,
  agent: 'claude', port: 3100, created_at: 1, started: true, draft: null, column: 'progress', column_since: 1,
  pinned: false, pr: null, in_project: false, repos: [], ...extra,
});
const snapshot = (extra = {}) => ({
  projects: [project('p1', true), project('plain', false)],
  tasks: [task('t1', 'p1'), task('t2', 'plain')],
  statuses: { t1: 'working' }, distros: [], links: [], handles: {}, links_paused: false, packaged: false,
  platform: 'linux', settings: { language: 'en' }, ...extra,
});
const baseFixtures = () => ({
  get_state: { value: snapshot() },
  crash_report: { value: null },
  memory_mb: { value: 210 },
  claude_usage: { value: null },
  base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } },
});

// ---- the runner ----------------------------------------------------------------

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

class Failure extends Error {}
function expect(actual) {
  const show = (v) => JSON.stringify(v);
  return {
    toBe(want) { if (actual !== want) throw new Failure(`expected ${show(want)}, got ${show(actual)}`); },
    toEqual(want) { if (show(actual) !== show(want)) throw new Failure(`expected ${show(want)}, got ${show(actual)}`); },
    toContain(want) { if (!actual.includes(want)) throw new Failure(`expected ${show(actual)} to contain ${show(want)}`); },
    toBeTruthy() { if (!actual) throw new Failure(`expected a true value, got ${show(actual)}`); },
  };
}

let browser;
let origin;
let harnessOrigin;

// A fresh context (own local storage) with the fake host; `storage` seeds local
// storage once, before the first load.
async function open({ fixtures = baseFixtures(), storage = null, clock = false, url = origin, media = {} } = {}) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'en-US', ...media });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (clock) {
    // Paused: time moves only by runFor, however slow the machine is.
    const start = Date.parse('2026-12-31T12:00:00Z');
    await page.clock.install({ time: start });
    await page.clock.pauseAt(start + 1);
  }
  await page.addInitScript(installFakeHost, { fixtures, storage });
  await page.goto(url);
  await page.waitForSelector('#app > *', { state: 'attached' });
  return { context, page, errors };
}

async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Failure('timed out');
    await new Promise((r) => setTimeout(r, 20));
  }
}

const calls = (page) => page.evaluate(() => window.__test.calls);
const names = async (page) => (await calls(page)).map((c) => c.name);

// ---- the page ---------------------------------------------------------------

test('loads from relative asset paths and mounts the root', async () => {
  const { page, errors } = await open();
  expect(await page.title()).toBe('Zenta');
  const refs = await page.evaluate(() => [...document.querySelectorAll('script[src], link[href]')]
    .map((e) => e.getAttribute('src') ?? e.getAttribute('href')));
  for (const r of refs) expect(r.startsWith('./')).toBe(true);
  expect(await page.locator('.page').count()).toBe(1);
  expect(errors).toEqual([]);
});

test('starts up in order and subscribes to the six events once', async () => {
  const { page } = await open();
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'base_status'));
  const n = await names(page);
  expect(n.slice(0, 2)).toEqual(['crash_report', 'get_state']);
  expect(n).toContain('memory_mb');
  expect(n).toContain('claude_usage');
  const listens = await page.evaluate(() => window.__test.listens);
  for (const e of ['task-status', 'task-column', 'task-pr', 'links-changed', 'link-flow', 'pty-exit']) {
    expect(listens.filter((x) => x === e).length).toBe(1);
  }
  const base = (await calls(page)).filter((c) => c.name === 'base_status');
  expect(base).toEqual([{ name: 'base_status', args: { projectId: 'p1' } }]);
});

test('applies the settings: language, document language and fonts', async () => {
  const fixtures = baseFixtures();
  fixtures.get_state = { value: snapshot({ settings: { language: 'pt', ui_font: 'system', term_font: 'Consolas' } }) };
  const { page } = await open({ fixtures });
  await page.waitForFunction(() => document.documentElement.lang === 'pt-BR');
  const vars = await page.evaluate(() => [
    document.documentElement.style.getPropertyValue('--ui-font'),
    document.documentElement.style.getPropertyValue('--mono'),
    getComputedStyle(document.body).fontFamily,
  ]);
  expect(vars[0]).toBe('system-ui, "Segoe UI", sans-serif');
  expect(vars[1]).toBe('"Consolas", "Cascadia Mono", Consolas, monospace');
  expect(vars[2]).toBe('system-ui, "Segoe UI", sans-serif');
  expect((await calls(page)).filter((c) => c.name === 'set_language')).toEqual([{ name: 'set_language', args: { lang: 'pt' } }]);
});

test('reads the layout from storage, bad values giving the defaults', async () => {
  const { page } = await open({ storage: {
    'zenta.mode': 'board', 'zenta.split': 'abc', 'zenta.sidebar': 'closed', 'zenta.sideW': '1000', 'zenta.drawerW': '0',
  } });
  const root = await page.evaluate(() => {
    const el = document.querySelector('.page');
    return [el.dataset.view, el.dataset.sidebar, el.dataset.panel, el.dataset.filter,
            el.style.getPropertyValue('--split'), el.style.getPropertyValue('--side-w'), el.style.getPropertyValue('--drawer-w')];
  });
  expect(root).toEqual(['tabs', 'closed', 'open', 'all', '0.5', '520px', '440px']);
});

test('restores itself after a reload, keeping local storage', async () => {
  const { page } = await open({ storage: { 'zenta.mode': 'canvas', 'zenta.sideFilter': 'waiting',
    'zenta.canvas.v1': JSON.stringify({ notes: [], pan: { x: 3, y: 4 }, zoom: 1.25 }) } });
  const view = () => page.evaluate(() => [document.querySelector('.page').dataset.view, document.querySelector('.page').dataset.filter]);
  expect(await view()).toEqual(['canvas', 'waiting']);
  await page.reload();
  await page.waitForSelector('.page');
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'get_state'));
  expect(await view()).toEqual(['canvas', 'waiting']);
  expect(await page.evaluate(() => localStorage.getItem('zenta.canvas.v1'))).toContain('1.25');
});

test('follows events: a status change refreshes git of a plain project', async () => {
  const { page } = await open();
  // The snapshot is in once its settings are applied.
  await page.waitForFunction(() => document.documentElement.lang === 'en' && window.__test.listenerCount('task-status') > 0);
  await page.evaluate(() => window.__test.emit('task-status', { task_id: 't2', status: 'idle' }));
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'project_refresh_git'));
  const c = (await calls(page)).filter((x) => x.name === 'project_refresh_git');
  expect(c).toEqual([{ name: 'project_refresh_git', args: { projectId: 'plain' } }]);
});

test('shows an error toast for 9 s and a crash report as its text, never as markup', async () => {
  const fixtures = baseFixtures();
  fixtures.crash_report = { value: '<img src=x onerror="window.__owned=1">boom' };
  const { page } = await open({ fixtures, clock: true });
  await page.waitForSelector('.toast');
  const text = await page.locator('.toast').textContent();
  expect(text.includes('<img src=x onerror="window.__owned=1">boom')).toBe(true);
  expect(await page.locator('.toast img').count()).toBe(0);
  expect(await page.locator('.toast').getAttribute('role')).toBe('alert');
  await page.clock.runFor(8900);
  expect(await page.locator('.toast').count()).toBe(1);
  await page.clock.runFor(400);
  await page.waitForSelector('.toast', { state: 'detached' });
  expect(await page.evaluate(() => window.__owned)).toBe(undefined);
});

test('a failing get_state is an error toast with its text', async () => {
  const fixtures = baseFixtures();
  fixtures.get_state = { error: 'não deu para ler o estado' };
  const { page } = await open({ fixtures });
  await page.waitForSelector('.toast');
  expect(await page.locator('.toast').textContent()).toBe('não deu para ler o estado');
});

test('timers do nothing while the document is hidden', async () => {
  const { page } = await open({ clock: true });
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'memory_mb'));
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
  });
  const before = (await names(page)).filter((n) => n === 'memory_mb').length;
  await page.clock.runFor(20000);
  const after = (await names(page)).filter((n) => n === 'memory_mb').length;
  expect(after).toBe(before);
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
  });
  await page.clock.runFor(5000);
  expect((await names(page)).filter((n) => n === 'memory_mb').length).toBe(before + 1);
});

test('checks for updates 4 s after start', async () => {
  const fixtures = baseFixtures();
  fixtures.update_check = { value: null };
  const { page } = await open({ fixtures, clock: true });
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'get_state'));
  await page.clock.runFor(3900);
  expect((await names(page)).includes('update_check')).toBe(false);
  await page.clock.runFor(200);
  expect((await names(page)).includes('update_check')).toBe(true);
});

test('suppresses the native context menu except over fields and selections', async () => {
  const { page } = await open();
  const prevented = await page.evaluate(() => {
    const fire = (el) => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      el.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const input = document.createElement('input');
    document.body.appendChild(input);
    const div = document.createElement('div');
    div.textContent = 'plain text';
    div.className = 'selectable';
    document.body.appendChild(div);
    const onPlain = fire(div);
    const onInput = fire(input);
    const range = document.createRange();
    range.selectNodeContents(div);
    getSelection().addRange(range);
    const onSelection = fire(div);
    return [onPlain, onInput, onSelection];
  });
  expect(prevented).toEqual([true, false, false]);
});

// ---- theme ----------------------------------------------------------------------

test('carries the theme variables and the fonts', async () => {
  const { page } = await open();
  const v = await page.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    return [s.getPropertyValue('--bg').trim(), s.getPropertyValue('--mint').trim(), s.colorScheme,
            getComputedStyle(document.body).backgroundColor];
  });
  expect(v).toEqual(['#0e1013', '#7dd3a8', 'dark', 'rgb(14, 16, 19)']);
  const families = await page.evaluate(() => [...new Set([...document.fonts].map((f) => f.family.replace(/"/g, '')))].sort());
  expect(families).toEqual(['Inter Variable', 'JetBrains Mono Variable']);
  const loaded = await page.evaluate(async () => {
    await document.fonts.load('13px "Inter Variable"', 'Zenta Ж Ω');
    return document.fonts.check('13px "Inter Variable"', 'Zenta Ж Ω');
  });
  expect(loaded).toBe(true);
});

test('cuts animations to nothing when the system asks for reduced motion', async () => {
  for (const [motion, want] of [['reduce', '1e-05s'], ['no-preference', '1.8s']]) {
    const { page } = await open({ media: { reducedMotion: motion } });
    const d = await page.evaluate(() => {
      const dot = document.createElement('span');
      dot.className = 'dot working';
      document.body.appendChild(dot);
      const after = getComputedStyle(dot, '::after');
      return [after.animationDuration, after.animationIterationCount, getComputedStyle(dot).boxShadow];
    });
    expect(d[0]).toBe(want);
    expect(d[2]).toBe('rgb(30, 58, 44) 0px 0px 0px 3px');
  }
});

// ---- shared components (harness page) ------------------------------------------------------

async function harness(opts = {}) {
  const r = await open({ ...opts, url: harnessOrigin });
  return r;
}

test('draws disabled primary buttons at 45 % and others at 50 %', async () => {
  const { page } = await harness();
  const o = await page.evaluate(() => ['#primary', '#disabled'].map((s) => getComputedStyle(document.querySelector(s)).opacity));
  expect(o).toEqual(['0.45', '0.5']);
});

test('shows keyboard focus but not mouse focus', async () => {
  const { page } = await harness();
  await page.click('#plain');
  const mouse = await page.evaluate(() => [document.activeElement.id, getComputedStyle(document.activeElement).outlineStyle]);
  await page.keyboard.press('Tab');
  const key = await page.evaluate(() => [document.activeElement.id, getComputedStyle(document.activeElement).outlineStyle]);
  expect(mouse).toEqual(['plain', 'none']);
  expect(key).toEqual(['next', 'solid']);
});

test('tooltip: 450 ms delay, placement within the window, cancel on press and leave', async () => {
  const { page } = await harness({ clock: true });
  await page.evaluate(() => {
    const mk = (id, css) => {
      const b = document.createElement('button');
      b.id = id;
      b.textContent = id;
      b.style.cssText = `position:fixed;width:40px;height:20px;${css}`;
      document.body.appendChild(b);
      return b;
    };
    window.__harness.tip(mk('right', 'right:0;top:100px'), 'A fairly long tooltip text\nwith a second line');
    window.__harness.tip(mk('bottom', 'left:300px;bottom:0'), 'bottom tip');
    window.__harness.tip(mk('other', 'left:500px;top:100px'), 'other tip');
  });
  const tip = () => page.evaluate(() => {
    const t = document.querySelector('.zenta-tip');
    if (!t) return null;
    const r = t.getBoundingClientRect();
    // Placement as set; the box itself may still be in its entry transition.
    const left = parseFloat(t.style.left);
    const top = parseFloat(t.style.top);
    return { on: t.classList.contains('on'), text: t.textContent, left, right: left + t.offsetWidth, top,
             bottom: top + t.offsetHeight, rect: r };
  });
  expect(await page.getAttribute('#right', 'aria-label')).toBe('A fairly long tooltip text\nwith a second line');
  await page.hover('#right');
  await page.clock.runFor(400);
  expect((await tip())?.on ?? false).toBe(false);
  await page.clock.runFor(100);
  await page.clock.runFor(300);
  let t = await tip();
  expect(t.on).toBe(true);
  expect(t.text).toBe('A fairly long tooltip text\nwith a second line');
  expect(Math.round(1440 - t.right)).toBe(8);
  expect(await page.evaluate(() => getComputedStyle(document.querySelector('.zenta-tip')).whiteSpace)).toBe('pre-line');

  await page.hover('#bottom');
  await page.clock.runFor(800);
  t = await tip();
  expect(t.text).toBe('bottom tip');
  // No room below the bottom button: above it with an 8 px gap.
  expect(Math.round(900 - 20 - t.bottom)).toBe(8);

  // Moving on within 450 ms shows only the second element's text, 450 ms after entering it.
  await page.hover('#other');
  await page.clock.runFor(200);
  await page.hover('#right');
  await page.clock.runFor(300);
  expect((await tip()).on).toBe(false);
  await page.clock.runFor(300);
  expect((await tip()).text).toBe('A fairly long tooltip text\nwith a second line');

  // A press cancels a pending show.
  await page.hover('#other');
  await page.clock.runFor(100);
  await page.mouse.down();
  await page.clock.runFor(800);
  await page.mouse.up();
  expect((await tip()).on).toBe(false);
});

test('dialog frame: closes on Escape, backdrop press and close button, not on a drag out of the box', async () => {
  const { page } = await harness();
  await page.evaluate(() => { window.__harness.state.modal = true; });
  await page.waitForSelector('[role="dialog"]');
  const closes = () => page.evaluate(() => window.__harness.state.closes);
  const dialog = page.locator('[role="dialog"]');
  expect(await dialog.getAttribute('aria-modal')).toBe('true');
  const label = await dialog.getAttribute('aria-labelledby');
  expect(await page.locator(`#${label}`).textContent()).toBe('Dialog title');
  expect(await page.locator('[role="dialog"] button').getAttribute('aria-label')).toBe('Close');

  await page.keyboard.press('Escape');
  expect(await closes()).toBe(1);
  await page.mouse.click(10, 10);
  expect(await closes()).toBe(2);
  await page.click('[role="dialog"] button[aria-label="Close"]');
  expect(await closes()).toBe(3);
  const box = await dialog.boundingBox();
  await page.mouse.move(box.x + 40, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(10, 10);
  await page.mouse.up();
  expect(await closes()).toBe(3);
  expect(Math.round(box.width)).toBe(620);

  // Switching the language redraws the texts that are shown.
  const closeLabel = () => page.locator('[role="dialog"] header button').getAttribute('aria-label');
  await page.evaluate(() => { window.__harness.i18n.lang = 'pt'; });
  await until(async () => (await closeLabel()) === 'Fechar');
  await page.evaluate(() => { window.__harness.i18n.lang = 'en'; });
  await until(async () => (await closeLabel()) === 'Close');
});

test('dialog frame: a tall dialog scrolls inside its box, header included', async () => {
  const { page } = await harness();
  await page.evaluate(() => { window.__harness.state.tall = true; window.__harness.state.modal = true; });
  await page.waitForSelector('[role="dialog"]');
  const m = await page.evaluate(() => {
    const d = document.querySelector('[role="dialog"]');
    d.scrollTop = 500;
    return [d.offsetHeight, d.scrollHeight > d.clientHeight,
            Math.round(d.querySelector('header').getBoundingClientRect().top) < 0];
  });
  expect(m).toEqual([900 - 48, true, true]);
});

test('agent marks: 30 px boxes in each agent tint, hidden from assistive technology', async () => {
  const { page } = await harness();
  await page.evaluate(() => {
    window.__harness.state.agents = ['claude', 'codex', 'gemini', 'opencode', 'copilot', 'antigravity', 'shell'];
  });
  await page.waitForSelector('[data-agent="shell"] svg');
  const marks = await page.evaluate(() => [...document.querySelectorAll('.mark')].map((m) => {
    const box = m.firstElementChild;
    const r = box.getBoundingClientRect();
    const path = box.querySelector('path');
    return [m.dataset.agent, r.width, r.height, getComputedStyle(box).color, box.getAttribute('aria-hidden'),
            path.getAttribute('fill'), path.getAttribute('fill-rule'), box.querySelector('svg').getAttribute('viewBox')];
  }));
  expect(marks).toEqual([
    ['claude', 30, 30, 'rgb(224, 160, 138)', 'true', 'currentColor', 'nonzero', '0 0 24 24'],
    ['codex', 30, 30, 'rgb(217, 221, 227)', 'true', 'none', null, '0 0 24 24'],
    ['gemini', 30, 30, 'rgb(169, 180, 250)', 'true', 'currentColor', 'nonzero', '0 0 24 24'],
    ['opencode', 30, 30, 'rgb(201, 206, 214)', 'true', 'currentColor', 'evenodd', '0 0 24 24'],
    ['copilot', 30, 30, 'rgb(201, 179, 247)', 'true', 'currentColor', 'nonzero', '0 0 24 24'],
    ['antigravity', 30, 30, 'rgb(127, 176, 255)', 'true', 'currentColor', 'nonzero', '8 10 96 96'],
    ['shell', 30, 30, 'rgb(154, 163, 178)', 'true', 'none', null, '0 0 24 24'],
  ]);
});

// ---- main --------------------------------------------------------------------

build(dist, []);
build(harnessDist, ['--config', join(ui, 'tests', 'browser', 'harness.vite.js')]);
const server = await serve(dist);
const harnessServer = await serve(harnessDist);
origin = `http://127.0.0.1:${server.address().port}/`;
harnessOrigin = `http://127.0.0.1:${harnessServer.address().port}/`;
browser = await chromium.launch({ executablePath: findChromium(), headless: true });

const only = process.argv[2];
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
await browser.close();
server.close();
harnessServer.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
