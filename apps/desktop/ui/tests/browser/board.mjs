// Browser tests of the board and the column editor in the built page, in
// headless Chromium with the fake host: dragging cards with the real pointer,
// the keyboard, the card menu, what cards say, and the editor's rows and the
// core's refusals.
import { join } from 'node:path';
import { expect, openPage, runSuite, ui, until } from './kit.mjs';

// Its own build folder, so it can build beside the other browser suites.
const out = join(ui, 'dist-board');

const columns = [
  { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
  { id: 'progress', name: '', color: '#9ec0f5', rule: 'working' },
  { id: 'waiting', name: '', color: '#f2b661', rule: 'waiting' },
  { id: 'review', name: '', color: '#7dd3a8', rule: 'done' },
  { id: 'done', name: '', color: '#6b7380', rule: null },
];
const project = (id, git = true, extra = {}) => ({
  id, name: id, location: { kind: 'local', path: `/src/${id}` }, base_branch: 'main', git,
  board: { columns }, repos: [], ...extra,
});
const task = (id, projectId, extra = {}) => ({
  id, project_id: projectId, title: `Task ${id}`, prompt: '', branch: `zenta/${id}`, worktree: `/w/${id}`,
  agent: 'claude', port: 3100, created_at: 1, started: true, draft: null, column: 'progress', column_since: 10,
  pinned: false, pr: null, in_project: false, repos: [], ...extra,
});
const asDraft = { branch: null, existing_branch: false, install_deps: false };
const pr = (number, state) => ({ number, state, url: '', checked_at: 0 });

const state = () => ({
  projects: [project('p1'), project('p2'), project('plain', false)],
  tasks: [
    task('a1', 'p1', { column_since: 30 }), task('a2', 'p1', { column_since: 20 }),
    task('d1', 'p1', { draft: asDraft, column: 'backlog', started: false }),
    task('w1', 'p1', { draft: asDraft, column: 'backlog', started: false, column_since: 5, after: { task: 'a1', base: 'main' } }),
    task('r1', 'p1', { column: 'review', pr: pr(12, 'open') }),
    task('r2', 'p1', { column: 'done', draft: asDraft, pr: pr(13, 'merged') }),
    task('b1', 'p2', { column: 'done' }),
    task('c1', 'plain', { column: 'review', pr: pr(14, 'open') }),
  ],
  statuses: { a1: 'working', a2: 'working' }, distros: [], links: [], handles: {}, links_paused: false,
  packaged: false, platform: 'linux', settings: { language: 'en' },
});
const fixtures = () => ({
  get_state: { value: state() },
  crash_report: { value: null },
  memory_mb: { value: 200 },
  claude_usage: { value: null },
  base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } },
  task_move: { value: null },
  task_start: { value: task('d1', 'p1', { column: 'progress' }) },
  task_stop_waiting: { value: task('w1', 'p1', { draft: asDraft, column: 'backlog', after: null }) },
});

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let browser;
let origin;

async function open({ fx = fixtures(), viewport, clock = null } = {}) {
  const r = await openPage(browser, origin, { fixtures: fx, storage: { 'zenta.mode': 'lanes' }, viewport, clock });
  await r.page.waitForSelector('.board [data-task-id="a1"]');
  return r;
}

// An element's text without the blanks around it.
const text = async (page, sel) => (await page.locator(sel).first().textContent()).trim();
const sent = (page, name) => page.evaluate((n) => window.__test.calls.filter((c) => c.name === n).map((c) => c.args), name);
const board = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.board [data-column-id]')]
  .map((c) => [c.dataset.columnId, [...c.querySelectorAll('[data-task-id]')].map((x) => x.dataset.taskId)])));
