// Panes and views, the task flows of the sidebar and the keyboard shortcuts,
// on the page state with a fake host and a fake clock.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { onKeyDown } from '../../src/lib/keys';
import { PageState } from '../../src/lib/page.svelte';
import { boundDrawerW } from '../../src/lib/page/layout.svelte';
import { menuPosition } from '../../src/lib/page/menus.svelte';
import { toasts } from '../../src/lib/toast.svelte';
import { installHost, installStorage, settle } from './fake-host';
import { fakeEnv, freshWorld, project, snapshot, task, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let env: ReturnType<typeof fakeEnv>;
let storage: ReturnType<typeof installStorage>;
let answer: boolean;
let questions: { text: string; options: Record<string, unknown> }[];

const state = () => snapshot({
  projects: [project('p1'), project('p2'), project('plain', false)],
  tasks: [task('a1', 'p1'), task('a2', 'p1'), task('b1', 'p2'), task('c1', 'plain'),
          task('d1', 'p1', { draft: { branch: null, existing_branch: false, install_deps: false }, column: 'backlog' })],
  statuses: { a1: 'working', b1: 'waiting' },
});

beforeEach(() => {
  ({ fake, storage, env } = freshWorld({ get_state: () => state() }));
  answer = true;
  questions = [];
  fake.host.dialog = { message: async (text: string, options: Record<string, unknown>) => {
    questions.push({ text, options });
    return answer;
  } };
});
afterEach(() => vi.useRealTimers());

async function started() {
  const { page } = await startedPage(env);
  fake.calls.length = 0;
  return page;
}

const open = (page: PageState, id: string) => page.panes.openTask(page.core.task(id)!);
const ids = (page: PageState) => page.panes.list.map((p) => p.id);
// The commands a step sent, without the changes the shown panel asks for.
const sent = () => fake.calls.filter((c) => c.name !== 'task_changes');

describe('opening tasks', () => {
  it('makes one agent pane per task, activated and selected', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'a1');
    expect(page.panes.list).toHaveLength(1);
    expect(page.panes.list[0]).toMatchObject({ kind: 'agent', taskId: 'a1', projectId: 'p1', title: 'Task a1', alive: true });
    expect(page.panes.activeId).toBe(page.panes.list[0].id);
    expect(page.selection.taskId).toBe('a1');
  });

  it('makes a second pane when the agent pane has ended, keeping the old one', async () => {
    const page = await started();
    open(page, 'a1');
    const first = page.panes.list[0].id;
    fake.emit('pty-exit', { id: first, code: 0 });
    open(page, 'a1');
    expect(page.panes.list.map((p) => [p.id === first, p.alive])).toEqual([[true, false], [false, true]]);
    expect(page.panes.activeId).toBe(page.panes.list[1].id);
  });

  it('opens the start dialog for a draft instead of a pane', async () => {
    const page = await started();
    open(page, 'd1');
    expect(page.panes.list).toEqual([]);
    expect(page.dialogs.newTask).toMatchObject({ variant: 'start', draft: { id: 'd1' }, project: { id: 'p1' } });
  });

  it('in the background adds the pane without selecting or activating it', async () => {
    const page = await started();
    open(page, 'a1');
    page.panes.openTask(page.core.task('a2')!, true);
    expect(page.panes.list).toHaveLength(2);
    expect(page.selection.taskId).toBe('a1');
    expect(page.panes.activeId).toBe(page.panes.list[0].id);
  });

  it('starts the agent terminal with the pane id, then marks the task started', async () => {
    const page = await started();
    page.core.task('a1')!.started = false;
    open(page, 'a1');
    const pane = page.panes.list[0];
    await pane.start!(120, 40, () => {});
    expect(sent()).toEqual([{ name: 'open_task_terminal',
      args: { taskId: 'a1', termId: pane.id, cols: 120, rows: 40, onData: expect.anything() } }]);
    expect(page.core.task('a1')!.started).toBe(true);
  });

  it('new terminal: of the selected task in the current project, else of the project; none without a project', async () => {
    const page = await started();
    open(page, 'a1');
    page.panes.newTerminal();
    const shell = page.panes.list[1];
    expect(shell).toMatchObject({ kind: 'shell', taskId: 'a1', projectId: 'p1', title: 'Task a1 · terminal' });
    expect(page.panes.title(shell)).toBe('Task a1 · terminal');
    await shell.start!(80, 24, () => {});
    expect(sent()[0]).toMatchObject({ name: 'open_shell', args: { projectId: 'p1', taskId: 'a1', termId: shell.id, cols: 80, rows: 24 } });
    page.selection.showProject('p2');
    page.panes.newTerminal();
    expect(page.panes.list[2]).toMatchObject({ taskId: null, projectId: 'p2', title: 'p2 · terminal' });
    for (const p of [...page.core.projects]) page.core.dropProject(p.id);
    page.panes.newTerminal();
    expect(page.panes.list).toHaveLength(3);
    expect(page.dialogs.addProject).toBe(true);
  });
});

