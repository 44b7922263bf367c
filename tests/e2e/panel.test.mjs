// The task panel in the real window, on a shell task in a real repository:
// its changed files, the diff opened at a clicked file, the base note
// bringing the base in (and saying when it cannot), Merge moving the
// project's branch, and a draft that waited for the task starting by itself.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, gitRepo, openWindow, pageHelpers, picture, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');

let world, drv, s, folder, task, waiting;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: world.env, encoding: 'utf8' }).trim();
const write = (dir, name, text) => {
  fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
  fs.writeFileSync(path.join(dir, name), text);
};
const { invoke, text, click, watchToasts, toast } = pageHelpers(() => s);
// A focus of the window asks for the base status again (once per 5 s).
const refocus = () => s.run(() => window.dispatchEvent(new Event('focus')));

before(async () => {
  world = await startEnv();
  fs.writeFileSync(path.join(world.dirs.home, '.gitconfig'), '[user]\n\tname = Zenta Test\n\temail = test@zenta.invalid\n');
  fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'), "export PS1='shell-ready$ '\n");
  folder = path.join(world.dirs.home, 'shop');
  gitRepo(folder, '# shop\n');
  drv = await startDriver(world, { SHELL: '/bin/bash' });
  s = await openWindow(drv, zenta);

  const input = (prompt, extra) => ({
    prompt, agent: 'shell', branch: null, existing_branch: false, install_deps: false, draft: false, in_project: false,
    after: null, ...extra,
  });
  const project = await invoke('add_project', { path: folder, distro: null, mode: null });
  task = await invoke('create_task', { input: input('Panel work', { project_id: project.id }) });
  waiting = await invoke('create_task', { input: input('After the panel', { project_id: project.id, draft: true, after: task.id }) });

  // The task's work: a long README change, a committed new file and an
  // untracked one; the base moves on by one commit that does not clash.
  const wt = task.worktree;
  write(wt, 'README.md', '# shop\n' + Array.from({ length: 90 }, (_, i) => `line ${i + 1}\n`).join(''));
  write(wt, 'src/app.js', 'export const shop = <img src=x onerror=alert(1)>;\n' +
        Array.from({ length: 59 }, (_, i) => `// step ${i + 1}\n`).join(''));
  git(wt, 'add', '.');
  git(wt, 'commit', '-qm', 'work');
  write(wt, 'notes.txt', 'a note\n');
  write(folder, 'other.txt', 'other\n');
  git(folder, 'add', '.');
  git(folder, 'commit', '-qm', 'other');

  await s.refresh();
  await until(() => s.run((id) => document.querySelector(`.sidebar [data-task-id="${id}"] button.open`) !== null, task.id), 'the task');
  await click(`.sidebar [data-task-id="${task.id}"] button.open`);
  await watchToasts();
});
after(async () => {
  await s?.close();
  await world?.close();
});

const files = () => s.run(() => [...document.querySelectorAll('.task-panel .file')].map((f) => f.textContent.replace(/\s+/g, ' ').trim()));

test('the panel lists the task\'s files with their counts, and the base note', async () => {
  await until(async () => (await files()).length === 3, 'three files in the panel');
  assert.deepEqual(await files(), ['README.md +90', 'app.js src +60', 'notes.txt new']);
  assert.equal(await text('.task-panel h2'), '3 files');
  assert.equal(await text('.task-panel .totals'), '+150−0');
  await until(() => text('.task-panel .base-note .text').then((t) => t === '1 commit behind main'), 'the base note');
  assert.equal(await text('.task-panel .deliver .merge'), 'Merge into main');
  for (const [w, h] of [[1440, 900], [960, 600]]) {
    await s.setRect({ width: w, height: h });
    await until(async () => (await s.run(() => window.innerWidth)) <= w, 'the window size');
    await picture(s, `panel-${w}.png`);
    // Nothing of the panel leaves the window.
    const out = await s.run(() => {
      const box = document.querySelector('.task-panel').getBoundingClientRect();
      return box.right <= window.innerWidth + 0.5 && box.bottom <= window.innerHeight + 0.5 && box.width > 0;
    });
    assert.ok(out, `the panel fits a ${w}x${h} window`);
  }
  await s.setRect({ width: 1440, height: 900 });
});

