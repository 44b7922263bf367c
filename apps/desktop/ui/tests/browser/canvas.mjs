// Browser tests of the canvas view in the built page, in headless Chromium
// with the fake host: cards placed, moved, snapped, resized and maximised
// with the real pointer; zoom and pan; sticky notes kept in local storage;
// links drawn from a card's handle, their chips, log popover and pause
// toggle; and the dots that messages send along a link.
import { join } from 'node:path';
import { expect, openPage, runSuite, ui, until } from './kit.mjs';

// Its own build folder, so it can build beside the other browser suites.
const out = join(ui, 'dist-canvas');

const project = (id) => ({
  id, name: id, location: { kind: 'local', path: `/src/${id}` }, base_branch: 'main', git: true,
  board: { columns: [{ id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' }] }, repos: [],
});
const task = (id, agent = 'claude') => ({
  id, project_id: 'p1', title: `Task ${id}`, prompt: '', branch: `zenta/${id}`, worktree: `/w/${id}`,
  agent, port: 3100, created_at: 1, started: true, draft: null, column: 'backlog', column_since: 1,
  pinned: false, pr: null, in_project: false, repos: [],
});
const link = (msgs = 0, tokens = 0) => ({ id: 'l1', from: 'a', to: 'b', msgs, tokens });
const handles = { a: 'alpha', b: 'beta', s: 'shelly' };
const fixtures = (state = {}) => ({
  get_state: { value: {
    projects: [project('p1')], tasks: [task('a'), task('b', 'codex'), task('s', 'shell'), task('c', 'gemini')],
    statuses: { a: 'working' }, distros: [], links: [link()], handles, links_paused: false, packaged: false,
    platform: 'linux', settings: { language: 'en' }, ...state,
  } },
  crash_report: { value: null },
  memory_mb: { value: 200 },
  claude_usage: { value: null },
  base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } },
  link_log: { value: [] },
});

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let browser;
let origin;

async function open({ fx = fixtures(), storage = {}, media = {}, clock = null } = {}) {
  const r = await openPage(browser, origin, { fixtures: fx, storage: { 'zenta.mode': 'canvas', ...storage }, media, clock });
  await r.page.waitForSelector('.canvas');
  return r;
}
// Opens the tasks' agent panes from the sidebar; returns their pane ids.
async function cards(page, ...ids) {
  const panes = [];
  for (const id of ids) {
    await page.click(`.sidebar [data-task-id="${id}"] button.open`);
    panes.push(await until(() => page.evaluate((n) => document.querySelectorAll('.pane.card')[n]?.dataset.paneId, panes.length)));
  }
  return panes;
}
const box = (page, sel) => page.locator(sel).first().boundingBox();
const pane = (id) => `.pane[data-pane-id="${id}"]`;
const sent = (page, name) => page.evaluate((n) => window.__test.calls.filter((c) => c.name === n).map((c) => c.args), name);
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('zenta.canvas.v1') ?? 'null'));
const toast = async (page) => (await page.locator('.toast:not([inert])').textContent()).trim();
const round = (b) => [Math.round(b.x), Math.round(b.y), Math.round(b.width), Math.round(b.height)];
// A press at a point, a move in small steps and a release, with keys held.
async function dragFrom(page, from, dx, dy, { keys = [] } = {}) {
  await page.mouse.move(from.x, from.y);
  for (const k of keys) await page.keyboard.down(k);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps: 8 });
  const during = await page.evaluate(() => [...document.querySelectorAll('.guide')].map((g) => g.className.split(' ').find((c) => c === 'v' || c === 'h')));
  await page.mouse.up();
  for (const k of keys) await page.keyboard.up(k);
  return during;
}
const headOf = async (page, id) => {
  const b = await box(page, `${pane(id)} .head`);
  return { x: b.x + 80, y: b.y + b.height / 2 };
};

// ---- cards, zoom and pan -------------------------------------------------------

