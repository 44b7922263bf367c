// The settings dialog and the command palette in the real program: a change
// made live and put back by Cancel, a change saved by OK that the next start
// of the program still shows, and a task found by an unaccented word.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, openWindow, pageHelpers, picture, startDriver, startEnv, until } from '../e2e/harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');

function seed(world) {
  const folder = path.join(world.dirs.home, 'loja');
  fs.mkdirSync(folder, { recursive: true });
  const state = {
    projects: [{
      id: 'p1', name: 'loja', location: { kind: 'local', path: folder }, base_branch: 'main', git: false,
      board: { columns: [{ id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
                         { id: 'done', name: '', color: '#6b7380', rule: null }] },
    }],
    tasks: [{
      id: 't1', project_id: 'p1', title: 'Revisão do pagamento', prompt: '', branch: '', worktree: folder,
      agent: 'shell', port: 3100, install_deps: false, created_at: 1767000000, started: true, own_session: false,
      draft: null, column: 'backlog', column_since: 1767000000, pinned: false, pr: null, in_project: true,
    }],
    settings: { language: 'en', ui_font: 'Inter', term_font: 'JetBrains Mono', term_font_size: 13,
                default_agent: 'claude', install_deps: true, notifications: false, auto_update: false,
                agent_hooks: false, claude_usage: false },
    links: [],
    links_paused: false,
  };
  fs.writeFileSync(path.join(world.dirs.data, 'state.json'), JSON.stringify(state, null, 2));
}

describe('settings and palette in the program', () => {
  let world, drv, s;
  before(async () => {
    world = await startEnv();
    seed(world);
    drv = await startDriver(world);
    s = await openWindow(drv, zenta);
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  const { chord } = pageHelpers(() => s);
  const CTRL = '\uE009';
  const SHIFT = '\uE008';
  const dialogTitle = () => s.run(() => document.querySelector('.modal h2')?.textContent ?? null);
  const choose = (setting, value) => s.run((k, v) => {
    const el = document.querySelector(`[data-setting="${k}"]`);
    el.value = v;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, setting, value);
  const saved = () => JSON.parse(fs.readFileSync(path.join(world.dirs.data, 'state.json'), 'utf8')).settings;

  test('Ctrl+, relabels the window live and Cancel puts the language back', async () => {
    await chord(CTRL, ',');
    await until(async () => (await dialogTitle()) === 'Settings', 'the settings dialog');
    await picture(s, 'settings-1440.png');
    await choose('language', 'pt');
    await until(async () => (await dialogTitle()) === 'Configurações', 'the dialog in Portuguese');
    assert.equal(await s.run(() => document.documentElement.lang), 'pt-BR');
    await chord('\uE00C');
    await until(async () => (await dialogTitle()) === null, 'the dialog closed');
    assert.equal(await s.run(() => document.documentElement.lang), 'en');
    assert.equal(saved().language, 'en');
  });

  test('OK writes state.json and the next start shows the saved font', async () => {
    await chord(CTRL, ',');
    await until(async () => (await dialogTitle()) === 'Settings', 'the settings dialog');
    await choose('ui_font', 'system');
    await s.run(() => {
      const el = document.querySelector('[data-setting="term_font_size"]');
      el.value = '16';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await s.run(() => [...document.querySelectorAll('.modal .actions button')].find((b) => b.textContent === 'OK').click());
    await until(async () => (await dialogTitle()) === null, 'the dialog closed');
    await until(() => saved().ui_font === 'system', 'the font in state.json');
    assert.equal(saved().term_font_size, 16);

    await s.close();
    s = await openWindow(drv, zenta);
    await until(() => s.run(() => document.documentElement.style.getPropertyValue('--ui-font')
      === 'system-ui, "Segoe UI", sans-serif'), 'the saved font after a restart');
  });

  test('the palette finds a task by an unaccented word and opens it', async () => {
    await chord(CTRL, SHIFT, 'k');
    await until(() => s.run(() => document.activeElement?.getAttribute('role') === 'combobox'), 'the palette');
    await s.typeKeys('revisao');
    await until(() => s.run(() => document.querySelector('[role="option"][aria-selected="true"] .label')?.textContent)
      .then((x) => x === 'Revisão do pagamento'), 'the task first');
    await picture(s, 'palette-1440.png');
    await s.setRect({ width: 960, height: 600 });
    await picture(s, 'palette-960.png');
    await chord('\uE007');
    await until(() => s.run(() => document.querySelector('[role="combobox"]') === null
      && document.querySelector('.tab.active .name')?.textContent === 'Revisão do pagamento'), 'the task open in a tab');
    await chord(CTRL, ',');
    await until(async () => (await dialogTitle()) === 'Settings', 'the settings dialog');
    await picture(s, 'settings-960.png');
    await chord('\uE00C');
  });
});
