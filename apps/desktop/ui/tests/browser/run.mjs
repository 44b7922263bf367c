// Browser tests of the built page in headless Chromium, with a stand-in for the
// desktop host injected before the page's scripts run. Builds the page first
// when the build is missing or older than its sources.
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { installFakeHost } from './fake-host.js';
import { Failure, build, dist, expect, findChromium, harnessDist, runTests, serve, ui } from './kit.mjs';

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
    // Installed a minute early: the clock runs until the pause, which must
    // still be ahead of it on a busy machine.
    await page.clock.install({ time: start - 60_000 });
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
  // The page as served: the chunks loaded later add links of their own.
  const refs = await page.evaluate(async () => {
    const served = new DOMParser().parseFromString(await (await fetch(location.href)).text(), 'text/html');
    return [...served.querySelectorAll('script[src], link[href]')].map((e) => e.getAttribute('src') ?? e.getAttribute('href'));
  });
  expect(refs.length > 2).toBe(true);
  for (const r of refs) expect(r.startsWith('./')).toBe(true);
  expect(await page.locator('.page').count()).toBe(1);
  expect(errors).toEqual([]);
});

test('starts up in order and subscribes to the six events once', async () => {
  const { page } = await open();
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'base_status'));
  const n = await names(page);
  // The state is asked before the page's script runs and applied before the
  // first render (which tells the core the language), ahead of the mount that
  // asks for the crash report, so the first frame can show it.
  expect(n.slice(0, 3)).toEqual(['get_state', 'set_language', 'crash_report']);
  expect(n.filter((x) => x === 'get_state').length).toBe(1);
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
  const text = await toastText(page);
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
  expect(await toastText(page)).toBe('não deu para ler o estado');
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

// ---- regions of the window ----------------------------------------------------------

