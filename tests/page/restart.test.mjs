// The page in the real program: it shows the state of a seeded state.json and,
// after the program is restarted, finds its local storage as it left it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, newSession, startDriver, startEnv, until } from '../e2e/harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');

function seed(world) {
  const folder = path.join(world.dirs.home, 'demo');
  fs.mkdirSync(folder, { recursive: true });
  const state = {
    projects: [{
      id: 'p1', name: 'demo', location: { kind: 'local', path: folder }, base_branch: 'main', git: false,
      board: { columns: [{ id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
                         { id: 'done', name: '', color: '#6b7380', rule: null }] },
    }],
    tasks: [{
      id: 't1', project_id: 'p1', title: 'Seeded task', prompt: 'hello', branch: '', worktree: folder,
      agent: 'shell', port: 3100, install_deps: false, created_at: 1767000000, started: false, own_session: false,
      draft: { branch: null, existing_branch: false, install_deps: false }, column: 'backlog',
      column_since: 1767000000, pinned: false, pr: null, in_project: true,
    }],
    settings: { language: 'pt', ui_font: 'system', term_font: 'JetBrains Mono', term_font_size: 13,
                default_agent: 'claude', install_deps: true, notifications: false, auto_update: false,
                agent_hooks: false, claude_usage: false },
    links: [],
    links_paused: false,
  };
  fs.writeFileSync(path.join(world.dirs.data, 'state.json'), JSON.stringify(state, null, 2));
}

describe('the page in the program', () => {
  let world, drv, s;
  before(async () => {
    world = await startEnv();
    seed(world);
    drv = await startDriver(world);
    s = await newSession(drv, zenta);
    await s.timeouts({ script: 60000 });
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  const pageState = () => s.run(() => {
    const root = document.querySelector('.page');
    return root && {
      lang: document.documentElement.lang,
      font: document.documentElement.style.getPropertyValue('--ui-font'),
      view: root.dataset.view,
      filter: root.dataset.filter,
      canvas: localStorage.getItem('zenta.canvas.v1'),
    };
  });

  test('loads the seeded state and applies its settings', async () => {
    const st = await until(async () => {
      const p = await pageState();
      return p && p.font ? p : null;
    }, 'the settings of state.json on the page');
    assert.equal(st.lang, 'pt-BR');
    assert.equal(st.font, 'system-ui, "Segoe UI", sans-serif');
    assert.equal(st.view, 'tabs');
    const snap = await s.run(() => window.__zentaHost.invoke('get_state', {}));
    assert.deepEqual(snap.projects.map((p) => p.name), ['demo']);
    assert.deepEqual(snap.tasks.map((t) => t.title), ['Seeded task']);
  });

  test('keeps its local storage across a restart of the program', async () => {
    await s.run(() => {
      localStorage.setItem('zenta.mode', 'canvas');
      localStorage.setItem('zenta.sideFilter', 'waiting');
      localStorage.setItem('zenta.canvas.v1', JSON.stringify({ notes: [], pan: { x: 1, y: 2 }, zoom: 1.2 }));
    });
    await s.close();
    s = await newSession(drv, zenta);
    await s.timeouts({ script: 60000 });
    const st = await until(async () => {
      const p = await pageState();
      return p && p.font ? p : null;
    }, 'the page after the restart');
    assert.equal(st.lang, 'pt-BR');
    assert.equal(st.view, 'canvas');
    assert.equal(st.filter, 'waiting');
    assert.deepEqual(JSON.parse(st.canvas), { notes: [], pan: { x: 1, y: 2 }, zoom: 1.2 });
  });
});
