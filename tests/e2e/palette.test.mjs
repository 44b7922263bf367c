// The command palette in the real program, opened and driven by the real
// keyboard: the actions of each view, chosen by their words and Enter, do
// what they say, and the column editor opened from it gives the focus back to
// the drawer's terminal when it closes. Pictures of the palette with all its
// groups are kept under the build folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { addProject, createTask, gitRepo, openProgram, pageHelpers, picture, startEnv, until } from './harness.mjs';

const CTRL = '\uE009';
const SHIFT = '\uE008';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';

describe('the command palette in the program', () => {
  let world, s;
  const ids = {};
  before(async () => {
    world = await startEnv();
    fs.writeFileSync(path.join(world.dirs.data, 'state.json'), JSON.stringify({ settings: { language: 'en' } }));
    ({ s } = await openProgram(world, { FAKE_AGENT_EVENTS: 'prompt,stop', FAKE_AGENT_READ: '1' }));
    const folder = path.join(world.dirs.home, 'loja');
    gitRepo(folder, '# loja\n');
    const projectId = await addProject(s, folder);
    ids.migration = (await createTask(s, projectId, 'Corrigir a migração do checkout')).id;
    ids.cart = (await createTask(s, projectId, 'Revisar o código do carrinho')).id;
    await s.refresh();
    await until(() => s.run((t) => document.querySelector(`.sidebar [data-task-id="${t}"]`) !== null, ids.cart), 'the tasks');
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  const { chord } = pageHelpers(() => s);
  const paletteOpen = () => s.run(() => document.activeElement?.matches('.palette input[role="combobox"]') ?? false);
  const paletteGone = () => until(async () => !(await s.run(() => document.querySelector('.palette') !== null)), 'the palette to close');
  const results = () => s.run(() => [...document.querySelectorAll('.palette [role="option"]')].map((r) => r.dataset.key));
  const selected = () => s.run(() => document.querySelector('.palette [aria-selected="true"]')?.dataset.key ?? null);
  const page = (attr) => s.run((a) => document.querySelector('.page').dataset[a], attr);
  const count = (selector) => s.run((q) => document.querySelectorAll(q).length, selector);
  // The element with the focus lies in the terminal of the task's pane.
  const terminalFocused = (taskId) => s.run((t) => {
    const el = document.activeElement;
    return !!el?.closest('.xterm') && el.closest('[data-pane-task]')?.dataset.paneTask === t;
  }, taskId);

  // Opens the palette with Ctrl+Shift+K (a terminal with the focus keeps
  // Ctrl+K), types `query`, sees `key` on the selected row and runs it.
  async function run(query, key) {
    await chord(CTRL, SHIFT, 'k');
    await until(paletteOpen, 'the palette');
    await s.typeKeys(query);
    await until(async () => (await selected()) === key, `${key} selected for "${query}"`)
      .catch(async (e) => { throw new Error(`${e.message}; shown: ${await results()}`); });
    await s.typeKeys(ENTER);
    await paletteGone();
  }

  // Each action: the words typed, the item (a function when it names a task
  // made in before()), the change it must make, and what holds once a dialog
  // it opened is closed again with Escape.
  const visible = '.pane:not(.hidden)';
  const dialogTitle = () => s.run(() => document.querySelector('.modal h2')?.textContent ?? null);
  const views = {
    tabs: [
      ['migracao', () => `task:${ids.migration}`, () => terminalFocused(ids.migration)],
      ['new terminal', 'action:new-terminal', async () => (await count('.pane[data-kind="shell"]')) === 1],
      ['split', 'action:split', async () => (await count(visible)) === 2],
      ['hide sidebar', 'action:sidebar', async () => (await page('sidebar')) === 'closed'],
      ['show sidebar', 'action:sidebar', async () => (await page('sidebar')) === 'open'],
      ['task panel', 'action:panel', async () => (await page('panel')) === 'closed'],
      ['task panel', 'action:panel', async () => (await page('panel')) === 'open'],
      ['lanes', 'action:view:lanes', async () => (await page('view')) === 'lanes'],
    ],
    lanes: [
      ['carrinho', () => `task:${ids.cart}`, () => terminalFocused(ids.cart)],
      // The editor counts as a dialog: closing it gives the drawer's terminal
      // its focus back.
      ['edit columns', 'action:edit-columns', async () => (await dialogTitle()) === 'Columns of loja',
        () => terminalFocused(ids.cart)],
      ['jot', 'action:add-draft', async () => (await dialogTitle()) === 'Jot down a task', () => terminalFocused(ids.cart)],
      ['canvas', 'action:view:canvas', async () => (await page('view')) === 'canvas'],
    ],
    canvas: [
      ['canvas note', 'action:canvas-note', async () => (await count('.layer .note')) === 1],
      ['new note', 'action:new-note', async () => (await count('.pane[data-kind="md"]')) === 1],
      ['settings', 'action:settings', async () => (await dialogTitle()) === 'Settings'],
      ['tabs', 'action:view:tabs', async () => (await page('view')) === 'tabs'],
    ],
  };
  for (const [view, cases] of Object.entries(views)) {
    test(`the actions of the ${view} view do what they say`, async () => {
      assert.equal(await page('view'), view);
      for (const [query, key, done, afterClose] of cases) {
        const item = typeof key === 'function' ? key() : key;
        await run(query, item);
        await until(done, `${item} to take effect`);
        if (await s.run(() => document.querySelector('.modal-backdrop') !== null)) {
          await s.typeKeys(ESCAPE);
          await until(async () => !(await s.run(() => document.querySelector('.modal-backdrop') !== null)), 'the dialog to close');
        }
        if (afterClose) await until(afterClose, `what holds after ${item}`);
      }
    });
  }

  test('pictures of the palette at 1440 x 900 and 960 x 600, inside the window', async () => {
    const inside = () => s.run(() => {
      const r = document.querySelector('.palette').getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight &&
        document.querySelectorAll('.palette [role="option"]').length > 0;
    });
    const settled = () => s.run(() => document.querySelector('.palette-backdrop').getAnimations({ subtree: true }).length === 0);
    await chord(CTRL, SHIFT, 'k');
    await until(paletteOpen, 'the palette');
    await until(settled, 'the palette to settle');
    assert.ok(await inside(), 'the palette lies inside the window');
    await picture(s, 'palette-1440x900.png');
    await s.setRect({ width: 960, height: 600 });
    await until(async () => (await s.run(() => window.innerWidth)) <= 960, 'the smaller window');
    await until(inside, 'the palette inside the small window');
    await picture(s, 'palette-960x600.png');
    await s.setRect({ width: 1440, height: 900 });
    await s.typeKeys(ESCAPE);
    await paletteGone();
  });
});
