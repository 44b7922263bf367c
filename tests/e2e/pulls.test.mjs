// Pull requests in the real window, with the gh stand-in and xdg-open's on
// PATH: the delivery menu's item pushes the task and opens its pull request
// (the toast shows its address), a repository on a server of its own gets
// its create page in the browser, and entering the lanes view brings the
// card's pull-request label.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, gitRepo, openWindow, pageHelpers, picture, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const fakes = path.resolve(import.meta.dirname, '../fakes');

let world, drv, s, gh, openLog, shop, tfs;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: world.env, encoding: 'utf8' }).trim();
const { invoke, text, click, watchToasts, toast } = pageHelpers(() => s);
// A repository with one commit of a task's work on its own branch; origin
// is a bare repository beside it, whatever address `fetchUrl` shows.
async function project(name, fetchUrl) {
  const folder = path.join(world.dirs.home, name);
  gitRepo(folder, `# ${name}\n`);
  const bare = `${folder}-origin.git`;
  git(world.dirs.home, 'init', '-q', '--bare', bare);
  git(folder, 'remote', 'add', 'origin', fetchUrl ?? bare);
  git(folder, 'config', 'remote.origin.pushurl', bare);
  const p = await invoke('add_project', { path: folder, distro: null, mode: null });
  const task = await invoke('create_task', { input: {
    project_id: p.id, prompt: `Work on ${name}`, agent: 'shell', branch: null, existing_branch: false,
    install_deps: false, draft: false, in_project: false, after: null,
  } });
  fs.writeFileSync(path.join(task.worktree, 'work.txt'), 'work\n');
  git(task.worktree, 'add', '.');
  git(task.worktree, 'commit', '-qm', 'Fix the checkout');
  return { folder, bare, task };
}

async function openFromMenu(task) {
  await click(`.sidebar [data-task-id="${task.id}"] button.open`);
  await until(() => s.run(() => document.querySelector('.task-panel .deliver .more') !== null), 'the delivery block');
  await click('.task-panel .deliver .more');
  await until(() => text('[role="menu"] [role="menuitem"]').then((t) => t === 'Open pull request'), 'the delivery menu');
}

before(async () => {
  world = await startEnv();
  fs.writeFileSync(path.join(world.dirs.home, '.gitconfig'), '[user]\n\tname = Zenta Test\n\temail = test@zenta.invalid\n');
  fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'), "export PS1='shell-ready$ '\n");
  gh = path.join(world.root, 'gh');
  openLog = path.join(world.root, 'open.log');
  fs.mkdirSync(gh);
  fs.writeFileSync(path.join(gh, 'pr-create.out'), 'https://github.com/o/shop/pull/12\n');
  fs.writeFileSync(path.join(gh, 'pr-list.out'),
                   '[{"number":12,"state":"OPEN","isDraft":false,"url":"https://github.com/o/shop/pull/12"}]\n');
  drv = await startDriver(world, {
    SHELL: '/bin/bash', PATH: `${fakes}:${world.env.PATH}`, FAKE_GH_DIR: gh, FAKE_AZ_DIR: gh, FAKE_OPEN_LOG: openLog,
  });
  s = await openWindow(drv, zenta);
  shop = await project('shop');
  tfs = await project('tfs', 'https://tfs.corp.example/tfs/Coll/Proj/_git/tfs');
  await s.refresh();
  await until(() => s.run((id) => document.querySelector(`.sidebar [data-task-id="${id}"] button.open`) !== null, tfs.task.id),
              'the tasks');
  await watchToasts();
});
after(async () => {
  await s?.close();
  await world?.close();
});

test('the delivery menu\'s item opens a pull request and the toast shows its address', async () => {
  await openFromMenu(shop.task);
  for (const [w, h] of [[1440, 900], [960, 600]]) {
    await s.setRect({ width: w, height: h });
    await until(async () => (await s.run(() => window.innerWidth)) <= w, 'the window size');
    await new Promise((r) => setTimeout(r, 300));
    await picture(s, `pulls-menu-${w}.png`);
    const inside = await s.run(() => {
      const box = document.querySelector('[role="menu"]').getBoundingClientRect();
      return box.left >= 0 && box.top >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight;
    });
    assert.ok(inside, `the menu fits a ${w}x${h} window`);
  }
  await s.setRect({ width: 1440, height: 900 });
  await click('[role="menu"] [role="menuitem"]');
  await toast('https://github.com/o/shop/pull/12');
  assert.equal(git(shop.bare, 'rev-parse', shop.task.branch), git(shop.task.worktree, 'rev-parse', 'HEAD'));
  const calls = fs.readFileSync(path.join(gh, 'calls'), 'utf8');
  assert.ok(calls.includes(`arg pr\narg create\narg --fill\narg --base\narg main\narg --head\narg ${shop.task.branch}\n`), calls);
  await picture(s, 'pulls-toast-1440.png');
});

test('a server of its own: the create page goes to the browser', async () => {
  await openFromMenu(tfs.task);
  await click('[role="menu"] [role="menuitem"]');
  await toast('The pull request page opened in your browser.');
  const page = 'https://tfs.corp.example/tfs/Coll/Proj/_git/tfs/pullrequestcreate?sourceRef=' +
               encodeURIComponent(tfs.task.branch) + '&targetRef=main';
  await until(() => fs.existsSync(openLog) && fs.readFileSync(openLog, 'utf8') === `${page}\n--\n`, 'xdg-open with the create page');
  assert.equal(git(tfs.bare, 'rev-parse', tfs.task.branch), git(tfs.task.worktree, 'rev-parse', 'HEAD'));
});

test('entering the lanes view brings the card\'s "#12 open"', async () => {
  await click(`.sidebar [data-task-id="${shop.task.id}"] button.open`);
  await click('button.view[data-view="lanes"]');
  const label = `.board [data-task-id="${shop.task.id}"] .pr`;
  await until(() => text(label).then((t) => t === '#12 open'), 'the pull-request label');
  await until(() => {
    const saved = JSON.parse(fs.readFileSync(path.join(world.dirs.data, 'state.json'), 'utf8'));
    return saved.tasks.find((x) => x.id === shop.task.id)?.pr?.number === 12;
  }, 'the pull request saved');
  for (const [w, h] of [[1440, 900], [960, 600]]) {
    await s.setRect({ width: w, height: h });
    await until(async () => (await s.run(() => window.innerWidth)) <= w, 'the window size');
    await new Promise((r) => setTimeout(r, 400));
    await picture(s, `pulls-board-${w}.png`);
  }
  await s.setRect({ width: 1440, height: 900 });
});
