// The state that more than one region of the window needs, the start-up, the
// handlers of the core's events, the timers and the background checks. The root
// component creates one `PageState`, calls `start()` when mounted and the
// returned stop function when torn down; regions read its fields and call its
// methods.
import {
  api, errorText, hasGitWork, listen, onFileDrop, sendPaste, shell, shellPath, taskTitle,
  type FileDrop, type Unlisten,
} from './api';
import { t } from './i18n.svelte';
import { applySettings, settings } from './settings.svelte';
import {
  KEYS, boundSideW, parseDrawerW, parseFilter, parseMode, parseOpen, parseSideW, parseSplit,
  readJson, readKey, writeJson, writeKey, type SideFilter, type ViewMode,
} from './storage';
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
  md?: { name: string; path: string; fresh: boolean };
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
  pixelRatio(): number;
  reducedMotion(): boolean;
  // The pane under a point of the window, by its id.
  paneAt(x: number, y: number): string | null;
  // An element with the dialog role inside the dialog backdrop.
  dialogOpen(): boolean;
  on(target: 'window' | 'document', type: string, handler: (e: Event) => void): () => void;
}

export const browserEnv: PageEnv = {
  hidden: () => document.visibilityState === 'hidden',
  windowWidth: () => window.innerWidth,
  pixelRatio: () => window.devicePixelRatio || 1,
  reducedMotion: () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
  paneAt: (x, y) => {
    const el = document.elementFromPoint(x, y)?.closest('[data-pane-id]');
    return el ? el.getAttribute('data-pane-id') : null;
  },
  dialogOpen: () => document.querySelector('.modal-backdrop [role="dialog"]') !== null,
  on: (target, type, handler) => {
    const t = target === 'window' ? window : document;
    t.addEventListener(type, handler);
    return () => t.removeEventListener(type, handler);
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
  menus = $state({ newPane: null as unknown, task: null as unknown, more: null as unknown });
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
    this.panelOpen = open;
    writeKey(KEYS.panel, open ? 'open' : 'closed');
    if (this.panelShown !== shown) this.selectionChanged();
  }

  setSideFilter(filter: SideFilter): void {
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

  // ---- panes (the views fill in how they are shown) ---------------------

  addPane(tab: Tab, activate: boolean): Tab {
    this.panes.push(tab);
    if (activate) this.activePaneId = tab.id;
    return this.panes[this.panes.length - 1];
  }

  openInBackground(task: Task): void {
    if (this.panes.some((p) => p.kind === 'agent' && p.taskId === task.id)) return;
    this.addPane({ id: newTermId(), kind: 'agent', taskId: task.id, projectId: task.project_id,
                   title: taskTitle(task), alive: true }, false);
  }

  openTask(task: Task): void {
    const pane = this.panes.find((p) => p.kind === 'agent' && p.taskId === task.id);
    if (pane) this.activePaneId = pane.id;
    else this.addPane({ id: newTermId(), kind: 'agent', taskId: task.id, projectId: task.project_id,
                        title: taskTitle(task), alive: true }, true);
    this.selectTask(task.id);
  }

  openInLanes(task: Task): void {
    this.lanesProjectId = task.project_id;
    this.lanesDrawerOpen = true;
    this.openTask(task);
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

    return () => {
      stopped = true;
      for (const stop of stops.splice(0)) stop();
      for (const timer of this.keptTimers.values()) clearTimeout(timer);
      this.keptTimers.clear();
      clearTimeout(this.shellEnterTimer);
    };
  }
}
