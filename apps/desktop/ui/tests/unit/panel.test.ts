// The task panel's state: reading diffs and repository labels, the one
// panel action at a time, the diff dialog, the base note's actions,
// delivering a task and the "more" menus' placement.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { diffLineClass, fileSectionLine, sharedLabelPrefix, shortLabel } from '../../src/lib/diff';
import { morePosition } from '../../src/lib/page/menus.svelte';
import { toasts } from '../../src/lib/toast.svelte';
import type { FileChange } from '../../src/lib/types';
import { installHost, settle } from './fake-host';
import { fakeEnv, freshWorld, project, snapshot, task, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let env: ReturnType<typeof fakeEnv>;

const state = () => snapshot({
  projects: [project('p1'), project('multi', false, { repos: [{ dir: 'app-api', base_branch: 'main' }, { dir: 'app-web', base_branch: 'dev' }] })],
  tasks: [task('t1', 'p1'), task('here', 'p1', { in_project: true, branch: 'main' }), task('s1', 'p1', { agent: 'shell' }),
          task('m1', 'multi', { repos: [{ dir: 'app-api', base_branch: 'main' }, { dir: 'app-web', base_branch: 'dev' }] })],
  statuses: {},
});

beforeEach(() => {
  ({ fake, env } = freshWorld({ get_state: () => state(), task_changes: () => ({ files: [], failed: null }) }));
});
afterEach(() => vi.useRealTimers());

async function started(answers: Record<string, (a: any) => unknown> = {}) {
  Object.assign(fake.answers, answers);
  const { page } = await startedPage(env);
  page.selection.select('t1');
  await settle();
  fake.calls.length = 0;
  return page;
}
const sent = (name: string) => fake.calls.filter((c) => c.name === name);
const file = (path: string, extra: Partial<FileChange> = {}): FileChange => ({ path, added: 1, removed: 0, kind: 'changed', ...extra });

describe('reading diffs and labels', () => {
  it.each([
    ['diff --git a/x b/x', 'meta'], ['index 12..34 100644', 'meta'], ['--- a/x', 'file'], ['+++ b/x', 'file'],
    ['@@ -1 +1 @@', 'hunk'], ['+added', 'add'], ['-removed', 'del'], [' context', ''], ['new file mode 100644', ''], ['', ''],
  ])('%j is classed %j', (line, want) => {
    expect(diffLineClass(line)).toBe(want);
  });

  it('finds a file\'s section by its path and repository', () => {
    const lines = ['diff --git a/README.md b/README.md', '+x', 'diff --git a/api/src/a.ts b/api/src/a.ts', '+y',
                   'diff --git a/src/a.ts b/src/a.ts'];
    expect(fileSectionLine(lines, file('README.md'))).toBe(0);
    expect(fileSectionLine(lines, file('src/a.ts', { repo: 'api' }))).toBe(2);
    expect(fileSectionLine(lines, file('src/a.ts'))).toBe(4);
    expect(fileSectionLine(lines, file('gone.ts'))).toBe(-1);
  });

  it.each([
    [['app-api', 'app-web'], 'app-', ['api', 'web']],
    [['svc_one', 'svc_two', 'svc_three'], 'svc_', ['one', 'two', 'three']],
    [['a.b.c', 'a.b.d'], 'a.b.', ['c', 'd']],
    [['api', 'apx'], '', ['api', 'apx']],
    [['-a', '-b'], '', ['-a', '-b']],
    [['app-', 'app-web'], 'app-', ['app-', 'web']],
    [['app-api'], '', ['app-api']],
  ])('%j share %j and show as %j', (labels, prefix, shown) => {
    expect(sharedLabelPrefix(labels)).toBe(prefix);
    expect(labels.map((l) => shortLabel(l, prefix))).toEqual(shown);
  });
});

describe('the "more" menus', () => {
  it.each([
    [{ top: 100, bottom: 126, right: 1400 }, { right: 40, top: 132, bottom: null }],
    [{ top: 753, bottom: 779, right: 1430 }, { right: 10, top: 785, bottom: null }],
    [{ top: 754, bottom: 780, right: 1430 }, { right: 10, top: null, bottom: 152 }],
    [{ top: 850, bottom: 880, right: 1440 }, { right: 0, top: null, bottom: 56 }],
  ])('a button at %j opens its menu at %j', (button, want) => {
    expect(morePosition(button, 1440, 900)).toEqual(want);
  });

  it('the same button closes its menu; another task\'s or kind\'s replaces it; the selection closes it', async () => {
    const page = await started();
    const box = { top: 100, bottom: 126, right: 1400 };
    page.menus.toggleMore('base', 't1', box);
    expect(page.menus.more).toMatchObject({ kind: 'base', taskId: 't1' });
    page.menus.toggleMore('deliver', 't1', box);
    expect(page.menus.more).toMatchObject({ kind: 'deliver', taskId: 't1' });
    page.menus.toggleMore('deliver', 't1', box);
    expect(page.menus.more).toBe(null);
    page.menus.toggleMore('base', 't1', box);
    page.selection.select('s1');
    expect(page.menus.more).toBe(null);
  });
});

describe('panel actions', () => {
  it('run one at a time, refresh the changes only when they worked, and say how it went', async () => {
    let finish: (v: unknown) => void = () => {};
    const page = await started({ open_vscode: () => new Promise((r) => { finish = r; }) });
    const t1 = page.core.task('t1')!;
    const running = page.panel.openPlace(t1, 'code');
    expect(page.panel.busy).toBe('code');
    expect(await page.panel.openPlace(t1, 'folder')).toBe(false);
    expect(sent('open_folder')).toEqual([]);
    finish(null);
    expect(await running).toBe(true);
    expect(page.panel.busy).toBe(null);
    expect(toasts.current).toMatchObject({ text: 'Opened in VS Code.', bad: false });
    expect(sent('task_changes')).toHaveLength(1);

    expect(await page.panel.run('merge', () => Promise.reject('falhou'))).toBe(false);
    expect(toasts.current).toMatchObject({ text: 'falhou', bad: true });
    expect(sent('task_changes')).toHaveLength(1);
  });

  it.each([
    ['a text: its last line', 'Updating 1..2\nFast-forward\n a | 1 +\n', 'a | 1 +'],
    ['a blank text: done', '  \n', 'Done.'],
    ['no text: done', null, 'Done.'],
  ])('without a success text, the toast takes %s', async (_, reply, want) => {
    const page = await started();
    await page.panel.run('pr', async () => reply);
    expect(toasts.current?.text).toBe(want);
  });

  it('opens a new file\'s own diff, else the whole one; a failure opens nothing', async () => {
    const page = await started({ task_new_file: () => '+n', task_diff: () => 'diff --git a/x b/x' });
    const fresh = file('n.txt', { kind: 'new', repo: 'api' });
    await page.panel.openDiff(fresh);
    expect(sent('task_new_file')).toEqual([{ name: 'task_new_file', args: { taskId: 't1', path: 'n.txt', repo: 'api' } }]);
    expect(page.dialogs.diff).toEqual({ title: 'Changes in Task t1', diff: '+n', file: fresh });
    page.dialogs.closeDiff();
    await page.panel.openDiff();
    expect(page.dialogs.diff).toEqual({ title: 'Changes in Task t1', diff: 'diff --git a/x b/x', file: null });
    page.dialogs.closeDiff();
    fake.answers.task_diff = () => { throw 'a pasta desta tarefa não existe mais'; };
    await page.panel.openDiff(file('x'));
    expect(page.dialogs.diff).toBe(null);
    expect(toasts.current).toMatchObject({ text: 'a pasta desta tarefa não existe mais', bad: true });
  });
});

describe('the base note', () => {
  it.each([
    ['merged', { text: 'main is in the task now.', bad: false }, 0, 1],
    ['conflict', { text: 'There were conflicts, and the folder is as it was. Ask the agent to bring in main and resolve them.', bad: true }, 2, 0],
    ['dirty', { text: 'The task has uncommitted changes. Ask the agent to commit them and try again.', bad: true }, 2, 0],
  ])('bringing the base in answered %j', async (reply, said, behind, refreshes) => {
    let finish: (v: unknown) => void = () => {};
    const page = await started({ task_sync_base: () => new Promise((r) => { finish = r; }) });
    page.core.setBehind('p1', { t1: 2 });
    const t1 = page.core.task('t1')!;
    const running = page.delivery.bringIn(t1);
    expect(page.delivery.baseBusy).toBe('t1');
    finish(reply);
    await running;
    expect(page.delivery.baseBusy).toBe(null);
    expect(toasts.current).toMatchObject(said);
    expect(page.delivery.behind(t1)).toBe(behind);
    expect(sent('task_changes')).toHaveLength(refreshes);
  });

  it('asks the agent, or shows why it could not', async () => {
    const page = await started();
    await page.delivery.askAgent(page.core.task('t1')!);
    expect(sent('task_ask_sync')).toEqual([{ name: 'task_ask_sync', args: { taskId: 't1' } }]);
    expect(toasts.current).toMatchObject({ text: 'The agent was asked.', bad: false });
    fake.answers.task_ask_sync = () => { throw 'o terminal do agente está fechado: abra a tarefa e peça de novo'; };
    await page.delivery.askAgent(page.core.task('t1')!);
    expect(toasts.current).toMatchObject({ text: 'o terminal do agente está fechado: abra a tarefa e peça de novo', bad: true });
    expect(page.delivery.baseBusy).toBe(null);
  });

  it('shows only for a started task of its own folder that lacks base commits, in the project\'s base words', async () => {
    const page = await started();
    page.core.setBehind('p1', { t1: 1, here: 4 });
    page.core.setBehind('multi', { m1: 3 });
    expect(['t1', 'here', 's1', 'm1'].map((id) => page.delivery.behind(page.core.task(id)!))).toEqual([1, 0, 0, 3]);
    expect(page.delivery.base(page.core.task('m1')!)).toBe('base');
    expect(page.delivery.base(page.core.task('t1')!)).toBe('main');
  });
});

describe('delivering a task', () => {
  it.each([
    ['t1', true, true],
    ['here', false, false],
    ['s1', true, true],
  ])('%s: can merge %j, can open a pull request %j', async (id, merge, pr) => {
    const page = await started();
    const x = page.core.task(id)!;
    expect([page.delivery.canMerge(x), page.delivery.canOpenPr(x, page.core.project(x.project_id))]).toEqual([merge, pr]);
  });

  it('a task in a multi-repository project opens a pull request only with a branch; in the project folder, on its own branch', async () => {
    const page = await started();
    const multi = page.core.project('multi');
    const p1 = page.core.project('p1');
    expect(page.delivery.canOpenPr(task('x', 'multi', { branch: '' }), multi)).toBe(false);
    expect(page.delivery.canOpenPr(task('x', 'multi'), multi)).toBe(true);
    expect(page.delivery.canOpenPr(task('x', 'p1', { in_project: true, branch: 'feature' }), p1)).toBe(true);
  });

  it.each([
    ['t1', 'Updating 1..2\nFast-forward', 'Merged into main.'],
    ['m1', 'app-api\napp-web\n', 'Merged: app-api and app-web.'],
  ])('merging %s says %j, then checks the base, forced', async (id, reply, said) => {
    // Within 5 s of the checks at start-up: only a forced one asks again.
    const page = await started({ task_merge: () => reply });
    await page.delivery.merge(page.core.task(id)!);
    expect(toasts.current).toMatchObject({ text: said, bad: false });
    expect(sent('base_status')).toEqual([{ name: 'base_status', args: { projectId: page.core.task(id)!.project_id } }]);
  });

  const page1 = 'https://dev.azure.com/o/p/_git/api/pullrequestcreate?sourceRef=zenta%2Fx&targetRef=main';
  const page2 = 'https://dev.azure.com/o/p/_git/web/pullrequestcreate?sourceRef=zenta%2Fx&targetRef=dev';
  it.each([
    ['t1', 'Creating pull request for zenta/x into main\n\nhttps://github.com/o/shop/pull/5\n', [],
     'https://github.com/o/shop/pull/5'],
    ['t1', page1, [page1], 'The pull request page opened in your browser.'],
    ['m1', 'app-api\thttps://github.com/o/api/pull/1\napp-web\t' + page2, [page2],
     'Pull request opened in app-api. Finish in the browser: app-web.'],
    ['m1', 'app-api\thttps://github.com/o/api/pull/1\napp-web\thttps://github.com/o/web/pull/2', [],
     'Pull requests opened in app-api and app-web.'],
    ['m1', `app-api\t${page1}\napp-web\t${page2}`, [page1, page2], 'Finish in the browser: app-api and app-web.'],
  ])('a pull request of %s answered %j opens %j and says %j', async (id, reply, opened, said) => {
    const page = await started({ task_pr: () => reply, open_url: () => null });
    await page.delivery.pullRequest(page.core.task(id)!);
    expect(sent('task_pr')).toEqual([{ name: 'task_pr', args: { taskId: id } }]);
    expect(sent('open_url').map((c) => c.args.url)).toEqual(opened);
    expect(toasts.current).toMatchObject({ text: said, bad: false });
    expect(page.panel.busy).toBe(null);
  });

  it('a create page the browser cannot take leaves its address in the toast; a refused pull request is the core\'s text', async () => {
    const page = await started({ task_pr: () => page1, open_url: () => { throw 'endereço inválido'; } });
    await page.delivery.pullRequest(page.core.task('t1')!);
    expect(toasts.current).toMatchObject({ text: page1, bad: false });
    expect(sent('open_url')).toHaveLength(1);

    fake.answers.task_pr = () => { throw 'a pasta está na main, a branch principal: não há pull request para abrir'; };
    await page.delivery.pullRequest(page.core.task('t1')!);
    expect(toasts.current).toMatchObject({
      text: 'a pasta está na main, a branch principal: não há pull request para abrir', bad: true,
    });
  });

  it('a refused merge is an error toast as the core wrote it, and the base is checked all the same', async () => {
    const page = await started({ task_merge: () => { throw 'a pasta principal está na branch dev; troque para main antes de juntar'; } });
    await page.delivery.merge(page.core.task('t1')!);
    expect(toasts.current).toMatchObject({ text: 'a pasta principal está na branch dev; troque para main antes de juntar', bad: true });
    expect(sent('base_status')).toHaveLength(1);
    expect(sent('task_changes')).toHaveLength(0);
  });
});
