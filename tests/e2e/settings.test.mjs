// The settings dialog in the real program with what it reaches outside the
// page, opened with Ctrl+, and driven by the real keyboard and pointer:
// turning the agent hooks off takes Zenta's hooks out of Gemini CLI's real
// settings file in the home and leaves the user's own entries; the voice row
// shows a model file placed in the models folder and its Remove deletes it;
// and "check for updates", from the row and from the palette, reaches a feed
// on 127.0.0.1 although automatic updates are off. Pictures of the dialog
// with all its rows are kept under the build folder. The live language,
// Cancel and OK into state.json are tests/page/settings.test.mjs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { addProject, gitRepo, openProgram, pageHelpers, picture, startEnv, until } from './harness.mjs';

const CTRL = '\uE009';
const SHIFT = '\uE008';

describe('the settings dialog in the program', () => {
  let world, s, server, projectId;
  // The feed names the running version (nothing to offer) until a test
  // changes it.
  const feed = { version: null, hits: 0 };
  const { chord, press, text, watchToasts, toast } = pageHelpers(() => s);
  // A light model of the built-in table, as a file of its exact length with
  // nothing in it: the row trusts the length, and a sparse file costs no disk.
  let model;
  const placeModel = () => {
    fs.writeFileSync(model, '');
    fs.truncateSync(model, 59_707_625);
  };
  const gemini = () => path.join(world.dirs.home, '.gemini/settings.json');
  const skills = () => ['.agents/skills/zenta/SKILL.md', '.claude/skills/zenta/SKILL.md'].map((p) => path.join(world.dirs.home, p));
  // The user's own Gemini CLI settings, one of their hooks among the events
  // Zenta also uses.
  const userHook = { hooks: [{ type: 'command', name: 'my-bell', command: 'printf "\\a"' }] };
  const userSettings = { theme: 'Dracula', hooks: { AfterAgent: [userHook] } };

  before(async () => {
    server = http.createServer((req, res) => {
      if (req.url !== '/updates/latest.json') return res.writeHead(404).end();
      feed.hits++;
      res.writeHead(200, { 'content-type': 'application/json' });
      const base = `http://127.0.0.1:${server.address().port}`;
      res.end(JSON.stringify({
        version: feed.version, notes: 'Terminal fixes', pub_date: '2026-01-01T00:00:00Z',
        platforms: { 'linux-x86_64-appimage': { url: `${base}/zenta.AppImage`, signature: 'unused' } },
      }));
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    world = await startEnv();
    fs.writeFileSync(path.join(world.dirs.data, 'state.json'),
      JSON.stringify({ settings: { language: 'en', auto_update: false } }));
    fs.mkdirSync(path.dirname(gemini()), { recursive: true });
    fs.writeFileSync(gemini(), JSON.stringify(userSettings, null, 2));
    const models = path.join(world.dirs['xdg-data'], 'dev.zenta.Zenta', 'whisper');
    fs.mkdirSync(models, { recursive: true });
    model = path.join(models, 'ggml-base-q5_1.bin');
    placeModel();
    ({ s } = await openProgram(world, {
      FAKE_AGENT_EVENTS: 'prompt,stop', FAKE_AGENT_READ: '1',
      ZENTA_UPDATE_FEED: `http://127.0.0.1:${server.address().port}/updates/latest.json`,
    }));
    const folder = path.join(world.dirs.home, 'shop');
    gitRepo(folder, '# shop\n');
    projectId = await addProject(s, folder);
    await watchToasts();
  });
  after(async () => {
    await s?.close();
    server?.close();
    await world?.close();
  });

  const stored = () => JSON.parse(fs.readFileSync(path.join(world.dirs.data, 'state.json'), 'utf8')).settings;
  const dialogOpen = () => s.run(() => document.querySelector('[data-setting="language"]') !== null);
  const openSettings = async () => {
    await chord(CTRL, ',');
    await until(dialogOpen, 'the settings dialog');
  };
  const closed = () => until(async () => !(await s.run(() => document.querySelector('.modal-backdrop') !== null)), 'the dialog to close');
  const CANCEL = '.modal .actions .ghost';
  const OK = '.modal .actions .primary';

  test('turning the agent hooks off takes them out of Gemini CLI\'s settings and leaves the user\'s own', async () => {
    const taskId = (await s.run((input) => window.__zentaHost.invoke('create_task', { input }), {
      project_id: projectId, prompt: 'Tidy the checkout', agent: 'gemini', branch: null, existing_branch: false,
      install_deps: false, draft: false, in_project: false, after: null,
    })).id;
    // Opening its terminal installs the hooks, next to the user's.
    await s.refresh();
    await until(() => s.run(() => document.querySelector('.sidebar') !== null), 'the page again');
    await watchToasts();
    await until(() => s.run((t) => document.querySelector(`.sidebar [data-task-id="${t}"] button.open`) !== null, taskId), 'the task row');
    await press(`.sidebar [data-task-id="${taskId}"] button.open`);
    const installed = await until(() => {
      const v = JSON.parse(fs.readFileSync(gemini(), 'utf8'));
      return v.hooks?.BeforeAgent ? v : null;
    }, 'the hooks in settings.json', 30000);
    assert.deepEqual(installed.hooks.AfterAgent[0], userHook);
    assert.equal(JSON.stringify(installed.hooks.AfterAgent[1]).includes('zenta-status'), true);
    for (const f of skills()) assert.ok(fs.existsSync(f), f);

    await openSettings();
    await press('[data-setting="agent_hooks"]');
    await until(() => s.run(() => !document.querySelector('[data-setting="agent_hooks"]').checked), 'the hooks switch off');
    await press(OK);
    await toast('Settings saved.');
    await closed();
    const left = await until(() => {
      const v = JSON.parse(fs.readFileSync(gemini(), 'utf8'));
      return !JSON.stringify(v).includes('zenta-status') && v;
    }, 'the hooks gone from settings.json');
    assert.deepEqual(left, userSettings);
    for (const f of skills()) assert.ok(!fs.existsSync(f), f);
    assert.equal(stored().agent_hooks, false);
  });

  test('the voice row shows the model in the models folder, and Remove deletes it', async () => {
    await openSettings();
    const row = await until(() => text('[data-row="voice"]'), 'the voice row');
    assert.equal(row, 'Voice model Light · 59 MB Remove');
    await press('[data-row="voice"] button');
    await toast('Voice model removed.');
    await until(async () => !(await s.run(() => document.querySelector('[data-row="voice"]') !== null)), 'the row gone');
    assert.ok(!fs.existsSync(model), 'the model file is gone');
    await press(CANCEL);
    await closed();
  });

  test('check for updates reaches the feed with automatic updates off, from the row and from the palette', async () => {
    assert.equal(stored().auto_update, false);
    await openSettings();
    const hint = () => text('[data-row="updates"] .hint');
    const running = (await until(hint, 'the updates row')).match(/^Version (\S+)/)[1];
    assert.notEqual(running, '—');
    feed.version = running;
    const before = feed.hits;
    await press('[data-row="updates"] button');
    await until(async () => (await hint()) === `Version ${running} · up to date`, 'up to date in the row');
    assert.equal(feed.hits, before + 1);
    await press(CANCEL);
    await closed();

    // Through the palette: the dialog opens with the check under way.
    feed.version = '9.9.9';
    // The task's terminal has the focus back and keeps Ctrl+K for itself;
    // Ctrl+Shift+K opens the palette from anywhere.
    await chord(CTRL, SHIFT, 'k');
    await until(() => s.run(() => document.activeElement?.getAttribute('role') === 'combobox'), 'the palette');
    await s.typeKeys('check updates');
    await until(async () => (await s.run(() => document.querySelector('.palette [aria-selected="true"]')?.dataset.key)) === 'action:check-updates',
      'the action first');
    await s.typeKeys('\uE007');
    await until(dialogOpen, 'the settings dialog');
    await until(async () => (await text('[data-row="updates"] button')) === 'Update 9.9.9', 'the offer in the row');
    assert.equal(feed.hits, before + 2);
    assert.equal(await hint(), `Version ${running}`);
  });

  test('pictures of the dialog with every row at 1440 x 900 and 960 x 600, nothing cut off', async () => {
    const fits = () => s.run((q) => {
      const box = document.querySelector('.modal').getBoundingClientRect();
      const ok = document.querySelector(q).getBoundingClientRect();
      return box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight &&
        ok.bottom <= box.bottom && ok.right <= box.right;
    }, OK);
    // The model back in place for the voice row, which the dialog asks for
    // as it opens.
    await press(CANCEL);
    await closed();
    placeModel();
    await openSettings();
    await until(() => text('[data-row="voice"]'), 'the voice row');
    await until(() => s.run(() => document.querySelector('.modal-backdrop').getAnimations({ subtree: true }).length === 0), 'the dialog to settle');
    assert.ok(await fits(), 'the dialog and its OK lie inside the window');
    await picture(s, 'settings-1440x900.png');
    await s.setRect({ width: 960, height: 600 });
    await until(async () => (await s.run(() => window.innerWidth)) <= 960, 'the smaller window');
    assert.ok(await until(fits, 'the dialog inside the small window'));
    await picture(s, 'settings-960x600.png');
    await s.setRect({ width: 1440, height: 900 });
    await press(CANCEL);
    await closed();
  });
});
