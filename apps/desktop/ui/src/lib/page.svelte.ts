// The state that more than one region of the window needs, the start-up, the
// handlers of the core's events, the timers and the background checks. The root
// component creates one `PageState`, calls `start()` when mounted and the
// returned stop function when torn down; regions read its fields and call its
// methods.
import {
  api, errorText, hasGitWork, listen, onFileDrop, openErrorText, sendPaste, shell, shellPath, taskTitle,
  type FileDrop, type Unlisten,
} from './api';
import { formatList, t } from './i18n.svelte';
import { applySettings, settings } from './settings.svelte';
import {
  KEYS, boundSideW, parseDrawerW, parseFilter, parseMode, parseOpen, parseSideW, parseSplit,
  readJson, readKey, readWhere, writeJson, writeKey, type SideFilter, type ViewMode,
} from './storage';
import { onKeyDown, onKeyUp } from './keys';
import { errorToast, toast } from './toast.svelte';
import { startUpdateChecks, updates } from './updates.svelte';
import type {
  Column, FileChange, LinkLogEntry, LinkView, LinksChangedEvent, LinkFlowEvent, Project,
  PtyExitEvent, StateSnapshot, Task, TaskColumnEvent, TaskPrEvent, TaskStatusEvent, Usage,
} from './types';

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

// The task menu: where it shows, for which task, and the row or tab it came from.
export interface TaskMenu { top: number; left: number; taskId: string; at: string; from: 'side' | 'tab' }

// A title being edited: a task in the sidebar (id is the task's), or a tab
// (id is the pane's).
export interface Renaming { at: 'side' | 'tab'; id: string; text: string }

export const STAGE_ANIM_MS = 420;
export const MENU_W = 238;
export const MENU_H = 180;

// The task menu opens at the point but stays inside the window.
export function menuPosition(x: number, y: number, width: number, height: number): { top: number; left: number } {
  return { top: Math.max(8, Math.min(y, height - MENU_H)), left: Math.max(8, Math.min(x, width - MENU_W)) };
}

// The lanes drawer keeps at least 320 px and leaves the board 380 px.
export function boundDrawerW(w: number, windowWidth: number): number {
  return Math.round(Math.max(320, Math.min(windowWidth - 380, w)));
}

export interface CanvasNote { id: string; text: string; x: number; y: number; w: number; h: number; [k: string]: unknown }

export type BusyAction = null | 'merge' | 'pr' | 'code' | 'folder';

export const MEMORY_EVERY_MS = 5000;
export const USAGE_EVERY_MS = 30000;
export const CHANGES_EVERY_MS = 15000;
export const BASE_THROTTLE_MS = 5000;
export const KEEP_VISIBLE_MS = 4000;
export const SHELL_ENTER_MS = 2500;
export const CLOSE_SAVE_MS = 2000;
export const FLOW_DOT_MS = 1200;

// What the page needs of the document; the default is the real one.
export interface PageEnv {
  hidden(): boolean;
  windowWidth(): number;
  windowHeight(): number;
  // Focus the input of a pane's terminal, when it has not got it already.
  focusTerminal(paneId: string): void;
  nextFrame(fn: () => void): void;
  pixelRatio(): number;
  reducedMotion(): boolean;
  // The pane under a point of the window, by its id.
  paneAt(x: number, y: number): string | null;
  // An element with the dialog role inside the dialog backdrop.
  dialogOpen(): boolean;
  on(target: 'window' | 'document', type: string, handler: (e: Event) => void, capture?: boolean): () => void;
}

export const browserEnv: PageEnv = {
  hidden: () => document.visibilityState === 'hidden',
  windowWidth: () => window.innerWidth,
  windowHeight: () => window.innerHeight,
  focusTerminal: (paneId) => {
    const pane = document.querySelector(`[data-pane-id="${CSS.escape(paneId)}"]`);
    const input = pane?.querySelector<HTMLElement>('.xterm-helper-textarea, [data-terminal-input]');
    if (input && document.activeElement !== input) input.focus();
  },
  nextFrame: (fn) => { requestAnimationFrame(() => fn()); },
  pixelRatio: () => window.devicePixelRatio || 1,
  reducedMotion: () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
  paneAt: (x, y) => {
    const el = document.elementFromPoint(x, y)?.closest('[data-pane-id]');
    return el ? el.getAttribute('data-pane-id') : null;
  },
  dialogOpen: () => document.querySelector('.modal-backdrop [role="dialog"]') !== null,
  on: (target, type, handler, capture = false) => {
    const t = target === 'window' ? window : document;
    t.addEventListener(type, handler, capture);
    return () => t.removeEventListener(type, handler, capture);
  },
};

let termCounter = 0;

// Terminal ids: the time in base 36 and a counter that starts with the page.
export function newTermId(): string {
  termCounter += 1;
  return `term-${Date.now().toString(36)}-${termCounter}`;
}

function restoreCanvas(): { notes: CanvasNote[]; pan: { x: number; y: number }; zoom: number } {
  const saved = readJson(KEYS.canvas) as { notes?: unknown; pan?: unknown; zoom?: unknown } | null;
  const notes = saved && Array.isArray(saved.notes) ? (saved.notes as CanvasNote[]) : [];
  const p = saved?.pan as { x?: unknown; y?: unknown } | undefined;
  const pan = p && typeof p === 'object' && Number.isFinite(p.x) && Number.isFinite(p.y)
    ? { x: p.x as number, y: p.y as number } : { x: 0, y: 0 };
  const z = saved?.zoom;
  const zoom = typeof z === 'number' && Number.isFinite(z) ? Math.min(1.6, Math.max(0.4, z)) : 1;
  return { notes, pan, zoom };
}

export class PageState {
  env: PageEnv;

  // The core's state, replaced whole by every get_state.
  projects = $state<Project[]>([]);
  tasks = $state<Task[]>([]);
  statuses = $state<Record<string, string>>({});
  distros = $state<string[]>([]);
  links = $state<LinkView[]>([]);
  handles = $state<Record<string, string>>({});
  linksPaused = $state(false);
  platform = $state({ os: 'windows' });

