// The panes (terminals and notes) the page holds, which one is active, the two
// shown side by side, and what each project had open while another is shown.
import { api, listen, taskTitle, type Unlisten } from '../api';
import { t } from '../i18n.svelte';
import type { PtyExitEvent, Task } from '../types';
import type { PageState } from '../page.svelte';

export interface Tab {
  id: string;
  kind: 'agent' | 'shell' | 'md';
  taskId: string | null;
  projectId: string;
  title: string;
  alive: boolean;
  // Opens the pane's backend terminal; the terminal view calls it once with its
  // size and the output handler. Notes have none.
  start?: (cols: number, rows: number, onData: (bytes: Uint8Array) => void) => Promise<unknown>;
  md?: { name: string; path: string; fresh: boolean };
}

type Pair = [string, string];

let termCounter = 0;

// Terminal ids: the time in base 36 and a counter that starts with the page.
export function newTermId(): string {
  termCounter += 1;
  return `term-${Date.now().toString(36)}-${termCounter}`;
}

export class Panes {
  #list = $state<Tab[]>([]);
  #activeId = $state<string | null>(null);
  #pair = $state<Pair | null>(null);
  #memory = $state<Record<string, { active: string | null; split: Pair | null }>>({});
  // Grows each time focus should go back to the active pane's terminal.
  #refocus = $state(0);
  // While the tabs view is shown it keeps the current project's panes in front.
  #following = 0;
  // A check of that is due at the end of this turn.
  #settling = false;
  // The split side remembered while another view shows the panes.
  #splitSide: 0 | 1 = 0;

  constructor(private page: PageState) {}

