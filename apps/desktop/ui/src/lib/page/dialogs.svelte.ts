// Which dialogs are open and what they were opened for. When the last one
// closes, focus goes back to the active pane.
import { tick } from 'svelte';
import type { FileChange, Project, Task } from '../types';
import type { PageState } from '../page.svelte';

export type NewTaskVariant = 'new' | 'draft' | 'start';
export interface NewTaskOpen { project: Project; variant: NewTaskVariant; draft: Task | null }
// The diff text, opened at the section of `file` when there is one.
export interface DiffOpen { title: string; diff: string; file: FileChange | null }

export class Dialogs {
  #newTask = $state<NewTaskOpen | null>(null);
  #addProject = $state(false);
  #settings = $state(false);
  #palette = $state(false);
  #columns = $state<string | null>(null);
  #diff = $state<DiffOpen | null>(null);
  #closing = false;

  constructor(private page: PageState) {}

  get newTask(): NewTaskOpen | null { return this.#newTask; }
  get addProject(): boolean { return this.#addProject; }
  get settings(): boolean { return this.#settings; }
  get palette(): boolean { return this.#palette; }
  // The project whose board columns are being edited.
  get columns(): string | null { return this.#columns; }
  get diff(): DiffOpen | null { return this.#diff; }

  get anyOpen(): boolean {
    return this.#palette || this.#settings || this.#addProject || this.#newTask !== null || this.#columns !== null ||
      this.#diff !== null;
  }

  // Without a project there is nothing to make a task in: add one first.
  openNewTask(project: Project | null, variant: NewTaskVariant = 'new', draft: Task | null = null): void {
    if (!project) this.openAddProject();
    else this.#change(() => { this.#newTask = { project, variant, draft }; });
  }

  closeNewTask(): void { this.#change(() => { this.#newTask = null; }); }
  openAddProject(): void { this.#change(() => { this.#addProject = true; }); }
  closeAddProject(): void { this.#change(() => { this.#addProject = false; }); }
  // The editor takes its snapshot once per opening.
  openSettings(): void {
    if (this.#settings) return;
    this.page.settingsEditor.begin();
    this.#change(() => { this.#settings = true; });
  }
  closeSettings(): void { this.#change(() => { this.#settings = false; }); }
  setPalette(open: boolean): void { this.#change(() => { this.#palette = open; }); }
  openColumns(projectId: string): void { this.#change(() => { this.#columns = projectId; }); }
  closeColumns(): void { this.#change(() => { this.#columns = null; }); }
  openDiff(diff: DiffOpen): void { this.#change(() => { this.#diff = diff; }); }
  closeDiff(): void { this.#change(() => { this.#diff = null; }); }

  // Judged once the changes of this turn are in: closing one dialog to open
  // another does not count as the last one closing.
  #change(fn: () => void): void {
    const was = this.anyOpen;
    fn();
    if (!was || this.anyOpen || this.#closing) return;
    this.#closing = true;
    tick().then(() => {
      this.#closing = false;
      if (!this.anyOpen) this.page.panes.refocusActive();
    });
  }
}