  // Panes and selection.
  panes = $state<Tab[]>([]);
  activePaneId = $state<string | null>(null);
  splitPair = $state<[string, string] | null>(null);
  projectMemory = $state<Record<string, { active: string | null; split: [string, string] | null }>>({});
  selectedTaskId = $state<string | null>(null);
  lastProjectId = $state<string | null>(null);

  // Layout, restored from local storage.
  mode = $state<ViewMode>('tabs');
  sidebarOpen = $state(true);
  sideW = $state(272);
  panelOpen = $state(true);
  lanesProjectId = $state<string | null>(null);
  lanesDrawerOpen = $state(false);
  drawerW = $state(440);
  split = $state(0.5);
  sideFilter = $state<SideFilter>('all');
  collapsedAll = $state<Record<string, boolean>>({});
  collapsedFiltered = $state<Record<string, boolean>>({});
  keptVisible = $state<Record<string, true>>({});

  canvas = $state({
    rects: {} as Record<string, { x: number; y: number; w: number; h: number }>,
    notes: [] as CanvasNote[],
    previews: [] as unknown[],
    pan: { x: 0, y: 0 },
    zoom: 1,
    raise: [] as string[],
    maximized: null as unknown,
    guides: [] as unknown[],
    drawing: null as unknown,
    popover: null as { id: string; log: LinkLogEntry[] | null } | null,
    flows: [] as { key: number; linkId: string; dir: 'to' | 'from' }[],
  });

  behind = $state<Record<string, number>>({});
  changes = $state({ files: [] as FileChange[], error: '', taskId: null as string | null, seq: 0 });
  busy = $state<BusyAction>(null);
  memoryMb = $state<number | null>(null);
  usage = $state<Usage | null>(null);
  ctrlHeld = $state(false);

  dialogs = $state({
    newTask: null as { project: Project; variant: 'new' | 'draft' | 'start'; draft: Task | null } | null,
    addProject: false,
    settings: false,
    palette: false,
    columns: null as string | null,
    diff: null as { title: string; diff: string; file: string | null } | null,
  });
  menus = $state({ newPane: null as unknown, task: null as TaskMenu | null, more: null as unknown });
  renaming = $state<Renaming | null>(null);
  // Where the panes sit on the stage, set by the view that shows them: insets
  // from the top and bottom, and a width from the right edge (null: all of it).
  paneArea = $state({ top: 0, bottom: 0, width: null as number | null });
  stageWidth = $state(0);
  voice = $state({ phase: 'idle', pick: 'balanced', got: 0, total: 0, target: null as string | null });
  refocus = $state(0);

  // Guards; none of them is shown, so they need not be reactive.
  starting = new Set<string>();
  gitRefreshing = new Set<string>();
  baseRunning = new Set<string>();
  baseRerun = new Set<string>();
  baseLast = new Map<string, number>();
  // The note panes register how to save themselves, for the window's close.
  noteSavers = new Set<() => Promise<unknown>>();
  // Set by the note panes; runs once after the first state has loaded.
  restoreNotes: (() => void) | null = null;

  private keptTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private flowKey = 0;
  private shellEnterTimer: ReturnType<typeof setTimeout> | undefined;

  currentProject = $derived.by((): Project | null => {
    const sel = this.selectedTaskId ? this.tasks.find((x) => x.id === this.selectedTaskId) : undefined;
    const byTask = sel ? this.projects.find((p) => p.id === sel.project_id) : undefined;
    if (byTask) return byTask;
    const last = this.lastProjectId ? this.projects.find((p) => p.id === this.lastProjectId) : undefined;
    return last ?? this.projects[0] ?? null;
  });

  // The tasks of each project, in list order: one pass for all the regions.
  tasksByProject = $derived.by((): Record<string, Task[]> => {
    const by: Record<string, Task[]> = {};
    for (const x of this.tasks) (by[x.project_id] ??= []).push(x);
    return by;
  });

  // How many agents work and how many wait, over all projects.
  statusCounts = $derived.by(() => {
    let working = 0;
    let waiting = 0;
    for (const s of Object.values(this.statuses)) {
      if (s === 'working') working += 1;
      else if (s === 'waiting') waiting += 1;
    }
    return { working, waiting };
  });

  constructor(env: PageEnv = browserEnv) {
    this.env = env;
    this.mode = parseMode(readKey(KEYS.mode));
    this.sidebarOpen = parseOpen(readKey(KEYS.sidebar));
    this.panelOpen = parseOpen(readKey(KEYS.panel));
    this.sideFilter = parseFilter(readKey(KEYS.sideFilter));
    this.sideW = parseSideW(readKey(KEYS.sideW), env.windowWidth());
    this.split = parseSplit(readKey(KEYS.split));
    this.drawerW = parseDrawerW(readKey(KEYS.drawerW));
  }

  // ---- lookups ----------------------------------------------------------

  task(id: string | null | undefined): Task | undefined {
    return id ? this.tasks.find((x) => x.id === id) : undefined;
  }

  project(id: string | null | undefined): Project | undefined {
    return id ? this.projects.find((p) => p.id === id) : undefined;
  }

  status(taskId: string): string {
    return this.statuses[taskId] ?? 'idle';
  }

  get anyDialogOpen(): boolean {
    const d = this.dialogs;
    return d.palette || d.settings || d.addProject || d.newTask !== null || d.diff !== null;
  }

  // The lanes drawer shows a started task of the lanes project whose pane is active.
  get drawerShowsTask(): boolean {
    if (this.mode !== 'lanes' || !this.lanesDrawerOpen) return false;
    const task = this.task(this.selectedTaskId);
    if (!task || task.draft || task.project_id !== this.lanesProjectId) return false;
    const pane = this.panes.find((p) => p.id === this.activePaneId);
    return !!pane && pane.taskId === task.id;
  }

