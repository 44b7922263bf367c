// The core's records as the page holds them: replaced whole by every
// get_state, changed by the core's events and by the records commands answer
// with. A command that changes a task answers with the task, and the core also
// sends the change as an event; the page applies the answer, and an event that
// brings nothing the record does not already hold is that answer's echo.
import { api, errorText, hasGitWork, listen, type Unlisten } from '../api';
import { applySettings } from '../settings.svelte';
import { errorToast } from '../toast.svelte';
import { agentName } from '../agents';
import { t } from '../i18n.svelte';
import type {
  AgentHooksRefusedEvent, LinkView, LinksChangedEvent, Project, StateSnapshot, Task, TaskColumnEvent, TaskPrEvent,
  TaskStatusEvent,
} from '../types';
import type { PageState } from '../page.svelte';

// The first state is asked while the page's script still runs, and the page
// mounts once it is there (or after a short wait) with the state applied
// before its first render, so that its first layout and frame already show
// it: applied from the mounted page, it came after a layout of the empty page
// and cost another layout, or after a first frame and cost one more of each.
let early: Promise<StateSnapshot> | null = null;
let arrived: StateSnapshot | null = null;
const EARLY_WAIT_MS = 250;
export function askStateEarly(): Promise<unknown> {
  early ??= api.firstState();
  const got = early.then((s) => { arrived = s; }, () => {});
  return Promise.race([got, new Promise((r) => setTimeout(r, EARLY_WAIT_MS))]);
}

export class Core {
  #projects = $state<Project[]>([]);
  #tasks = $state<Task[]>([]);
  #statuses = $state<Record<string, string>>({});
  #distros = $state<string[]>([]);
  #links = $state<LinkView[]>([]);
  #handles = $state<Record<string, string>>({});
  #linksPaused = $state(false);
  #platform = $state('windows');
  // How many commits each task is behind its base, from the base checks.
  #behind = $state<Record<string, number>>({});
  // Tasks with a command under way that answers with the task: their column
  // events wait for the answer (the last one is kept).
  #awaited = new Map<string, { n: number; event: TaskColumnEvent | null }>();
  // Counts links-changed events, so an older answer does not undo a newer event.
  #linkEvents = 0;
  // Whether the early state was applied before the first render.
  #loaded = false;

  constructor(private page: PageState) {}