test('cards: free spots, raised on press, zoom steps that keep the focus, show all with one card', async () => {
  const { page, errors } = await open();
  const stage = await box(page, '.stage');
  const [a, b] = await cards(page, 'a', 'b');
  expect(round(await box(page, pane(a)))).toEqual([Math.round(stage.x + 32), Math.round(stage.y + 32), 520, 340]);
  expect(round(await box(page, pane(b)))).toEqual([Math.round(stage.x + 580), Math.round(stage.y + 32), 520, 340]);
  const z = (id) => page.evaluate((q) => Number(document.querySelector(q).style.zIndex), pane(id));
  expect((await z(b)) > (await z(a))).toBe(true);
  await page.mouse.click((await headOf(page, a)).x, (await headOf(page, a)).y);
  expect((await z(a)) > (await z(b))).toBe(true);
  // The head names the agent pane: its title, handle, lead mark and status.
  expect((await page.locator(`${pane(a)} .head`).innerText()).replace(/\s+/g, ' ').trim()).toBe('Task a @alpha lead working');
  expect(await page.locator(`${pane(b)} .head .lead`).count()).toBe(0);

  // "+" three times: 120 %, 144 %, 160 %, then it is off; the pane keeps the focus.
  await page.evaluate(() => document.querySelector('.pane.focused .xterm-helper-textarea')?.focus());
  const focused = () => page.evaluate(() => document.activeElement?.closest('[data-pane-id]')?.dataset.paneId ?? null);
  const before = await focused();
  const zoomText = () => page.locator('.toolbar .value').innerText();
  const seen = [];
  for (let i = 0; i < 3; i++) {
    await page.click('.toolbar [aria-label="Zoom in"]');
    seen.push(await zoomText());
  }
  expect(seen).toEqual(['120%', '144%', '160%']);
  expect(await page.locator('.toolbar [aria-label="Zoom in"]').isDisabled()).toBe(true);
  expect(await focused()).toBe(before);
  expect((await stored(page)).zoom).toBe(1.6);
  for (let i = 0; i < 8; i++) if (!(await page.locator('.toolbar [aria-label="Zoom out"]').isDisabled())) await page.click('.toolbar [aria-label="Zoom out"]');
  expect([await zoomText(), await page.locator('.toolbar [aria-label="Zoom out"]').isDisabled()]).toEqual(['40%', true]);
  // The terminal is drawn at the zoom's scale, once the zoom rests.
  await until(() => page.evaluate((q) => document.querySelector(`${q} .xterm`)?.closest('[data-terminal]')
    .xterm.options.fontSize === 5.25, pane(a)));
  // A step shows the cards at the new zoom at once, through the layer's
  // transform, and lays them out at it once the zoom rests.
  const step = await page.evaluate(async (q) => {
    document.querySelector('.toolbar [aria-label="Zoom in"]').click();
    await new Promise((r) => setTimeout(r));
    const card = document.querySelector(q);
    return [card.style.width, Math.round(card.getBoundingClientRect().width), card.parentElement.style.transform !== ''];
  }, pane(a));
  expect(step).toEqual(['208px', 250, true]);
  await until(() => page.evaluate((q) => {
    const card = document.querySelector(q);
    return card.style.width === '249.6px' && card.parentElement.style.transform === '';
  }, pane(a)));

  // Show all with one card: zoom 1 at most, centred across, 32 px from the top.
  await page.click(`${pane(b)} .head .close`);
  await page.keyboard.press('Control+0');
  await until(async () => (await zoomText()) === '100%');
  await page.waitForTimeout(500);
  const shown = await box(page, pane(a));
  const width = Math.max(480, 1440 - 272);
  expect([Math.round(shown.x - stage.x - (width - 520) / 2), Math.round(shown.y - stage.y)]).toEqual([0, 32]);
  expect(errors).toEqual([]);
});