  get panelShown(): boolean {
    return (this.mode === 'tabs' && this.panelOpen) || this.drawerShowsTask;
  }

  // ---- layout, remembered in local storage ------------------------------

  setMode(mode: ViewMode): void {
    const shown = this.panelShown;
    this.mode = mode;
    writeKey(KEYS.mode, mode);
    if (this.panelShown !== shown) this.selectionChanged();
  }

  setSidebarOpen(open: boolean): void {
    this.sidebarOpen = open;
    writeKey(KEYS.sidebar, open ? 'open' : 'closed');
  }

  setPanelOpen(open: boolean): void {
    const shown = this.panelShown;
    this.menus.more = null;
    this.panelOpen = open;
    writeKey(KEYS.panel, open ? 'open' : 'closed');
    if (this.panelShown !== shown) this.selectionChanged();
  }

  setSideFilter(filter: SideFilter): void {
    if (filter !== this.sideFilter) this.collapsedFiltered = {};
    this.sideFilter = filter;
    writeKey(KEYS.sideFilter, filter);
  }

  setSideW(w: number, store: boolean): void {
    this.sideW = boundSideW(w, this.env.windowWidth());
    if (store) writeKey(KEYS.sideW, String(this.sideW));
  }

  setSplit(r: number, store: boolean): void {
    this.split = r;
    if (store) writeKey(KEYS.split, String(r));
  }

  setDrawerW(w: number, store: boolean): void {
    this.drawerW = w;
    if (store) writeKey(KEYS.drawerW, String(w));
  }

  saveCanvas(): void {
    writeJson(KEYS.canvas, { notes: this.canvas.notes, pan: this.canvas.pan, zoom: this.canvas.zoom });
  }

  // ---- the core's state -------------------------------------------------

  applySnapshot(s: StateSnapshot): void {
    this.projects = Array.isArray(s.projects) ? s.projects : [];
    this.tasks = Array.isArray(s.tasks) ? s.tasks : [];
    this.statuses = s.statuses && typeof s.statuses === 'object' ? { ...s.statuses } : {};
    this.distros = Array.isArray(s.distros) ? s.distros : [];
    this.links = Array.isArray(s.links) ? s.links : [];
    this.handles = s.handles && typeof s.handles === 'object' ? s.handles : {};
    this.linksPaused = s.links_paused === true;
    applySettings(s.settings);
    updates.store = s.packaged === true;
    this.platform.os = typeof s.platform === 'string' ? s.platform : 'windows';
  }

  async loadState(): Promise<boolean> {
    try {
      this.applySnapshot(await api.getState());
      return true;
    } catch (e) {
      errorToast(errorText(e));
      return false;
    }
  }

  // Every task a command returns replaces the page's copy, or joins the list.
  putTask(task: Task): Task {
    const i = this.tasks.findIndex((x) => x.id === task.id);
    if (i >= 0) this.tasks[i] = task;
    else this.tasks.push(task);
    return this.tasks[i >= 0 ? i : this.tasks.length - 1];
  }

  selectTask(id: string | null): void {
    const changed = id !== this.selectedTaskId;
    if (changed) this.menus.more = null;
    this.selectedTaskId = id;
    const task = this.task(id);
    if (task) this.lastProjectId = task.project_id;
    if (changed) this.selectionChanged();
  }

  // The changes list follows the selection and the panel's visibility.
  selectionChanged(): void {
    if (this.changes.taskId !== this.selectedTaskId) {
      this.changes.files = [];
      this.changes.taskId = null;
    }
    this.changes.error = '';
    if (this.panelShown) this.refreshChanges();
  }

  // Only the reply to the latest request for the still-selected task is applied.
  async refreshChanges(): Promise<void> {
    const seq = ++this.changes.seq;
    const taskId = this.selectedTaskId;
    if (!taskId) {
      this.changes.files = [];
      this.changes.taskId = null;
      return;
    }
    const current = () => seq === this.changes.seq && taskId === this.selectedTaskId;
    try {
      const r = await api.taskChanges(taskId);
      if (!current()) return;
      this.changes.files = Array.isArray(r?.files) ? r.files : [];
      this.changes.taskId = taskId;
      this.changes.error = r && r.failed != null && r.failed !== '' ? errorText(r.failed) : '';
    } catch (e) {
      if (current()) this.changes.error = errorText(e);
    }
  }

  // A shell pane of the selected task had Enter typed: its commands may have
  // changed files, so look again once typing has paused.
  shellEnterTyped(): void {
    clearTimeout(this.shellEnterTimer);
    this.shellEnterTimer = setTimeout(() => {
      if (this.panelShown && !this.env.hidden()) this.refreshChanges();
    }, SHELL_ENTER_MS);
  }

  // For projects without git: notice a repository that appeared meanwhile.
  async gitRefresh(projectId: string): Promise<void> {
    if (this.gitRefreshing.has(projectId)) return;
    this.gitRefreshing.add(projectId);
    try {
      const r = await api.projectRefreshGit(projectId);
      if (r) {
        const i = this.projects.findIndex((p) => p.id === r.project?.id);
        if (i >= 0) this.projects[i] = r.project;
        for (const task of r.tasks ?? []) this.putTask(task);
      }
    } catch {
      // A failed check changes nothing; the next one may succeed.
    } finally {
      this.gitRefreshing.delete(projectId);
    }
  }

