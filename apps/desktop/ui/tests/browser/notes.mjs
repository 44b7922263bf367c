// Browser tests of the note editor and note tabs in the built page, in
// headless Chromium. On top of the shared fake host, this suite keeps a folder
// of notes in the page the way the core does (stamps that move with every
// write, the notes' error codes), lets a test hold or fail a command, and
// keeps the window's close handler so a test can close the window.
import { join } from 'node:path';
import { expect, openPage, runSuite, ui, until } from './kit.mjs';

// Its own build folder, so it can build beside the other browser suites.
const out = join(ui, 'dist-notes');

const project = (id) => ({
  id, name: id, location: { kind: 'local', path: `/src/${id}` }, base_branch: 'main', git: true,
  board: { columns: [{ id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' }] }, repos: [],
});
const fixtures = () => ({
  get_state: { value: {
    projects: [project('p1')], tasks: [], statuses: {}, distros: [], links: [], handles: {},
    links_paused: false, packaged: false, platform: 'linux', settings: { language: 'en' },
  } },
  crash_report: { value: null },
  memory_mb: { value: 200 },
  claude_usage: { value: null },
  base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } },
});

// Runs in the page after the fake host is installed.
function notesHost(files) {
  const h = window.__zentaHost;
  const plain = h.invoke.bind(h);
  const md = { files: new Map(Object.entries(files)), stamp: 100, holds: new Set(), held: [], fail: {}, close: null };
  for (const f of md.files.values()) f.stamp = String(++md.stamp);
  window.__md = md;
  const pathOf = (a, name = a.name) => `/src/${a.projectId}/${name}`;
  const ops = {
    md_create(a) {
      for (let n = 1; ; n++) {
        const name = n === 1 ? `${a.base}.md` : `${a.base}-${n}.md`;
        if (!md.files.has(pathOf(a, name))) {
          md.files.set(pathOf(a, name), { text: '', stamp: String(++md.stamp) });
          return { name, path: pathOf(a, name) };
        }
      }
    },
    md_list(a) {
      const dir = `/src/${a.projectId}/`;
      return [...md.files.keys()].filter((p) => p.startsWith(dir)).map((p) => ({ name: p.slice(dir.length), path: p }));
    },
    md_read(a) {
      const f = md.files.get(pathOf(a));
      if (!f) throw 'MD_GONE';
      return { text: f.text, stamp: f.stamp };
    },
    md_write(a) {
      const f = md.files.get(pathOf(a));
      if (a.expected !== null && f && f.stamp !== a.expected) throw 'MD_CHANGED';
      md.files.set(pathOf(a), { text: a.text, stamp: String(++md.stamp) });
      return String(md.stamp);
    },
    md_rename(a) {
      if (md.files.has(pathOf(a, a.to))) throw 'MD_EXISTS';
      const f = md.files.get(pathOf(a, a.from));
      if (!f) throw 'MD_IO';
      md.files.delete(pathOf(a, a.from));
      md.files.set(pathOf(a, a.to), f);
      return { name: a.to, path: pathOf(a, a.to) };
    },
    md_discard_if_empty(a) {
      if (md.files.get(pathOf(a))?.text === '') md.files.delete(pathOf(a));
      return null;
    },
  };
  h.invoke = (name, args, headers) => {
    const recorded = plain(name, args, headers);
    if (!(name in ops)) return recorded;
    const run = () => {
      if (name in md.fail) return Promise.reject(md.fail[name]);
      try {
        return Promise.resolve(ops[name](args));
      } catch (e) {
        return Promise.reject(e);
      }
    };
    if (md.holds.has(name)) return new Promise((ok) => md.held.push(() => ok(run())));
    return run();
  };
  h.window.onCloseRequested = (handler) => {
    md.close = handler;
    return () => {};
  };
  // Writes made outside the page.
  md.outside = (path, text) => md.files.set(path, { text, stamp: String(++md.stamp) });
  md.text = (path) => md.files.get(path)?.text ?? null;
}

// ---- the runner ----------------------------------------------------------------

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

let browser;
let origin;

// With `clock` the page's time stands still and moves only by runFor,
// however slow the machine is.
function open({ files = {}, storage = {}, clock = true } = {}) {
  return openPage(browser, origin, { fixtures: fixtures(), storage, extend: notesHost, extra: files,
                                     clock: clock ? Date.parse('2026-12-31T12:00:00Z') : null });
}

const calls = (page, name) => page.evaluate((n) => window.__test.calls.filter((c) => !n || c.name === n), name);
const onDisk = (page, path) => page.evaluate((p) => window.__md.text(p), path);
const area = '.pane:not(.hidden) .note textarea';
const bar = (page) => page.locator('.pane:not(.hidden) .note .bar').textContent();

// A note of the project open in its tab, read and focused. The tab strip and
// its new button show once a pane is open: a terminal first, when none is.
async function openNote(page, name) {
  if ((await page.locator('.strip .new').count()) === 0) {
    await page.keyboard.press('Control+Shift+T');
    await page.waitForSelector('.strip .new');
  }
  await page.click('.strip .new');
  await page.click('text=Open note…');
  await page.click(`[role="menu"] button:has-text("${name}")`);
  await until(async () => page.evaluate((css) => {
    const el = document.querySelector(css);
    return el && !el.readOnly && document.activeElement === el;
  }, area));
}

// ---- the editor ------------------------------------------------------------------

test('autosave: typing writes nothing; a second after the last key the text goes with the stamp of the write before', async () => {
  const { page, errors } = await open({ files: { '/src/p1/a.md': { text: 'x' } } });
  await openNote(page, 'a.md');
  await page.keyboard.type('12');
  await page.clock.runFor(900);
  await page.keyboard.type('3');
  await page.clock.runFor(900);
  expect(await calls(page, 'md_write')).toEqual([]);
  expect(await bar(page)).toContain('Saving…');
  await page.clock.runFor(150);
  await until(async () => (await calls(page, 'md_write')).length === 1);
  await page.keyboard.type('4');
  await page.clock.runFor(1100);
  await until(async () => (await calls(page, 'md_write')).length === 2);
  expect((await calls(page, 'md_write')).map((c) => [c.args.text, c.args.expected])).toEqual([['x123', '101'], ['x1234', '102']]);
  await until(async () => (await bar(page)).includes('Saved'));
  expect(errors).toEqual([]);
});

test('a change made outside: the conflict bar, then "Keep mine" writes without a stamp and "Reload" shows the file', async () => {
  const { page } = await open({ files: { '/src/p1/a.md': { text: 'x' } } });
  await openNote(page, 'a.md');
  await page.evaluate(() => window.__md.outside('/src/p1/a.md', 'theirs'));
  await page.keyboard.type('!');
  await page.clock.runFor(1100);
  await until(async () => (await bar(page)).includes('Changed outside Zenta'));
  expect(await onDisk(page, '/src/p1/a.md')).toBe('theirs');
  await page.keyboard.type('?');
  await page.clock.runFor(2000);
  expect(await onDisk(page, '/src/p1/a.md')).toBe('theirs');
  await page.click('.note .bar button:has-text("Keep mine")');
  await until(async () => (await onDisk(page, '/src/p1/a.md')) === 'x!?');
  expect((await calls(page, 'md_write')).at(-1).args.expected).toBe(null);

  await page.evaluate(() => window.__md.outside('/src/p1/a.md', 'theirs again'));
  await page.focus(area);
  await page.keyboard.type('.');
  await page.clock.runFor(1100);
  await until(async () => (await bar(page)).includes('Changed outside Zenta'));
  await page.click('.note .bar button:has-text("Reload")');
  await until(async () => (await page.inputValue(area)) === 'theirs again');
  expect(await bar(page)).toContain('Saved');
});

test('a note that cannot be read says why and stays empty and read-only', async () => {
  const { page } = await open({ files: { '/src/p1/latin.md': { text: '' } } });
  await page.evaluate(() => { window.__md.fail.md_read = 'MD_ENCODING'; });
  await page.keyboard.press('Control+Shift+T');
  await page.click('.strip .new');
  await page.click('text=Open note…');
  await page.click('[role="menu"] button:has-text("latin.md")');
  await page.waitForSelector('.toast');
  expect(await page.locator('.toast').textContent()).toContain('This file is not UTF-8');
  expect(await page.evaluate((css) => document.querySelector(css).readOnly, area)).toBe(true);
  await page.focus(area);
  await page.keyboard.type('typed');
  await page.keyboard.press('Control+s');
  await page.clock.runFor(2000);
  expect(await calls(page, 'md_write')).toEqual([]);
});

test('keys: Enter continues a list, Tab indents, Ctrl+B wraps, Ctrl+S saves now, Ctrl+E previews; undo takes a wrap back', async () => {
  const { page } = await open({ files: { '/src/p1/a.md': { text: '' } } });
  await openNote(page, 'a.md');
  await page.keyboard.type('3) one');
  await page.keyboard.press('Enter');
  await page.keyboard.type('two');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Control+b');
  expect(await page.inputValue(area)).toBe('3) one\n4) two\n  **Bold**');
  await page.keyboard.press('Control+z');
  expect(await page.inputValue(area)).toBe('3) one\n4) two\n  ');
  await page.keyboard.press('Control+s');
  await until(async () => (await onDisk(page, '/src/p1/a.md')) === '3) one\n4) two\n  ');
  await page.keyboard.press('Control+e');
  await page.waitForSelector('.pane:not(.hidden) .preview ol');
  const html = await page.locator('.pane:not(.hidden) .preview').innerHTML();
  expect(html.replace(/<!---->/g, '')).toBe('<ol><li>one</li><li>two</li></ol>');
  await page.keyboard.press('Control+e');
  await until(async () => page.evaluate((css) => document.activeElement === document.querySelector(css), area));
});

test('the toolbar marks the line and a pasted text arrives at the cursor as typed', async () => {
  const { page } = await open({ files: { '/src/p1/a.md': { text: 'item' } } });
  await openNote(page, 'a.md');
  await page.click('.note [role="toolbar"] button[aria-label="Checklist item"]');
  expect(await page.inputValue(area)).toBe('- [ ] item');
  await page.click('.note [role="toolbar"] button[aria-label="Heading"]');
  expect(await page.inputValue(area)).toBe('## item');
  await page.click('.note [role="toolbar"] button[aria-label="Heading"]');
  expect(await page.inputValue(area)).toBe('item');
  await page.evaluate(() => document.querySelector('.pane:not(.hidden) .note textarea').setSelectionRange(2, 2));
  const tab = await page.evaluate(() => document.querySelector('.pane:not(.hidden)').dataset.paneId);
  await page.keyboard.press('Control+e');
  await page.waitForSelector('.pane:not(.hidden) .preview');
  await page.evaluate((id) => window.dispatchEvent(new CustomEvent('zenta:paste', { detail: { id, text: 'PASTE' } })), tab);
  await until(async () => (await page.locator(area).count()) === 1 && (await page.inputValue(area)) === 'itPASTEem');
  await page.clock.runFor(1100);
  await until(async () => (await onDisk(page, '/src/p1/a.md')) === 'itPASTEem');
});

test('the preview: a box ticks its own line, links open outside and never in the window, markup stays text', async () => {
  const text = '- [ ] one\n  - [ ] two\n\n[site](https://x.org) <img src=x onerror="window.__owned=1">';
  const { page } = await open({ files: { '/src/p1/a.md': { text } } });
  await openNote(page, 'a.md');
  await page.keyboard.press('Control+e');
  await page.click('.preview input[data-line="1"]');
  await page.clock.runFor(1100);
  await until(async () => (await onDisk(page, '/src/p1/a.md'))?.startsWith('- [ ] one\n  - [x] two\n'));
  expect(await page.locator('.preview input[data-line="1"]').isChecked()).toBe(true);
  const url = page.url();
  await page.click('.preview a');
  await page.click('.preview a', { button: 'middle' });
  expect((await calls(page, 'open_url')).map((c) => c.args)).toEqual([{ url: 'https://x.org' }, { url: 'https://x.org' }]);
  expect(page.url()).toBe(url);
  expect(await page.locator('.preview img').count()).toBe(0);
  expect(await page.evaluate(() => window.__owned)).toBe(undefined);
});

// ---- note tabs -------------------------------------------------------------------

test('renaming a note: the pending text is written first under the old name, then the file renamed', async () => {
  const { page } = await open({ files: { '/src/p1/notes.md': { text: '' } } });
  await openNote(page, 'notes.md');
  await page.keyboard.type('draft');
  await page.dblclick('.tab.active .tab-main');
  const field = page.locator('.tab input.rename');
  expect(await field.inputValue()).toBe('notes');
  await field.fill('Plan');
  await field.press('Enter');
  await until(async () => (await page.locator('.tab.active .name').textContent()) === 'Plan.md');
  const n = (await calls(page)).filter((c) => c.name === 'md_write' || c.name === 'md_rename');
  expect(n.map((c) => [c.name, c.args.name ?? c.args.to])).toEqual([['md_write', 'notes.md'], ['md_rename', 'Plan.md']]);
  expect(await onDisk(page, '/src/p1/Plan.md')).toBe('draft');
  expect(await page.locator('.pane:not(.hidden) .note .path').textContent()).toBe('/src/p1/Plan.md');
  await page.focus(area);
  await page.keyboard.type('!');
  await page.clock.runFor(1100);
  await until(async () => (await onDisk(page, '/src/p1/Plan.md')) === 'draft!');
});

test('a new note closed untouched leaves no file; after a rename it stays', async () => {
  const { page } = await open();
  await page.keyboard.press('Control+Shift+M');
  await until(async () => (await page.locator('.tab.active .name').count()) === 1);
  expect(await page.locator('.tab.active .name').textContent()).toBe('notes.md');
  await page.click('.tab.active .close');
  await until(async () => (await calls(page, 'md_discard_if_empty')).length === 1);
  expect(await onDisk(page, '/src/p1/notes.md')).toBe(null);

  await page.keyboard.press('Control+Shift+M');
  await until(async () => (await page.locator('.tab.active .name').count()) === 1);
  await page.dblclick('.tab.active .tab-main');
  await page.locator('.tab input.rename').fill('kept');
  await page.locator('.tab input.rename').press('Enter');
  await until(async () => (await page.locator('.tab.active .name').textContent()) === 'kept.md');
  await page.click('.tab.active .close');
  await page.clock.runFor(500);
  expect((await calls(page, 'md_discard_if_empty')).length).toBe(1);
  expect(await onDisk(page, '/src/p1/kept.md')).toBe('');
});

test('open notes come back after a reload; one whose file went is dropped', async () => {
  const { page } = await open({ files: { '/src/p1/a.md': { text: 'A' }, '/src/p1/b.md': { text: 'B' } }, clock: false });
  await openNote(page, 'a.md');
  await openNote(page, 'b.md');
  await page.click('.tab:has-text("a.md") .tab-main');
  await until(async () => JSON.parse(await page.evaluate(() => localStorage.getItem('zenta.notes.v1')) ?? '[]').length === 2);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('zenta.notes.v1')));
  expect(stored).toEqual([
    { projectId: 'p1', taskId: null, name: 'a.md', path: '/src/p1/a.md', fresh: false, active: true },
    { projectId: 'p1', taskId: null, name: 'b.md', path: '/src/p1/b.md', fresh: false, active: false },
  ]);
  // The page's fake folder starts again from the init script: b.md is gone.
  await page.evaluate(() => sessionStorage.setItem('drop-b', '1'));
  await page.addInitScript(() => { if (sessionStorage.getItem('drop-b')) window.__md.files.delete('/src/p1/b.md'); });
  await page.reload();
  await page.waitForSelector('.page');
  await until(async () => (await page.locator('.tab').count()) === 1);
  expect(await page.locator('.tab.active .name').textContent()).toBe('a.md');
  await until(async () => page.evaluate((css) => document.querySelector(css)?.value === 'A', area));
});

test('closing the window waits for the notes being saved, at most 2 s', async () => {
  const { page } = await open({ files: { '/src/p1/a.md': { text: '' } } });
  await openNote(page, 'a.md');
  await page.keyboard.type('unsaved');
  await page.evaluate(() => {
    window.__md.holds.add('md_write');
    window.__closed = false;
    Promise.resolve(window.__md.close({ preventDefault() {} })).then(() => { window.__closed = true; });
  });
  await until(async () => (await calls(page, 'md_write')).length === 1);
  expect((await calls(page, 'md_write'))[0].args.text).toBe('unsaved');
  await page.clock.runFor(1900);
  expect(await page.evaluate(() => window.__closed)).toBe(false);
  await page.clock.runFor(200);
  await until(() => page.evaluate(() => window.__closed));
});

// ---- main ------------------------------------------------------------------------

await runSuite(tests, out, (b, o) => {
  browser = b;
  origin = o;
});