const centre = async (page, sel) => {
  const b = await page.locator(sel).first().boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
};
const card = (id) => `.board [data-task-id="${id}"] .card`;
const column = (id) => `.board [data-column-id="${id}"]`;
const opened = (page) => sent(page, 'open_task_terminal');
// A press on a card and the pointer moved by (dx, dy) in small steps.
async function press(page, id, dx = 0, dy = 0) {
  const c = await centre(page, card(id));
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  if (dx || dy) await page.mouse.move(c.x + dx, c.y + dy, { steps: 4 });
  return c;
}
async function moveOver(page, sel) {
  const c = await centre(page, sel);
  await page.mouse.move(c.x, c.y + 40, { steps: 6 });
}
// Lets a frame pass, so pointer positions and swallowed clicks have settled.
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

// ---- dragging -----------------------------------------------------------------

test('dragging: 4 px is a click, 5 px a drag; a drop moves, announces, and swallows the click', async () => {
  const { page, errors } = await open();
  await press(page, 'a2', 4, 0);
  await page.mouse.up();
  await until(async () => (await opened(page)).length === 1);
  expect(await text(page, '.drawer h2')).toBe('Task a2');
  await page.keyboard.press('Control+Shift+J');
  await page.waitForSelector('.drawer', { state: 'detached' });

  // 5 px starts a drag: ghost, dimmed card, grabbing board; released over its
  // own column it moves nothing and the click is not a click.
  await press(page, 'a1', 3, 2);
  await frame(page);
  expect((await text(page, '.board .ghost')).trim()).toBe('Task a1');
  // The grabbed point stays under the pointer.
  const ghost = await page.locator('.board .ghost').boundingBox();
  const box = await page.locator(card('a1')).boundingBox();
  expect([ghost.width, Math.round(ghost.x - box.x), Math.round(ghost.y - box.y)]).toEqual([box.width, 3, 2]);
  expect(await page.evaluate(() => [getComputedStyle(document.querySelector('.board [data-task-id="a1"] .card')).opacity,
    getComputedStyle(document.querySelector('.board')).cursor, getComputedStyle(document.querySelector('.board .ghost')).pointerEvents]))
    .toEqual(['0.35', 'grabbing', 'none']);
  expect(await page.locator(`${column('progress')}.over`).count()).toBe(1);
  await page.mouse.up();
  await frame(page);
  expect(await page.locator('.board .ghost').count()).toBe(0);
  expect([(await sent(page, 'task_move')).length, (await opened(page)).length]).toEqual([0, 1]);

  await press(page, 'a1', 10, 0);
  await moveOver(page, column('review'));
  await frame(page);
  expect(await page.locator(`${column('review')}.over`).count()).toBe(1);
  await page.mouse.up();
  await until(async () => (await sent(page, 'task_move')).length === 1);
  expect(await sent(page, 'task_move')).toEqual([{ taskId: 'a1', columnId: 'review' }]);
  expect((await board(page)).review).toEqual(['a1', 'r1']);
  await until(async () => (await text(page, '.board .sr')) === 'Moved to Review.');
  await frame(page);
  expect((await opened(page)).length).toBe(1);
  expect(errors).toEqual([]);
});

test('dragging: a release outside every column, Escape and a cancelled pointer move nothing', async () => {
  const { page } = await open();
  // Outside every column: nothing moves and the click that follows is swallowed.
  await press(page, 'a1', 0, 8);
  await moveOver(page, '.board .head .count');
  await page.mouse.up();
  await frame(page);
  // Escape ends the drag; the key goes no further, and the release after it
  // over another column neither moves nor opens the card.
  await page.evaluate(() => { window.__escapes = 0; window.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.__escapes += 1; }); });
  await press(page, 'a2', 8, 0);
  await moveOver(page, column('done'));
  await page.keyboard.press('Escape');
  await frame(page);
  expect(await page.locator('.board .ghost').count()).toBe(0);
  await page.mouse.up();
  await frame(page);
  expect(await page.evaluate(() => window.__escapes)).toBe(0);
  // A cancelled pointer ends the drag too.
  await press(page, 'a2', 8, 0);
  await moveOver(page, column('done'));
  await page.evaluate(() => window.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 1, bubbles: true })));
  await frame(page);
  expect(await page.locator('.board .ghost').count()).toBe(0);
  await page.mouse.up();
  await frame(page);
  expect([await sent(page, 'task_move'), await opened(page)]).toEqual([[], []]);
  expect((await board(page)).progress).toEqual(['a1', 'a2']);
});

