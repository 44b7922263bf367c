// The changed files of the selected task, for the task panel: they follow the
// selection and the panel's visibility, refresh every 15 s while its agent
// works, and 2.5 s after Enter in one of its shells.
import { api, errorText } from '../api';
import { changeTotals } from '../diff';
import type { FileChange } from '../types';
import type { PageState } from '../page.svelte';

export const CHANGES_EVERY_MS = 15000;
export const SHELL_ENTER_MS = 2500;

export class Changes {
  #files = $state<FileChange[]>([]);
  #error = $state('');
  // The task the files are of (null until they came).
  #taskId = $state<string | null>(null);
  #seq = 0;
  #shellEnterTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private page: PageState) {}

  get files(): FileChange[] { return this.#files; }
  get error(): string { return this.#error; }
  get taskId(): string | null { return this.#taskId; }
  // The added and removed lines over all the files.
  readonly totals = $derived(changeTotals(this.#files));

  // Called when the selection or the panel's visibility changed.
  follow(): void {
    if (this.#taskId !== this.page.selection.taskId) {
      this.#files = [];
      this.#taskId = null;
    }
    this.#error = '';
    if (this.page.views.panelShown) this.refresh();
  }

  // Only the reply to the latest request for the still-selected task is applied.
  async refresh(): Promise<void> {
    const seq = ++this.#seq;
    const selection = this.page.selection;
    const taskId = selection.taskId;
    if (!taskId) {
      this.#files = [];
      this.#taskId = null;
      return;
    }
    const current = () => seq === this.#seq && taskId === selection.taskId;
    try {
      const r = await api.taskChanges(taskId);
      if (!current()) return;
      this.#files = Array.isArray(r?.files) ? r.files : [];
      this.#taskId = taskId;
      this.#error = r && r.failed != null && r.failed !== '' ? errorText(r.failed) : '';
    } catch (e) {
      if (current()) this.#error = errorText(e);
    }
  }

  // A shell pane of the selected task had Enter typed: its commands may have
  // changed files, so look again once typing has paused.
  shellEnterTyped(): void {
    clearTimeout(this.#shellEnterTimer);
    this.#shellEnterTimer = setTimeout(() => {
      if (this.page.views.panelShown && !this.page.env.hidden()) this.refresh();
    }, SHELL_ENTER_MS);
  }

  step(): void {
    const taskId = this.page.selection.taskId;
    if (this.page.env.hidden() || !this.page.views.panelShown || !taskId) return;
    if (this.page.core.status(taskId) === 'working') this.refresh();
  }

  start(): () => void {
    const timer = setInterval(() => this.step(), CHANGES_EVERY_MS);
    return () => {
      clearInterval(timer);
      clearTimeout(this.#shellEnterTimer);
    };
  }
}
