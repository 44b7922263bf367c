// The board's rules (placement, ages, labels, moves, the card menu's place),
// its shared minute clock, and the column editor's rows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_COLUMNS, ageText, boardColumns, branchLine, cardChip, countText, menuColumns, menuPlace, moveAction,
  neighbourColumn, nextMinute, placeCards, prLabel, waitingCounts,
} from '../../src/lib/board';
import { ColumnRows, MAX_COLUMNS } from '../../src/lib/columns.svelte';
import { i18n } from '../../src/lib/i18n.svelte';
import { PageState, type PageEnv } from '../../src/lib/page.svelte';
import type { Column, Task } from '../../src/lib/types';
import { installHost, installStorage } from './fake-host';
import { fakeEnv, project, task } from './fixtures';

beforeEach(() => { i18n.lang = 'en'; });

const draft = (id: string, extra: Partial<Task> = {}) =>
  task(id, 'p1', { draft: { branch: null, existing_branch: false, install_deps: false }, column: 'backlog', ...extra });
const cols = DEFAULT_COLUMNS;
const ids = (list: readonly { id: string }[] | undefined) => (list ?? []).map((x) => x.id);

describe('columns and placement', () => {
  it('shows the core\'s five defaults for a project without columns of its own', () => {
    expect(ids(boardColumns(project('p1', true, { board: { columns: [] } })))).toEqual(
      ['backlog', 'progress', 'waiting', 'review', 'done']);
    expect(ids(boardColumns(project('p1')))).toEqual(['backlog', 'review', 'done']);
  });

  it('puts a card of an unknown column in the first one and orders each column newest first', () => {
    const placed = placeCards(cols, [
      task('a', 'p1', { column: 'progress', column_since: 10 }),
      task('b', 'p1', { column: 'gone', column_since: 5 }),
      task('c', 'p1', { column: 'progress', column_since: 30 }),
      task('d', 'p1', { column: 'progress', column_since: 0 }),
      task('e', 'p1', { column: 'backlog', column_since: 40 }),
    ]);
    expect(Object.fromEntries([...placed].map(([k, v]) => [k, ids(v)]))).toEqual({
      backlog: ['e', 'b'], progress: ['c', 'a', 'd'], waiting: [], review: [], done: [],
    });
  });

  it('counts the tasks that wait for each task in one pass over all projects', () => {
    const n = waitingCounts([
      task('a', 'p1'), task('b', 'p1', { after: { task: 'a', base: 'main' } }),
      task('c', 'p2', { after: { task: 'a', base: 'main' } }), task('d', 'p1', { after: { task: 'b', base: 'main' } }),
    ]);
    expect(Object.fromEntries(n)).toEqual({ a: 2, b: 1 });
  });

  it.each([
    [[task('a', 'p1')], {}, '1 task · 0 working'],
    [[task('a', 'p1'), draft('b')], { a: 'working' }, '2 tasks · 1 working'],
    [[], {}, '0 tasks · 0 working'],
  ])('count text %#', (tasks, statuses, want) => {
    expect(countText(tasks, statuses)).toBe(want);
  });
});