test('a clicked file opens the diff at its section, as text', async () => {
  await s.run(() => [...document.querySelectorAll('.task-panel .file')].find((f) => f.textContent.includes('app.js')).click());
  await until(() => s.run(() => document.querySelector('.diff') !== null), 'the diff dialog');
  const at = await until(() => s.run(() => {
    const block = document.querySelector('.diff');
    const line = [...block.querySelectorAll('span')].find((l) => l.textContent === 'diff --git a/src/app.js b/src/app.js');
    const top = Math.round(line.getBoundingClientRect().top - block.getBoundingClientRect().top - block.clientTop);
    // The blocks below the fold are laid out lazily: wait until the offset settles.
    return block.scrollTop > 0 && top === 14 ? top : null;
  }), 'the diff scrolled to the file 14 px below the top', 5000).catch(() => s.run(() => {
    const block = document.querySelector('.diff');
    const line = [...block.querySelectorAll('span')].find((l) => l.textContent === 'diff --git a/src/app.js b/src/app.js');
    return Math.round(line.getBoundingClientRect().top - block.getBoundingClientRect().top - block.clientTop);
  }));
  assert.equal(at, 14);
  assert.equal(await s.run(() => document.querySelectorAll('.diff img').length), 0);
  assert.equal(await s.run(() => [...document.querySelectorAll('.diff span')].find((l) => l.textContent.includes('onerror'))?.className
    .replace(/\s*svelte-\S+/g, '')), 'add');
  await picture(s, 'panel-diff-1440.png');
  await s.run(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
  await until(() => s.run(() => document.querySelector('.diff') === null), 'the dialog to close');
});

test('the base note brings the base in, and says so when it conflicts', async () => {
  await click('.task-panel .base-note .btn');
  await toast('main is in the task now.');
  assert.equal(await s.run(() => document.querySelector('.task-panel .base-note')), null);
  git(task.worktree, 'merge-base', '--is-ancestor', 'main', 'HEAD');

  // The base changes the README's first line too: its commit clashes.
  write(folder, 'README.md', '# the shop\n');
  git(folder, 'commit', '-qam', 'rename');
  const head = git(task.worktree, 'rev-parse', 'HEAD');
  await new Promise((r) => setTimeout(r, 5100));
  await refocus();
  await until(() => s.run(() => document.querySelector('.task-panel .base-note') !== null), 'the base note again');
  await click('.task-panel .base-note .btn');
  await toast('There were conflicts, and the folder is as it was. Ask the agent to bring in main and resolve them.');
  assert.equal(git(task.worktree, 'rev-parse', 'HEAD'), head);
  assert.throws(() => git(task.worktree, 'rev-parse', '-q', '--verify', 'MERGE_HEAD'));
  git(folder, 'reset', '-q', '--hard', 'HEAD~1');
});

test('Merge moves the project\'s branch, and the waiting draft starts by itself', async () => {
  fs.rmSync(path.join(task.worktree, 'notes.txt'));
  await click('.task-panel .deliver .merge');
  await toast('Merged into main.');
  assert.equal(git(folder, 'rev-parse', 'main'), git(task.worktree, 'rev-parse', 'HEAD'));
  // The base check after the merge finds the awaited work in main.
  await until(async () => {
    const st = await invoke('get_state', {});
    const w = st.tasks.find((x) => x.id === waiting.id);
    return w && !w.draft && !w.after;
  }, 'the waiting draft to start');
  await until(() => s.run((title) => [...document.querySelectorAll('.tab .name')].some((n) => n.textContent === title), 'After the panel'),
              'its tab, opened in the background');
  assert.equal(await text('.tab.active .name'), 'Panel work');
});
