// What the status bar reads from the core on a timer: the program's memory
// every 5 s and Claude's usage every 30 s, neither while the window is hidden.
import { api } from '../api';
import { settings } from '../settings.svelte';
import type { Usage } from '../types';
import type { PageState } from '../page.svelte';

export const MEMORY_EVERY_MS = 5000;
export const USAGE_EVERY_MS = 30000;

export class Meters {
  #memoryMb = $state<number | null>(null);
  #usage = $state<Usage | null>(null);

  constructor(private page: PageState) {}

  get memoryMb(): number | null { return this.#memoryMb; }
  get usage(): Usage | null { return this.#usage; }

  memoryStep(): void {
    if (this.page.env.hidden()) return;
    api.memoryMb().then((mb) => { this.#memoryMb = mb; }, () => {});
  }

  usageStep(): void {
    if (this.page.env.hidden()) return;
    if (!settings.claude_usage) {
      this.#usage = null;
      return;
    }
    api.claudeUsage().then((u) => { this.#usage = u; }, () => {});
  }

  start(): () => void {
    this.memoryStep();
    this.usageStep();
    const memory = setInterval(() => this.memoryStep(), MEMORY_EVERY_MS);
    const usage = setInterval(() => this.usageStep(), USAGE_EVERY_MS);
    return () => { clearInterval(memory); clearInterval(usage); };
  }
}