describe('what a card says', () => {
  const now = 1_000_000 * 1000;
  it.each([
    [{ column_since: 1_000_000 - 59, created_at: 1 }, 'just arrived'],
    [{ column_since: 1_000_000 - 60, created_at: 1 }, 'here for 1 min'],
    [{ column_since: 1_000_000 - 59 * 60, created_at: 1 }, 'here for 59 min'],
    [{ column_since: 1_000_000 - 61 * 60, created_at: 1 }, 'here for 1 h'],
    [{ column_since: 1_000_000 - 1439 * 60, created_at: 1 }, 'here for 23 h'],
    [{ column_since: 1_000_000 - 1440 * 60, created_at: 1 }, 'here for 1 d'],
    // Without an arrival time the age counts from the task's creation.
    [{ column_since: 0, created_at: 1_000_000 - 3 * 1440 * 60 }, 'here for 3 d'],
    // A clock behind the record never shows a negative age.
    [{ column_since: 1_000_000 + 500, created_at: 1 }, 'just arrived'],
  ])('age %j', (times, want) => {
    expect(ageText(times, now)).toBe(want);
  });

  it.each([
    ['git project, open pr', project('p1'), task('a', 'p1', { pr: { number: 7, state: 'open', url: '', checked_at: 0 } }), '#7 open'],
    ['merged', project('p1'), task('a', 'p1', { pr: { number: 8, state: 'merged', url: '', checked_at: 0 } }), '#8 merged'],
    ['no pr', project('p1'), task('a', 'p1'), null],
    ['a draft', project('p1'), draft('a', { pr: { number: 7, state: 'open', url: '', checked_at: 0 } }), null],
    ['no git work', project('p1', false), task('a', 'p1', { pr: { number: 7, state: 'open', url: '', checked_at: 0 } }), null],
    ['sub-repositories are git work', project('p1', false, { repos: [{ dir: 'api', base_branch: 'main' }] }),
      task('a', 'p1', { pr: { number: 9, state: 'draft', url: '', checked_at: 0 } }), '#9 draft'],
  ])('pull-request label: %s', (_name, p, x, want) => {
    expect(prLabel(p, x)?.text ?? null).toBe(want);
  });

  it.each([
    ['a started task on its branch', project('p1'), task('a', 'p1'), { folder: false, text: 'zenta/a' }],
    ['in the project folder on a branch', project('p1'), task('a', 'p1', { in_project: true, branch: 'main' }), { folder: true, text: 'main' }],
    ['in the project folder without a branch', project('p1'), task('a', 'p1', { in_project: true, branch: '' }), { folder: false, text: 'In the project folder' }],
    ['a draft', project('p1'), draft('a'), { folder: false, text: 'No branch yet' }],
    ['no git work', project('p1', false), task('a', 'p1', { branch: '' }), { folder: false, text: 'In the project folder' }],
  ])('branch line: %s', (_name, p, x, want) => {
    expect(branchLine(p, x)).toEqual(want);
  });

  it('chip: what the task waits for first, else how far behind its base it is', () => {
    const awaited = task('w', 'p1', { title: 'Login page' });
    const byId = new Map([[awaited.id, awaited]]);
    const p = project('p1');
    expect(cardChip(p, task('a', 'p1', { after: { task: 'w', base: 'main' } }), byId, { a: 3 }))
      .toEqual({ kind: 'waits', text: 'Waits for Login page' });
    expect(cardChip(p, task('a', 'p1'), byId, { a: 1 })).toEqual({ kind: 'behind', text: 'main +1', tip: '1 commit behind main' });
    expect(cardChip(p, task('a', 'p1'), byId, { a: 4 })).toMatchObject({ tip: '4 commits behind main' });
    const split = project('p1', false, { repos: [{ dir: 'a', base_branch: 'main' }, { dir: 'b', base_branch: 'dev' }] });
    expect(cardChip(split, task('a', 'p1'), byId, { a: 2 })).toMatchObject({ text: 'base +2' });
    expect(cardChip(p, draft('a'), byId, { a: 2 })).toBeNull();
    expect(cardChip(p, task('a', 'p1'), byId, {})).toBeNull();
  });
});

