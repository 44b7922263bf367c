// What the boards on the page share: the minute clock their cards' ages read,
// and saving a project's columns from the column editor.
import { api } from '../api';
import { nextMinute } from '../board';
import type { Column } from '../types';
import type { PageState } from '../page.svelte';

export class Board {
  #now = $state(Date.now());
  #shown = 0;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #offVisible: (() => void) | null = null;

  constructor(private page: PageState) {}

  // The time the cards' ages are measured to, in milliseconds.
  get now(): number { return this.#now; }

  // A board on the stage holds the clock while it is shown; returns the release.
  // The clock runs only while some board is shown and the document is visible.
  show(): () => void {
    this.#shown += 1;
    if (this.#shown === 1) {
      this.#offVisible = this.page.env.on('document', 'visibilitychange', () => this.#restart());
      this.#restart();
    }
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.#shown -= 1;
      if (this.#shown > 0) return;
      clearTimeout(this.#timer);
      this.#offVisible?.();
      this.#offVisible = null;
    };
  }

  #restart(): void {
    clearTimeout(this.#timer);
    if (this.#shown === 0 || this.page.env.hidden()) return;
    this.#now = Date.now();
    this.#timer = setTimeout(() => this.#restart(), nextMinute(this.#now));
  }

  // The core checks the list; its refusal reaches the editor as the failure.
  // A saved list moves cards, so the whole state is read again.
  async saveColumns(projectId: string, columns: Column[]): Promise<void> {
    await api.setColumns(projectId, columns);
    await this.page.core.reload();
  }
}
