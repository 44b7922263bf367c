import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../src/lib/i18n.svelte';
import { PageState, type PageEnv } from '../../src/lib/page.svelte';
import { settings } from '../../src/lib/settings.svelte';
import { toasts } from '../../src/lib/toast.svelte';
import type { Task } from '../../src/lib/types';
import { installHost, installStorage, settle } from './fake-host';
import { fakeEnv, freshWorld, project, snapshot, task, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let env: ReturnType<typeof fakeEnv>;

beforeEach(() => {
  ({ fake, env } = freshWorld({ get_state: () => snapshot() }));
});
afterEach(() => vi.useRealTimers());

async function started(answers: Record<string, (a: any) => unknown> = {}) {
  Object.assign(fake.answers, answers);
  const { page, stop } = await startedPage(env);
  return { page, stop };
}

const EVENTS = ['task-status', 'task-column', 'task-pr', 'links-changed', 'link-flow', 'pty-exit', 'agent-hooks-refused'];

describe('start-up', () => {
  it('asks for the crash report and the state, then checks the bases of git projects', async () => {
    const { page } = await started({ crash_report: () => 'panic at x' });
    const names = fake.names();
    expect(names.slice(0, 2)).toEqual(['crash_report', 'get_state']);
    expect(names).toContain('memory_mb');
    expect(names).toContain('claude_usage');
    // Only the git project gets a base check; the plain folder does not.
    expect(fake.calls.filter((c) => c.name === 'base_status').map((c) => c.args)).toEqual([{ projectId: 'p1' }]);
    expect(page.core.projects.map((p) => p.id)).toEqual(['p1', 'plain']);
    expect(page.core.statuses).toEqual({ t1: 'working' });
    expect(page.core.platform).toBe('linux');
    expect(toasts.current).toMatchObject({ bad: true, text: expect.stringContaining('panic at x') });
    for (const e of EVENTS) expect(fake.listenerCount(e)).toBe(1);
  });

  it('says once where a state file that could not be read was kept', async () => {
    await started({ state_set_aside: () => '/d/state.json.corrupt-7' });
    expect(toasts.current).toMatchObject({ bad: true, text: expect.stringContaining('/d/state.json.corrupt-7') });
    expect(fake.names().filter((n) => n === 'state_set_aside')).toHaveLength(1);
  });

  it('shows a failing get_state as an error toast and leaves the page empty', async () => {
    const { page } = await started({ get_state: () => { throw 'estado ilegível'; } });
    expect(toasts.current).toEqual({ text: 'estado ilegível', bad: true, n: expect.any(Number) });
    expect(page.core.projects).toEqual([]);
    expect(fake.names()).not.toContain('base_status');
  });

  it('takes missing snapshot parts as empty and a missing platform as windows', async () => {
    const { page } = await started({ get_state: () => ({ projects: [], tasks: [], settings: {} }) });
    expect(page.core.links).toEqual([]);
    expect(page.core.handles).toEqual({});
    expect(page.core.statuses).toEqual({});
    expect(page.core.platform).toBe('windows');
  });

  it('applies the language from the settings and tells the core', async () => {
    await started({ get_state: () => snapshot({ settings: { language: 'pt' } }) });
    expect(i18n.lang).toBe('pt');
    expect(fake.calls).toContainEqual({ name: 'set_language', args: { lang: 'pt' } });
  });

  it('unsubscribes every event and stops every timer when torn down', async () => {
    const { stop } = await started();
    stop();
    for (const e of EVENTS) expect(fake.listenerCount(e)).toBe(0);
    expect(env.handlers.size).toBe(0);
    const before = fake.calls.length;
    vi.advanceTimersByTime(60_000);
    await settle();
    expect(fake.calls.length).toBe(before);
  });
});

describe('layout from local storage', () => {
  it.each([
    [{}, { mode: 'tabs', sidebarOpen: true, panelOpen: true, sideFilter: 'all', sideW: 272, split: 0.5, drawerW: 440 }],
    [{ 'zenta.mode': 'board', 'zenta.split': 'abc', 'zenta.sideW': 'wide', 'zenta.drawerW': '0' },
      { mode: 'tabs', split: 0.5, sideW: 272, drawerW: 440 }],
    [{ 'zenta.mode': 'canvas', 'zenta.sidebar': 'closed', 'zenta.panel': 'closed', 'zenta.sideFilter': 'waiting',
       'zenta.sideW': '300', 'zenta.split': '0.6', 'zenta.drawerW': '500' },
      { mode: 'canvas', sidebarOpen: false, panelOpen: false, sideFilter: 'waiting', sideW: 300, split: 0.6, drawerW: 500 }],
  ])('%j', (stored, want) => {
    installStorage(stored as Record<string, string>);
    const { layout, sidebar, views } = new PageState(env as unknown as PageEnv);
    expect({
      mode: views.mode, sidebarOpen: layout.sidebarOpen, panelOpen: layout.panelOpen, sideFilter: sidebar.filter,
      sideW: layout.sideW, split: layout.split, drawerW: layout.drawerW,
    }).toMatchObject(want);
  });

  it('writes every layout change back', () => {
    const s = installStorage();
    const page = new PageState(env as unknown as PageEnv);
    page.views.setMode('lanes');
    page.layout.setSidebarOpen(false);
    page.layout.setPanelOpen(false);
    page.sidebar.setFilter('active');
    page.layout.setSideW(1000, true);
    page.layout.setSplit(0.5, true);
    page.layout.setDrawerW(480, true);
    expect(Object.fromEntries(s.data)).toEqual({
      'zenta.mode': 'lanes', 'zenta.sidebar': 'closed', 'zenta.panel': 'closed', 'zenta.sideFilter': 'active',
      'zenta.sideW': '520', 'zenta.split': '0.5', 'zenta.drawerW': '480',
    });
  });
});

describe('task-status', () => {
  it('only stores the status of a task the page does not hold', async () => {
    const { page } = await started();
    const before = fake.calls.length;
    fake.emit('task-status', { task_id: 'ghost', status: 'done' });
    await settle();
    expect(page.core.statuses.ghost).toBe('done');
    expect(fake.calls.length).toBe(before);
  });

  it('refreshes git of a project without git when its agent stops working', async () => {
    const { page } = await started({
      project_refresh_git: () => ({ project: project('plain', true), tasks: [task('t9', 'plain')] }),
    });
    fake.emit('task-status', { task_id: 't2', status: 'idle' });
    await settle();
    expect(fake.calls).toContainEqual({ name: 'project_refresh_git', args: { projectId: 'plain' } });
    expect(page.core.project('plain')?.git).toBe(true);
    expect(page.core.task('t9')).toBeDefined();
  });

  it('does not refresh git while the agent works', async () => {
    await started();
    fake.emit('task-status', { task_id: 't2', status: 'working' });
    await settle();
    expect(fake.names()).not.toContain('project_refresh_git');
  });

  it('checks the base, forced, when a task of a git project is done', async () => {
    await started({ base_status: () => ({ behind: { t1: 2 }, ready: [], told: [], stopped: [] }) });
    const first = fake.calls.filter((c) => c.name === 'base_status').length;
    fake.emit('task-status', { task_id: 't1', status: 'done' });
    await settle();
    expect(fake.calls.filter((c) => c.name === 'base_status').length).toBe(first + 1);
  });

  it('keeps a task listed for 4 s when the filter would drop it', async () => {
    const { page } = await started();
    page.sidebar.setFilter('waiting');
    page.core.statuses.t1 = 'waiting';
    fake.emit('task-status', { task_id: 't1', status: 'working' });
    expect(page.sidebar.keptVisible.t1).toBe(true);
    vi.advanceTimersByTime(3999);
    expect(page.sidebar.keptVisible.t1).toBe(true);
    vi.advanceTimersByTime(1);
    expect(page.sidebar.keptVisible.t1).toBeUndefined();
  });

  it.each([
    ['active', 'working', 'idle', true],
    ['active', 'waiting', 'working', false],
    ['active', undefined, 'idle', false],
    ['waiting', 'waiting', 'done', true],
    ['all', 'waiting', 'done', false],
  ])('filter %s, %s → %s keeps it: %s', async (filter, before, after, kept) => {
    const { page } = await started();
    page.sidebar.setFilter(filter as any);
    if (before) page.core.statuses.t1 = before; else delete page.core.statuses.t1;
    fake.emit('task-status', { task_id: 't1', status: after });
    expect(page.sidebar.keptVisible.t1 === true).toBe(kept);
  });

  it('refreshes the changes of the selected task while the panel is shown', async () => {
    const { page } = await started({ task_changes: () => ({ files: [{ path: 'a', added: 1, removed: 0, kind: 'modified' }], failed: null }) });
    page.selection.select('t1');
    await settle();
    fake.calls.length = 0;
    fake.emit('task-status', { task_id: 't1', status: 'waiting' });
    await settle();
    expect(fake.calls).toContainEqual({ name: 'task_changes', args: { taskId: 't1' } });
    expect(page.changes.files).toHaveLength(1);
  });
});

describe('other events', () => {
  it('says why an agent whose settings Zenta left alone will not move its card', async () => {
    await started();
    fake.emit('agent-hooks-refused', { agent: 'gemini', error: 'settings.json has comments Zenta cannot keep' });
    expect(toasts.current).toMatchObject({
      bad: true,
      text: 'Zenta left the settings of Gemini CLI as they were (settings.json has comments Zenta cannot keep), '
        + 'so its card will not follow its status.',
    });
  });

  it('moves a card and asks for pull-request states when it lands in a done column on the board', async () => {
    const { page } = await started();
    page.views.setMode('lanes');
    page.views.chooseLanesProject('p1');
    fake.calls.length = 0;
    fake.emit('task-column', { task_id: 't1', column: 'review', column_since: 99, pinned: true });
    expect(page.core.task('t1')).toMatchObject({ column: 'review', column_since: 99, pinned: true });
    await settle();
    expect(fake.calls).toContainEqual({ name: 'task_pr_status', args: { projectId: 'p1' } });
  });

  it('ignores a column event for an unknown task and other columns', async () => {
    const { page } = await started();
    page.views.setMode('lanes');
    fake.emit('task-column', { task_id: 'ghost', column: 'review', column_since: 1, pinned: false });
    fake.emit('task-column', { task_id: 't1', column: 'done', column_since: 1, pinned: false });
    await settle();
    expect(fake.names()).not.toContain('task_pr_status');
  });

  it('replaces a task pull request', async () => {
    const { page } = await started();
    const pr = { number: 7, state: 'open', url: 'https://x/7', checked_at: 5 };
    fake.emit('task-pr', { task_id: 't1', pr });
    expect(page.core.task('t1')?.pr).toEqual(pr);
    fake.emit('task-pr', { task_id: 't1', pr: null });
    expect(page.core.task('t1')?.pr).toBeNull();
  });

  it('replaces links and handles', async () => {
    const { page } = await started();
    fake.emit('links-changed', { links: [{ id: 'l1', from: 't1', to: 't2', msgs: 1, tokens: 3 }], handles: { t1: 'a' } });
    expect(page.core.links).toHaveLength(1);
    expect(page.core.handles).toEqual({ t1: 'a' });
  });

  it('marks the pane of an ended terminal', async () => {
    const { page } = await started();
    page.panes.add({ id: 'term-a', kind: 'agent', taskId: 't1', projectId: 'p1', title: 'x', alive: true }, true);
    fake.emit('pty-exit', { id: 'term-a', code: 0 });
    expect(page.panes.list[0].alive).toBe(false);
  });
});

describe('changes of the selected task', () => {
  it('follow the selection and the panel becoming visible', async () => {
    const { page } = await started({ task_changes: (a) => ({ files: [{ path: `${a.taskId}.txt` }], failed: null }) });
    page.selection.select('t1');
    await settle();
    expect(page.changes).toMatchObject({ taskId: 't1', files: [{ path: 't1.txt' }] });
    expect(page.selection.lastProjectId).toBe('p1');

    // Leaving the tabs view hides the panel: no request; coming back asks again.
    page.views.setMode('canvas');
    page.selection.select('t2');
    expect(page.changes.files).toEqual([]);
    const before = fake.calls.filter((c) => c.name === 'task_changes').length;
    await settle();
    expect(fake.calls.filter((c) => c.name === 'task_changes').length).toBe(before);
    page.views.setMode('tabs');
    await settle();
    expect(page.changes).toMatchObject({ taskId: 't2', files: [{ path: 't2.txt' }] });
  });

  it('keep the list and show the error when a refresh fails', async () => {
    const { page } = await started({ task_changes: () => ({ files: [{ path: 'a' }], failed: null }) });
    page.selection.select('t1');
    await settle();
    fake.answers.task_changes = () => { throw 'git failed: index.lock'; };
    await page.changes.refresh();
    expect(page.changes).toMatchObject({ files: [{ path: 'a' }], error: 'git failed: index.lock' });
  });

  it('refresh 2.5 s after the last Enter in a shell of the selected task', async () => {
    const { page } = await started({ task_changes: () => ({ files: [], failed: null }) });
    page.selection.select('t1');
    await settle();
    const count = () => fake.calls.filter((c) => c.name === 'task_changes').length;
    const n = count();
    page.changes.shellEnterTyped();
    vi.advanceTimersByTime(2000);
    page.changes.shellEnterTyped();
    vi.advanceTimersByTime(2499);
    expect(count()).toBe(n);
    vi.advanceTimersByTime(1);
    expect(count()).toBe(n + 1);
  });
});

describe('timers', () => {
  it('asks for memory every 5 s, not while the document is hidden', async () => {
    const { page } = await started({ memory_mb: () => 321 });
    expect(page.meters.memoryMb).toBe(321);
    const count = () => fake.calls.filter((c) => c.name === 'memory_mb').length;
    const n = count();
    vi.advanceTimersByTime(5000);
    expect(count()).toBe(n + 1);
    env.isHidden = true;
    vi.advanceTimersByTime(20000);
    expect(count()).toBe(n + 1);
  });

  it('drops the usage without asking when the setting is off', async () => {
    const usage = { session: { used: 10, resets_at: 1 }, week: null, updated: 2 };
    const { page } = await started({ claude_usage: () => usage });
    expect(page.meters.usage).toEqual(usage);
    settings.claude_usage = false;
    const n = fake.calls.filter((c) => c.name === 'claude_usage').length;
    vi.advanceTimersByTime(30000);
    expect(page.meters.usage).toBeNull();
    expect(fake.calls.filter((c) => c.name === 'claude_usage').length).toBe(n);
  });

  it('refreshes the changes every 15 s only for a working selected task with the panel shown', async () => {
    const { page } = await started({ task_changes: () => ({ files: [], failed: null }) });
    page.selection.select('t1');
    await settle();
    const count = () => fake.calls.filter((c) => c.name === 'task_changes').length;
    let n = count();
    vi.advanceTimersByTime(15000);
    expect(count()).toBe(n + 1);
    page.core.statuses.t1 = 'waiting';
    n = count();
    vi.advanceTimersByTime(15000);
    expect(count()).toBe(n);
    page.core.statuses.t1 = 'working';
    page.layout.setPanelOpen(false);
    n = count();
    vi.advanceTimersByTime(15000);
    expect(count()).toBe(n);
  });

  it('on window focus refreshes git, checks bases unless throttled, and reads the usage', async () => {
    await started();
    fake.calls.length = 0;
    env.fire('focus');
    await settle();
    // The base check of the first load was under 5 s ago, so focus does not repeat it.
    expect(fake.names().sort()).toEqual(['claude_usage', 'project_refresh_git']);
    vi.advanceTimersByTime(5000);
    fake.calls.length = 0;
    env.fire('focus');
    await settle();
    expect(fake.names()).toContain('base_status');
  });
});

describe('background checks', () => {
  it('runs one git refresh per project at a time', async () => {
    let answer: (v: unknown) => void = () => {};
    const { page } = await started({ project_refresh_git: () => new Promise((r) => { answer = r; }) });
    page.checks.gitRefresh('plain');
    page.checks.gitRefresh('plain');
    expect(fake.calls.filter((c) => c.name === 'project_refresh_git')).toHaveLength(1);
    answer(null);
    await settle();
    page.checks.gitRefresh('plain');
    expect(fake.calls.filter((c) => c.name === 'project_refresh_git')).toHaveLength(2);
  });

  it('runs one base check per project, with one forced rerun', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const { page } = await started({ base_status: () => new Promise((r) => answers.push(r)) });
    const count = () => fake.calls.filter((c) => c.name === 'base_status').length;
    expect(count()).toBe(1);
    page.checks.baseCheck('p1', true);
    page.checks.baseCheck('p1', true);
    page.checks.baseCheck('p1', false);
    expect(count()).toBe(1);
    answers[0]({ behind: {}, ready: [], told: [], stopped: [] });
    await settle();
    expect(count()).toBe(2);
    answers[1]({ behind: {}, ready: [], told: [], stopped: [] });
    await settle();
    expect(count()).toBe(2);
  });

  it('skips projects with nothing started or waiting', async () => {
    const { page } = await started({
      get_state: () => snapshot({ tasks: [task('d1', 'p1', { started: false, draft: { branch: null, existing_branch: false, install_deps: false } })] }),
    });
    page.checks.baseCheck('p1', true);
    expect(fake.names()).not.toContain('base_status');
  });

  it('applies told, stopped and ready, starting a ready task once', async () => {
    const waiting = (id: string) => task(id, 'p1', {
      started: false, draft: { branch: null, existing_branch: false, install_deps: false }, after: { task: 't1', base: 'main' },
    });
    const { page } = await started({
      get_state: () => snapshot({ tasks: [task('t1', 'p1'), waiting('w1'), waiting('w2'), waiting('w3'), task('o1', 'plain')] }),
      base_status: () => ({ behind: { t1: 3 }, ready: ['w1', 'w1'], told: ['w2'], stopped: ['w3'] }),
      task_start: (a) => ({ ...waiting(a.taskId), started: true, draft: null, after: null }),
    });
    expect(page.core.behind).toEqual({ t1: 3 });
    expect(page.core.task('w2')?.after).toBeNull();
    expect(page.core.task('w3')?.after).toBeNull();
    const starts = fake.calls.filter((c) => c.name === 'task_start');
    expect(starts).toEqual([{ name: 'task_start', args: {
      taskId: 'w1', branch: null, existingBranch: false, installDeps: true, inProject: false } }]);
    expect(page.core.task('w1')?.started).toBe(true);
    expect(page.panes.list).toMatchObject([{ kind: 'agent', taskId: 'w1' }]);
    expect(page.panes.activeId).toBeNull();
    expect(toasts.current?.text).toBe('Task w1 started: what it waited for is in main now.');
  });

  it('stops the wait of a task that failed to start', async () => {
    const { page } = await started({
      get_state: () => snapshot({ tasks: [task('w1', 'p1', { after: { task: 'x', base: 'main' } })] }),
      base_status: () => ({ behind: {}, ready: ['w1'], told: [], stopped: [] }),
      task_start: () => { throw 'a branch zenta/w1 já existe'; },
      task_stop_waiting: () => task('w1', 'p1', { after: null }),
    });
    await settle();
    expect(toasts.current).toMatchObject({ text: 'a branch zenta/w1 já existe', bad: true });
    expect(fake.calls).toContainEqual({ name: 'task_stop_waiting', args: { taskId: 'w1' } });
    expect(page.core.task('w1')?.after).toBeNull();
    expect(page.tasks.starting.size).toBe(0);
  });

  it('keeps only the latest changes answer for the still-selected task', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const { page } = await started({ task_changes: () => new Promise((r) => answers.push(r)) });
    page.selection.select('t1');
    page.changes.refresh();
    answers[1]({ files: [{ path: 'new' }], failed: null });
    answers[0]({ files: [{ path: 'old' }], failed: null });
    await settle();
    expect(page.changes.files).toEqual([{ path: 'new' }]);
    page.changes.refresh();
    page.selection.select('t2');
    answers[2]({ files: [{ path: 'stale' }], failed: null });
    await settle();
    expect(page.changes.files.map((f) => f.path)).not.toContain('stale');
  });
});