describe('moves', () => {
  it.each([
    ['a started card to another column', task('a', 'p1', { column: 'progress' }), 'review', 'move'],
    ['to its own column', task('a', 'p1', { column: 'progress' }), 'progress', null],
    ['to a column that does not exist', task('a', 'p1', { column: 'progress' }), 'nope', null],
    ['from an unknown column to the first, where it shows', task('a', 'p1', { column: 'gone' }), 'backlog', null],
    ['from an empty column to the first', task('a', 'p1', { column: '' }), 'backlog', null],
    ['a draft to the working column starts it', draft('d'), 'progress', 'start'],
    ['a draft to a column without a rule', draft('d'), 'done', 'move'],
    ['a draft to the waiting column', draft('d'), 'waiting', null],
    ['a draft to the done-rule column', draft('d'), 'review', null],
  ])('%s', (_name, x, target, want) => {
    expect(moveAction(cols, x, target)).toBe(want);
  });

  it('Alt+arrows go to the neighbouring column in board order, none past the ends', () => {
    expect(neighbourColumn(cols, draft('d'), 1)?.id).toBe('progress');
    expect(neighbourColumn(cols, draft('d'), -1)).toBeNull();
    expect(neighbourColumn(cols, task('a', 'p1', { column: 'done' }), 1)).toBeNull();
    expect(neighbourColumn(cols, task('a', 'p1', { column: 'gone' }), 1)?.id).toBe('progress');
  });

  it('the menu lists every other column, for a draft only those that keep it a draft', () => {
    expect(ids(menuColumns(cols, task('a', 'p1', { column: 'review' })))).toEqual(['backlog', 'progress', 'waiting', 'done']);
    expect(ids(menuColumns(cols, draft('d')))).toEqual(['done']);
  });

  it.each([
    ['under the button, right-aligned', { top: 100, bottom: 124, right: 600 }, 5, { top: 128, left: 410 }],
    ['kept 8 px inside the left edge', { top: 100, bottom: 124, right: 150 }, 5, { top: 128, left: 8 }],
    ['kept 8 px inside the right edge', { top: 100, bottom: 124, right: 1500 }, 5, { top: 128, left: 1440 - 8 - 190 }],
    // 5 items: 170 px; 780 + 4 + 170 passes 892, so it opens above.
    ['above the button near the bottom', { top: 756, bottom: 780, right: 600 }, 5, { top: 756 - 4 - 170, left: 410 }],
    ['never above the top', { top: 60, bottom: 84, right: 600 }, 30, { top: 8, left: 410 }],
  ])('menu place: %s', (_name, button, items, want) => {
    expect(menuPlace(button, items, 1440, 900)).toEqual(want);
  });
});