test('drafts: dropped on the working column they start; waiting and done-rule columns refuse them', async () => {
  const { page } = await open();
  for (const target of ['waiting', 'review']) {
    await press(page, 'd1', 8, 0);
    await moveOver(page, column(target));
    await page.mouse.up();
    await frame(page);
  }
  expect([await sent(page, 'task_move'), await sent(page, 'task_start')]).toEqual([[], []]);
  await press(page, 'd1', 8, 0);
  await moveOver(page, column('done'));
  await page.mouse.up();
  await until(async () => (await sent(page, 'task_move')).length === 1);
  expect(await sent(page, 'task_move')).toEqual([{ taskId: 'd1', columnId: 'done' }]);
  await press(page, 'd1', 8, 0);
  await moveOver(page, column('progress'));
  await page.mouse.up();
  await until(async () => (await sent(page, 'task_start')).length === 1);
  expect(await sent(page, 'task_start')).toEqual([{ taskId: 'd1', branch: null, existingBranch: false, installDeps: true, inProject: false }]);
  // The started task opens in the drawer.
  await page.waitForSelector('.drawer');
});

// ---- keys and the card menu --------------------------------------------------

test('Alt+arrows move the focused card to its neighbour and keep the focus on it; a draft next to working starts', async () => {
  const { page } = await open();
  await page.focus(card('a1'));
  await page.keyboard.press('Alt+ArrowRight');
  await until(async () => (await sent(page, 'task_move')).length === 1);
  expect(await sent(page, 'task_move')).toEqual([{ taskId: 'a1', columnId: 'waiting' }]);
  await until(() => page.evaluate(() => document.activeElement?.closest('[data-task-id]')?.dataset.taskId === 'a1'
    && document.activeElement.closest('[data-column-id]').dataset.columnId === 'waiting'));
  await page.keyboard.press('Alt+ArrowLeft');
  await until(async () => (await sent(page, 'task_move')).length === 2);
  expect((await sent(page, 'task_move'))[1]).toEqual({ taskId: 'a1', columnId: 'progress' });
  // The first column has no neighbour on the left.
  await page.focus(card('d1'));
  await page.keyboard.press('Alt+ArrowLeft');
  await page.keyboard.press('Alt+ArrowRight');
  await until(async () => (await sent(page, 'task_start')).length === 1);
  expect((await sent(page, 'task_move')).length).toBe(2);
  expect(await text(page, '.board .sr')).toBe('Moved to In progress.');
});