test('moving snaps to the other cards with a guide, never with Alt; resizing stops at 260 x 160', async () => {
  const { page } = await open();
  const [a, b] = await cards(page, 'a', 'b');
  const A = await box(page, pane(a));
  const B = await box(page, pane(b));
  // a's right edge to 5 px short of b's left edge less the 16 px gap: it snaps there.
  const guides = await dragFrom(page, await headOf(page, a), 0, 380);
  expect(guides).toEqual([]);
  const moved = await box(page, pane(a));
  const dx = B.x - 16 - (moved.x + moved.width) - 5;
  expect(await dragFrom(page, await headOf(page, a), dx, 0)).toEqual(['v']);
  expect(Math.round((await box(page, pane(a))).x + A.width)).toBe(Math.round(B.x - 16));
  expect(await page.locator('.guide').count()).toBe(0);
  // With Alt held the card goes exactly where the pointer took it.
  const here = await box(page, pane(a));
  expect(await dragFrom(page, await headOf(page, a), 7, 3, { keys: ['Alt'] })).toEqual([]);
  const after = await box(page, pane(a));
  expect([Math.round(after.x - here.x), Math.round(after.y - here.y)]).toEqual([7, 3]);
  // A drag of 3 px moves nothing.
  await dragFrom(page, await headOf(page, a), 3, 0);
  expect(round(await box(page, pane(a)))).toEqual(round(after));
  // The corner handle resizes, down to 260 x 160 at most.
  const corner = await box(page, `${pane(a)} .resize`);
  await dragFrom(page, { x: corner.x + 7, y: corner.y + 7 }, -400, -250, { keys: ['Alt'] });
  const small = await box(page, pane(a));
  expect([Math.round(small.width), Math.round(small.height)]).toEqual([260, 160]);
  // Double click on the head maximises, and again gives the place back.
  await page.mouse.dblclick((await headOf(page, a)).x, (await headOf(page, a)).y);
  await page.waitForTimeout(500);
  const big = await box(page, pane(a));
  const stage = await box(page, '.stage');
  expect([Math.round(big.x - stage.x), Math.round(big.y - stage.y), Math.round(big.width)]).toEqual([16, 16, 1168 - 32]);
  await page.mouse.dblclick((await headOf(page, a)).x, (await headOf(page, a)).y);
  await page.waitForTimeout(500);
  expect(round(await box(page, pane(a)))).toEqual(round(small));
});

test('pan and zoom: a drag and the wheel on the surface move the view; Ctrl and the wheel zoom about the pointer', async () => {
  const { page } = await open();
  const [a] = await cards(page, 'a');
  const stage = await box(page, '.stage');
  await dragFrom(page, { x: stage.x + 900, y: stage.y + 600 }, -100, -50);
  expect((await stored(page)).pan).toEqual({ x: -100, y: -50 });
  await page.mouse.move(stage.x + 900, stage.y + 600);
  await page.mouse.wheel(30, 40);
  await until(async () => JSON.stringify((await stored(page)).pan) === JSON.stringify({ x: -130, y: -90 }));
  // Over a card the wheel is the card's.
  const card = await box(page, pane(a));
  await page.mouse.move(card.x + 200, card.y + 200);
  await page.mouse.wheel(0, 100);
  await page.waitForTimeout(100);
  expect((await stored(page)).pan).toEqual({ x: -130, y: -90 });
  // Ctrl and the wheel over the card: the point under the pointer stays put.
  const point = { x: card.x + 200, y: card.y + 100 };
  await page.mouse.move(point.x, point.y);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await until(async () => (await stored(page)).zoom > 1);
  const { pan, zoom } = await stored(page);
  expect(Math.abs(zoom - Math.exp(0.15)) < 0.001).toBe(true);
  const cx = point.x - stage.x;
  const cy = point.y - stage.y;
  // Before: canvas point ((cx + 130) / 1, (cy + 90) / 1); after, the same point is at the pointer.
  expect([Math.round(pan.x + (cx + 130) * zoom - cx), Math.round(pan.y + (cy + 90) * zoom - cy)]).toEqual([0, 0]);
});

test('notes: restored from storage as text, typed text stored, a new one in a free spot, closed', async () => {
  const note = { id: 'note-1', text: '<img src=x onerror="window.__owned=1">kept', x: 40, y: 60, w: 300, h: 220 };
  const { page } = await open({ storage: { 'zenta.canvas.v1': JSON.stringify({ notes: [note, { id: 'broken', x: 'a' }], pan: { x: 10, y: 20 }, zoom: 5 }) } });
  await page.waitForSelector('.note');
  expect(await page.locator('.note').count()).toBe(1);
  expect(await page.locator('.note textarea').inputValue()).toBe(note.text);
  expect(await page.locator('.note img').count()).toBe(0);
  expect(await page.locator('.toolbar .value').innerText()).toBe('160%');
  const stage = await box(page, '.stage');
  expect(round(await box(page, '.note'))).toEqual([Math.round(stage.x + 10 + 40 * 1.6), Math.round(stage.y + 20 + 60 * 1.6), 480, 352]);
  expect(await page.locator('.note .head .label').innerText()).toBe('NOTE');
  await page.fill('.note textarea', 'buy milk');
  expect((await stored(page)).notes[0].text).toBe('buy milk');
  await page.click('.toolbar .tb:text("Note")');
  await until(async () => (await page.locator('.note').count()) === 2);
  const made = (await stored(page)).notes[1];
  expect([made.text, made.w, made.h, made.id.startsWith('note-')]).toEqual(['', 260, 200, true]);
  await page.click(`.note[data-note-id="${note.id}"] .close`);
  await until(async () => (await page.locator('.note').count()) === 1);
  expect((await stored(page)).notes.map((n) => n.id)).toEqual([made.id]);
  await page.reload();
  await page.waitForSelector('.note');
  expect(await page.evaluate(() => [document.querySelectorAll('.note').length, window.__owned])).toEqual([1, undefined]);
});