const columns = [
  { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
  { id: 'progress', name: '', color: '#9ec0f5', rule: 'working' },
  { id: 'done', name: 'Shipped', color: '#6b7380', rule: null },
];
const frameFixtures = (extra = {}) => {
  const f = baseFixtures();
  f.get_state = { value: snapshot({
    projects: [project('p1', true, { board: { columns } }), project('p2', true, { board: { columns } }),
               project('plain', false, { location: { kind: 'wsl', distro: 'Ubuntu', path: '/home/u/plain' } })],
    tasks: [task('a1', 'p1'), task('a2', 'p1'), task('b1', 'p2'),
            task('d1', 'p1', { draft: { branch: null, existing_branch: false, install_deps: false }, column: 'backlog' })],
    statuses: { a1: 'working', a2: 'working', b1: 'waiting' },
    ...extra,
  }) };
  return f;
};
const ready = (page) => page.waitForSelector('[data-task-id="a1"]');
const sideTasks = (page) => page.evaluate(() => [...document.querySelectorAll('.sidebar [data-task-id]')].map((e) => e.dataset.taskId));
const sideProjects = (page) => page.evaluate(() => [...document.querySelectorAll('.sidebar [data-project-id]')].map((e) => e.dataset.projectId));
// The toast in place; one on its way out is inert.
const toastText = (page) => page.locator('.toast:not([inert])').textContent();
const sent = async (page, name) => (await calls(page)).filter((c) => c.name === name);

test('title bar: window controls, drag area, view switch with counts, toggles', async () => {
  const { page } = await open({ fixtures: frameFixtures() });
  await ready(page);
  await page.click('button[aria-label="Minimize"]');
  await page.click('button[aria-label="Maximize"]');
  await page.click('button[aria-label="Close"]');
  await page.mouse.move(900, 20);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.dblclick(900, 20);
  // A press on a control does not move the window.
  await page.click('.views button[data-view="tabs"]');
  expect((await names(page)).filter((n) => n.startsWith('window.'))).toEqual(
    ['window.minimize', 'window.toggleMaximize', 'window.close', 'window.startDragging', 'window.startDragging', 'window.toggleMaximize']);
  const lanes = page.locator('.views button[data-view="lanes"]');
  expect(await page.locator('.views button').count()).toBe(3);
  expect(await lanes.locator('.count').allTextContents()).toEqual(['2', '1']);
  expect(await lanes.locator('.sr').textContent()).toBe('2 working, 1 waiting for you');
  expect(await page.getAttribute('.views', 'aria-label')).toBe('View');
  expect(await page.getAttribute('.views button[data-view="tabs"]', 'aria-pressed')).toBe('true');
  const glow = () => page.evaluate(() => {
    const g = document.querySelector('.views .glow');
    const b = document.querySelector('.views button[aria-pressed="true"]');
    return [parseFloat(g.style.left), parseFloat(g.style.width), b.offsetLeft - 3, b.offsetWidth];
  });
  let g = await glow();
  expect([g[0], g[1]]).toEqual([g[2], g[3]]);
  await lanes.click();
  await page.waitForFunction(() => document.querySelector('.page').dataset.view === 'lanes');
  g = await glow();
  expect([g[0], g[1]]).toEqual([g[2], g[3]]);
  expect(await page.evaluate(() => localStorage.getItem('zenta.mode'))).toBe('lanes');
  // The sidebar toggle is off and the panel toggle gone on the board.
  expect(await page.locator('.side-toggle').isDisabled()).toBe(true);
  expect(await page.locator('.panel-toggle').count()).toBe(0);
  expect(await page.evaluate(() => document.querySelector('.sidebar').inert)).toBe(true);
  await page.click('.views button[data-view="tabs"]');
  await page.click('.side-toggle');
  expect(await page.evaluate(() => [localStorage.getItem('zenta.sidebar'), document.querySelector('.side-toggle').getAttribute('aria-label'),
    document.querySelector('.side-toggle').getAttribute('aria-pressed')])).toEqual(['closed', 'Show sidebar', 'true']);
  await page.click('.panel-toggle');
  expect(await page.evaluate(() => localStorage.getItem('zenta.panel'))).toBe('closed');
  // The breadcrumb names the selected task.
  await page.click('.side-toggle');
  await page.click('[data-task-id="a2"] .open');
  expect(await page.locator('.crumb').textContent()).toBe('p1 / Task a2');
  expect(await page.locator('.crumb b').textContent()).toBe('Task a2');
});

test('sidebar: filters, totals, project counts and tags, empty texts, collapse all', async () => {
  const { page } = await open({ fixtures: frameFixtures() });
  await ready(page);
  expect(await sideProjects(page)).toEqual(['p1', 'p2', 'plain']);
  expect(await sideTasks(page)).toEqual(['a1', 'a2', 'd1', 'b1']);
  expect(await page.locator('.filter [data-filter="active"] .n').textContent()).toBe('3');
  expect(await page.locator('.filter [data-filter="waiting"] .n').textContent()).toBe('1');
  expect(await page.locator('[data-project-id="plain"] .tag').allTextContents()).toEqual(['no git', 'WSL']);
  expect(await page.locator('[data-project-id="plain"] .none').textContent()).toContain('No tasks yet.');
  // Counts show under a filter, or for a collapsed project under "all".
  expect(await page.locator('[data-project-id="p1"] .counts').count()).toBe(0);
  await page.click('[data-project-id="p1"] .toggle');
  expect(await page.getAttribute('[data-project-id="p1"] .toggle', 'aria-expanded')).toBe('false');
  expect((await page.locator('[data-project-id="p1"] .counts').textContent()).trim()).toBe('2');
  expect(await page.getAttribute('[data-project-id="p1"] .counts', 'aria-label')).toBe('2 working, 0 waiting');
  expect(await page.getAttribute('.collapse-all', 'aria-label')).toBe('Collapse all');
  await page.click('.collapse-all');
  expect(await page.getAttribute('.collapse-all', 'aria-label')).toBe('Expand all');
  expect(await sideTasks(page)).toEqual([]);
  await page.click('.collapse-all');
  expect(await sideTasks(page)).toEqual(['a1', 'a2', 'd1', 'b1']);

  await page.click('.filter [data-filter="waiting"]');
  expect(await page.evaluate(() => [localStorage.getItem('zenta.sideFilter'), document.querySelector('.page').dataset.filter]))
    .toEqual(['waiting', 'waiting']);
  expect(await sideProjects(page)).toEqual(['p2']);
  expect(await sideTasks(page)).toEqual(['b1']);
  expect((await page.locator('[data-project-id="p2"] .counts').textContent()).trim()).toBe('1');
  // Arrow keys move the choice, as in a radio group.
  await page.focus('.filter [data-filter="waiting"]');
  await page.keyboard.press('ArrowLeft');
  expect(await page.evaluate(() => [document.querySelector('.page').dataset.filter, document.activeElement.dataset.filter]))
    .toEqual(['active', 'active']);
  expect(await sideTasks(page)).toEqual(['a1', 'a2', 'b1']);

  for (const [filter, text] of [['waiting', 'No task is waiting for you.'], ['active', 'No agent is active right now.']]) {
    await page.evaluate(() => window.__test.emit('task-status', { task_id: 'b1', status: 'idle' }));
    await page.evaluate(() => { for (const id of ['a1', 'a2']) window.__test.emit('task-status', { task_id: id, status: 'idle' }); });
    await page.click(`.filter [data-filter="${filter}"]`);
    await until(async () => (await sideTasks(page)).length === 0, 6000);
    expect(await page.locator('.sidebar .empty').textContent()).toBe(text);
  }
});

test('sidebar: a task leaving the "waiting" filter stays 4 s, then goes with its project', async () => {
  const { page } = await open({ fixtures: frameFixtures(), clock: true, storage: { 'zenta.sideFilter': 'waiting' } });
  await page.waitForSelector('[data-task-id="b1"]');
  await page.evaluate(() => window.__test.emit('task-status', { task_id: 'b1', status: 'working' }));
  await page.clock.runFor(3900);
  expect(await sideTasks(page)).toEqual(['b1']);
  await page.clock.runFor(200);
  await until(async () => (await sideTasks(page)).length === 0);
  expect(await sideProjects(page)).toEqual([]);
});

test('sidebar: a status event changes its own row and the counts, not the other rows', async () => {
  const { page } = await open({ fixtures: frameFixtures() });
  await ready(page);
  await page.evaluate(() => {
    for (const el of document.querySelectorAll('.sidebar [data-task-id], .sidebar [data-task-id] *')) el.__kept = true;
    window.__changed = new Set();
    new MutationObserver((records) => { for (const m of records) window.__changed.add(m.target); })
      .observe(document.querySelector('.sidebar'), { subtree: true, childList: true, attributes: true, characterData: true });
    window.__test.emit('task-status', { task_id: 'a2', status: 'waiting' });
  });
  await page.waitForSelector('[data-task-id="a2"] .dot.waiting');
  const r = await page.evaluate(() => ({
    kept: [...document.querySelectorAll('.sidebar [data-task-id]')].filter((e) => e.dataset.taskId !== 'a2').every((e) => e.__kept
      && [...e.querySelectorAll('*')].every((x) => x.__kept)),
    rows: [...new Set([...window.__changed].map((n) => (n.nodeType === 1 ? n : n.parentElement).closest('[data-task-id]')?.dataset.taskId ?? null))].sort(),
  }));
  expect(r).toEqual({ kept: true, rows: ['a2', null] });
  expect(await page.locator('[data-task-id="a2"] .badge').textContent()).toBe('waiting for you');
  expect(await page.locator('.filter [data-filter="waiting"] .n').textContent()).toBe('2');
});

test('sidebar: no project shows the empty text; a multi-repository project its stack and no tags', async () => {
  const f = baseFixtures();
  f.get_state = { value: snapshot({ projects: [], tasks: [], statuses: {} }) };
  let { page } = await open({ fixtures: f });
  await page.waitForSelector('.sidebar .empty');
  expect(await page.locator('.sidebar .empty').textContent()).toBe('No project yet. Add a folder to get started.');
  expect(await page.locator('.filter').count()).toBe(0);
  expect(await page.locator('.new-task').isDisabled()).toBe(true);
  expect(await page.locator('.welcome .num').allTextContents()).toEqual(['1', '2', '3']);
  expect(await page.locator('.welcome .step:nth-child(2) .btn').isDisabled()).toBe(true);

  const g = baseFixtures();
  g.get_state = { value: snapshot({ projects: [project('multi', false, { repos: [{ dir: 'api', base_branch: 'main' }, { dir: 'web', base_branch: 'dev' }] })], tasks: [], statuses: {} }) };
  ({ page } = await open({ fixtures: g }));
  await page.waitForSelector('[data-project-id="multi"]');
  expect(await page.getAttribute('[data-project-id="multi"] .repos', 'aria-label')).toBe('Repositories: api and web');
  expect(await page.locator('[data-project-id="multi"] .tag').count()).toBe(0);
  expect(await page.locator('.collapse-all').count()).toBe(0);
  expect(await page.locator('.welcome .num').allTextContents()).toEqual(['', '2', '3']);
  expect(await page.locator('.welcome .step.done .num svg').count()).toBe(1);
});

test('welcome: in the smallest window its top stays in view and the rest scrolls into it', async () => {
  const f = baseFixtures();
  f.get_state = { value: snapshot({ projects: [], tasks: [], statuses: {} }) };
  const { page } = await open({ fixtures: f });
  await page.setViewportSize({ width: 960, height: 600 });
  await page.waitForSelector('.welcome .box');
  const at = () => page.evaluate(() => {
    const area = document.querySelector('.welcome').getBoundingClientRect();
    const box = document.querySelector('.welcome .box').getBoundingClientRect();
    const keys = document.querySelector('.welcome .shortcuts').getBoundingClientRect();
    return { topInside: box.top >= area.top, keysInside: keys.bottom <= area.bottom + 1 };
  });
  expect(await at()).toEqual({ topInside: true, keysInside: false });
  await page.evaluate(() => { const w = document.querySelector('.welcome'); w.scrollTop = w.scrollHeight; });
  expect(await at()).toEqual({ topInside: false, keysInside: true });
});

test('sidebar: rename by double click or F2; Enter commits, same title sends nothing, Escape cancels', async () => {
  const f = frameFixtures();
  f.task_rename = { value: task('a1', 'p1', { title: 'Renamed by core' }) };
  const { page } = await open({ fixtures: f, clock: true });
  await page.waitForSelector('[data-task-id="a1"]');
  await page.dblclick('[data-task-id="a1"] .open');
  await page.clock.runFor(60);
  const field = page.locator('[data-task-id="a1"] input');
  expect(await field.getAttribute('aria-label')).toBe('Task name');
  expect(await field.getAttribute('maxlength')).toBe('120');
  expect(await page.evaluate(() => [document.activeElement.value, document.activeElement.selectionStart, document.activeElement.selectionEnd]))
    .toEqual(['Task a1', 0, 7]);
  await page.keyboard.type('  Task a1  ');
  await page.keyboard.press('Enter');
  expect(await sent(page, 'task_rename')).toEqual([]);
  await page.focus('[data-task-id="a1"] .open');
  await page.keyboard.press('F2');
  await page.clock.runFor(60);
  await page.keyboard.type('Other');
  await page.keyboard.press('Escape');
  expect(await sent(page, 'task_rename')).toEqual([]);
  expect(await page.locator('[data-task-id="a1"] .t').textContent()).toBe('Task a1');
  await page.dblclick('[data-task-id="a1"] .open');
  await page.clock.runFor(60);
  await page.keyboard.type('New name');
  await page.keyboard.press('Enter');
  await until(async () => (await page.locator('[data-task-id="a1"] .t').textContent()) === 'Renamed by core');
  expect(await sent(page, 'task_rename')).toEqual([{ name: 'task_rename', args: { taskId: 'a1', title: 'New name' } }]);
  // A draft is not renamed.
  await page.dblclick('[data-task-id="d1"] .open');
  await page.clock.runFor(60);
  expect(await page.locator('[data-task-id="d1"] input').count()).toBe(0);
});

test('sidebar: delete and remove ask first and send the command only on yes', async () => {
  const { page } = await open({ fixtures: frameFixtures() });
  await ready(page);
  await page.click('[data-task-id="a1"] .open');
  await page.click('button[aria-label="Delete task: Task a1"]');
  await until(async () => (await sent(page, 'dialog.message')).length === 1);
  expect((await sent(page, 'dialog.message'))[0].args).toEqual({
    text: 'Delete the task "Task a1"?\n\nIts worktree folder will be deleted, uncommitted changes included. The branch zenta/p1-a1 stays in the repository.'.replace('p1-a1', 'a1'),
    title: 'Delete task', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Cancel' });
  expect(await sent(page, 'delete_task')).toEqual([]);
  expect(await page.locator('.tab').count()).toBe(1);
  await page.evaluate(() => { window.__test.answer = true; });
  await page.click('button[aria-label="Delete task: Task a1"]');
  await until(async () => (await sent(page, 'delete_task')).length === 1);
  await page.waitForSelector('[data-task-id="a1"]', { state: 'detached' });
  expect(await toastText(page)).toBe('Task deleted. The branch stays in the repository.');
  expect(await page.locator('.tab').count()).toBe(0);

  await page.click('button[aria-label="Remove project: p2"]');
  await until(async () => (await sent(page, 'remove_project')).length === 1);
  expect((await sent(page, 'dialog.message'))[2].args.text).toContain('Its 1 tasks leave the list');
  await page.waitForSelector('[data-project-id="p2"]', { state: 'detached' });
  expect(await toastText(page)).toBe('Project p2 removed from Zenta.');
  // The no-task links: the first task and the remove flow.
  await page.click('[data-project-id="plain"] .none button:nth-of-type(2)');
  await until(async () => (await sent(page, 'remove_project')).length === 2);
  expect((await sent(page, 'remove_project'))[1].args).toEqual({ projectId: 'plain' });
});

test('sidebar: resize grip by keys and double click, within 220 to 520', async () => {
  const { page } = await open({ fixtures: frameFixtures(), storage: { 'zenta.sideW': '500' } });
  await ready(page);
  const grip = page.locator('.sidebar .grip');
  expect(await grip.getAttribute('aria-valuenow')).toBe('500');
  await grip.focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  expect(await page.evaluate(() => [localStorage.getItem('zenta.sideW'), document.querySelector('.page').style.getPropertyValue('--side-w')]))
    .toEqual(['520', '520px']);
  await grip.dblclick();
  expect(await page.evaluate(() => localStorage.getItem('zenta.sideW'))).toBe('272');
  // The sidebar slides to its new width first.
  await until(async () => Math.round((await grip.boundingBox()).x) === 272 - 6);
  const box = await grip.boundingBox();
  await page.mouse.move(box.x + 3, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(100, 300);
  expect(await grip.getAttribute('aria-valuenow')).toBe('220');
  await page.mouse.move(360, 300);
  await page.mouse.up();
  expect(await page.evaluate(() => localStorage.getItem('zenta.sideW'))).toBe('360');
});

test('status bar: running agents, waiting, plan usage and memory', async () => {
  const f = frameFixtures();
  f.claude_usage = { value: { session: { used: 81.4, resets_at: Date.parse('2026-12-31T15:05:00') / 1000 },
                              week: { used: 96, resets_at: Date.parse('2027-01-02T09:00:00') / 1000 },
                              updated: Date.parse('2026-12-31T12:30:00') / 1000 } };
  const { page } = await open({ fixtures: f });
  await ready(page);
  expect(await page.locator('.statusbar .agents').textContent()).toBe('0 agents running');
  // Counted once per task with a live agent pane, whatever its other panes.
  await page.click('[data-task-id="a1"] .open');
  await page.keyboard.press('Control+Shift+T');
  expect((await page.locator('.statusbar .agents').textContent()).trim()).toBe('1 agent running');
  await page.click('[data-task-id="a2"] .open');
  expect((await page.locator('.statusbar .agents').textContent()).trim()).toBe('2 agents running');
  await page.evaluate(() => window.__test.emit('pty-exit', { id: document.querySelector('.tab.active').dataset.tabId, code: 0 }));
  await until(async () => (await page.locator('.statusbar .agents').textContent()).trim() === '1 agent running');
  expect((await page.locator('.statusbar .waiting').textContent()).trim()).toBe('1 waiting for you');
  await page.click('.side-toggle');
  await page.click('.statusbar .waiting');
  expect(await page.evaluate(() => [document.querySelector('.page').dataset.filter, document.querySelector('.page').dataset.sidebar]))
    .toEqual(['waiting', 'open']);
  await page.click('.statusbar .waiting');
  expect(await page.evaluate(() => document.querySelector('.page').dataset.filter)).toBe('all');
  await page.click('.statusbar .agents');
  expect(await page.evaluate(() => document.querySelector('.page').dataset.filter)).toBe('active');
  await page.waitForSelector('.statusbar .usage');
  expect(await page.evaluate(() => [...document.querySelectorAll('.statusbar .meter')].map((m) => [m.className.replace(/\s*svelte-\S+/g, ''), m.textContent.replace(/\s+/g, ' ').trim()])))
    .toEqual([['meter warn', 'Session 81%'], ['meter bad', 'Week 96%']]);
  expect(await page.getAttribute('.statusbar .usage', 'aria-label')).toBe('Claude Code plan usage\nSession: 81% · resets at 03:05 PM\nWeek: 96% · resets Sat 09:00 AM\nRead at 12:30 PM');
  expect(await page.locator('.statusbar .mem').textContent()).toBe('210 MB');
  expect(await page.locator('.statusbar .wsl').count()).toBe(0);
});

test('tabs: panes per project, split, close, task bar, empty project', async () => {
  const { page } = await open({ fixtures: frameFixtures() });
  await ready(page);
  const tabs = () => page.evaluate(() => [...document.querySelectorAll('.tab')].map((t) =>
    `${t.querySelector('.name')?.textContent}${t.classList.contains('active') ? '*' : ''}${t.classList.contains('half') ? '½' : ''}`));
  await page.click('[data-task-id="a1"] .open');
  await page.click('[data-task-id="a2"] .open');
  expect(await tabs()).toEqual(['Task a1', 'Task a2*']);
  expect(await page.locator('.taskbar').textContent()).toBe('zenta/a2 /w/a2 Linux');
  expect(await page.locator('.welcome').count()).toBe(0);
  await page.click('button.split');
  expect(await tabs()).toEqual(['Task a1*½', 'Task a2*']);
  const panes = () => page.evaluate(() => [...document.querySelectorAll('.pane')].map((p) =>
    [p.classList.contains('hidden'), p.style.left, p.style.width]));
  expect(await page.getAttribute('button.split', 'aria-pressed')).toBe('true');
  expect(await panes()).toEqual([[false, '0px', 'calc(50% - 0.5px)'], [false, 'calc(50% + 0.5px)', 'calc(50% - 0.5px)']]);
  expect(await page.locator('.taskbar').count()).toBe(0);
  expect(await page.getAttribute('.divider', 'aria-valuenow')).toBe('50');
  await page.focus('.divider');
  await page.keyboard.press('ArrowRight');
  expect(await page.evaluate(() => localStorage.getItem('zenta.split'))).toBe('0.55');
  await page.dblclick('.divider');
  expect(await page.evaluate(() => localStorage.getItem('zenta.split'))).toBe('0.5');
  // Another project: none of p1's panes show; coming back shows the pair again.
  await page.click('[data-task-id="b1"] .open');
  expect(await tabs()).toEqual(['Task b1*']);
  expect(await page.locator('.pane:not(.hidden)').count()).toBe(1);
  await page.click('[data-task-id="a1"] .open');
  expect(await tabs()).toEqual(['Task a1*', 'Task a2*½']);
  expect(await page.locator('.pane:not(.hidden)').count()).toBe(2);
  // Closing the active pane of the pair leaves its partner.
  await page.click('.tab:first-child .close');
  expect(await tabs()).toEqual(['Task a2*']);
  // The project without panes offers its first task.
  await page.click('.tab .close');
  expect(await page.locator('.stage .empty p').textContent()).toBe('Nothing open in p1.');
  expect(await page.locator('.stage .empty .btn').allTextContents()).toEqual(['Open Task a2', 'New terminal']);
  await page.click('.stage .empty .btn.primary');
  expect(await tabs()).toEqual(['Task a2*']);
  expect(await page.locator('.stage .empty').count()).toBe(0);
});

test('tabs: a right click on an agent tab opens the task menu, which renames the tab', async () => {
  const f = frameFixtures();
  f.task_rename = { value: task('a1', 'p1', { title: 'From tab' }) };
  const { page } = await open({ fixtures: f });
  await ready(page);
  await page.click('[data-task-id="a1"] .open');
  await page.click('.tab .tab-main', { button: 'right' });
  expect(await page.locator('[role="menu"] [role="menuitem"]').allTextContents()).toEqual(['Open folder', 'Open in VS Code', 'Rename', 'Delete task']);
  expect(await page.getAttribute('[role="menu"]', 'aria-label')).toBe('Task actions');
  await page.click('[role="menuitem"]:text("Rename")');
  await page.waitForSelector('.tab input');
  await page.waitForFunction(() => document.activeElement?.matches('.tab input'));
  await page.keyboard.type('Tab title');
  await page.keyboard.press('Enter');
  await until(async () => (await page.locator('.tab .name').textContent()) === 'From tab');
  expect(await sent(page, 'task_rename')).toEqual([{ name: 'task_rename', args: { taskId: 'a1', title: 'Tab title' } }]);
});

test('task menu: from the keyboard, focus in the items, kept inside the window, Escape and outside press close it', async () => {
  const f = frameFixtures();
  f.open_folder = { error: 'FOLDER_GONE' };
  const { page } = await open({ fixtures: f });
  await ready(page);
  await page.focus('[data-task-id="a1"] .open');
  await page.keyboard.press('ContextMenu');
  await page.waitForSelector('[role="menu"]');
  const row = await page.locator('[data-task-id="a1"] .open').boundingBox();
  const menu = await page.evaluate(() => [parseFloat(document.querySelector('[role="menu"]').style.top), parseFloat(document.querySelector('[role="menu"]').style.left), document.activeElement.textContent]);
  expect(menu).toEqual([row.y + row.height, row.x + 24, 'Open folder']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  expect(await page.evaluate(() => document.activeElement.textContent)).toBe('Delete task');
  await page.keyboard.press('Escape');
  expect(await page.locator('[role="menu"]').count()).toBe(0);
  // A draft offers only deletion.
  await page.click('[data-task-id="d1"] .open', { button: 'right', position: { x: 10, y: 10 } });
  expect(await page.locator('[role="menuitem"]').allTextContents()).toEqual(['Delete task']);
  await page.mouse.click(900, 500);
  expect(await page.locator('[role="menu"]').count()).toBe(0);
  await page.evaluate(() => {
    const row = document.querySelector('[data-task-id="a1"] .open');
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 1430, clientY: 890 }));
  });
  expect(await page.evaluate(() => [document.querySelector('[role="menu"]').style.top, document.querySelector('[role="menu"]').style.left]))
    .toEqual(['720px', '1202px']);
  await page.click('[role="menuitem"]:text("Open folder")');
  await page.waitForSelector('.toast');
  expect(await toastText(page)).toBe("This task's folder no longer exists.");
  expect(await sent(page, 'open_folder')).toEqual([{ name: 'open_folder', args: { taskId: 'a1' } }]);
});

test('lanes: cards in their columns, the drawer, the column choice and a refused move', async () => {
  const f = frameFixtures();
  f.task_move = { error: 'coluna não encontrada' };
  const { page } = await open({ fixtures: f, storage: { 'zenta.mode': 'lanes' } });
  await page.waitForSelector('.board [data-column-id]');
  const board = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.board [data-column-id]')].map((c) =>
    [c.dataset.columnId, [...c.querySelectorAll('[data-task-id]')].map((x) => x.dataset.taskId)])));
  expect(await board()).toEqual({ backlog: ['d1'], progress: ['a1', 'a2'], done: [] });
  expect(await page.locator('.board h3').allTextContents()).toEqual(['Backlog1', 'In progress2', 'Shipped0']);
  expect(await page.locator('.sidebar').getAttribute('aria-hidden')).toBe('true');
  await page.click('.board [data-task-id="a1"] .card');
  await page.waitForSelector('.drawer');
  expect(await page.locator('.drawer h2').textContent()).toBe('Task a1');
  expect(await page.locator('.drawer .line').textContent()).toBe('zenta/a1 Claude Code working');
  expect(await page.evaluate(() => {
    const p = document.querySelector('.pane:not(.hidden)');
    return [p.style.width, p.style.left];
  })).toEqual(['440px', 'calc(100% - 440px)']);
  await page.selectOption('.drawer select', 'done');
  await until(async () => (await sent(page, 'task_move')).length === 1);
  expect(await sent(page, 'task_move')).toEqual([{ name: 'task_move', args: { taskId: 'a1', columnId: 'done' } }]);
  await page.waitForSelector('.toast');
  expect(await toastText(page)).toBe('coluna não encontrada');
  expect(await board()).toEqual({ backlog: ['d1'], progress: ['a1', 'a2'], done: [] });
  await page.keyboard.press('Control+Shift+J');
  await page.waitForSelector('.drawer', { state: 'detached' });
  await page.click('.board [data-task-id="a2"] .card');
  await page.click('.drawer .btn:text("Open in tabs")');
  await page.waitForFunction(() => document.querySelector('.page').dataset.view === 'tabs');
  expect(await page.locator('.tab.active .name').textContent()).toBe('Task a2');
  // A draft card opens the start dialog, not a pane.
  await page.evaluate(() => localStorage.setItem('zenta.mode', 'lanes'));
});