describe('the minute clock', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    installHost();
    installStorage();
  });
  afterEach(() => vi.useRealTimers());

  it('ticks 50 ms after each whole minute while a board is shown and the document visible', () => {
    expect(nextMinute(Date.parse('2026-01-01T10:00:30Z'))).toBe(30050);
    vi.setSystemTime(Date.parse('2026-01-01T10:00:30Z'));
    const env = fakeEnv();
    const page = new PageState(env as unknown as PageEnv);
    const release = page.board.show();
    const again = page.board.show();
    expect(page.board.now).toBe(Date.parse('2026-01-01T10:00:30Z'));
    vi.advanceTimersByTime(30049);
    expect(page.board.now).toBe(Date.parse('2026-01-01T10:00:30Z'));
    vi.advanceTimersByTime(1);
    expect(page.board.now).toBe(Date.parse('2026-01-01T10:01:00.050Z'));
    // Hidden, it stops; visible again, it takes the time at once.
    env.isHidden = true;
    env.fire('visibilitychange');
    vi.advanceTimersByTime(120_000);
    expect(page.board.now).toBe(Date.parse('2026-01-01T10:01:00.050Z'));
    env.isHidden = false;
    env.fire('visibilitychange');
    expect(page.board.now).toBe(Date.parse('2026-01-01T10:03:00.050Z'));
    // It goes with the last board.
    release();
    release();
    expect(env.handlers.has('visibilitychange')).toBe(true);
    again();
    expect(env.handlers.has('visibilitychange')).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('column editor rows', () => {
  const four: Column[] = [
    { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
    { id: 'progress', name: '', color: '#9ec0f5', rule: 'working' },
    { id: 'qa', name: 'QA', color: '#d6c2f8', rule: null },
    { id: 'done', name: 'Shipped', color: '#6b7380', rule: null },
  ];

  it('starts from the columns, a default column labelled with its own name', () => {
    const rows = new ColumnRows(four);
    expect(rows.rows.map((r) => [r.id, r.label, r.color, r.rule])).toEqual([
      ['backlog', 'Backlog', '#9aa3b2', 'note'], ['progress', 'In progress', '#9ec0f5', 'working'],
      ['qa', 'QA', '#d6c2f8', null], ['done', 'Shipped', '#6b7380', null],
    ]);
  });

  it('sends an empty name for a default column still called by its own name, the label otherwise', () => {
    const rows = new ColumnRows(four);
    rows.setLabel(1, '  Doing ');
    rows.setLabel(3, 'Done');
    rows.add();
    expect(rows.payload()).toEqual([
      { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
      { id: 'progress', name: 'Doing', color: '#9ec0f5', rule: 'working' },
      { id: 'qa', name: 'QA', color: '#d6c2f8', rule: null },
      { id: 'done', name: '', color: '#6b7380', rule: null },
      { id: '', name: 'New column', color: '#9ec0f5', rule: null },
    ]);
  });

  it('gives each new row the palette colour at (rows + 5) mod 8, up to 12 rows', () => {
    const rows = new ColumnRows(DEFAULT_COLUMNS);
    for (let i = 0; i < 10; i++) rows.add();
    expect(rows.rows.slice(5).map((r) => r.color)).toEqual(
      ['#f2b661', '#7dd3a8', '#6b7380', '#d6c2f8', '#f28b82', '#a3e0e5', '#9aa3b2']);
    expect(rows.rows).toHaveLength(MAX_COLUMNS);
    expect(rows.canAdd).toBe(false);
  });

  it('a repeated rule or a blank label blocks saving; clearing them allows it', () => {
    const rows = new ColumnRows(four);
    rows.setRule(3, 'done');
    rows.setRule(2, 'done');
    expect([rows.repeatedRule, rows.canSave]).toEqual([true, false]);
    rows.setRule(2, null);
    expect([rows.repeatedRule, rows.canSave]).toEqual([false, true]);
    rows.setLabel(2, '   ');
    expect([rows.labelMissing, rows.canSave]).toEqual([true, false]);
  });

  it('moves and deletes rows, never the last, each closing the open palette; names stop at 40 characters', () => {
    const rows = new ColumnRows(four);
    rows.togglePalette(rows.rows[2].key);
    rows.move(2, -1);
    expect(rows.rows.map((r) => r.id)).toEqual(['backlog', 'qa', 'progress', 'done']);
    expect(rows.palette).toBeNull();
    rows.move(0, -1);
    rows.move(3, 1);
    expect(rows.rows.map((r) => r.id)).toEqual(['backlog', 'qa', 'progress', 'done']);
    rows.togglePalette(rows.rows[0].key);
    rows.setColor(0, '#f28b82');
    expect([rows.rows[0].color, rows.palette]).toEqual(['#f28b82', null]);
    for (let i = 0; i < 5; i++) rows.remove(0);
    expect(rows.rows.map((r) => r.id)).toEqual(['done']);
    rows.setLabel(0, 'x'.repeat(50));
    expect(rows.rows[0].label).toHaveLength(40);
  });

  it('save: closes after the core took the list; a refusal stays as the error with the rows as edited', async () => {
    const rows = new ColumnRows(four);
    const onClose = vi.fn();
    rows.setLabel(2, 'Testing');
    let fail: unknown = 'cor inválida: #12';
    const onSave = vi.fn(async () => { if (fail) throw fail; });
    await rows.save(onSave, onClose);
    expect([rows.error, rows.saving, onClose.mock.calls.length]).toEqual(['cor inválida: #12', false, 0]);
    expect(rows.rows[2].label).toBe('Testing');
    fail = null;
    await rows.save(onSave, onClose);
    expect([rows.error, onClose.mock.calls.length]).toEqual(['', 1]);
    rows.setRule(0, 'working');
    await rows.save(onSave, onClose);
    expect(onSave).toHaveBeenCalledTimes(2);
  });
});
