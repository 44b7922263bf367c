// Which task is selected and which project is the current one: the selected
// task's, else the one last shown, else the first.
import type { Project } from '../types';
import type { PageState } from '../page.svelte';

export class Selection {
  #taskId = $state<string | null>(null);
  #lastProjectId = $state<string | null>(null);

  constructor(private page: PageState) {}

  get taskId(): string | null { return this.#taskId; }
  get lastProjectId(): string | null { return this.#lastProjectId; }

  readonly project = $derived.by((): Project | null => {
    const core = this.page.core;
    const byTask = core.project(core.task(this.#taskId)?.project_id);
    return byTask ?? core.project(this.#lastProjectId) ?? core.projects[0] ?? null;
  });

  select(id: string | null): void {
    const changed = id !== this.#taskId;
    if (changed) this.page.menus.close('more');
    this.#taskId = id;
    const task = this.page.core.task(id);
    if (task) this.#lastProjectId = task.project_id;
    if (changed) this.page.changes.follow();
    this.page.panes.settle();
  }

  // No task selected, and the project current.
  showProject(projectId: string): void {
    this.select(null);
    this.#lastProjectId = projectId;
    this.page.panes.settle();
  }

  // A removed project stops being the one last shown.
  forgetProject(projectId: string): void {
    if (this.#lastProjectId === projectId) this.#lastProjectId = null;
  }
}