describe('dropped files', () => {
  it('pastes the quoted paths into the pane under the pointer', async () => {
    const { page } = await started();
    page.panes.add({ id: 'term-a', kind: 'shell', taskId: null, projectId: 'p1', title: 'x', alive: true }, true);
    const pasted: unknown[] = [];
    window.addEventListener('zenta:paste', (e) => pasted.push((e as CustomEvent).detail));
    env.paneUnder = 'term-a';
    fake.emit('drag-drop', { type: 'drop', paths: ['/src/a.txt', '/src/my file.txt'], position: { x: 200, y: 100 } });
    expect(env.lastPoint).toEqual([100, 50]);
    expect(pasted).toEqual([{ id: 'term-a', text: "/src/a.txt '/src/my file.txt' " }]);
  });

  it.each([
    ['a hover', { type: 'over', paths: ['/a'], position: { x: 0, y: 0 } }, 'term-a', false],
    ['no pane there', { type: 'drop', paths: ['/a'], position: { x: 0, y: 0 } }, null, false],
    ['no paths', { type: 'drop', paths: [], position: { x: 0, y: 0 } }, 'term-a', false],
    ['an open dialog', { type: 'drop', paths: ['/a'], position: { x: 0, y: 0 } }, 'term-a', true],
  ])('does nothing for %s', async (_, drop, pane, dialog) => {
    const { page } = await started();
    page.panes.add({ id: 'term-a', kind: 'shell', taskId: null, projectId: 'p1', title: 'x', alive: true }, true);
    const pasted: unknown[] = [];
    window.addEventListener('zenta:paste', (e) => pasted.push(e));
    env.paneUnder = pane;
    env.dialog = dialog;
    fake.emit('drag-drop', drop);
    expect(pasted).toEqual([]);
  });
});