// ---- links ---------------------------------------------------------------------

async function drawLink(page, fromPane, to) {
  const h = await box(page, `.handle[data-pane="${fromPane}"]`);
  await page.mouse.move(h.x + 7, h.y + 7);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 10 });
  const line = await page.locator('svg.links line.drawing').count();
  await page.mouse.up();
  return line;
}

test('links: drops on a shell pane, the empty surface, the own card and another agent, with their toasts', async () => {
  const fx = fixtures({ links: [] });
  fx.link_create = { value: { links: [{ id: 'l2', from: 'c', to: 'a', msgs: 0, tokens: 0 }], handles: { ...handles, c: 'gemma' } } };
  const { page } = await open({ fx });
  const [a, c] = await cards(page, 'a', 'c');
  await page.click('.toolbar .tb:text("Terminal")');
  const s = await until(() => page.evaluate(() => document.querySelector('.pane.card[data-kind="shell"]')?.dataset.paneId));
  // Agent panes have a handle, named for what it does; a plain terminal has none.
  expect(await page.getByRole('button', { name: 'Drag onto another agent to link them' }).count()).toBe(2);
  const inside = async (id) => { const b = await box(page, pane(id)); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; };
  expect(await drawLink(page, c, await inside(s))).toBe(1);
  expect(await toast(page)).toBe("That is not a task's agent.");
  const stage = await box(page, '.stage');
  await drawLink(page, c, { x: stage.x + 1100, y: stage.y + 700 });
  expect(await toast(page)).toBe("Drop the link on another agent's terminal.");
  await drawLink(page, c, await inside(c));
  await page.waitForTimeout(100);
  expect(await sent(page, 'link_create')).toEqual([]);
  await drawLink(page, c, await inside(a));
  await until(async () => (await sent(page, 'link_create')).length === 1);
  expect(await sent(page, 'link_create')).toEqual([{ from: 'c', to: 'a' }]);
  await until(async () => (await toast(page)) === 'Linked: @gemma can send requests to @alpha.');
  expect(await page.locator('svg.links line.drawing').count()).toBe(0);
  // The new link is drawn with its chip; both handles are lit.
  await page.waitForSelector('svg.links path.link', { state: 'attached' });
  expect((await page.locator('.chip').innerText()).trim()).toBe('@alpha · no messages yet');
  expect(await page.locator('.handle.lit').count()).toBe(2);
});

test('links: chips count messages; the popover shows the log as text, drops a stale answer, reloads, removes', async () => {
  const { page } = await open();
  await cards(page, 'a', 'b');
  await page.waitForSelector('.chip');
  expect((await page.locator('.chip').innerText()).trim()).toBe('@beta · no messages yet');
  await page.evaluate((l) => window.__test.emit('links-changed', { links: [l], handles: { a: 'alpha', b: 'beta' } }), link(2, 40));
  await until(async () => (await page.locator('.chip').innerText()).trim() === '@beta · 2 msg · ~40 tokens');
  await page.evaluate(() => window.__test.hold('link_log'));
  await page.click('.chip');
  await page.waitForSelector('.popover .spinner');
  expect((await page.locator('.popover .who').innerText()).trim()).toBe('@alpha → @beta');
  // Closed by a press on the surface, opened again: the first answer comes too late.
  const stage = await box(page, '.stage');
  await page.mouse.click(stage.x + 1100, stage.y + 700);
  expect(await page.locator('.popover').count()).toBe(0);
  await page.click('.chip');
  await page.evaluate(() => window.__test.held.link_log[0].ok([{ dir: 'to', text: 'stale', tokens: 1, at: 1 }]));
  await page.waitForTimeout(100);
  expect(await page.locator('.popover .spinner').count()).toBe(1);
  await page.evaluate(() => window.__test.held.link_log[1].ok([
    { dir: 'to', text: '<b>bold</b> please review', tokens: 12, at: 1 }, { dir: 'from', text: 'done', tokens: 1, at: 2 }]));
  await until(async () => (await page.locator('.popover .entry').count()) === 2);
  expect(await page.locator('.popover .entry .dir').allInnerTexts()).toEqual(['@alpha → @beta · ~12 tokens', '@beta → @alpha · ~1 tokens']);
  expect(await page.locator('.popover .entry .text').first().innerText()).toBe('<b>bold</b> please review');
  expect(await page.locator('.popover b').count()).toBe(0);
  // A links-changed event reads the log again.
  await page.evaluate((l) => window.__test.emit('links-changed', { links: [l], handles: { a: 'alpha', b: 'beta' } }), link(3, 44));
  await until(() => page.evaluate(() => window.__test.held.link_log.length === 3));
  await page.evaluate(() => window.__test.held.link_log[2].ok([]));
  await until(async () => (await page.locator('.popover .empty').count()) === 1);
  expect((await page.locator('.popover .empty').innerText()).trim()).toBe('No messages yet. @alpha can write through the zenta command.');
  await page.click('.popover .remove');
  await until(async () => (await sent(page, 'link_remove')).length === 1);
  expect(await sent(page, 'link_remove')).toEqual([{ id: 'l1' }]);
  await until(async () => (await page.locator('.chip').count()) === 0);
  expect(await page.locator('.popover').count()).toBe(0);
});