  get projects(): Project[] { return this.#projects; }
  get tasks(): Task[] { return this.#tasks; }
  get statuses(): Record<string, string> { return this.#statuses; }
  get distros(): string[] { return this.#distros; }
  get links(): LinkView[] { return this.#links; }
  get handles(): Record<string, string> { return this.#handles; }
  get linksPaused(): boolean { return this.#linksPaused; }
  // Until the state has loaded the page assumes a Windows host.
  get platform(): string { return this.#platform; }
  get behind(): Record<string, number> { return this.#behind; }

  // The tasks of each project, in list order: one pass for all the regions.
  readonly tasksByProject = $derived.by((): Record<string, Task[]> => {
    const by: Record<string, Task[]> = {};
    for (const x of this.#tasks) (by[x.project_id] ??= []).push(x);
    return by;
  });

  // How many agents work and how many wait, over all projects.
  readonly statusCounts = $derived.by(() => {
    let working = 0;
    let waiting = 0;
    for (const s of Object.values(this.#statuses)) {
      if (s === 'working') working += 1;
      else if (s === 'waiting') waiting += 1;
    }
    return { working, waiting };
  });

  task(id: string | null | undefined): Task | undefined {
    return id ? this.#tasks.find((x) => x.id === id) : undefined;
  }

  project(id: string | null | undefined): Project | undefined {
    return id ? this.#projects.find((p) => p.id === id) : undefined;
  }

  status(taskId: string): string {
    return this.#statuses[taskId] ?? 'idle';
  }

  apply(s: StateSnapshot): void {
    this.#projects = Array.isArray(s.projects) ? s.projects : [];
    this.#tasks = Array.isArray(s.tasks) ? s.tasks : [];
    this.#statuses = s.statuses && typeof s.statuses === 'object' ? { ...s.statuses } : {};
    this.#distros = Array.isArray(s.distros) ? s.distros : [];
    this.#links = Array.isArray(s.links) ? s.links : [];
    this.#handles = s.handles && typeof s.handles === 'object' ? s.handles : {};
    this.#linksPaused = s.links_paused === true;
    applySettings(s.settings);
    this.page.updates.setStore(s.packaged === true);
    this.#platform = typeof s.platform === 'string' ? s.platform : 'windows';
    this.page.panes.settle();
  }

  // The whole state again; a failure is the caller's to show.
  async reload(): Promise<void> {
    this.apply(await api.getState());
  }

  // The state asked early, if it is already there: applied by the page
  // before it renders anything.
  applyArrived(): void {
    if (!arrived) return;
    this.apply(arrived);
    arrived = null;
    early = null;
    this.#loaded = true;
  }

  async load(): Promise<boolean> {
    try {
      const asked = early;
      early = null;
      if (asked) this.apply(await asked);
      else if (!this.#loaded) await this.reload();
      // The start-up benchmark's end: the frame that first shows the state.
      globalThis.requestAnimationFrame?.(() => performance.mark('zenta:state-shown'));
      return true;
    } catch (e) {
      errorToast(errorText(e));
      return false;
    }
  }

  // Every task a command returns replaces the page's copy, or joins the list.
  putTask(task: Task): Task {
    const i = this.#tasks.findIndex((x) => x.id === task.id);
    if (i >= 0) this.#tasks[i] = task;
    else this.#tasks.push(task);
    return this.#tasks[i >= 0 ? i : this.#tasks.length - 1];
  }

  // Runs a command that answers with the task it changed and applies the
  // answer; a column event that came meanwhile counts only if it differs.
  async answered(taskId: string, command: () => Promise<Task>): Promise<Task> {
    const wait = this.#awaited.get(taskId) ?? { n: 0, event: null };
    wait.n += 1;
    this.#awaited.set(taskId, wait);
    try {
      const task = await command();
      return task && typeof task === 'object' && task.id === taskId ? this.putTask(task) : task;
    } finally {
      wait.n -= 1;
      if (wait.n === 0) {
        this.#awaited.delete(taskId);
        if (wait.event) this.onTaskColumn(wait.event);
      }
    }
  }

  putProject(project: Project): void {
    const i = this.#projects.findIndex((p) => p.id === project.id);
    if (i >= 0) this.#projects[i] = project;
    else this.#projects.push(project);
    this.page.panes.settle();
  }

  dropProject(projectId: string): void {
    this.forgetTasks(new Set(this.#tasks.filter((x) => x.project_id === projectId).map((x) => x.id)));
    this.#projects = this.#projects.filter((p) => p.id !== projectId);
  }

  forgetTasks(ids: Set<string>): void {
    this.#tasks = this.#tasks.filter((x) => !ids.has(x.id));
    for (const id of ids) {
      delete this.#statuses[id];
      delete this.#behind[id];
    }
  }

  // A base check answers for one project: its tasks' counts are replaced.
  setBehind(projectId: string, counts: Record<string, number>): void {
    const behind: Record<string, number> = {};
    for (const [id, n] of Object.entries(this.#behind)) {
      if (this.task(id)?.project_id !== projectId) behind[id] = n;
    }
    Object.assign(behind, counts);
    this.#behind = behind;
  }

  // The base came into the task: it lacks nothing until the next check says so.
  dropBehind(taskId: string): void {
    delete this.#behind[taskId];
  }

  // ---- the core's events ------------------------------------------------

  onTaskStatus(e: TaskStatusEvent): void {
    const task = this.task(e.task_id);
    const before = this.#statuses[e.task_id];
    if (task) this.page.sidebar.statusChanged(task.id, before, e.status);
    this.#statuses[e.task_id] = e.status;
    if (!task) return;
    if (e.status !== 'working') {
      const project = this.project(task.project_id);
      if (project && !project.git) this.page.checks.gitRefresh(project.id);
      if (project && hasGitWork(project) && e.status === 'done') this.page.checks.baseCheck(project.id, true);
    }
    if (task.id === this.page.selection.taskId && this.page.views.panelShown) this.page.changes.refresh();
  }

  onTaskColumn(e: TaskColumnEvent): void {
    const wait = this.#awaited.get(e.task_id);
    if (wait) {
      wait.event = e;
      return;
    }
    const task = this.task(e.task_id);
    if (!task) return;
    if (task.column === e.column && task.column_since === e.column_since && task.pinned === e.pinned) return;
    task.column = e.column;
    task.column_since = e.column_since;
    task.pinned = e.pinned;
    this.landed(task);
  }

  // A card that lands in a done column may have a pull request to look at.
  landed(task: Task): void {
    const project = this.project(task.project_id);
    if (project?.board?.columns?.some((c) => c.id === task.column && c.rule === 'done')) {
      this.page.views.requestPrStates();
    }
  }

  onTaskPr(e: TaskPrEvent): void {
    const task = this.task(e.task_id);
    if (task) task.pr = e.pr ?? null;
  }

  // Every change of the links comes whole, as an event and as the answer of
  // the command that made it; the same links again change nothing.
  #setLinks(e: LinksChangedEvent | null | undefined): void {
    const links = Array.isArray(e?.links) ? e.links : [];
    const handles = e?.handles && typeof e.handles === 'object' ? e.handles : {};
    if (JSON.stringify(links) !== JSON.stringify(this.#links)) this.#links = links;
    if (JSON.stringify(handles) !== JSON.stringify(this.#handles)) this.#handles = handles;
  }

  onLinksChanged(e: LinksChangedEvent): void {
    this.#linkEvents += 1;
    this.#setLinks(e);
    this.page.canvas.linksChanged();
  }

  // Runs a command that answers with the links; its answer is applied unless
  // an event brought the links meanwhile, which is at least as new.
  async linksAnswered(command: () => Promise<LinksChangedEvent>): Promise<void> {
    const seen = this.#linkEvents;
    const answer = await command();
    if (this.#linkEvents === seen) this.#setLinks(answer);
  }

  dropLink(id: string): void {
    this.#links = this.#links.filter((l) => l.id !== id);
  }

  setLinksPaused(paused: boolean): void {
    this.#linksPaused = paused;
  }

  // The core tells this once per run and agent: without its hooks the
  // agent's card cannot follow it.
  onAgentHooksRefused(e: AgentHooksRefusedEvent): void {
    errorToast(t('agents.hooksRefused', { agent: agentName(e?.agent ?? ''), e: errorText(e?.error ?? '') }));
  }

  subscribe(): Promise<Unlisten>[] {
    return [
      listen<TaskStatusEvent>('task-status', (p) => this.onTaskStatus(p)),
      listen<TaskColumnEvent>('task-column', (p) => this.onTaskColumn(p)),
      listen<TaskPrEvent>('task-pr', (p) => this.onTaskPr(p)),
      listen<LinksChangedEvent>('links-changed', (p) => this.onLinksChanged(p)),
      listen<AgentHooksRefusedEvent>('agent-hooks-refused', (p) => this.onAgentHooksRefused(p)),
    ];
  }
}