  // How far each task is behind its base, and the waiting tasks whose awaited
  // work has arrived there. One query per project at a time; a forced request
  // during a run runs once more right after it.
  async baseCheck(projectId: string, forced: boolean): Promise<void> {
    const project = this.project(projectId);
    if (!project || !hasGitWork(project)) return;
    if (this.baseRunning.has(projectId)) {
      if (forced) this.baseRerun.add(projectId);
      return;
    }
    const relevant = this.tasks.some((x) => x.project_id === projectId && (!x.draft || !!x.after));
    if (!relevant) return;
    const last = this.baseLast.get(projectId);
    if (!forced && last !== undefined && Date.now() - last < BASE_THROTTLE_MS) return;
    this.baseLast.set(projectId, Date.now());
    this.baseRunning.add(projectId);
    try {
      const r = await api.baseStatus(projectId);
      const behind: Record<string, number> = {};
      for (const [id, n] of Object.entries(this.behind)) {
        if (this.task(id)?.project_id !== projectId) behind[id] = n;
      }
      Object.assign(behind, r?.behind ?? {});
      this.behind = behind;
      const base = this.project(projectId)?.base_branch ?? project.base_branch;
      for (const id of r?.told ?? []) {
        const task = this.task(id);
        if (!task) continue;
        task.after = null;
        toast(t('base.told', { task: taskTitle(task), base }));
      }
      for (const id of r?.stopped ?? []) {
        const task = this.task(id);
        if (task) task.after = null;
      }
      for (const id of r?.ready ?? []) this.startWaiting(id);
    } catch {
      // The next check asks again.
    } finally {
      this.baseRunning.delete(projectId);
      if (this.baseRerun.delete(projectId)) this.baseCheck(projectId, true);
    }
  }

  async startWaiting(taskId: string): Promise<void> {
    if (this.starting.has(taskId)) return;
    this.starting.add(taskId);
    try {
      const started = await api.startTask(taskId, {
        branch: null, existing_branch: false, install_deps: settings.install_deps, in_project: false,
      });
      const task = this.putTask(started);
      this.openInBackground(task);
      toast(t('base.started', { task: taskTitle(task), base: this.project(task.project_id)?.base_branch ?? '' }));
    } catch (e) {
      errorToast(errorText(e));
      try {
        this.putTask(await api.stopWaiting(taskId));
      } catch {
        // It stays a waiting draft; the user can stop the wait from the board.
      }
    } finally {
      this.starting.delete(taskId);
    }
  }

  // Pull-request states of the board's project, when the board is shown.
  requestPrStates(): void {
    if (this.mode !== 'lanes') return;
    const project = this.project(this.lanesProjectId) ?? this.currentProject;
    if (project && hasGitWork(project)) api.prStatus(project.id).catch(() => {});
  }

  // ---- panes ------------------------------------------------------------

  pane(id: string | null | undefined): Tab | undefined {
    return id ? this.panes.find((p) => p.id === id) : undefined;
  }

  // What a tab shows: a task's pane follows the task's title as it changes.
  paneTitle(tab: Tab): string {
    if (tab.kind === 'md') return tab.title;
    const task = this.task(tab.taskId);
    if (!task) return tab.title;
    return tab.kind === 'shell' ? `${taskTitle(task)} · ${t('tabs.terminal')}` : taskTitle(task);
  }

  // The project whose board the lanes view shows.
  get lanesProject(): Project | null {
    return this.project(this.lanesProjectId) ?? this.currentProject;
  }

  // The canvas fills these in: placing a pane on the canvas and raising it.
  placePane: (id: string) => void = () => {};
  raisePane: (id: string) => void = () => {};
  // The notes and voice fill these in.
  newNote: () => void = () => {};
  renameNote: (tab: Tab, text: string) => void = () => {};
  toggleVoice: () => void = () => {};
  showAll: () => void = () => {};
  // The changes panel fills this in: the diff dialog of a task, at a file or whole.
  openDiff: (task: Task, file: string | null) => void = () => {};

  addPane(tab: Tab, activate: boolean): Tab {
    this.panes.push(tab);
    if (activate) this.activatePane(tab.id);
    return this.panes[this.panes.length - 1];
  }

  returnFocus(): void {
    this.env.nextFrame(() => {
      if (this.activePaneId) this.env.focusTerminal(this.activePaneId);
    });
  }

  openInBackground(task: Task): void {
    this.openTask(task, true);
  }

  openTask(task: Task, background = false): void {
    if (task.draft) {
      this.openNewTaskDialog(this.project(task.project_id) ?? null, 'start', task);
      return;
    }
    if (!background) this.selectTask(task.id);
    const alive = this.panes.find((p) => p.kind === 'agent' && p.taskId === task.id && p.alive);
    if (alive) {
      if (background) return;
      this.activatePane(alive.id);
      if (this.mode === 'canvas') this.raisePane(alive.id);
      return;
    }
    const id = newTermId();
    const taskId = task.id;
    this.addPane({
      id, kind: 'agent', taskId, projectId: task.project_id, title: taskTitle(task), alive: true,
      start: async (cols, rows, onData) => {
        await api.openTaskTerminal(taskId, id, cols, rows, onData);
        const now = this.task(taskId);
        if (now) now.started = true;
      },
    }, false);
    if (background) return;
    this.activatePane(id);
    if (this.mode === 'canvas') this.placePane(id);
  }

  newTerminal(beside = false): void {
    const project = this.currentProject;
    if (!project) {
      this.dialogs.addProject = true;
      return;
    }
    const selected = this.task(this.selectedTaskId);
    const task = selected && selected.project_id === project.id ? selected : null;
    const id = newTermId();
    const projectId = project.id;
    const taskId = task?.id ?? null;
    this.addPane({
      id, kind: 'shell', taskId, projectId, title: `${task ? taskTitle(task) : project.name} · ${t('tabs.terminal')}`,
      alive: true, start: (cols, rows, onData) => api.openShell(projectId, taskId, id, cols, rows, onData),
    }, false);
    if (beside && this.mode === 'tabs' && this.activePaneId) {
      this.splitPair = [this.activePaneId, id];
      this.activePaneId = id;
    } else {
      this.activatePane(id);
    }
    if (this.mode === 'canvas') this.placePane(id);
  }

  // Each project remembers its active pane and split while another is shown.
  activatePane(id: string): void {
    const pane = this.pane(id);
    if (!pane) return;
    const active = this.pane(this.activePaneId);
    if (!active || active.projectId !== pane.projectId) {
      if (active) this.projectMemory[active.projectId] = { active: active.id, split: this.splitPair };
      const mem = this.projectMemory[pane.projectId];
      let pair: [string, string] | null = null;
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
      this.splitPair = pair;
    } else if (this.mode === 'tabs' && this.splitPair && !this.splitPair.includes(id)) {
      const side = this.splitPair.indexOf(active.id);
      if (side >= 0) {
        const pair: [string, string] = [this.splitPair[0], this.splitPair[1]];
        pair[side] = id;
        this.splitPair = pair;
      }
    }
    this.activePaneId = id;
  }