describe('closing panes', () => {
  it('activates the next pane of the same project, else the one before', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'b1');
    open(page, 'a2');
    page.panes.newTerminal();
    const [a1, , a2, term] = ids(page);
    page.panes.activate(a2);
    page.panes.close(a2);
    expect(page.panes.activeId).toBe(term);
    page.panes.close(term);
    expect(page.panes.activeId).toBe(a1);
    expect(page.selection.taskId).toBe('a1');
  });

  it('of the active pane of a split makes its partner active even when another pane follows', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'a2');
    page.panes.newTerminal();
    const [a1, a2, term] = ids(page);
    page.panes.activate(a1);
    page.panes.splitToggle();
    page.panes.activate(a2);
    page.panes.close(a2);
    expect(page.panes.splitPair).toBe(null);
    expect(page.panes.activeId).toBe(a1);
    expect(ids(page)).toEqual([a1, term]);
  });

  it('in the lanes view leaves no active pane and closes the drawer', async () => {
    const page = await started();
    page.views.switchView('lanes');
    page.views.openInLanes(page.core.task('a1')!);
    expect(page.views.drawerShowsTask).toBe(true);
    page.panes.close(page.panes.activeId!);
    expect(page.panes.activeId).toBe(null);
    expect(page.views.drawerOpen).toBe(false);
  });
});

describe('split', () => {
  it('pairs the active pane with the next, the last with the previous, a single one with a new terminal', async () => {
    const page = await started();
    open(page, 'a1');
    page.panes.splitToggle();
    expect(page.panes.list).toHaveLength(2);
    const [a1, term] = ids(page);
    expect(page.panes.splitPair).toEqual([a1, term]);
    expect(page.panes.activeId).toBe(term);
    expect(env.focused).toEqual([a1]);
    page.panes.splitToggle();
    expect(page.panes.splitPair).toBe(null);
    page.panes.splitToggle();
    expect(page.panes.splitPair).toEqual([a1, term]);
    page.panes.splitToggle();
    page.panes.activate(a1);
    page.panes.splitToggle();
    expect(page.panes.splitPair).toEqual([a1, term]);
    expect(page.panes.activeId).toBe(a1);
  });

  it('does nothing outside the tabs view or without an active pane', async () => {
    const page = await started();
    page.panes.splitToggle();
    expect(page.panes.list).toEqual([]);
    open(page, 'a1');
    page.views.switchView('lanes');
    page.panes.splitToggle();
    expect(page.panes.splitPair).toBe(null);
  });

  it('activating another pane of the project replaces the active side of the pair', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'a2');
    page.panes.newTerminal();
    const [a1, a2, term] = ids(page);
    page.panes.activate(a1);
    page.panes.splitToggle();
    page.panes.activate(term);
    expect(page.panes.splitPair).toEqual([term, a2]);
  });
});

describe('per-project memory of what was open', () => {
  it('switching to a project without panes leaves none active; coming back restores its pane and split', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'a2');
    const [a1, a2] = ids(page);
    page.panes.splitToggle();
    page.selection.showProject('p2');
    page.panes.followProject();
    expect(page.panes.activeId).toBe(null);
    expect(page.panes.splitPair).toBe(null);
    expect(page.panes.visibleIds).toEqual([]);
    page.selection.showProject('p1');
    page.panes.followProject();
    expect(page.panes.activeId).toBe(a2);
    expect(page.panes.splitPair).toEqual([a1, a2]);
    expect(page.selection.taskId).toBe('a2');
  });

  it('opening a task of another project keeps each project its own active pane and pair', async () => {
    const page = await started();
    open(page, 'a1');
    page.panes.newTerminal(true);
    const [a1, term] = ids(page);
    expect(page.panes.splitPair).toEqual([a1, term]);
    open(page, 'b1');
    expect(page.panes.splitPair).toBe(null);
    open(page, 'a1');
    expect(page.panes.splitPair).toEqual([a1, term]);
    expect(page.panes.activeId).toBe(a1);
  });

  it('a project terminal row selects no task and makes its project the current one', async () => {
    const page = await started();
    open(page, 'a1');
    page.selection.showProject('p2');
    page.panes.newTerminal();
    open(page, 'a1');
    const term = page.panes.list[1];
    page.panes.select(term);
    expect(page.selection.taskId).toBe(null);
    expect(page.selection.project?.id).toBe('p2');
    expect(page.panes.activeId).toBe(term.id);
  });
});