test('card menu: first item focused, Up and Down wrap, Escape returns to the button, a column moves the card', async () => {
  const { page } = await open();
  await page.click('.board [data-task-id="a1"] .more');
  const items = async () => (await page.locator('[role="menu"] [role="menuitem"]').allTextContents()).map((x) => x.trim());
  const focused = () => page.evaluate(() => document.activeElement?.textContent.trim());
  expect(await items()).toEqual(['Backlog', 'Waiting for you', 'Review', 'Done']);
  expect(await focused()).toBe('Backlog');
  await page.keyboard.press('ArrowUp');
  expect(await focused()).toBe('Done');
  await page.keyboard.press('ArrowDown');
  expect(await focused()).toBe('Backlog');
  await page.keyboard.press('Escape');
  expect(await page.locator('[role="menu"]').count()).toBe(0);
  expect(await page.evaluate(() => document.activeElement?.classList.contains('more')
    && document.activeElement.closest('[data-task-id]').dataset.taskId)).toBe('a1');
  // Its own button closes it; another card's button opens that card's menu.
  await page.click('.board [data-task-id="a1"] .more');
  await page.click('.board [data-task-id="a1"] .more');
  expect(await page.locator('[role="menu"]').count()).toBe(0);
  await page.click('.board [data-task-id="a1"] .more');
  await page.click('.board [data-task-id="r1"] .more');
  expect(await page.locator('.board [data-task-id="r1"] .more').getAttribute('aria-expanded')).toBe('true');
  await page.mouse.click(700, 20);
  expect(await page.locator('[role="menu"]').count()).toBe(0);
  await page.click('.board [data-task-id="a1"] .more');
  await page.click('[role="menu"] [data-column="done"]');
  await until(async () => (await sent(page, 'task_move')).length === 1);
  expect(await sent(page, 'task_move')).toEqual([{ taskId: 'a1', columnId: 'done' }]);
  await until(() => page.evaluate(() => document.activeElement?.classList.contains('card')
    && document.activeElement.closest('[data-task-id]').dataset.taskId === 'a1'));
  // A waiting draft: Start first, then Stop waiting, then the columns that keep it a draft.
  await page.click('.board [data-task-id="w1"] .more');
  expect(await items()).toEqual(['Start', 'Stop waiting', 'Done']);
  expect(await page.locator('[role="menu"] [role="separator"]').count()).toBe(1);
  await page.click('[role="menu"] >> text=Stop waiting');
  await until(async () => (await sent(page, 'task_stop_waiting')).length === 1);
  await until(async () => (await text(page, `${card('w1')} .status`)).includes('not started'));
  await page.click('.board [data-task-id="d1"] .more');
  await page.click('[role="menu"] >> text=Start');
  await page.waitForSelector('[role="dialog"]');
});

test('card menu: opens above its button near the window bottom, and closes on a resize', async () => {
  const { page } = await open({ viewport: { width: 1100, height: 330 } });
  await page.click('.board [data-task-id="a1"] .more');
  const [button, menu] = await page.evaluate(() => [
    document.querySelector('.board [data-task-id="a1"] .more').getBoundingClientRect().toJSON(),
    document.querySelector('[role="menu"]').getBoundingClientRect().toJSON()]);
  // Four columns: an estimated 138 px, which does not fit under the button.
  expect(button.bottom + 4 + 138 > 330 - 8).toBe(true);
  expect([Math.round(menu.top), Math.round(menu.right), menu.width]).toEqual([Math.max(8, Math.round(button.top - 4 - 138)), Math.round(button.right), 190]);
  await page.setViewportSize({ width: 1000, height: 330 });
  await until(async () => (await page.locator('[role="menu"]').count()) === 0);
});

// ---- what the board says ------------------------------------------------------

test('head and cards: counts, location, rule lines, chips, waiting counts and pull-request labels', async () => {
  const { page } = await open();
  expect(await text(page, '.board .count')).toBe('6 tasks · 2 working');
  expect(await text(page, '.board .loc')).toBe('Linux');
  expect(await text(page, `${column('done')} .rule`)).toBe('Cards come here only when you move them');
  expect(await text(page, `${column('waiting')} .nothing`)).toBe('No tasks here');
  expect(await page.locator('.board .add-draft').count()).toBe(1);
  expect(await text(page, `${column('backlog')} .add-draft`)).toBe('+ Jot down a task');
  expect(await text(page, `${card('w1')} .chip`)).toBe('Waits for Task a1');
  expect(await text(page, `${card('w1')} .status`)).toBe('Claude Code · starts by itself');
  expect(await text(page, `${card('d1')} .branch`)).toBe('No branch yet');
  // Another task waits for a1: the amber count takes the place of a label.
  expect(await text(page, `${card('a1')} .foot .waiting`)).toBe('1 task waits for it');
  expect(await text(page, `${card('r1')} .pr`)).toBe('#12 open');
  expect(await page.locator(`${card('r2')} .pr`).count()).toBe(0);
  expect(await page.locator(`${card('d1')}`).evaluate((e) => getComputedStyle(e).borderTopStyle)).toBe('dashed');
  await page.selectOption('#board-project', 'p2');
  await until(async () => (await text(page, '.board .count')) === '1 task · 0 working');
  await page.selectOption('#board-project', 'plain');
  await until(async () => (await text(page, '.board .loc')) === 'no git');
  expect(await page.locator(`${card('c1')} .pr`).count()).toBe(0);
  expect(await text(page, `${card('c1')} .branch`)).toBe('In the project folder');
});