  selectPane(pane: Tab): void {
    this.activatePane(pane.id);
    if (pane.taskId) this.selectTask(pane.taskId);
    else if (pane.projectId !== this.currentProject?.id) {
      this.selectTask(null);
      this.lastProjectId = pane.projectId;
    }
    if (this.mode === 'canvas') this.raisePane(pane.id);
    if (this.panelShown) this.refreshChanges();
    this.refocus += 1;
  }

  closePane(id: string): void {
    const i = this.panes.findIndex((p) => p.id === id);
    if (i < 0) return;
    const pane = this.panes[i];
    let partner: string | null = null;
    if (this.splitPair?.includes(id)) {
      partner = this.splitPair[0] === id ? this.splitPair[1] : this.splitPair[0];
      this.splitPair = null;
    }
    this.panes.splice(i, 1);
    delete this.canvas.rects[id];
    if (this.renaming?.at === 'tab' && this.renaming.id === id) this.renaming = null;
    for (const [projectId, mem] of Object.entries(this.projectMemory)) {
      if (mem.active === id || mem.split?.includes(id)) {
        this.projectMemory[projectId] = { active: mem.active === id ? null : mem.active, split: null };
      }
    }
    if (this.activePaneId !== id) return;
    const same = this.panes.filter((p) => p.projectId === pane.projectId);
    const after = this.panes.slice(i).find((p) => p.projectId === pane.projectId);
    const before = this.panes.slice(0, i).reverse().find((p) => p.projectId === pane.projectId);
    const next = (partner && this.pane(partner)) || after || before || null;
    if (this.mode === 'lanes') {
      this.activePaneId = null;
      this.setDrawerOpen(false);
      return;
    }
    this.activePaneId = same.length && next ? next.id : null;
    if (next?.taskId) this.selectTask(next.taskId);
  }

  // Tabs view: when the shown project is not the active pane's, show one of
  // its own panes, or none.
  followProject(): void {
    const project = this.currentProject;
    if (!project) return;
    const active = this.pane(this.activePaneId);
    if (active && active.projectId === project.id) return;
    const mine = this.panes.filter((p) => p.projectId === project.id);
    if (mine.length === 0) {
      if (active) this.projectMemory[active.projectId] = { active: active.id, split: this.splitPair };
      this.splitPair = null;
      this.activePaneId = null;
      return;
    }
    const sel = this.selectedTaskId;
    const mem = this.projectMemory[project.id];
    const pick = mine.find((p) => p.kind === 'agent' && p.taskId === sel)
      ?? mine.find((p) => p.id === mem?.active)
      ?? mine.find((p) => sel !== null && p.taskId === sel)
      ?? mine[0];
    this.activatePane(pick.id);
    if (pick.taskId) this.selectTask(pick.taskId);
  }

  // The panes shown on the stage in the tabs view.
  get visiblePaneIds(): string[] {
    const project = this.currentProject;
    const ids = this.splitPair ?? (this.activePaneId ? [this.activePaneId] : []);
    return ids.filter((id) => this.pane(id)?.projectId === project?.id);
  }

  splitToggle(): void {
    if (this.mode !== 'tabs' || !this.activePaneId) return;
    this.returnFocus();
    if (this.splitPair) {
      this.splitPair = null;
      return;
    }
    const active = this.pane(this.activePaneId);
    if (!active) return;
    const mine = this.panes.filter((p) => p.projectId === active.projectId);
    const k = mine.findIndex((p) => p.id === active.id);
    if (k + 1 < mine.length) this.splitPair = [active.id, mine[k + 1].id];
    else if (k > 0) this.splitPair = [mine[k - 1].id, active.id];
    else this.newTerminal(true);
  }

  // ---- views ------------------------------------------------------------

  // The canvas view is not offered yet; the cycle and the switch skip it.
  views: ViewMode[] = ['tabs', 'lanes'];
  splitSide: 0 | 1 = 0;
  stageMoving = $state(false);
  private stageTimer: ReturnType<typeof setTimeout> | undefined;

  switchView(view: ViewMode): void {
    if (view === this.mode) return;
    if (this.mode === 'tabs' && this.splitPair) this.splitSide = this.activePaneId === this.splitPair[1] ? 1 : 0;
    this.closeMenus();
    this.setMode(view);
    if (view === 'tabs' && this.splitPair) {
      const active = this.activePaneId;
      if (active && !this.splitPair.includes(active)) {
        const pair: [string, string] = [this.splitPair[0], this.splitPair[1]];
        pair[this.splitSide] = active;
        this.splitPair = pair;
      } else if (!active) {
        this.activePaneId = this.splitPair[this.splitSide];
      }
    }
    if (view === 'canvas') for (const p of this.panes) if (!this.canvas.rects[p.id]) this.placePane(p.id);
    if (view !== 'lanes') {
      this.stageMoving = true;
      clearTimeout(this.stageTimer);
      this.stageTimer = setTimeout(() => { this.stageMoving = false; }, STAGE_ANIM_MS);
    }
    this.requestPrStates();
  }

  cycleView(): void {
    const i = this.views.indexOf(this.mode);
    this.switchView(this.views[(i + 1) % this.views.length]);
  }

  setDrawerOpen(open: boolean): void {
    const shown = this.panelShown;
    this.lanesDrawerOpen = open;
    if (open !== shown) this.closeMenu('more');
    if (this.panelShown !== shown) this.selectionChanged();
  }

  chooseLanesProject(id: string): void {
    this.lanesProjectId = id;
    this.setDrawerOpen(false);
    this.requestPrStates();
  }

