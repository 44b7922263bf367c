// The window's frame in the real program: a project added through the command
// bridge shows in the sidebar, a draft task's card in the lane of its column,
// and a picture of the window at 1440 x 900 is kept under the build folder.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, gitRepo, openWindow, picture, startDriver, startEnv, until } from '../e2e/harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');

describe('the window frame in the program', () => {
  let world, drv, s;
  before(async () => {
    world = await startEnv();
    drv = await startDriver(world);
    s = await openWindow(drv, zenta);
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });


  const sidebar = () => s.run(() => [...document.querySelectorAll('.sidebar [data-project-id] .name')].map((e) => e.textContent));

  test('a project added through the bridge shows in the sidebar', async () => {
    // The first paint comes before the settings, in the web view's own
    // language; the document's language follows once they are applied.
    const emptyText = (lang) => (lang === 'pt-BR' ? 'Nenhum projeto ainda. Adicione uma pasta para começar.'
      : 'No project yet. Add a folder to get started.');
    await until(async () => {
      const [lang, text] = await s.run(() => [document.documentElement.lang, document.querySelector('.sidebar .empty')?.textContent ?? null]);
      return text === emptyText(lang);
    }, 'the empty sidebar in the page language');
    const folder = path.join(world.dirs.home, 'demo-app');
    gitRepo(folder, '# demo\n');
    const added = await s.run((p) => window.__zentaHost.invoke('add_project', { path: p, distro: null, mode: null }), folder);
    assert.equal(added.name, 'demo-app');
    await s.refresh();
    assert.deepEqual(await until(async () => {
      const names = await sidebar();
      return names.length ? names : null;
    }, 'the project in the sidebar'), ['demo-app']);
  });

  test('a draft task shows in the sidebar and as a card in the lane of its column', async () => {
    const projectId = await s.run(() => window.__zentaHost.invoke('get_state', {}).then((st) => st.projects[0].id));
    const draft = await s.run((id) => window.__zentaHost.invoke('create_task', { input: {
      project_id: id, prompt: 'Write the changelog for the next release', agent: 'shell', branch: null,
      existing_branch: false, install_deps: false, draft: true, in_project: false, after: null } }), projectId);
    assert.ok(draft.draft, 'the task is a draft');
    await s.refresh();
    const row = await until(() => s.run((id) => document.querySelector(`.sidebar [data-task-id="${id}"] .sub`)?.textContent ?? null, draft.id),
                            'the draft in the sidebar');
    const lang = await s.run(() => document.documentElement.lang);
    assert.equal(row, lang === 'pt-BR' ? 'Terminal · não começou' : 'Terminal · not started');
    await s.run(() => document.querySelector('.views button[data-view="lanes"]').click());
    const lane = await until(() => s.run((id) => document.querySelector(`.board [data-task-id="${id}"]`)?.closest('[data-column-id]')?.dataset.columnId ?? null, draft.id),
                             'the card on the board');
    assert.equal(lane, draft.column);
    assert.equal(await s.run(() => document.querySelector('.page').dataset.view), 'lanes');
  });

  test('keeps a picture of the window at 1440 x 900', async () => {
    await s.run(() => document.querySelector('.views button[data-view="tabs"]').click());
    await until(() => s.run(() => document.querySelector('.welcome') !== null), 'the welcome screen');
    // Let the entry transitions finish before the picture.
    await new Promise((r) => setTimeout(r, 600));
    const rect = await s.rect();
    assert.deepEqual([rect.width, rect.height], [1440, 900]);
    const png = await picture(s, 'window-1440x900.png');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1440, 900]);
  });
});
