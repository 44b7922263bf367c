// The board in the real program: a real repository with started tasks and
// drafts, cards moved by their menu, by Alt+Right and by dragging with the
// real pointer, each move landing in state.json; a draft started by
// Alt+Right; and the column editor adding a column and showing the core's
// refusal. Pictures of the board and the editor are kept under the build folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { addProject, createTask, gitRepo, openProgram, picture, startEnv, until } from './harness.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('the board in the program', () => {
  let world, s, projectId;
  const ids = {};
  before(async () => {
    world = await startEnv();
    ({ s } = await openProgram(world, { FAKE_AGENT_EVENTS: 'prompt', FAKE_AGENT_READ: '1' }));
    const folder = path.join(world.dirs.home, 'shop');
    gitRepo(folder, '# shop\n');
    projectId = await addProject(s, folder);
    const make = (prompt, draft) => createTask(s, projectId, prompt, draft);
    ids.checkout = (await make('Fix the checkout page', false)).id;
    ids.search = (await make('Add search to the catalogue', false)).id;
    ids.readme = (await make('Write the readme', true)).id;
    ids.invoice = (await make('Email the invoices', true)).id;
    await s.run(() => localStorage.setItem('zenta.mode', 'lanes'));
    await s.refresh();
    await until(() => s.run((id) => document.querySelector(`.board [data-task-id="${id}"]`) !== null, ids.invoice), 'the board');
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  const stored = () => JSON.parse(fs.readFileSync(path.join(world.dirs.data, 'state.json'), 'utf8'));
  const storedTask = (id) => stored().tasks.find((x) => x.id === id);
  const columnOf = (id) => s.run((t) => document.querySelector(`.board [data-task-id="${t}"]`)?.closest('[data-column-id]')?.dataset.columnId ?? null, id);
  // The centre of what a selector finds, once a press there reaches it: a
  // card just moved lays out its content (and takes presses) only after the
  // page has drawn once more, since a column lays out only the cards in view.
  const centre = (sel) => until(() => s.run((q) => {
    const el = document.querySelector(q);
    const r = el.getBoundingClientRect();
    const p = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    return el.contains(document.elementFromPoint(p.x, p.y)) ? p : null;
  }, sel), `a press to reach ${sel}`);

  test('columns and counts of the project', async () => {
    const heads = await s.run(() => [...document.querySelectorAll('.board [data-column-id] h3')].map((h) => h.textContent));
    const lang = await s.run(() => document.documentElement.lang);
    assert.equal(heads.length, 5);
    const count = await s.run(() => document.querySelector('.board .count').textContent);
    assert.equal(count, lang === 'pt-BR' ? '4 tarefas · 0 trabalhando' : '4 tasks · 0 working');
    assert.equal(await columnOf(ids.readme), 'backlog');
    assert.equal(await columnOf(ids.checkout), storedTask(ids.checkout).column);
  });

  test('a card moved by its menu, by Alt+Right and by dragging lands in state.json', async () => {
    // By the menu: to the column without a rule.
    await s.run((id) => document.querySelector(`.board [data-task-id="${id}"] .more`).click(), ids.checkout);
    await until(() => s.run(() => document.querySelector('[role="menu"] [data-column="done"]') !== null), 'the card menu');
    await s.run(() => document.querySelector('[role="menu"] [data-column="done"]').click());
    await until(() => storedTask(ids.checkout).column === 'done', 'the menu move in state.json');
    assert.equal(storedTask(ids.checkout).pinned, true);
    assert.equal(await columnOf(ids.checkout), 'done');

    // By Alt+Right: from its column to the next one.
    const from = storedTask(ids.search).column;
    const order = await s.run(() => [...document.querySelectorAll('.board [data-column-id]')].map((c) => c.dataset.columnId));
    const next = order[order.indexOf(from) + 1];
    await s.run((id) => document.querySelector(`.board [data-task-id="${id}"] .card`).focus(), ids.search);
    await s.typeKeys('\uE00A\uE014\uE000');
    await until(() => storedTask(ids.search).column === next, 'the Alt+Right move in state.json');
    assert.equal(await s.run(() => document.activeElement.closest('[data-task-id]')?.dataset.taskId), ids.search);

    // By dragging with the pointer: onto the review column.
    const a = await centre(`.board [data-task-id="${ids.checkout}"] .card`);
    const b = await centre('.board [data-column-id="review"] h3');
    const moves = [];
    for (let i = 1; i <= 8; i++) {
      moves.push({ type: 'pointerMove', x: Math.round(a.x + ((b.x - a.x) * i) / 8), y: Math.round(a.y + ((b.y + 60 - a.y) * i) / 8), duration: 20 });
    }
    await s.act([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x: a.x, y: a.y, duration: 0 }, { type: 'pointerDown', button: 0 }, ...moves,
      { type: 'pause', duration: 50 }, { type: 'pointerUp', button: 0 },
    ] }]);
    await until(() => storedTask(ids.checkout).column === 'review', 'the dragged move in state.json');
    assert.equal(await columnOf(ids.checkout), 'review');
    // The drop was no click: no drawer opened.
    assert.equal(await s.run(() => document.querySelector('.drawer') === null), true);
  });

  test('a draft next to the working column starts by Alt+Right', async () => {
    await s.run((id) => document.querySelector(`.board [data-task-id="${id}"] .card`).focus(), ids.readme);
    await s.typeKeys('\uE00A\uE014\uE000');
    await until(() => storedTask(ids.readme).draft === null, 'the draft started', 30000);
    const task = storedTask(ids.readme);
    assert.ok(task.branch.startsWith('zenta/'), task.branch);
    await until(() => s.run(() => document.querySelector('.drawer h2') !== null), 'the started task in the drawer');
    await until(async () => (await columnOf(ids.readme)) === 'progress', 'the card in the working column');
    await s.run(() => document.querySelector('.drawer .head .icon-btn').click());
  });

  test('pictures of the board at 1440 x 900 and 960 x 600', async () => {
    await new Promise((r) => setTimeout(r, 400));
    await picture(s, 'board-1440x900.png');
    await s.setRect({ width: 960, height: 600 });
    await until(async () => (await s.run(() => window.innerWidth)) <= 960, 'the smaller window');
    await new Promise((r) => setTimeout(r, 400));
    await picture(s, 'board-960x600.png');
    await s.setRect({ width: 1440, height: 900 });
    await until(async () => (await s.run(() => window.innerWidth)) > 960, 'the window back at its size');
  });

  test('the column editor adds a column with a new id and shows the core\'s refusal', async () => {
    await s.run(() => [...document.querySelectorAll('.board .head .btn')].find((b) => !b.classList.contains('primary')).click());
    await until(() => s.run(() => document.querySelectorAll('[role="dialog"] .row[data-row]').length === 5), 'the editor');
    await s.run(() => document.querySelector('[role="dialog"] .add').click());
    await new Promise((r) => setTimeout(r, 300));
    await picture(s, 'columns-1440x900.png');
    await s.run(() => document.querySelector('[role="dialog"] button[type="submit"]').click());
    await until(() => s.run(() => document.querySelector('[role="dialog"]') === null), 'the editor closed');
    const cols = stored().projects.find((p) => p.id === projectId).board.columns;
    assert.equal(cols.length, 6);
    assert.match(cols[5].id, UUID);
    assert.equal(cols[5].color, '#f2b661');
    assert.equal(cols[5].rule, null);
    await until(() => s.run((id) => document.querySelector(`.board [data-column-id="${id}"]`) !== null, cols[5].id), 'the new column on the board');

    // Only automatic rules left: the core refuses, the editor says so and stays.
    await s.run(() => [...document.querySelectorAll('.board .head .btn')].find((b) => !b.classList.contains('primary')).click());
    await until(() => s.run(() => document.querySelectorAll('[role="dialog"] .row[data-row]').length === 6), 'the editor again');
    await s.run(() => {
      const rows = () => [...document.querySelectorAll('[role="dialog"] .row[data-row]')];
      for (let i = rows().length - 1; i >= 0; i--) {
        const rule = rows()[i].querySelector('select').value;
        if (rule === '' || rule === 'note') rows()[i].querySelector('.delete').click();
      }
    });
    await until(() => s.run(() => document.querySelectorAll('[role="dialog"] .row[data-row]').length === 3), 'three rows');
    await s.run(() => document.querySelector('[role="dialog"] button[type="submit"]').click());
    const error = await until(() => s.run(() => document.querySelector('[role="dialog"] .error')?.textContent ?? null), 'the refusal');
    assert.equal(error, 'deixe pelo menos uma coluna sem regra automática, ou a de tarefas anotadas');
    await s.setRect({ width: 960, height: 600 });
    await until(async () => (await s.run(() => window.innerWidth)) <= 960, 'the smaller window');
    await new Promise((r) => setTimeout(r, 300));
    await picture(s, 'columns-960x600.png');
    await s.setRect({ width: 1440, height: 900 });
    assert.equal(stored().projects.find((p) => p.id === projectId).board.columns.length, 6);
  });
});