describe('the tabs view in front', () => {
  it('while shown, keeps the current project\'s panes in front; after, leaves them', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'b1');
    const [a1, b1] = ids(page);
    const stop = page.panes.keepProjectInFront();
    page.selection.showProject('p1');
    await settle();
    expect([page.panes.activeId, page.selection.taskId]).toEqual([a1, 'a1']);
    page.selection.showProject('p2');
    await settle();
    expect([page.panes.activeId, page.selection.taskId]).toEqual([b1, 'b1']);
    stop();
    page.selection.showProject('p1');
    await settle();
    expect(page.panes.activeId).toBe(b1);
  });

  it('while shown, a pane opened in the background comes to the front of a project showing none', async () => {
    const page = await started();
    const stop = page.panes.keepProjectInFront();
    page.panes.openTask(page.core.task('a1')!, true);
    await settle();
    expect(page.panes.activeId).toBe(page.panes.list[0].id);
    expect(page.selection.taskId).toBe('a1');
    stop();
  });

  it('while shown, opening a task shows that task, not the pane its project had in front', async () => {
    const page = await started();
    open(page, 'a1');
    page.selection.showProject('p2');
    const stop = page.panes.keepProjectInFront();
    await settle();
    expect(page.panes.activeId).toBe(null);
    open(page, 'a2');
    await settle();
    expect(page.selection.taskId).toBe('a2');
    expect(page.panes.pane(page.panes.activeId)?.taskId).toBe('a2');
    stop();
  });
});

describe('switching view', () => {
  it('stores the view, remembers the split side and gives it the active pane on coming back', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'a2');
    page.panes.newTerminal();
    const [a1, a2, term] = ids(page);
    page.panes.activate(a1);
    page.panes.splitToggle();
    page.panes.activate(a2);
    page.views.switchView('lanes');
    expect(storage.data.get('zenta.mode')).toBe('lanes');
    page.panes.activate(term);
    page.views.switchView('tabs');
    expect(page.panes.splitPair).toEqual([a1, term]);
    page.views.switchView('lanes');
    // A pane opened and closed on the board leaves none active.
    page.panes.newTerminal();
    page.panes.close(page.panes.activeId!);
    page.views.switchView('tabs');
    expect(page.panes.activeId).toBe(term);
  });

  it('the same view does nothing; the cycle goes tabs, lanes, canvas, tabs', async () => {
    const page = await started();
    page.views.switchView('tabs');
    expect(storage.data.has('zenta.mode')).toBe(false);
    const seen = [];
    for (let i = 0; i < 3; i++) {
      page.views.cycleView();
      seen.push(page.views.mode);
    }
    expect(seen).toEqual(['lanes', 'canvas', 'tabs']);
  });

  it('entering the canvas places every pane without a card in pane order; closing a pane drops its card', async () => {
    const page = await started();
    open(page, 'a1');
    open(page, 'b1');
    page.panes.newTerminal();
    const [a1, b1, term] = ids(page);
    page.views.switchView('canvas');
    const at = (id: string) => page.canvas.rects[id];
    // Cards of 520 x 340 from the view's corner, in rows across its width.
    expect([at(a1), at(b1), at(term)]).toEqual([
      { x: 32, y: 32, w: 520, h: 340 }, { x: 580, y: 32, w: 520, h: 340 }, { x: 32, y: 400, w: 520, h: 340 }]);
    expect([a1, b1, term].map((id) => page.canvas.level(id))).toEqual([2, 3, 4]);
    // Moved away and back, each keeps its place; a new one takes a free spot.
    page.views.switchView('tabs');
    page.panes.newTerminal();
    page.views.switchView('canvas');
    expect(at(a1)).toEqual({ x: 32, y: 32, w: 520, h: 340 });
    expect(at(ids(page)[3])).toEqual({ x: 580, y: 400, w: 520, h: 340 });
    // A pane made on the canvas is placed and raised; selecting one raises it.
    open(page, 'a2');
    const a2 = ids(page)[4];
    expect(page.canvas.level(a2)).toBe(6);
    page.panes.select(page.panes.pane(a1)!);
    expect(page.canvas.level(a1)).toBe(6);
    page.panes.close(a1);
    expect(page.canvas.rects[a1]).toBeUndefined();
    expect(page.canvas.level(a1)).toBe(1);
  });

  it('asks for pull-request states of the lanes project when the page opens on lanes', async () => {
    storage.data.set('zenta.mode', 'lanes');
    const { page } = await startedPage(env);
    expect(fake.calls.filter((c) => c.name === 'task_pr_status').map((c) => c.args)).toEqual([{ projectId: 'p1' }]);
  });

  it('asks for pull-request states of the lanes project when the view or the project changes', async () => {
    const page = await started();
    page.views.switchView('lanes');
    page.views.chooseLanesProject('plain');
    page.views.chooseLanesProject('p2');
    page.views.switchView('tabs');
    expect(fake.calls.filter((c) => c.name === 'task_pr_status').map((c) => c.args)).toEqual([{ projectId: 'p1' }, { projectId: 'p2' }]);
  });
});