test('a card that arrived 59 s ago has just arrived; the minute clock moves it on', async () => {
  const fx = fixtures();
  const now = Date.parse('2026-12-31T12:00:30Z');
  fx.get_state.value.tasks[0].column_since = now / 1000 - 59;
  const { page } = await open({ fx, clock: now });
  expect(await text(page, `${card('a1')} .age`)).toBe('just arrived');
  // The next tick comes 50 ms after the whole minute.
  await page.clock.runFor(29_900);
  expect(await text(page, `${card('a1')} .age`)).toBe('just arrived');
  await page.clock.runFor(200);
  await until(async () => (await text(page, `${card('a1')} .age`)) === 'here for 1 min');
  expect(/^here for \d+ d$/.test(await text(page, `${card('a2')} .age`))).toBe(true);
});

test('a long column draws its first 30 cards and more as it is scrolled', async () => {
  const fx = fixtures();
  for (let i = 0; i < 70; i++) fx.get_state.value.tasks.push(task(`m${i}`, 'p2', { column: 'done', column_since: 1000 - i }));
  const { page } = await open({ fx });
  await page.selectOption('#board-project', 'p2');
  const drawn = () => page.locator(`${column('done')} [data-task-id]`).count();
  await until(async () => (await drawn()) === 30);
  expect(await text(page, `${column('done')} h3 .n`)).toBe('71');
  expect((await board(page)).done.slice(0, 2)).toEqual(['m0', 'm1']);
  for (const want of [60, 71]) {
    await page.evaluate((q) => { const ul = document.querySelector(`${q} ul`); ul.scrollTop = ul.scrollHeight; }, column('done'));
    await until(async () => (await drawn()) === want);
  }
});

// ---- the column editor --------------------------------------------------------

async function editor(page) {
  await page.click('.board .btn:text("Edit columns")');
  await page.waitForSelector('[role="dialog"] .row[data-row]');
}
const rowsOf = (page) => page.evaluate(() => [...document.querySelectorAll('[role="dialog"] .row[data-row]')].map((r) =>
  [r.querySelector('input').value, r.querySelector('select').value, r.querySelector('.swatch').style.background]));
const save = (page) => page.locator('[role="dialog"] button[type="submit"]');