test('lanes: with no project, the board offers to add one', async () => {
  const f = baseFixtures();
  f.get_state = { value: snapshot({ projects: [], tasks: [], statuses: {} }) };
  const { page } = await open({ fixtures: f, storage: { 'zenta.mode': 'lanes' } });
  await page.waitForSelector('.lanes .empty');
  expect(await page.locator('.lanes .empty p').textContent()).toBe('Add a project to see its board.');
  expect(await page.locator('.lanes .empty .btn').textContent()).toBe('Add project');
});

test('shortcuts: pressed keys, capture before elements, never reloading', async () => {
  const { page } = await open({ fixtures: frameFixtures() });
  await ready(page);
  await page.click('[data-task-id="a1"] .open');
  const view = () => page.evaluate(() => [document.querySelector('.page').dataset.view, document.querySelector('.page').dataset.sidebar, document.querySelectorAll('.tab').length]);
  await page.keyboard.press('Control+Shift+B');
  await page.keyboard.press('Control+Shift+T');
  expect(await view()).toEqual(['tabs', 'closed', 2]);
  await page.keyboard.press('Control+Shift+W');
  expect(await view()).toEqual(['tabs', 'closed', 1]);
  await page.keyboard.press('Control+Shift+D');
  expect(await page.locator('.pane:not(.hidden)').count()).toBe(2);
  await page.keyboard.press('Control+Shift+L');
  expect(await view()).toEqual(['lanes', 'closed', 0]);
  await page.keyboard.press('Control+Shift+B');
  expect((await view())[1]).toBe('closed');
  await page.keyboard.press('Control+Shift+L');
  expect((await view()).slice(0, 2)).toEqual(['canvas', 'closed']);
  await page.keyboard.press('Control+Shift+L');
  expect(await view()).toEqual(['tabs', 'closed', 2]);
  const keys = await page.evaluate(() => {
    const term = document.createElement('div');
    term.className = 'xterm';
    const input = document.createElement('textarea');
    term.appendChild(input);
    document.body.appendChild(term);
    const seen = [];
    input.addEventListener('keydown', (e) => seen.push(e.key));
    const press = (target, key, mods = {}) => {
      const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    return [press(document.body, 'F5'), press(document.body, 'r', { ctrlKey: true }), press(input, 'r', { ctrlKey: true }),
            press(input, 'k', { ctrlKey: true }), press(input, 'F5'), seen];
  });
  expect(keys).toEqual([true, true, false, false, false, ['r', 'k', 'F5']]);
});

// ---- the task panel -----------------------------------------------------------

const change = (path, extra = {}) => ({ path, added: 1, removed: 0, kind: 'changed', ...extra });
const panelFixtures = (extra = {}) => {
  const f = frameFixtures({ statuses: { b1: 'waiting' }, ...extra });
  f.task_changes = { value: { files: [change('README.md', { added: 3, removed: 1 }), change('src/b.ts', { added: 2 })], failed: null } };
  return f;
};
const panelFiles = (page) => page.evaluate(() => [...document.querySelectorAll('.task-panel .files li')].map((li) =>
  li.textContent.replace(/\s+/g, ' ').trim()));
const held = (page, name) => page.waitForFunction((n) => (window.__test.held[n] ?? []).length > 0, name);
const settleHeld = (page, name, value) => page.evaluate(([n, v]) => window.__test.held[n].shift().ok(v), [name, value]);

test('panel: files under their repositories, 40 at most, with tags, counts and totals', async () => {
  const repos = [{ dir: 'app-api', base_branch: 'main' }, { dir: 'app-web', base_branch: 'dev' }];
  const files = [
    change('src/server/main.go', { repo: 'app-api', added: 12, removed: 3 }), change('notes.txt', { repo: 'app-api', kind: 'new', added: null, removed: null }),
    change('logo.png', { repo: 'app-api', kind: 'binary', added: null, removed: null }),
    ...Array.from({ length: 42 }, (_, i) => change(`pages/p${i}.ts`, { repo: 'app-web', removed: i === 0 ? 2 : 0 })),
  ];
  const f = frameFixtures({
    projects: [project('multi', false, { repos })], tasks: [task('m1', 'multi', { repos })], statuses: {},
  });
  f.task_changes = { value: { files, failed: 'app-web: não deu para ler tudo' } };
  const { page } = await open({ fixtures: f });
  await page.waitForSelector('[data-task-id="m1"]');
  await page.click('[data-task-id="m1"] .open');
  await page.waitForSelector('.task-panel .file');
  expect(await page.getAttribute('.task-panel', 'aria-label')).toBe('Changes');
  expect(await page.locator('.task-panel h2').textContent()).toBe('45 files');
  expect((await page.locator('.task-panel .totals').textContent()).replace(/\s+/g, '')).toBe('+54−5');
  expect(await page.locator('.task-panel .file').count()).toBe(40);
  const rows = await panelFiles(page);
  expect(rows.slice(0, 6)).toEqual(['api', 'main.go src/server +12 −3', 'notes.txt new', 'logo.png binary', 'web', 'p0.ts pages +1 −2']);
  expect(await page.locator('.task-panel .rest').textContent()).toBe('and 5 more');
  expect(await page.locator('.task-panel .error').textContent()).toBe('app-web: não deu para ler tudo');
  await page.hover('.task-panel .repo >> nth=1');
  await page.waitForSelector('.zenta-tip.on');
  expect(await page.locator('.zenta-tip').textContent()).toBe('app-web · base dev');
  // The project's base name: its repositories do not share one.
  expect(await page.locator('.task-panel .merge').textContent()).toBe('Merge into base');
});

test('panel: the diff opens at a clicked file 14 px below the top, its lines classed, markup shown as text', async () => {
  const f = panelFixtures();
  const diff = ['diff --git a/README.md b/README.md', 'index 1..2 100644', '--- a/README.md', '+++ b/README.md', '@@ -1,3 +1,80 @@',
    ' # shop', '-old', ...Array.from({ length: 500 }, (_, i) => `+line ${i}`),
    'diff --git a/src/b.ts b/src/b.ts', '+<img src=x onerror="window.pwned = 1">', ...Array.from({ length: 60 }, () => '+more')].join('\n');
  f.task_diff = { value: diff };
  f.task_new_file = { value: 'diff --git a/n.txt b/n.txt\nnew file\n+n\n' };
  const { page } = await open({ fixtures: f });
  await ready(page);
  await page.click('[data-task-id="a1"] .open');
  await page.waitForSelector('.task-panel .file');
  await page.click('.task-panel .file >> nth=1');
  await page.waitForSelector('.diff');
  expect(await page.locator('[role="dialog"] h2').textContent()).toBe('Changes in Task a1');
  expect(await page.evaluate(() => [...document.querySelectorAll('.diff span')].slice(0, 8).map((l) => l.className.replace(/\s*svelte-\S+/g, ''))))
    .toEqual(['meta', 'meta', 'file', 'file', 'hunk', '', 'del', 'add']);
  await page.waitForFunction(() => document.querySelector('.diff').scrollTop > 0);
  // The blocks below the fold are laid out lazily, so the offset may settle a
  // frame after the first scroll on a busy machine: wait for it, then check it.
  const offset = () => page.evaluate(() => {
    const block = document.querySelector('.diff');
    const line = [...block.querySelectorAll('span')].find((l) => l.textContent === 'diff --git a/src/b.ts b/src/b.ts');
    return Math.round(line.getBoundingClientRect().top - block.getBoundingClientRect().top - block.clientTop);
  });
  for (let i = 0; i < 50 && (await offset()) !== 14; i++) await new Promise((r) => setTimeout(r, 100));
  expect(await offset()).toBe(14);
  expect(await page.evaluate(() => [document.querySelectorAll('.diff img').length, window.pwned ?? null])).toEqual([0, null]);
  expect(await sent(page, 'task_diff')).toEqual([{ name: 'task_diff', args: { taskId: 'a1' } }]);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.diff', { state: 'detached' });
  // The first file of the text opens at the top.
  await page.click('.task-panel .file >> nth=0');
  await page.waitForSelector('.diff');
  expect(await page.evaluate(() => document.querySelector('.diff').scrollTop)).toBe(0);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.diff', { state: 'detached' });
  // A new file asks for its own diff.
  await page.evaluate(() => { window.__test.fixtures.task_changes = { value: { files: [{ path: 'n.txt', added: null, removed: null, kind: 'new' }], failed: null } }; });
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.waitForFunction(() => document.querySelector('.task-panel .tag')?.textContent === 'new');
  await page.click('.task-panel .file');
  await page.waitForSelector('.diff');
  expect(await sent(page, 'task_new_file')).toEqual([{ name: 'task_new_file', args: { taskId: 'a1', path: 'n.txt', repo: null } }]);
  await page.keyboard.press('Escape');
  // With an empty diff the dialog says so.
  await page.evaluate(() => { window.__test.fixtures.task_diff = { value: '  \n' }; });
  await page.click('.task-panel button[aria-label="View the whole diff"]');
  await page.waitForSelector('[role="dialog"] .empty');
  expect(await page.locator('[role="dialog"] .empty').textContent()).toBe('No changes.');
});

test('panel: the base note brings the base in with a spinner; its menu asks the agent; a shell task has no menu', async () => {
  const f = panelFixtures({ tasks: [task('a1', 'p1'), task('a2', 'p1', { agent: 'shell' })] });
  f.base_status = { value: { behind: { a1: 1, a2: 3 }, ready: [], told: [], stopped: [] } };
  const { page } = await open({ fixtures: f });
  await ready(page);
  await page.click('[data-task-id="a2"] .open');
  await page.waitForSelector('.task-panel .base-note');
  expect(await page.locator('.base-note .text').textContent()).toBe('3 commits behind main');
  expect(await page.locator('.base-note .more').count()).toBe(0);
  await page.click('[data-task-id="a1"] .open');
  await page.waitForFunction(() => document.querySelector('.base-note .text')?.textContent === '1 commit behind main');
  expect(await page.getAttribute('.base-note', 'role')).toBe('status');
  expect(await page.getAttribute('.base-note .btn', 'aria-label')).toBe('Bring main into the task');

  await page.click('.base-note .more');
  await page.waitForSelector('[role="menu"]');
  const [button, menu] = await page.evaluate(() => [document.querySelector('.base-note .more').getBoundingClientRect().toJSON(),
    document.querySelector('[role="menu"]').getBoundingClientRect().toJSON()]);
  expect([Math.round(menu.right), Math.round(menu.top)]).toEqual([Math.round(button.right), Math.round(button.bottom + 6)]);
  expect(await page.evaluate(() => [document.activeElement.textContent, document.querySelector('[role="menu"]').getAttribute('aria-label'),
    document.querySelector('.base-note .more').getAttribute('aria-expanded')])).toEqual(['Ask the agent to bring it in', 'More options', 'true']);
  await page.click('.base-note .more');
  await page.waitForSelector('[role="menu"]', { state: 'detached' });
  await page.click('.base-note .more');
  await page.click('[role="menuitem"]');
  await page.waitForSelector('.toast');
  expect(await toastText(page)).toBe('The agent was asked.');
  expect(await sent(page, 'task_ask_sync')).toEqual([{ name: 'task_ask_sync', args: { taskId: 'a1' } }]);

  await page.evaluate(() => window.__test.hold('task_sync_base'));
  await page.click('.base-note .btn');
  await held(page, 'task_sync_base');
  expect(await page.evaluate(() => [document.querySelector('.base-note .btn').disabled, !!document.querySelector('.base-note .btn .spinner')]))
    .toEqual([true, true]);
  await settleHeld(page, 'task_sync_base', 'merged');
  await page.waitForSelector('.base-note', { state: 'detached' });
  expect(await toastText(page)).toBe('main is in the task now.');
});

test('panel: Merge with its spinner, the pull request in its menu above it, and who can do which', async () => {
  const f = panelFixtures({ tasks: [task('a1', 'p1'), task('h1', 'p1', { in_project: true, branch: 'main' }),
                                    task('h2', 'p1', { in_project: true, branch: 'feature' })] });
  const { page } = await open({ fixtures: f });
  await ready(page);
  await page.evaluate(() => window.__test.hold('task_merge'));
  await page.click('[data-task-id="a1"] .open');
  await page.waitForSelector('.task-panel .file');
  expect(await page.locator('.deliver .merge').textContent()).toBe('Merge into main');
  await page.click('.deliver .more');
  await page.waitForSelector('[role="menu"]');
  const [button, menu, height] = await page.evaluate(() => [document.querySelector('.deliver .more').getBoundingClientRect().toJSON(),
    document.querySelector('[role="menu"]').getBoundingClientRect().toJSON(), window.innerHeight]);
  // The button is near the window's bottom: the menu opens upwards.
  expect(height - button.bottom <= 120).toBe(true);
  expect([Math.round(menu.right), Math.round(menu.bottom)]).toEqual([Math.round(button.right), Math.round(button.top - 6)]);
  expect(await page.locator('[role="menu"]').getAttribute('aria-label')).toBe('More ways to deliver');
  expect(await page.evaluate(() => document.activeElement.textContent)).toBe('Open pull request');
  await page.mouse.click(600, 400);
  await page.waitForSelector('[role="menu"]', { state: 'detached' });

  await page.click('.deliver .merge');
  await held(page, 'task_merge');
  const busy = () => page.evaluate(() => [document.querySelector('.deliver .merge').textContent.trim(),
    ...['.deliver .merge', '.deliver .more', '.task-panel button[aria-label="Open folder"]', '.task-panel button[aria-label="Open in VS Code"]']
      .map((s) => document.querySelector(s).disabled)]);
  expect(await busy()).toEqual(['Merging…', true, true, true, true]);
  const before = (await sent(page, 'base_status')).length;
  await settleHeld(page, 'task_merge', 'Updating 1..2\nFast-forward');
  await page.waitForSelector('.toast');
  expect(await toastText(page)).toBe('Merged into main.');
  expect((await busy()).slice(1)).toEqual([false, false, false, false]);
  await page.waitForFunction((n) => window.__test.calls.filter((c) => c.name === 'base_status').length > n, before);

  // In the project folder on the base branch: nothing to deliver; on a branch of its own, the pull request alone.
  await page.click('[data-task-id="h1"] .open');
  await page.waitForFunction(() => document.querySelector('.task-panel .chip.branch')?.textContent === 'main');
  expect(await page.locator('.deliver').count()).toBe(0);
  await page.click('[data-task-id="h2"] .open');
  await page.waitForSelector('.deliver .pr');
  expect(await page.evaluate(() => [document.querySelector('.deliver .pr').textContent.trim(), document.querySelectorAll('.deliver .merge').length]))
    .toEqual(['Open pull request', 0]);
});

test('panel: without a task it asks for one and points at a waiting agent; the lanes drawer has the note and the diff', async () => {
  const f = panelFixtures();
  f.base_status = { value: { behind: { a1: 2 }, ready: [], told: [], stopped: [] } };
  f.task_diff = { value: 'diff --git a/README.md b/README.md\n+x\n' };
  const { page } = await open({ fixtures: f });
  await ready(page);
  await page.waitForSelector('.task-panel');
  expect(await page.locator('.task-panel .quiet').textContent()).toBe('Pick a task to see its changes.');
  expect((await page.locator('.waiting-note').textContent()).replace(/\s+/g, ' ').trim()).toBe('Task b1 is waiting for you Open');
  await page.click('.waiting-note');
  await page.waitForFunction(() => document.querySelector('.tab.active .name')?.textContent === 'Task b1');

  await page.click('[data-task-id="a1"] .open');
  await page.keyboard.press('Control+Shift+L');
  await page.click('.board [data-task-id="a1"] .card');
  await page.waitForSelector('.drawer .base-note');
  expect(await page.locator('.drawer .base-note .text').textContent()).toBe('2 commits behind main');
  // The terminal sits below the head with its note.
  expect(await page.evaluate(() => document.querySelector('.pane:not(.hidden)').getBoundingClientRect().top >=
    document.querySelector('.drawer .base-note').getBoundingClientRect().bottom)).toBe(true);
  await page.waitForFunction(() => document.querySelector('.drawer .foot .btn')?.textContent.includes('+5'));
  await page.click('.drawer .foot .btn');
  await page.waitForSelector('.diff');
  expect(await page.locator('[role="dialog"] h2').textContent()).toBe('Changes in Task a1');
});

// ---- settings and palette -------------------------------------------------------

const fixturesWith = (extra) => Object.assign(baseFixtures(), extra);
const dialogTitle = (page) => page.evaluate(() => document.querySelector('.modal h2')?.textContent ?? null);

test('settings: live language, Escape restores it with only set_language sent; the store hides the update controls', async () => {
  const fixtures = fixturesWith({ get_state: { value: snapshot({ packaged: true, settings: { language: 'en', default_agent: 'gemini' } }) } });
  const { page, errors } = await open({ fixtures });
  await page.waitForSelector('.sidebar');
  await page.evaluate(() => { window.__test.calls.length = 0; });
  await page.keyboard.press('Control+,');
  await page.waitForSelector('.modal [data-setting="language"]');
  await page.selectOption('[data-setting="language"]', 'pt');
  await until(async () => (await dialogTitle(page)) === 'Configurações');
  expect(await page.evaluate(() => document.documentElement.lang)).toBe('pt-BR');
  expect(await page.locator('[data-setting="auto_update"]').count()).toBe(0);
  expect(await page.locator('[data-row="updates"] .note').textContent()).toBe('As atualizações vêm da loja.');
  expect(await page.locator('[data-setting="default_agent"] option[value="gemini"]').count()).toBe(1);
  // Ctrl+Shift+N is the dialog's while it is open.
  await page.keyboard.press('Control+Shift+N');
  expect(await page.locator('.modal h2').count()).toBe(1);
  await page.keyboard.press('Escape');
  await until(async () => (await dialogTitle(page)) === null);
  expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
  expect([...new Set(await names(page))].sort()).toEqual(['set_language', 'voice_state']);
  expect(errors).toEqual([]);
});

test('palette: Ctrl+K opens it focused, arrows wrap, Enter runs, Escape and the backdrop close it', async () => {
  const { page, errors } = await open();
  await page.waitForSelector('.sidebar');
  const selected = () => page.evaluate(() => document.querySelector('[role="option"][aria-selected="true"] .label')?.textContent);
  const options = () => page.locator('[role="option"]').count();
  await page.keyboard.press('Control+k');
  await page.waitForSelector('[role="combobox"]:focus');
  expect(await selected()).toBe('Task t1');
  await page.keyboard.press('ArrowUp');
  expect(await selected()).toBe('New task in plain');
  const active = await page.evaluate(() => document.querySelector('[role="combobox"]').getAttribute('aria-activedescendant'));
  expect(await page.evaluate((id) => document.getElementById(id).getAttribute('aria-selected'), active)).toBe('true');
  await page.keyboard.press('ArrowDown');
  expect(await selected()).toBe('Task t1');
  await page.keyboard.type('zzz');
  expect(await options()).toBe(0);
  expect(await page.locator('.palette .empty').textContent()).toBe('Nothing found.');
  await page.keyboard.press('Enter');
  expect(await page.locator('[role="combobox"]').count()).toBe(1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('[role="combobox"]', { state: 'detached' });

  // Each opening starts empty; the backdrop closes; Ctrl+K closes it too.
  await page.click('.titlebar .search, button.search');
  await page.waitForSelector('[role="combobox"]:focus');
  expect(await page.inputValue('[role="combobox"]')).toBe('');
  await page.mouse.click(20, 880);
  await page.waitForSelector('[role="combobox"]', { state: 'detached' });
  await page.keyboard.press('Control+Shift+K');
  await page.waitForSelector('[role="combobox"]:focus');
  await page.keyboard.press('Control+k');
  await page.waitForSelector('[role="combobox"]', { state: 'detached' });

  // A chosen action runs after the palette closed: settings by its entry.
  await page.keyboard.press('Control+k');
  await page.keyboard.type('settings');
  await page.keyboard.press('Enter');
  await until(async () => (await dialogTitle(page)) === 'Settings');
  await page.keyboard.press('Escape');
  expect(errors).toEqual([]);
});

test('palette: a long list draws more as it scrolls, from its top on a new query and down to the selected row; status events touch only the rows they change', async () => {
  const tasks = Array.from({ length: 150 }, (_, i) => task(`m${i}`, i % 2 ? 'p1' : 'plain', { title: `Job ${i}` }));
  const { page, errors } = await open({ fixtures: fixturesWith({ get_state: { value: snapshot({ tasks, statuses: {} }) } }) });
  await page.waitForSelector('.sidebar');
  const options = () => page.locator('[role="option"]').count();
  await page.keyboard.press('Control+k');
  await page.waitForSelector('[role="combobox"]:focus');
  expect(await options()).toBe(50);
  await page.evaluate(() => { const l = document.querySelector('[role="listbox"]'); l.scrollTop = l.scrollHeight; });
  await until(async () => (await options()) === 100);
  // A new query shows its first row, however far the list was scrolled.
  await page.keyboard.type('job');
  await until(async () => (await options()) === 50);
  expect(await page.evaluate(() => document.querySelector('[role="listbox"]').scrollTop)).toBe(0);
  await page.keyboard.press('Escape');
  await page.waitForSelector('[role="combobox"]', { state: 'detached' });

  // Up on the first row draws down to the last and shows it.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('[role="combobox"]:focus');
  await page.keyboard.press('ArrowUp');
  await until(async () => page.evaluate(() => {
    const id = document.querySelector('[role="combobox"]').getAttribute('aria-activedescendant');
    const row = document.getElementById(id)?.getBoundingClientRect();
    const list = document.querySelector('[role="listbox"]').getBoundingClientRect();
    return row && row.top >= list.top && row.bottom <= list.bottom + 1
      && document.getElementById(id).textContent.includes('New task in plain');
  }));
  expect(await options()).toBe(150 + 2 + (await page.locator('[role="option"][data-key^="action:"]').count()));

  // On a query, a status event of a task it does not show changes nothing in
  // the list; one of a task it shows changes that row's dot and hint.
  await page.keyboard.type('job 7');
  await until(async () => (await options()) === tasks.filter((x) => x.title.includes('7')).length);
  const changed = (id, status) => page.evaluate(async ([taskId, s]) => {
    const nodes = new Set();
    const obs = new MutationObserver((records) => { for (const m of records) nodes.add(m.target); });
    obs.observe(document.querySelector('[role="listbox"]'), { subtree: true, childList: true, attributes: true, characterData: true });
    window.__test.emit('task-status', { task_id: taskId, status: s });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
    obs.disconnect();
    return [...nodes].map((n) => {
      const el = n.nodeType === 1 ? n : n.parentElement;
      return `${el.closest('[data-key]')?.dataset.key} ${el.classList[0]}`;
    });
  }, [id, status]);
  expect(await changed('m1', 'working')).toEqual([]);
  expect((await changed('m7', 'working')).sort()).toEqual(['task:m7 dot', 'task:m7 hint']);
  expect(errors).toEqual([]);
});

// ---- main --------------------------------------------------------------------

build(dist, []);
build(harnessDist, ['--config', join(ui, 'tests', 'browser', 'harness.vite.js')]);
const server = await serve(dist);
const harnessServer = await serve(harnessDist);
origin = `http://127.0.0.1:${server.address().port}/`;
harnessOrigin = `http://127.0.0.1:${harnessServer.address().port}/`;
browser = await chromium.launch({ executablePath: findChromium(), headless: true });

const failed = await runTests(browser, tests, process.argv[2]);
await browser.close();
server.close();
harnessServer.close();
process.exit(failed ? 1 : 0);
