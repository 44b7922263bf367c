// Which view the stage shows (stored), the switch between views, and the
// lanes view's project and drawer. Whether the task panel is shown follows
// from these, and the changes list follows that.
import { api, hasGitWork } from '../api';
import { KEYS, parseMode, type ViewMode } from '../storage';
import type { Project, Task } from '../types';
import { Persisted } from './persisted.svelte';
import type { PageState } from '../page.svelte';

export const STAGE_ANIM_MS = 420;

export class Views {
  readonly #mode = new Persisted<ViewMode>(KEYS.mode, parseMode);
  #lanesProjectId = $state<string | null>(null);
  #drawerOpen = $state(false);
  #stageMoving = $state(false);
  #stageTimer: ReturnType<typeof setTimeout> | undefined;
  // The views in the order of the switch and of Ctrl+Shift+L.
  readonly offered: readonly ViewMode[] = ['tabs', 'lanes', 'canvas'];

  constructor(private page: PageState) {}

  get mode(): ViewMode { return this.#mode.value; }
  get lanesProjectId(): string | null { return this.#lanesProjectId; }
  get drawerOpen(): boolean { return this.#drawerOpen; }
  // The stage slides for a moment after a switch.
  get stageMoving(): boolean { return this.#stageMoving; }

  // The project whose board the lanes view shows.
  get lanesProject(): Project | null {
    return this.page.core.project(this.#lanesProjectId) ?? this.page.selection.project;
  }

  // The lanes drawer shows a started task of the lanes project whose pane is active.
  get drawerShowsTask(): boolean {
    if (this.mode !== 'lanes' || !this.#drawerOpen) return false;
    const task = this.page.core.task(this.page.selection.taskId);
    if (!task || task.draft || task.project_id !== this.#lanesProjectId) return false;
    const pane = this.page.panes.pane(this.page.panes.activeId);
    return !!pane && pane.taskId === task.id;
  }

  get panelShown(): boolean {
    return (this.mode === 'tabs' && this.page.layout.panelOpen) || this.drawerShowsTask;
  }

  setMode(mode: ViewMode): void {
    const shown = this.panelShown;
    this.#mode.set(mode);
    if (this.panelShown !== shown) this.page.changes.follow();
  }

  switchView(view: ViewMode): void {
    const from = this.mode;
    if (view === from) return;
    this.page.menus.closeAll();
    this.setMode(view);
    this.page.panes.viewChanging(from, view);
    if (view === 'canvas') this.page.canvas.placeAll();
    if (view !== 'lanes') this.animate();
    this.requestPrStates();
  }

  // The stage eases its cards into their new places for a moment, unless the
  // system asks for reduced motion.
  animate(): void {
    if (this.page.env.reducedMotion()) return;
    this.#stageMoving = true;
    clearTimeout(this.#stageTimer);
    this.#stageTimer = setTimeout(() => { this.#stageMoving = false; }, STAGE_ANIM_MS);
  }

  cycleView(): void {
    const i = this.offered.indexOf(this.mode);
    this.switchView(this.offered[(i + 1) % this.offered.length]);
  }

  setDrawerOpen(open: boolean): void {
    const shown = this.panelShown;
    this.#drawerOpen = open;
    if (open !== shown) this.page.menus.close('more');
    if (this.panelShown !== shown) this.page.changes.follow();
  }

  chooseLanesProject(id: string): void {
    this.#lanesProjectId = id;
    this.setDrawerOpen(false);
    this.requestPrStates();
  }

  openInLanes(task: Task): void {
    const changed = this.#lanesProjectId !== task.project_id;
    this.#lanesProjectId = task.project_id;
    this.page.panes.openTask(task);
    if (!task.draft) this.setDrawerOpen(true);
    if (changed) this.requestPrStates();
  }

  // Pull-request states of the board's project, when the board is shown.
  requestPrStates(): void {
    if (this.mode !== 'lanes') return;
    const project = this.lanesProject;
    if (project && hasGitWork(project)) api.prStatus(project.id).catch(() => {});
  }

  forgetProject(projectId: string): void {
    if (this.#lanesProjectId === projectId) this.#lanesProjectId = null;
  }

  stop(): void {
    clearTimeout(this.#stageTimer);
  }
}