  openInLanes(task: Task): void {
    const changed = this.lanesProjectId !== task.project_id;
    this.lanesProjectId = task.project_id;
    this.openTask(task);
    if (!task.draft) this.setDrawerOpen(true);
    if (changed) this.requestPrStates();
  }

  // The card moves at once; a refusal puts it back.
  async moveCard(task: Task, columnId: string): Promise<void> {
    const before = { column: task.column, column_since: task.column_since, pinned: task.pinned };
    const card = this.task(task.id) ?? task;
    card.column = columnId;
    card.column_since = Math.floor(Date.now() / 1000);
    card.pinned = true;
    try {
      await api.moveTask(task.id, columnId);
    } catch (e) {
      Object.assign(this.task(task.id) ?? card, before);
      errorToast(errorText(e));
    }
  }

  async startNow(draft: Task): Promise<void> {
    if (this.starting.has(draft.id)) return;
    this.starting.add(draft.id);
    try {
      const inProject = !draft.draft?.branch && readWhere(draft.project_id) === 'here';
      const started = await api.startTask(draft.id, {
        branch: null, existing_branch: false, install_deps: settings.install_deps, in_project: inProject,
      });
      this.openInLanes(this.putTask(started));
    } catch (e) {
      errorToast(errorText(e));
    } finally {
      this.starting.delete(draft.id);
    }
  }

