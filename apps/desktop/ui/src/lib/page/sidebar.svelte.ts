// Which tasks the sidebar lists: the filter (stored), the collapsed projects
// (one set for the full list, one shared by the filters), and the tasks kept
// listed for a moment after their status made the filter drop them.
import { KEYS, parseFilter, type SideFilter } from '../storage';
import type { Task } from '../types';
import { Persisted } from './persisted.svelte';
import type { PageState } from '../page.svelte';

export const KEEP_VISIBLE_MS = 4000;

const active = (s: string) => s === 'working' || s === 'waiting';

export class SideList {
  readonly #filter = new Persisted<SideFilter>(KEYS.sideFilter, parseFilter);
  #collapsedAll = $state<Record<string, boolean>>({});
  #collapsedFiltered = $state<Record<string, boolean>>({});
  #kept = $state<Record<string, true>>({});
  #keptTimers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(private page: PageState) {}

  get filter(): SideFilter { return this.#filter.value; }
  get keptVisible(): Record<string, true> { return this.#kept; }

  setFilter(filter: SideFilter): void {
    if (filter !== this.filter) this.#collapsedFiltered = {};
    this.#filter.set(filter);
  }

  taskVisible(task: Task): boolean {
    if (this.filter === 'all' || this.#kept[task.id]) return true;
    const s = this.page.core.statuses[task.id];
    return s === 'waiting' || (this.filter === 'active' && s === 'working');
  }

  collapsed(projectId: string): boolean {
    return (this.filter === 'all' ? this.#collapsedAll : this.#collapsedFiltered)[projectId] === true;
  }

  setCollapsed(projectId: string, value: boolean): void {
    const map = this.filter === 'all' ? this.#collapsedAll : this.#collapsedFiltered;
    if (value) map[projectId] = true;
    else delete map[projectId];
  }

  // A task whose new status takes it out of the filter stays listed 4 s.
  statusChanged(taskId: string, before: string | undefined, after: string): void {
    if (this.filter === 'all' || before === undefined) return;
    const leaves = this.filter === 'active' ? active(before) && !active(after)
      : before === 'waiting' && after !== 'waiting';
    if (!leaves) return;
    clearTimeout(this.#keptTimers.get(taskId));
    this.#kept[taskId] = true;
    this.#keptTimers.set(taskId, setTimeout(() => {
      this.#keptTimers.delete(taskId);
      delete this.#kept[taskId];
    }, KEEP_VISIBLE_MS));
  }

  forgetTasks(ids: Set<string>): void {
    for (const id of ids) delete this.#kept[id];
  }

  forgetProject(projectId: string): void {
    delete this.#collapsedAll[projectId];
    delete this.#collapsedFiltered[projectId];
  }

  stop(): void {
    for (const timer of this.#keptTimers.values()) clearTimeout(timer);
    this.#keptTimers.clear();
  }
}