test('links: the pause toggle; a link whose target card ended is not drawn', async () => {
  const fx = fixtures();
  fx.links_pause = { value: null };
  const { page } = await open({ fx });
  const [, b] = await cards(page, 'a', 'b');
  const toggle = page.locator('.toolbar .tb', { hasText: 'links' });
  expect((await toggle.innerText()).trim()).toBe('⏸ Pause links');
  await toggle.click();
  await until(async () => (await toast(page)) === 'Links paused.');
  expect([(await toggle.innerText()).trim(), await sent(page, 'links_pause')]).toEqual(['▶ Resume links', [{ paused: true }]]);
  expect(await page.locator('svg.links path.link.paused').count()).toBe(1);
  await page.evaluate(() => { window.__test.fixtures.links_pause = { error: 'não salvou' }; });
  await toggle.click();
  await until(async () => (await toast(page)) === 'não salvou');
  expect((await toggle.innerText()).trim()).toBe('▶ Resume links');
  await page.evaluate((id) => window.__test.emit('pty-exit', { id, code: 0 }), b);
  await until(async () => (await page.locator('svg.links path.link').count()) === 0);
  expect(await page.locator('.chip').count()).toBe(0);
  await page.evaluate(() => window.__test.emit('link-flow', { link_id: 'l1', dir: 'to' }));
  expect(await page.locator('svg.links circle.flow').count()).toBe(0);
});

test('flow: a dot runs along its link for 1200 ms, going back for answers', async () => {
  const { page } = await open({ clock: Date.parse('2026-12-31T12:00:00Z') });
  await cards(page, 'a', 'b');
  await page.waitForSelector('svg.links path.link', { state: 'attached' });
  await page.evaluate(() => {
    window.__test.emit('link-flow', { link_id: 'l1', dir: 'to' });
    window.__test.emit('link-flow', { link_id: 'l1', dir: 'from' });
    window.__test.emit('link-flow', { link_id: 'nope', dir: 'to' });
  });
  await until(async () => (await page.locator('svg.links circle.flow').count()) === 2);
  expect(await page.locator('svg.links circle.flow.from animateMotion').getAttribute('keyPoints')).toBe('1;0');
  expect(await page.locator('svg.links circle.flow.to animateMotion').getAttribute('path'))
    .toBe(await page.locator('svg.links path.link').getAttribute('d'));
  await page.clock.runFor(1150);
  expect(await page.locator('svg.links circle.flow').count()).toBe(2);
  await page.clock.runFor(100);
  await until(async () => (await page.locator('svg.links circle.flow').count()) === 0);
});

test('reduced motion: no dots and no easing of the stage', async () => {
  const { page } = await open({ media: { reducedMotion: 'reduce' } });
  await cards(page, 'a', 'b');
  await page.waitForSelector('svg.links path.link', { state: 'attached' });
  await page.evaluate(() => window.__test.emit('link-flow', { link_id: 'l1', dir: 'to' }));
  await page.keyboard.press('Control+0');
  await page.waitForTimeout(50);
  expect(await page.evaluate(() => [document.querySelectorAll('svg.links circle.flow').length,
    document.querySelector('.stage').hasAttribute('data-moving')])).toEqual([0, false]);
});

// ---- main ------------------------------------------------------------------------

await runSuite(tests, out, (b, o) => { browser = b; origin = o; });
