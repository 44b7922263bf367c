// What the window itself tells the page: keys (and whether Ctrl is held),
// focus coming back, files dropped on a pane, the context menu, and the close
// button, which waits for what must be saved first.
import { hasGitWork, onFileDrop, sendPaste, shell, shellPath, type FileDrop, type Unlisten } from '../api';
import { onKeyDown } from '../keys';
import type { PageState } from '../page.svelte';

export const CLOSE_SAVE_MS = 2000;

export class Frame {
  #ctrlHeld = $state(false);
  // Saves to finish before the window closes (the note panes add theirs).
  readonly #beforeClose = new Set<() => Promise<unknown>>();

  constructor(private page: PageState) {}

  get ctrlHeld(): boolean { return this.#ctrlHeld; }

  // Returns the undo for the saver's teardown.
  saveBeforeClose(save: () => Promise<unknown>): () => void {
    this.#beforeClose.add(save);
    return () => { this.#beforeClose.delete(save); };
  }

  onKey(e: KeyboardEvent): void {
    this.#ctrlHeld = e.ctrlKey;
  }

  onFocus(): void {
    const { core, checks, views, changes, meters } = this.page;
    for (const p of core.projects) if (!p.git) checks.gitRefresh(p.id);
    for (const p of core.projects) if (hasGitWork(p)) checks.baseCheck(p.id, false);
    if (views.panelShown) changes.refresh();
    meters.usageStep();
  }

  // Dropped files become their paths, quoted for the shell of the pane's
  // project, pasted into the pane under the pointer.
  onDrop(drop: FileDrop): void {
    const env = this.page.env;
    if (drop?.type !== 'drop' || env.dialogOpen()) return;
    const ratio = env.pixelRatio() || 1;
    const paneId = env.paneAt((drop.position?.x ?? 0) / ratio, (drop.position?.y ?? 0) / ratio);
    const tab = this.page.panes.pane(paneId);
    const project = this.page.core.project(tab?.projectId);
    const paths = Array.isArray(drop.paths) ? drop.paths : [];
    if (!tab || !project || paths.length === 0) return;
    sendPaste(tab.id, paths.map((p) => shellPath(p, project.location)).join(' ') + ' ');
  }

  // While notes are open, closing the window saves them first, waiting at
  // most 2 s so that a stuck save cannot keep the window open.
  async onCloseRequested(): Promise<void> {
    if (!this.page.panes.list.some((p) => p.kind === 'md') || this.#beforeClose.size === 0) return;
    const saves = Promise.allSettled([...this.#beforeClose].map((save) => save()));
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

  subscribe(): Promise<Unlisten>[] {
    return [onFileDrop((d) => this.onDrop(d)), shell.onCloseRequested(() => this.onCloseRequested())];
  }

  start(): () => void {
    const env = this.page.env;
    const stops = [
      env.on('window', 'focus', () => this.onFocus()),
      env.on('document', 'contextmenu', (e) => this.onContextMenu(e)),
      env.on('window', 'keydown', (e) => { onKeyDown(this.page, e as KeyboardEvent); }, true),
      env.on('window', 'keyup', (e) => this.onKey(e as KeyboardEvent), true),
      env.on('window', 'blur', () => { this.#ctrlHeld = false; }),
      env.on('window', 'pointerdown', (e) => this.page.menus.onPointerDown(e), true),
    ];
    return () => { for (const stop of stops) stop(); };
  }
}