describe('closing the window', () => {
  it('closes at once without note panes', async () => {
    const { page } = await started();
    let done = false;
    page.frame.onCloseRequested().then(() => { done = true; });
    await settle();
    expect(done).toBe(true);
  });

  it('waits for the note saves, but at most 2 s', async () => {
    const { page } = await started();
    page.panes.add({ id: 'n', kind: 'md', taskId: null, projectId: 'p1', title: 'a.md', alive: true }, true);
    let saved = 0;
    page.frame.saveBeforeClose(async () => { saved += 1; });
    page.frame.saveBeforeClose(() => new Promise(() => {}));
    let done = false;
    page.frame.onCloseRequested().then(() => { done = true; });
    await settle();
    expect(saved).toBe(1);
    expect(done).toBe(false);
    vi.advanceTimersByTime(2000);
    await settle();
    expect(done).toBe(true);
  });
});

describe('dialog results', () => {
  it('after a new task opens it; after a draft or a wait shows a toast', async () => {
    const { page } = await started();
    page.dialogs.openNewTask(page.core.project('p1')!, 'new');
    page.tasks.onTaskCreated(task('n1', 'p1'));
    expect(page.dialogs.newTask).toBeNull();
    expect(page.selection.taskId).toBe('n1');
    expect(page.panes.list.at(-1)).toMatchObject({ kind: 'agent', taskId: 'n1' });
    expect(page.panes.activeId).toBe(page.panes.list.at(-1)!.id);

    page.dialogs.openNewTask(page.core.project('p1')!, 'draft');
    page.tasks.onTaskCreated(task('d1', 'p1', { started: false, draft: { branch: null, existing_branch: false, install_deps: false } }));
    expect(toasts.current?.text).toBe('Task jotted down in Backlog.');

    page.dialogs.openNewTask(page.core.project('p1')!, 'new');
    page.tasks.onTaskCreated(task('w1', 'p1', { started: false, draft: { branch: null, existing_branch: false, install_deps: false },
                                          after: { task: 't1', base: 'main' } }));
    expect(toasts.current?.text).toBe('Saved. The task starts by itself once Task t1 is merged into main.');
  });

  it('opens the add project dialog instead of a new task without a project', async () => {
    const { page } = await started();
    page.dialogs.openNewTask(null);
    expect(page.dialogs.addProject).toBe(true);
    page.tasks.onProjectAdded(project('p9'), false);
    expect(page.dialogs.addProject).toBe(false);
    expect(page.dialogs.newTask?.project.id).toBe('p9');
  });

  it('gives focus back to the pane when the last dialog closes, not when one gives way to another', async () => {
    const { page } = await started();
    const refocus = page.panes.refocus;
    page.dialogs.openAddProject();
    page.tasks.onProjectAdded(project('p9'), false);
    await settle();
    expect(page.panes.refocus).toBe(refocus);
    page.dialogs.closeNewTask();
    await settle();
    expect(page.panes.refocus).toBe(refocus + 1);
  });

  it.each([
    ['settings', (p: PageState) => p.dialogs.openSettings(), (p: PageState) => p.dialogs.closeSettings()],
    ['add project', (p: PageState) => p.dialogs.openAddProject(), (p: PageState) => p.dialogs.closeAddProject()],
    ['new task', (p: PageState) => p.dialogs.openNewTask(p.core.project('p1')!), (p: PageState) => p.dialogs.closeNewTask()],
    ['columns', (p: PageState) => p.dialogs.openColumns('p1'), (p: PageState) => p.dialogs.closeColumns()],
    ['diff', (p: PageState) => p.dialogs.openDiff({ title: 'd', diff: '', file: null }), (p: PageState) => p.dialogs.closeDiff()],
  ])('the %s dialog counts as open: the palette giving way to it keeps the focus, closing it gives it back',
     async (_name, open, close) => {
    const { page } = await started();
    const refocus = page.panes.refocus;
    page.palette.open();
    page.palette.close();
    open(page);
    await settle();
    expect(page.dialogs.anyOpen).toBe(true);
    expect(page.panes.refocus).toBe(refocus);
    close(page);
    await settle();
    expect(page.dialogs.anyOpen).toBe(false);
    expect(page.panes.refocus).toBe(refocus + 1);
  });

  it('saves the columns and loads the state again; a refusal reaches the editor and loads nothing', async () => {
    const { page } = await started();
    fake.calls.length = 0;
    await page.board.saveColumns('p1', []);
    expect(fake.names()).toEqual(['board_set_columns', 'get_state', 'set_language']);
    fake.calls.length = 0;
    fake.answers.board_set_columns = () => { throw 'o quadro precisa ter de 1 a 12 colunas'; };
    await expect(page.board.saveColumns('p1', [])).rejects.toBe('o quadro precisa ter de 1 a 12 colunas');
    expect(fake.names()).toEqual(['board_set_columns']);
    expect(toasts.current).toBeNull();
  });
});