  async stopWaitingTask(task: Task): Promise<void> {
    try {
      this.putTask(await api.stopWaiting(task.id));
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  // ---- menus ------------------------------------------------------------

  openTaskMenu(taskId: string, at: string, from: 'side' | 'tab', x: number, y: number): void {
    this.closeMenus();
    const { top, left } = menuPosition(x, y, this.env.windowWidth(), this.env.windowHeight());
    this.menus.task = { top, left, taskId, at, from };
  }

  closeMenu(which: 'task' | 'more' | 'newPane'): void {
    this.menus[which] = null;
  }

  closeMenus(): void {
    this.menus.task = null;
    this.menus.more = null;
    this.menus.newPane = null;
  }

  get anyMenuOpen(): boolean {
    return this.menus.task !== null || this.menus.more !== null || this.menus.newPane !== null;
  }

  // Open folder / VS Code; both go through the one busy action of the panel.
  async openTaskPlace(task: Task, kind: 'folder' | 'code'): Promise<void> {
    if (this.busy) return;
    this.busy = kind;
    try {
      if (kind === 'folder') await api.openFolder(task.id);
      else await api.openVscode(task.id);
      toast(t(kind === 'folder' ? 'panel.folderOk' : 'panel.vscodeOk'));
    } catch (e) {
      errorToast(openErrorText(e));
    } finally {
      this.busy = null;
    }
  }

  // ---- sidebar ----------------------------------------------------------

  taskVisible(task: Task): boolean {
    if (this.sideFilter === 'all' || this.keptVisible[task.id]) return true;
    const s = this.statuses[task.id];
    return s === 'waiting' || (this.sideFilter === 'active' && s === 'working');
  }

  collapsed(projectId: string): boolean {
    return (this.sideFilter === 'all' ? this.collapsedAll : this.collapsedFiltered)[projectId] === true;
  }

  setCollapsed(projectId: string, value: boolean): void {
    const map = this.sideFilter === 'all' ? this.collapsedAll : this.collapsedFiltered;
    if (value) map[projectId] = true;
    else delete map[projectId];
  }

  // ---- renaming, removing, deleting -------------------------------------

  startRename(at: 'side' | 'tab', id: string): void {
    if (at === 'side') {
      const task = this.task(id);
      if (!task || task.draft) return;
      this.renaming = { at, id, text: taskTitle(task) };
      return;
    }
    const tab = this.pane(id);
    if (!tab || tab.kind === 'shell') return;
    if (tab.kind === 'md') {
      this.renaming = { at, id, text: (tab.md?.name ?? tab.title).replace(/\.md$/i, '') };
      return;
    }
    const task = this.task(tab.taskId);
    if (task) this.renaming = { at, id, text: taskTitle(task) };
  }

  cancelRename(): void {
    this.renaming = null;
  }

  async commitRename(): Promise<void> {
    const r = this.renaming;
    if (!r) return;
    this.renaming = null;
    const tab = r.at === 'tab' ? this.pane(r.id) : undefined;
    if (tab?.kind === 'md') {
      this.renameNote(tab, r.text);
      return;
    }
    const task = this.task(r.at === 'side' ? r.id : tab?.taskId);
    if (!task) return;
    const text = r.text.trim();
    if (!text || text === taskTitle(task)) return;
    try {
      const renamed = await api.renameTask(task.id, text);
      const now = this.task(task.id);
      if (now && renamed && typeof renamed.title === 'string') now.title = renamed.title;
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  private forgetTasks(ids: Set<string>): void {
    this.tasks = this.tasks.filter((x) => !ids.has(x.id));
    for (const id of ids) {
      delete this.statuses[id];
      delete this.behind[id];
      delete this.keptVisible[id];
    }
    if (this.selectedTaskId && ids.has(this.selectedTaskId)) this.selectTask(null);
    if (this.renaming?.at === 'side' && ids.has(this.renaming.id)) this.renaming = null;
    if (this.menus.task && ids.has(this.menus.task.taskId)) this.menus.task = null;
  }

  async removeProject(project: Project): Promise<void> {
    const name = project.name;
    const n = this.tasks.filter((x) => x.project_id === project.id).length;
    const ok = await shell.confirm(n ? t('ask.removeProjectTasks', { name, n }) : t('ask.removeProject', { name }), {
      title: t('side.removeProject'), kind: 'warning', okLabel: t('ask.remove'), cancelLabel: t('ask.cancel'),
    });
    if (!ok) return;
    for (const p of this.panes.filter((x) => x.projectId === project.id)) this.closePane(p.id);
    try {
      await api.removeProject(project.id);
    } catch (e) {
      errorToast(errorText(e));
      return;
    }
    this.forgetTasks(new Set(this.tasks.filter((x) => x.project_id === project.id).map((x) => x.id)));
    this.projects = this.projects.filter((p) => p.id !== project.id);
    delete this.projectMemory[project.id];
    delete this.collapsedAll[project.id];
    delete this.collapsedFiltered[project.id];
    if (this.lastProjectId === project.id) this.lastProjectId = null;
    if (this.lanesProjectId === project.id) this.lanesProjectId = null;
    toast(t('msg.projectRemoved', { name }));
  }

  async deleteTask(task: Task): Promise<void> {
    const project = this.project(task.project_id);
    const multi = task.repos?.length > 0 && !task.draft && !task.in_project;
    const plain = !multi && ((!!project && !hasGitWork(project)) || !!task.draft || task.in_project);
    const title = taskTitle(task);
    const text = plain ? t('ask.deleteTaskPlain', { title })
      : multi ? t('ask.deleteTaskMulti', { title, list: formatList(task.repos.map((r) => r.dir)), branch: task.branch })
        : t('ask.deleteTask', { title, branch: task.branch });
    const ok = await shell.confirm(text, {
      title: t('side.deleteTask'), kind: 'warning', okLabel: t('ask.delete'), cancelLabel: t('ask.cancel'),
    });
    if (!ok) return;
    for (const p of this.panes.filter((x) => x.taskId === task.id)) this.closePane(p.id);
    try {
      await api.deleteTask(task.id);
    } catch (e) {
      errorToast(errorText(e));
      return;
    }
    this.forgetTasks(new Set([task.id]));
    toast(t(plain ? 'msg.taskDeletedPlain' : 'msg.taskDeleted'));
  }

  // ---- dialogs ----------------------------------------------------------

  openNewTaskDialog(project: Project | null, variant: 'new' | 'draft' | 'start' = 'new', draft: Task | null = null): void {
    if (!project) {
      this.dialogs.addProject = true;
      return;
    }
    this.dialogs.newTask = { project, variant, draft };
  }

  onTaskCreated(task: Task): void {
    const variant = this.dialogs.newTask?.variant;
    this.dialogs.newTask = null;
    const stored = this.putTask(task);
    if (variant === 'draft') {
      toast(t('msg.draftSaved'));
    } else if (stored.draft) {
      const awaited = this.task(stored.after?.task);
      toast(t('base.waitSaved', {
        task: taskTitle(awaited), base: this.project(stored.project_id)?.base_branch ?? 'main',
      }));
    } else if (this.mode === 'lanes') {
      this.openInLanes(stored);
    } else {
      this.openTask(stored);
    }
  }

  onProjectAdded(project: Project, keepOpen: boolean): void {
    this.projects.push(project);
    if (!keepOpen) {
      this.dialogs.addProject = false;
      this.openNewTaskDialog(this.projects[this.projects.length - 1]);
    }
  }

  async onColumnsSave(projectId: string, columns: Column[]): Promise<void> {
    try {
      await api.setColumns(projectId, columns);
    } catch (e) {
      errorToast(errorText(e));
    }
    await this.loadState();
  }

  onSettingsSaved(text: string, bad: boolean): void {
    toast(text, bad);
  }

  // ---- the core's events ------------------------------------------------

  private keepVisible(taskId: string): void {
    clearTimeout(this.keptTimers.get(taskId));
    this.keptVisible[taskId] = true;
    this.keptTimers.set(taskId, setTimeout(() => {
      this.keptTimers.delete(taskId);
      delete this.keptVisible[taskId];
    }, KEEP_VISIBLE_MS));
  }

  onTaskStatus(e: TaskStatusEvent): void {
    const task = this.task(e.task_id);
    const before = this.statuses[e.task_id];
    if (!task) {
      this.statuses[e.task_id] = e.status;
      return;
    }
    if (this.sideFilter !== 'all' && before !== undefined) {
      const active = (s: string) => s === 'working' || s === 'waiting';
      const leaves = this.sideFilter === 'active'
        ? active(before) && !active(e.status)
        : before === 'waiting' && e.status !== 'waiting';
      if (leaves) this.keepVisible(task.id);
    }
    this.statuses[e.task_id] = e.status;
    if (e.status !== 'working') {
      const project = this.project(task.project_id);
      if (project && !project.git) this.gitRefresh(project.id);
      if (project && hasGitWork(project) && e.status === 'done') this.baseCheck(project.id, true);
    }
    if (task.id === this.selectedTaskId && this.panelShown) this.refreshChanges();
  }

  onTaskColumn(e: TaskColumnEvent): void {
    const task = this.task(e.task_id);
    if (!task) return;
    task.column = e.column;
    task.column_since = e.column_since;
    task.pinned = e.pinned;
    const project = this.project(task.project_id);
    if (project?.board?.columns?.some((c) => c.id === e.column && c.rule === 'done')) this.requestPrStates();
  }

  onTaskPr(e: TaskPrEvent): void {
    const task = this.task(e.task_id);
    if (task) task.pr = e.pr ?? null;
  }

  onLinksChanged(e: LinksChangedEvent): void {
    this.links = Array.isArray(e?.links) ? e.links : [];
    this.handles = e?.handles && typeof e.handles === 'object' ? e.handles : {};
    const popover = this.canvas.popover;
    if (popover) {
      const id = popover.id;
      api.linkLog(id).then((log) => {
        if (this.canvas.popover?.id === id) this.canvas.popover.log = log;
      });
    }
  }

  onLinkFlow(e: LinkFlowEvent): void {
    if (this.mode !== 'canvas' || this.env.reducedMotion()) return;
    if (!this.links.some((l) => l.id === e.link_id)) return;
    const key = ++this.flowKey;
    this.canvas.flows.push({ key, linkId: e.link_id, dir: e.dir === 'from' ? 'from' : 'to' });
    setTimeout(() => {
      this.canvas.flows = this.canvas.flows.filter((f) => f.key !== key);
    }, FLOW_DOT_MS);
  }

  onPtyExit(e: PtyExitEvent): void {
    const pane = this.panes.find((p) => p.id === e.id);
    if (pane) pane.alive = false;
  }

  // ---- timers and window handlers ---------------------------------------

  memoryStep(): void {
    if (this.env.hidden()) return;
    api.memoryMb().then((mb) => { this.memoryMb = mb; }, () => {});
  }

  usageStep(): void {
    if (this.env.hidden()) return;
    if (!settings.claude_usage) {
      this.usage = null;
      return;
    }
    api.claudeUsage().then((u) => { this.usage = u; }, () => {});
  }

  changesStep(): void {
    if (this.env.hidden() || !this.panelShown || !this.selectedTaskId) return;
    if (this.status(this.selectedTaskId) === 'working') this.refreshChanges();
  }

  onFocus(): void {
    for (const p of this.projects) if (!p.git) this.gitRefresh(p.id);
    for (const p of this.projects) if (hasGitWork(p)) this.baseCheck(p.id, false);
    if (this.panelShown) this.refreshChanges();
    this.usageStep();
  }

  // Dropped files become their paths, quoted for the shell of the pane's
  // project, pasted into the pane under the pointer.
  onDrop(drop: FileDrop): void {
    if (drop?.type !== 'drop' || this.env.dialogOpen()) return;
    const ratio = this.env.pixelRatio() || 1;
    const paneId = this.env.paneAt((drop.position?.x ?? 0) / ratio, (drop.position?.y ?? 0) / ratio);
    const tab = this.panes.find((p) => p.id === paneId);
    const project = this.project(tab?.projectId);
    const paths = Array.isArray(drop.paths) ? drop.paths : [];
    if (!tab || !project || paths.length === 0) return;
    sendPaste(tab.id, paths.map((p) => shellPath(p, project.location)).join(' ') + ' ');
  }

  // While notes are open, closing the window saves them first, waiting at
  // most 2 s so that a stuck save cannot keep the window open.
  async onCloseRequested(): Promise<void> {
    if (!this.panes.some((p) => p.kind === 'md') || this.noteSavers.size === 0) return;
    const saves = Promise.allSettled([...this.noteSavers].map((save) => save()));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => { timer = setTimeout(resolve, CLOSE_SAVE_MS); });
    await Promise.race([saves, limit]);
    clearTimeout(timer);
  }

  // The native context menu only where it does something: fields, editable
  // text, terminals, or over a selection.
  onContextMenu(e: Event): void {
    const target = e.target as Element | null;
    const el = target && typeof target.closest === 'function' ? target : null;
    if (el?.closest('input, textarea, [contenteditable=""], [contenteditable="true"], .xterm, [data-terminal]')) return;
    if ((el as HTMLElement | null)?.isContentEditable) return;
    if ((window.getSelection?.()?.toString() ?? '') !== '') return;
    e.preventDefault();
  }

  // A press outside every menu and the buttons that open them closes the menus.
  onPointerDown(e: Event): void {
    if (!this.anyMenuOpen) return;
    const el = e.target as Element | null;
    if (el && typeof el.closest === 'function' && el.closest('[role="menu"], [data-menu-opener]')) return;
    this.closeMenus();
  }

  // ---- start-up ---------------------------------------------------------

  start(): () => void {
    const stops: (() => void)[] = [];
    let stopped = false;

    const canvas = restoreCanvas();
    this.canvas.notes = canvas.notes;
    this.canvas.pan = canvas.pan;
    this.canvas.zoom = canvas.zoom;

    stops.push(startUpdateChecks());

    api.crashReport().then((text) => {
      if (!stopped && typeof text === 'string' && text) errorToast(t('crash.last', { e: text }));
    }, () => {});

    this.loadState().then((ok) => {
      if (!ok || stopped) return;
      for (const p of this.projects) if (hasGitWork(p)) this.baseCheck(p.id, true);
      this.restoreNotes?.();
    });

    const subscriptions: Promise<Unlisten>[] = [
      listen<TaskStatusEvent>('task-status', (p) => this.onTaskStatus(p)),
      listen<TaskColumnEvent>('task-column', (p) => this.onTaskColumn(p)),
      listen<TaskPrEvent>('task-pr', (p) => this.onTaskPr(p)),
      listen<LinksChangedEvent>('links-changed', (p) => this.onLinksChanged(p)),
      listen<LinkFlowEvent>('link-flow', (p) => this.onLinkFlow(p)),
      listen<PtyExitEvent>('pty-exit', (p) => this.onPtyExit(p)),
      onFileDrop((d) => this.onDrop(d)),
      shell.onCloseRequested(() => this.onCloseRequested()),
    ];
    for (const s of subscriptions) {
      s.then((off) => { if (stopped) off(); else stops.push(off); });
    }

    this.memoryStep();
    this.usageStep();
    const memory = setInterval(() => this.memoryStep(), MEMORY_EVERY_MS);
    const usage = setInterval(() => this.usageStep(), USAGE_EVERY_MS);
    const changes = setInterval(() => this.changesStep(), CHANGES_EVERY_MS);
    stops.push(() => { clearInterval(memory); clearInterval(usage); clearInterval(changes); });

    stops.push(this.env.on('window', 'focus', () => this.onFocus()));
    stops.push(this.env.on('document', 'contextmenu', (e) => this.onContextMenu(e)));
    stops.push(this.env.on('window', 'keydown', (e) => { onKeyDown(this, e as KeyboardEvent); }, true));
    stops.push(this.env.on('window', 'keyup', (e) => onKeyUp(this, e as KeyboardEvent), true));
    stops.push(this.env.on('window', 'blur', () => { this.ctrlHeld = false; }));
    stops.push(this.env.on('window', 'pointerdown', (e) => this.onPointerDown(e), true));

    return () => {
      stopped = true;
      for (const stop of stops.splice(0)) stop();
      for (const timer of this.keptTimers.values()) clearTimeout(timer);
      this.keptTimers.clear();
      clearTimeout(this.shellEnterTimer);
    };
  }
}