describe('lanes', () => {
  it('open in lanes shows the task in the drawer; choosing a project closes it', async () => {
    const page = await started();
    page.views.switchView('lanes');
    page.views.openInLanes(page.core.task('b1')!);
    expect(page.views.lanesProjectId).toBe('p2');
    expect(page.views.drawerShowsTask).toBe(true);
    page.views.chooseLanesProject('p1');
    expect(page.views.drawerOpen).toBe(false);
    expect(page.views.drawerShowsTask).toBe(false);
  });

  it('a refused move puts the card back and shows the refusal', async () => {
    const page = await started();
    fake.answers.task_move = () => { throw 'tarefa ainda não começou'; };
    const card = page.core.task('a1')!;
    const move = page.tasks.moveCard(card, 'done');
    expect(card).toMatchObject({ column: 'done', pinned: true, column_since: Math.floor(Date.now() / 1000) });
    await move;
    expect(card).toMatchObject({ column: 'progress', pinned: false, column_since: 1 });
    expect(toasts.current).toMatchObject({ text: 'tarefa ainda não começou', bad: true });
    expect(sent()).toEqual([{ name: 'task_move', args: { taskId: 'a1', columnId: 'done' } }]);
  });

  it('a refused move keeps the placement of a column event that came meanwhile', async () => {
    const page = await started();
    fake.answers.task_move = () => {
      fake.emit('task-column', { task_id: 'a1', column: 'review', column_since: 90, pinned: false });
      throw 'coluna não encontrada';
    };
    await page.tasks.moveCard(page.core.task('a1')!, 'done');
    expect(page.core.task('a1')).toMatchObject({ column: 'review', column_since: 90, pinned: false });
    expect(toasts.current).toMatchObject({ text: 'coluna não encontrada', bad: true });
  });

  it.each([
    ['no branch, "here" chosen', null, 'here', true],
    ['no branch, own folder', null, 'own', false],
    ['its own branch ignores "here"', 'feature/x', 'here', false],
  ])('start now: %s', async (_name, branch, where, inProject) => {
    storage.data.set('zenta.where.p1', where as string);
    const page = await started();
    const draft = page.core.task('d1')!;
    draft.draft = { branch: branch as string | null, existing_branch: false, install_deps: false };
    fake.answers.task_start = () => task('d1', 'p1', { column: 'progress' });
    page.views.switchView('lanes');
    await Promise.all([page.tasks.startNow(draft), page.tasks.startNow(draft)]);
    const starts = fake.calls.filter((c) => c.name === 'task_start');
    expect(starts).toEqual([{ name: 'task_start', args: {
      taskId: 'd1', branch: null, existingBranch: false, installDeps: true, inProject } }]);
    expect(page.core.task('d1')!.draft).toBe(null);
    expect(page.views.drawerShowsTask).toBe(true);
    expect(page.tasks.starting.size).toBe(0);
  });

  // The core answers a move with the moved task and also sends the move as an
  // event, which may come before the answer or after it.
  it.each([
    ['before the answer', true],
    ['after the answer', false],
  ])('a move into a done column echoed by its event %s is applied once', async (_name, first) => {
    const page = await started();
    page.views.switchView('lanes');
    fake.calls.length = 0;
    const moved = { ...page.core.task('a1')!, column: 'review', column_since: 77, pinned: true };
    const event = { task_id: 'a1', column: 'review', column_since: 77, pinned: true };
    fake.answers.task_move = () => {
      if (first) fake.emit('task-column', event);
      return moved;
    };
    await page.tasks.moveCard(page.core.task('a1')!, 'review');
    if (!first) fake.emit('task-column', event);
    expect(page.core.task('a1')).toMatchObject({ column: 'review', column_since: 77, pinned: true });
    expect(fake.calls.filter((c) => c.name === 'task_pr_status')).toHaveLength(1);
  });

  it('a column event that differs from the answer still counts once the answer is in', async () => {
    const page = await started();
    fake.answers.task_move = () => {
      fake.emit('task-column', { task_id: 'a1', column: 'backlog', column_since: 90, pinned: false });
      return { ...page.core.task('a1')!, column: 'done', column_since: 80, pinned: true };
    };
    await page.tasks.moveCard(page.core.task('a1')!, 'done');
    expect(page.core.task('a1')).toMatchObject({ column: 'backlog', column_since: 90, pinned: false });
  });

  it('a started task takes the answer; the column event sent with it changes nothing more', async () => {
    const page = await started();
    const draft = page.core.task('d1')!;
    const answer = task('d1', 'p1', { column: 'progress', column_since: 55 });
    fake.answers.task_start = () => {
      fake.emit('task-column', { task_id: 'd1', column: 'progress', column_since: 55, pinned: false });
      expect(page.core.task('d1')!.column).toBe('backlog');
      return answer;
    };
    await page.tasks.startNow(draft);
    expect(page.core.task('d1')).toEqual(answer);
  });

  it('bounds the drawer to 320 px and to the window less 380 px', () => {
    expect([boundDrawerW(100, 1440), boundDrawerW(440.4, 1440), boundDrawerW(2000, 1440), boundDrawerW(500, 600)])
      .toEqual([320, 440, 1060, 320]);
  });
});