test('column editor: rows, palette, repeated rule, blank label, 12 rows, deleting, Cancel', async () => {
  const { page } = await open();
  await editor(page);
  expect(await text(page, '[role="dialog"] h2')).toBe('Columns of p1');
  expect((await rowsOf(page)).map((r) => r.slice(0, 2))).toEqual([
    ['Backlog', 'note'], ['In progress', 'working'], ['Waiting for you', 'waiting'], ['Review', 'done'], ['Done', '']]);
  expect(await page.locator('[role="dialog"] .row[data-row="0"] button[aria-label="Move up"]').isDisabled()).toBe(true);
  expect(await page.locator('[role="dialog"] .row[data-row="4"] button[aria-label="Move down"]').isDisabled()).toBe(true);
  // The palette: eight colours, the row's marked; a choice closes it.
  await page.click('[role="dialog"] .row[data-row="4"] .swatch');
  expect(await page.locator('[role="dialog"] [role="radio"]').count()).toBe(8);
  expect(await page.locator('[role="dialog"] [role="radio"][aria-checked="true"]').getAttribute('aria-label')).toBe('#6b7380');
  await page.click('[role="dialog"] [role="radio"][aria-label="#f28b82"]');
  expect(await page.locator('[role="dialog"] [role="radio"]').count()).toBe(0);
  expect((await rowsOf(page))[4][2]).toBe('rgb(242, 139, 130)');
  // Two rows with the done rule: the warning shows and Save is off until one changes.
  await page.selectOption('[role="dialog"] .row[data-row="4"] select', 'done');
  expect(await text(page, '[role="dialog"] .warn')).toBe('Each automatic rule can be on one column only.');
  expect(await save(page).isDisabled()).toBe(true);
  await page.selectOption('[role="dialog"] .row[data-row="4"] select', '');
  expect(await page.locator('[role="dialog"] .warn').count()).toBe(0);
  await page.fill('[role="dialog"] .row[data-row="2"] input', '   ');
  expect(await save(page).isDisabled()).toBe(true);
  await page.fill('[role="dialog"] .row[data-row="2"] input', 'Blocked');
  expect(await save(page).isDisabled()).toBe(false);
  // Up to 12 rows; then down to one, which cannot go.
  for (let i = 0; i < 7; i++) await page.click('[role="dialog"] .add');
  expect([await page.locator('[role="dialog"] .row[data-row]').count(), await page.locator('[role="dialog"] .add').isDisabled()]).toEqual([12, true]);
  expect((await rowsOf(page))[5]).toEqual(['New column', '', 'rgb(242, 182, 97)']);
  for (let i = 0; i < 11; i++) await page.click('[role="dialog"] .row[data-row="0"] .delete');
  expect([await page.locator('[role="dialog"] .row[data-row]').count(),
    await page.locator('[role="dialog"] .row[data-row="0"] .delete').isDisabled()]).toEqual([1, true]);
  await page.click('[role="dialog"] .btn:text("Cancel")');
  await page.waitForSelector('[role="dialog"]', { state: 'detached' });
  expect(await sent(page, 'board_set_columns')).toEqual([]);
  // Opened again, it starts from the project's columns.
  await editor(page);
  expect((await rowsOf(page)).length).toBe(5);
});

test('column editor: Save sends the whole list, then loads the state again and closes', async () => {
  const { page } = await open();
  await editor(page);
  await page.fill('[role="dialog"] .row[data-row="1"] input', 'Doing');
  await page.click('[role="dialog"] .row[data-row="4"] button[aria-label="Move up"]');
  await page.click('[role="dialog"] .add');
  const loads = (await sent(page, 'get_state')).length;
  await save(page).click();
  await page.waitForSelector('[role="dialog"]', { state: 'detached' });
  expect(await sent(page, 'board_set_columns')).toEqual([{ projectId: 'p1', columns: [
    { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
    { id: 'progress', name: 'Doing', color: '#9ec0f5', rule: 'working' },
    { id: 'waiting', name: '', color: '#f2b661', rule: 'waiting' },
    { id: 'done', name: '', color: '#6b7380', rule: null },
    { id: 'review', name: '', color: '#7dd3a8', rule: 'done' },
    { id: '', name: 'New column', color: '#f2b661', rule: null },
  ] }]);
  expect((await sent(page, 'get_state')).length).toBe(loads + 1);
});

test('column editor: the core\'s refusals show in the error line and keep the rows', async () => {
  const { page } = await open();
  await editor(page);
  await page.fill('[role="dialog"] .row[data-row="4"] input', 'Shipped');
  for (const refusal of ['cor inválida: #12', 'o quadro precisa ter de 1 a 12 colunas',
    'deixe pelo menos uma coluna sem regra automática, ou a de tarefas anotadas']) {
    await page.evaluate((text) => { window.__test.fixtures.board_set_columns = { error: text }; }, refusal);
    await save(page).click();
    await until(async () => (await page.locator('[role="dialog"] .error').count()) === 1
      && (await text(page, '[role="dialog"] .error')) === refusal);
    expect(await page.locator('[role="dialog"] .error').getAttribute('role')).toBe('alert');
    expect((await rowsOf(page))[4][0]).toBe('Shipped');
    expect(await save(page).isDisabled()).toBe(false);
  }
  // A refusal loads nothing.
  expect((await sent(page, 'get_state')).length).toBe(1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('[role="dialog"]', { state: 'detached' });
});

// ---- main ------------------------------------------------------------------------

await runSuite(tests, out, (b, o) => { browser = b; origin = o; });
