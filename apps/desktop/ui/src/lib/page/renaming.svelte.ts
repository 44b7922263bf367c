// A title being edited: a task in the sidebar (id is the task's), or a tab
// (id is the pane's). A note's tab renames its file, through the notes.
import { api, errorText, taskTitle } from '../api';
import { errorToast } from '../toast.svelte';
import type { PageState } from '../page.svelte';

export interface Renaming { at: 'side' | 'tab'; id: string; text: string }

export class Rename {
  #current = $state<Renaming | null>(null);

  constructor(private page: PageState) {}

  get current(): Renaming | null { return this.#current; }

  setText(text: string): void {
    if (this.#current) this.#current.text = text;
  }

  start(at: 'side' | 'tab', id: string): void {
    const core = this.page.core;
    if (at === 'side') {
      const task = core.task(id);
      if (!task || task.draft) return;
      this.#current = { at, id, text: taskTitle(task) };
      return;
    }
    const tab = this.page.panes.pane(id);
    if (tab?.kind === 'md' && tab.md) {
      this.#current = { at, id, text: tab.md.name.replace(/\.md$/i, '') };
      return;
    }
    if (!tab || tab.kind !== 'agent') return;
    const task = core.task(tab.taskId);
    if (task) this.#current = { at, id, text: taskTitle(task) };
  }

  cancel(): void {
    this.#current = null;
  }

  async commit(): Promise<void> {
    const r = this.#current;
    if (!r) return;
    this.#current = null;
    if (r.at === 'tab' && this.page.panes.pane(r.id)?.kind === 'md') {
      await this.page.notes.rename(r.id, r.text);
      return;
    }
    const core = this.page.core;
    const task = core.task(r.at === 'side' ? r.id : this.page.panes.pane(r.id)?.taskId);
    if (!task) return;
    const text = r.text.trim();
    if (!text || text === taskTitle(task)) return;
    try {
      const renamed = await api.renameTask(task.id, text);
      const now = core.task(task.id);
      if (now && renamed && typeof renamed.title === 'string') now.title = renamed.title;
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  paneClosed(paneId: string): void {
    if (this.#current?.at === 'tab' && this.#current.id === paneId) this.#current = null;
  }

  forgetTasks(ids: Set<string>): void {
    if (this.#current?.at === 'side' && ids.has(this.#current.id)) this.#current = null;
  }
}