describe('renaming', () => {
  it.each([
    ['a new title', 'Better', 'Better', true],
    ['the same title with blanks around', '  Task a1  ', 'Task a1', false],
    ['an empty text', '   ', 'Task a1', false],
  ])('%s', async (_name, text, title, renamed) => {
    const page = await started();
    fake.answers.task_rename = (a: any) => task('a1', 'p1', { title: a.title });
    page.renaming.start('side', 'a1');
    expect(page.renaming.current).toEqual({ at: 'side', id: 'a1', text: 'Task a1' });
    page.renaming.setText(text);
    await page.renaming.commit();
    expect(page.renaming.current).toBe(null);
    expect(sent()).toEqual(renamed ? [{ name: 'task_rename', args: { taskId: 'a1', title: text.trim() } }] : []);
    expect(page.core.task('a1')!.title).toBe(title);
  });

  it('a failure is an error toast and keeps the title; drafts and shells are not renamed', async () => {
    const page = await started();
    fake.answers.task_rename = () => { throw 'tarefa não encontrada'; };
    page.renaming.start('side', 'a1');
    page.renaming.current!.text = 'Other';
    await page.renaming.commit();
    expect(toasts.current).toMatchObject({ text: 'tarefa não encontrada', bad: true });
    expect(page.core.task('a1')!.title).toBe('Task a1');
    page.renaming.start('side', 'd1');
    expect(page.renaming.current).toBe(null);
    open(page, 'a1');
    page.panes.newTerminal();
    page.renaming.start('tab', page.panes.list[1].id);
    expect(page.renaming.current).toBe(null);
    page.renaming.start('tab', page.panes.list[0].id);
    expect(page.renaming.current).toEqual({ at: 'tab', id: page.panes.list[0].id, text: 'Task a1' });
  });
});

describe('removing a project', () => {
  it('asks, closes its panes, removes it with its tasks and says so', async () => {
    const page = await started();
    open(page, 'b1');
    open(page, 'a1');
    page.selection.select('b1');
    await page.tasks.removeProject(page.core.project('p2')!);
    expect(questions).toEqual([{ text: 'Remove the project "p2" from Zenta?\n\nIts 1 tasks leave the list and their terminals close. Nothing is deleted from disk: the project folder, worktrees and branches stay where they are.',
      options: { title: 'Remove project', kind: 'warning', okLabel: 'Remove', cancelLabel: 'Cancel' } }]);
    expect(sent()).toEqual([{ name: 'remove_project', args: { projectId: 'p2' } }]);
    expect(page.core.projects.map((p) => p.id)).toEqual(['p1', 'plain']);
    expect(page.core.tasks.some((x) => x.project_id === 'p2')).toBe(false);
    expect(page.core.statuses.b1).toBe(undefined);
    expect(page.selection.taskId).toBe(null);
    expect(page.panes.list.map((p) => p.taskId)).toEqual(['a1']);
    expect(toasts.current).toMatchObject({ text: 'Project p2 removed from Zenta.', bad: false });
  });

  it('asks without the task count for an empty project; cancel changes nothing', async () => {
    fake.answers.get_state = () => ({ ...state(), projects: [...state().projects, project('empty')] });
    const page = await started();
    answer = false;
    await page.tasks.removeProject(page.core.project('empty')!);
    expect(questions[0].text).toBe('Remove the project "empty" from Zenta?\n\nNothing is deleted from disk: the project folder stays where it is.');
    expect(sent()).toEqual([]);
    expect(page.core.projects).toHaveLength(4);
  });

  it('a failure is an error toast; the closed panes stay closed and the project stays', async () => {
    const page = await started();
    fake.answers.remove_project = () => { throw 'não deu para salvar'; };
    open(page, 'a1');
    await page.tasks.removeProject(page.core.project('p1')!);
    expect(page.panes.list).toEqual([]);
    expect(page.core.project('p1')).toBeTruthy();
    expect(toasts.current).toMatchObject({ text: 'não deu para salvar', bad: true });
  });
});