  get list(): Tab[] { return this.#list; }
  get activeId(): string | null { return this.#activeId; }
  get splitPair(): Pair | null { return this.#pair; }
  get refocus(): number { return this.#refocus; }

  pane(id: string | null | undefined): Tab | undefined {
    return id ? this.#list.find((p) => p.id === id) : undefined;
  }

  // What a tab shows: a task's pane follows the task's title as it changes.
  title(tab: Tab): string {
    if (tab.kind === 'md') return tab.title;
    const task = this.page.core.task(tab.taskId);
    if (!task) return tab.title;
    return tab.kind === 'shell' ? `${taskTitle(task)} · ${t('tabs.terminal')}` : taskTitle(task);
  }

  // The panes shown on the stage in the tabs view.
  get visibleIds(): string[] {
    const project = this.page.selection.project;
    const ids = this.#pair ?? (this.#activeId ? [this.#activeId] : []);
    return ids.filter((id) => this.pane(id)?.projectId === project?.id);
  }

  add(tab: Tab, activate: boolean): Tab {
    this.#list.push(tab);
    if (activate) this.activate(tab.id);
    this.settle();
    return this.#list[this.#list.length - 1];
  }

  focusActive(): void {
    this.page.env.nextFrame(() => {
      if (this.#activeId) this.page.env.focusTerminal(this.#activeId);
    });
  }

  refocusActive(): void {
    this.#refocus += 1;
  }

  openTask(task: Task, background = false): void {
    if (task.draft) {
      this.page.dialogs.openNewTask(this.page.core.project(task.project_id) ?? null, 'start', task);
      return;
    }
    if (!background) this.page.selection.select(task.id);
    const alive = this.#list.find((p) => p.kind === 'agent' && p.taskId === task.id && p.alive);
    if (alive) {
      if (background) return;
      this.activate(alive.id);
      if (this.#onCanvas()) this.page.canvas.raise(alive.id);
      return;
    }
    const id = newTermId();
    const taskId = task.id;
    this.add({
      id, kind: 'agent', taskId, projectId: task.project_id, title: taskTitle(task), alive: true,
      start: async (cols, rows, onData) => {
        await api.openTaskTerminal(taskId, id, cols, rows, onData);
        const now = this.page.core.task(taskId);
        if (now) now.started = true;
      },
    }, !background);
    // Every pane made in the canvas view is a card there, also one opened in
    // the background.
    if (this.#onCanvas()) this.page.canvas.place(id);
  }

  #onCanvas(): boolean {
    return this.page.views.mode === 'canvas';
  }

  newTerminal(beside = false): void {
    const project = this.page.selection.project;
    if (!project) {
      this.page.dialogs.openAddProject();
      return;
    }
    const selected = this.page.core.task(this.page.selection.taskId);
    const task = selected && selected.project_id === project.id ? selected : null;
    const id = newTermId();
    const projectId = project.id;
    const taskId = task?.id ?? null;
    this.#list.push({
      id, kind: 'shell', taskId, projectId, title: `${task ? taskTitle(task) : project.name} · ${t('tabs.terminal')}`,
      alive: true, start: (cols, rows, onData) => api.openShell(projectId, taskId, id, cols, rows, onData),
    });
    if (beside && this.page.views.mode === 'tabs' && this.#activeId) {
      this.#pair = [this.#activeId, id];
      this.#activeId = id;
    } else {
      this.activate(id);
    }
    if (this.#onCanvas()) this.page.canvas.place(id);
    this.settle();
  }

  // Each project remembers its active pane and split while another is shown.
  activate(id: string): void {
    const pane = this.pane(id);
    if (!pane) return;
    const active = this.pane(this.#activeId);
    if (!active || active.projectId !== pane.projectId) {
      if (active) this.#memory[active.projectId] = { active: active.id, split: this.#pair };
      const mem = this.#memory[pane.projectId];
      let pair: Pair | null = null;
      if (mem?.split && mem.split.every((x) => this.pane(x))) {
        if (mem.split.includes(id)) pair = [mem.split[0], mem.split[1]];
        else {
          const side = mem.split.indexOf(mem.active ?? '');
          if (side >= 0) {
            pair = [mem.split[0], mem.split[1]];
            pair[side] = id;
          }
        }
      }
      this.#pair = pair;
    } else if (this.page.views.mode === 'tabs' && this.#pair && !this.#pair.includes(id)) {
      const side = this.#pair.indexOf(active.id);
      if (side >= 0) {
        const pair: Pair = [this.#pair[0], this.#pair[1]];
        pair[side] = id;
        this.#pair = pair;
      }
    }
    this.#activeId = id;
    this.settle();
  }

  select(pane: Tab): void {
    this.activate(pane.id);
    const selection = this.page.selection;
    if (pane.taskId) selection.select(pane.taskId);
    else if (pane.projectId !== selection.project?.id) selection.showProject(pane.projectId);
    if (this.#onCanvas()) this.page.canvas.raise(pane.id);
    if (this.page.views.panelShown) this.page.changes.refresh();
    this.#refocus += 1;
  }

  close(id: string): void {
    const i = this.#list.findIndex((p) => p.id === id);
    if (i < 0) return;
    const pane = this.#list[i];
    let partner: string | null = null;
    if (this.#pair?.includes(id)) {
      partner = this.#pair[0] === id ? this.#pair[1] : this.#pair[0];
      this.#pair = null;
    }
    this.#list.splice(i, 1);
    this.page.canvas.dropPane(id);
    this.page.renaming.paneClosed(id);
    for (const [projectId, mem] of Object.entries(this.#memory)) {
      if (mem.active === id || mem.split?.includes(id)) {
        this.#memory[projectId] = { active: mem.active === id ? null : mem.active, split: null };
      }
    }
    if (this.#activeId !== id) {
      this.settle();
      return;
    }
    const same = this.#list.filter((p) => p.projectId === pane.projectId);
    const after = this.#list.slice(i).find((p) => p.projectId === pane.projectId);
    const before = this.#list.slice(0, i).reverse().find((p) => p.projectId === pane.projectId);
    const next = (partner && this.pane(partner)) || after || before || null;
    if (this.page.views.mode === 'lanes') {
      this.#activeId = null;
      this.page.views.setDrawerOpen(false);
      return;
    }
    this.#activeId = same.length && next ? next.id : null;
    if (next?.taskId) this.page.selection.select(next.taskId);
    this.settle();
  }

  // Tabs view: when the shown project is not the active pane's, show one of
  // its own panes, or none.
  followProject(): void {
    const project = this.page.selection.project;
    if (!project) return;
    const active = this.pane(this.#activeId);
    if (active && active.projectId === project.id) return;
    const mine = this.#list.filter((p) => p.projectId === project.id);
    if (mine.length === 0) {
      if (active) this.#memory[active.projectId] = { active: active.id, split: this.#pair };
      this.#pair = null;
      this.#activeId = null;
      return;
    }
    const sel = this.page.selection.taskId;
    const mem = this.#memory[project.id];
    const pick = mine.find((p) => p.kind === 'agent' && p.taskId === sel)
      ?? mine.find((p) => p.id === mem?.active)
      ?? mine.find((p) => sel !== null && p.taskId === sel)
      ?? mine[0];
    this.activate(pick.id);
    if (pick.taskId) this.page.selection.select(pick.taskId);
  }

  // The tabs view calls this while it is shown: once the changes of a turn to
  // the selection, the projects or the panes are in, the current project's
  // panes come to the front. Returns the stop for the view's teardown.
  keepProjectInFront(): () => void {
    this.#following += 1;
    this.settle();
    return () => { this.#following -= 1; };
  }

  // Judged after the turn, not midway: opening a task selects it before its
  // pane exists, and that pane is the one to show.
  settle(): void {
    if (this.#following === 0 || this.#settling) return;
    this.#settling = true;
    queueMicrotask(() => {
      this.#settling = false;
      if (this.#following > 0) this.followProject();
    });
  }

  splitToggle(): void {
    if (this.page.views.mode !== 'tabs' || !this.#activeId) return;
    this.focusActive();
    if (this.#pair) {
      this.#pair = null;
      return;
    }
    const active = this.pane(this.#activeId);
    if (!active) return;
    const mine = this.#list.filter((p) => p.projectId === active.projectId);
    const k = mine.findIndex((p) => p.id === active.id);
    if (k + 1 < mine.length) this.#pair = [active.id, mine[k + 1].id];
    else if (k > 0) this.#pair = [mine[k - 1].id, active.id];
    else this.newTerminal(true);
  }

  // Leaving the tabs view remembers which side of the split was active;
  // coming back gives that side the pane made active meanwhile.
  viewChanging(from: string, to: string): void {
    if (from === 'tabs' && this.#pair) this.#splitSide = this.#activeId === this.#pair[1] ? 1 : 0;
    if (to !== 'tabs' || !this.#pair) return;
    const active = this.#activeId;
    if (active && !this.#pair.includes(active)) {
      const pair: Pair = [this.#pair[0], this.#pair[1]];
      pair[this.#splitSide] = active;
      this.#pair = pair;
    } else if (!active) {
      this.#activeId = this.#pair[this.#splitSide];
    }
  }

  // A removed project's panes go first; their project forgets them.
  forgetProject(projectId: string): void {
    for (const p of this.#list.filter((x) => x.projectId === projectId)) this.close(p.id);
    delete this.#memory[projectId];
  }

  onPtyExit(e: PtyExitEvent): void {
    const pane = this.pane(e.id);
    if (pane) pane.alive = false;
  }

  subscribe(): Promise<Unlisten>[] {
    return [listen<PtyExitEvent>('pty-exit', (p) => this.onPtyExit(p))];
  }
}