describe('deleting a task', () => {
  it.each([
    ['a started task of a git project', 'a1', {}, 'Delete the task "Task a1"?\n\nIts worktree folder will be deleted, uncommitted changes included. The branch zenta/a1 stays in the repository.', 'Task deleted. The branch stays in the repository.'],
    ['a task of a plain folder', 'c1', {}, 'Delete the task "Task c1"?\n\nThe project folder\'s files are not deleted.', 'Task deleted.'],
    ['a draft', 'd1', {}, 'Delete the task "Task d1"?\n\nThe project folder\'s files are not deleted.', 'Task deleted.'],
    ['a task in the project folder', 'a1', { in_project: true }, 'Delete the task "Task a1"?\n\nThe project folder\'s files are not deleted.', 'Task deleted.'],
    ['a started task with sub-repositories', 'c1', { repos: [{ dir: 'app-api', base_branch: 'main' }, { dir: 'app-web', base_branch: 'main' }] },
      'Delete the task "Task c1"?\n\nThe copy of app-api and app-web will be deleted, uncommitted changes included. The branch zenta/c1 stays in each repository.',
      'Task deleted. The branch stays in the repository.'],
  ])('%s', async (_name, id, extra, question, said) => {
    const page = await started();
    Object.assign(page.core.task(id)!, extra);
    if (!page.core.task(id)!.draft) open(page, id);
    page.core.statuses[id] = 'idle';
    await page.tasks.deleteTask(page.core.task(id)!);
    expect(questions.map((q) => [q.text, q.options])).toEqual([[question,
      { title: 'Delete task', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Cancel' }]]);
    expect(sent()).toEqual([{ name: 'delete_task', args: { taskId: id } }]);
    expect(page.core.task(id)).toBe(undefined);
    expect(page.core.statuses[id]).toBe(undefined);
    expect(page.panes.list).toEqual([]);
    expect(page.selection.taskId).toBe(null);
    expect(toasts.current?.text).toBe(said);
  });

  it('cancel changes nothing; a failure is an error toast and the task stays', async () => {
    const page = await started();
    answer = false;
    await page.tasks.deleteTask(page.core.task('a1')!);
    expect(sent()).toEqual([]);
    answer = true;
    fake.answers.delete_task = () => { throw 'essa tarefa já está começando; tente de novo em instantes'; };
    await page.tasks.deleteTask(page.core.task('a1')!);
    expect(page.core.task('a1')).toBeTruthy();
    expect(toasts.current).toMatchObject({ text: 'essa tarefa já está começando; tente de novo em instantes', bad: true });
  });
});

describe('task menu', () => {
  it.each([
    [100, 200, { top: 200, left: 100 }],
    [1430, 890, { top: 720, left: 1202 }],
    [-20, -5, { top: 8, left: 8 }],
  ])('opened at %i,%i shows at %j', async (x, y, want) => {
    expect(menuPosition(x, y, 1440, 900)).toEqual(want);
  });

  it('opening it closes the other menus; Escape closes all and returns focus to the terminal', async () => {
    const page = await started();
    open(page, 'a1');
    page.menus.openNewPane({ left: 0, bottom: 0 });
    page.menus.openTaskMenu('a1', 'side-task-a1', 'side', 10, 10);
    expect(page.menus).toMatchObject({ newPane: null, task: { taskId: 'a1', at: 'side-task-a1', top: 10, left: 10 } });
    expect(key(page, 'Escape')).toBe(true);
    expect(page.menus.task).toBe(null);
    expect(env.focused).toEqual([page.panes.activeId]);
  });

  it.each([
    ['folder', 'open_folder', null, 'Folder opened.', false],
    ['code', 'open_vscode', 'VSCODE_MISSING', 'VS Code was not found. Install it and try again.', true],
    ['folder', 'open_folder', 'FOLDER_GONE', "This task's folder no longer exists.", true],
  ])('open %s: %s failing with %s', async (kind, command, error, said, bad) => {
    const page = await started();
    if (error) fake.answers[command] = () => { throw error; };
    await page.panel.openPlace(page.core.task('a1')!, kind as 'folder' | 'code');
    expect(sent()).toEqual([{ name: command, args: { taskId: 'a1' } }]);
    expect(toasts.current).toMatchObject({ text: said, bad });
    expect(page.panel.busy).toBe(null);
  });
});

// A key as the window's capture handler sees it.
function key(page: PageState, k: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean; repeat?: boolean; code?: string } = {},
             target: unknown = null) {
  const e = {
    key: k, code: mods.code ?? '', ctrlKey: !!mods.ctrl, shiftKey: !!mods.shift, altKey: !!mods.alt, metaKey: false,
    repeat: !!mods.repeat, target, prevented: false,
    preventDefault() { e.prevented = true; }, stopPropagation() {},
  };
  const taken = onKeyDown(page, e as unknown as KeyboardEvent);
  expect(e.prevented).toBe(taken);
  return taken;
}
const terminal = { closest: (s: string) => (s.includes('.xterm') ? {} : null) };

describe('shortcuts', () => {
  it('F5 and Ctrl+R are swallowed outside a terminal and reach a terminal', async () => {
    const page = await started();
    expect([key(page, 'F5'), key(page, 'r', { ctrl: true }), key(page, 'R', { ctrl: true, shift: true }),
            key(page, 'r', { ctrl: true, alt: true }), key(page, 'F5', {}, terminal), key(page, 'r', { ctrl: true }, terminal)])
      .toEqual([true, true, true, false, false, false]);
  });

  it('Ctrl+K toggles the palette outside a terminal; Ctrl+Shift+K also inside', async () => {
    const page = await started();
    expect(key(page, 'k', { ctrl: true }, terminal)).toBe(false);
    expect(page.dialogs.palette).toBe(false);
    expect(key(page, 'K', { ctrl: true, shift: true }, terminal)).toBe(true);
    expect(page.dialogs.palette).toBe(true);
    env.dialog = true;
    expect(key(page, 'k', { ctrl: true })).toBe(true);
    expect(page.dialogs.palette).toBe(false);
  });

  it('while a dialog is open every other key is left to it', async () => {
    const page = await started();
    page.dialogs.openSettings();
    env.dialog = true;
    expect(key(page, 'N', { ctrl: true, shift: true })).toBe(false);
    expect(key(page, 'L', { ctrl: true, shift: true })).toBe(false);
    expect(page.dialogs.newTask).toBe(null);
    expect(page.views.mode).toBe('tabs');
  });

  it('Ctrl+, opens the settings; Ctrl+0 only in the canvas view', async () => {
    const page = await started();
    expect(key(page, ',', { ctrl: true })).toBe(true);
    expect(page.dialogs.settings).toBe(true);
    expect(key(page, '0', { ctrl: true })).toBe(false);
    open(page, 'a1');
    page.views.switchView('canvas');
    page.canvas.zoomTo(0.5);
    expect(key(page, '0', { ctrl: true })).toBe(true);
    expect(page.canvas.zoom).toBe(1);
  });

  it('Ctrl+Shift+N opens the new task dialog for the current project, or the lanes project on the board', async () => {
    const page = await started();
    expect(key(page, 'N', { ctrl: true, shift: true })).toBe(true);
    expect(page.dialogs.newTask?.project.id).toBe('p1');
    page.dialogs.closeNewTask();
    page.views.switchView('lanes');
    page.views.chooseLanesProject('p2');
    key(page, 'N', { ctrl: true, shift: true });
    expect((page.dialogs as { newTask: { project: { id: string } } | null }).newTask?.project.id).toBe('p2');
    const before = page.dialogs.newTask;
    expect(key(page, 'N', { ctrl: true, shift: true })).toBe(true);
    expect(page.dialogs.newTask).toBe(before);
  });

  it('Ctrl+Shift+T and M need the tabs view or a task in the drawer, and are swallowed otherwise', async () => {
    const page = await started();
    expect(key(page, 'T', { ctrl: true, shift: true })).toBe(true);
    expect(key(page, 'M', { ctrl: true, shift: true })).toBe(true);
    expect(page.panes.list.length).toBe(1);
    page.views.switchView('lanes');
    expect(key(page, 'T', { ctrl: true, shift: true })).toBe(true);
    expect(key(page, 'M', { ctrl: true, shift: true })).toBe(true);
    expect(page.panes.list.length).toBe(1);
    page.views.openInLanes(page.core.task('a1')!);
    key(page, 'T', { ctrl: true, shift: true });
    expect(page.panes.list.length).toBe(3);
  });

  it('Ctrl+Shift+W closes the active pane; not handled without one', async () => {
    const page = await started();
    expect(key(page, 'W', { ctrl: true, shift: true })).toBe(false);
    open(page, 'a1');
    expect(key(page, 'W', { ctrl: true, shift: true })).toBe(true);
    expect(page.panes.list).toEqual([]);
  });

  it('Ctrl+Shift+D splits in the tabs view only', async () => {
    const page = await started();
    open(page, 'a1');
    expect(key(page, 'D', { ctrl: true, shift: true })).toBe(true);
    expect(page.panes.splitPair).not.toBe(null);
    page.views.switchView('lanes');
    expect(key(page, 'D', { ctrl: true, shift: true })).toBe(false);
  });

  it('Ctrl+Shift+Space is taken for voice, not on a repeated key', async () => {
    const page = await started();
    expect(key(page, ' ', { ctrl: true, shift: true, code: 'Space' })).toBe(true);
    expect(key(page, ' ', { ctrl: true, shift: true, code: 'Space', repeat: true })).toBe(false);
  });

  it('Ctrl+Shift+L cycles the view; Ctrl+Shift+B the sidebar except on the board; Ctrl+Shift+J the panel or drawer', async () => {
    const page = await started();
    expect(key(page, 'B', { ctrl: true, shift: true })).toBe(true);
    expect(page.layout.sidebarOpen).toBe(false);
    expect(key(page, 'J', { ctrl: true, shift: true })).toBe(true);
    expect(page.layout.panelOpen).toBe(false);
    expect(key(page, 'L', { ctrl: true, shift: true })).toBe(true);
    expect(page.views.mode).toBe('lanes');
    expect(key(page, 'B', { ctrl: true, shift: true })).toBe(false);
    expect(key(page, 'J', { ctrl: true, shift: true })).toBe(true);
    expect([page.views.drawerOpen, page.layout.panelOpen]).toEqual([true, false]);
    expect(storage.data.get('zenta.sidebar')).toBe('closed');
  });

  it('other keys are not handled; the Ctrl flag follows the key and clears on blur', async () => {
    const page = await started();
    expect([key(page, 'X', { ctrl: true, shift: true }), key(page, 'a'), key(page, 'c', { ctrl: true })]).toEqual([false, false, false]);
    expect(page.frame.ctrlHeld).toBe(true);
    env.fire('keyup', Object.assign(new Event('keyup'), { ctrlKey: false }));
    expect(page.frame.ctrlHeld).toBe(false);
    key(page, 'Control', { ctrl: true });
    env.fire('blur');
    expect(page.frame.ctrlHeld).toBe(false);
  });
});

describe('sidebar visibility', () => {
  it('filters tasks by status, keeps a leaving task 4 s, and clears the shared collapsed map on a change', async () => {
    const page = await started();
    page.sidebar.setFilter('waiting');
    expect(page.core.tasks.filter((x) => page.sidebar.taskVisible(x)).map((x) => x.id)).toEqual(['b1']);
    page.sidebar.setCollapsed('p2', true);
    expect(page.sidebar.collapsed('p2')).toBe(true);
    fake.emit('task-status', { task_id: 'b1', status: 'working' });
    expect(page.sidebar.taskVisible(page.core.task('b1')!)).toBe(true);
    vi.advanceTimersByTime(4000);
    expect(page.sidebar.taskVisible(page.core.task('b1')!)).toBe(false);
    page.sidebar.setFilter('active');
    expect(page.sidebar.collapsed('p2')).toBe(false);
    expect(page.core.tasks.filter((x) => page.sidebar.taskVisible(x)).map((x) => x.id)).toEqual(['a1', 'b1']);
    page.sidebar.setCollapsed('p1', true);
    page.sidebar.setFilter('all');
    expect(page.sidebar.collapsed('p1')).toBe(false);
    expect(storage.data.get('zenta.sideFilter')).toBe('all');
  });
});
