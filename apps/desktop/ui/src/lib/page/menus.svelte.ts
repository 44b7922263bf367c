// The page's menus: the task menu, the "more" menus of the base note and of
// the delivery block, and the new pane menu, which can turn into the list of
// the folder's notes. At most one is open; a press outside them closes it.
import type { MdEntry } from '../types';
import type { PageState } from '../page.svelte';

// The task menu: where it shows, for which task, and the row or tab it came from.
export interface TaskMenu { top: number; left: number; taskId: string; at: string; from: 'side' | 'tab' }
export interface MenuPlace { top: number; left: number }
// A "more" menu hangs from the right edge of its button: below it, or above
// it when the button is near the window's bottom (`top` or `bottom` is set).
export interface MoreMenu {
  kind: 'base' | 'deliver';
  taskId: string;
  right: number;
  top: number | null;
  bottom: number | null;
}
export interface Box { top: number; bottom: number; right: number }

export const MENU_W = 238;
export const MENU_H = 180;
// The new pane menu keeps this much room to its right.
export const NEW_MENU_ROOM = 308;

// Within 120 px of the window's bottom the menu opens upwards; 6 px between
// it and its button either way.
export function morePosition(button: Box, width: number, height: number): Pick<MoreMenu, 'right' | 'top' | 'bottom'> {
  const right = width - button.right;
  return height - button.bottom <= 120
    ? { right, top: null, bottom: height - button.top + 6 }
    : { right, top: button.bottom + 6, bottom: null };
}

// The task menu opens at the point but stays inside the window.
export function menuPosition(x: number, y: number, width: number, height: number): MenuPlace {
  return { top: Math.max(8, Math.min(y, height - MENU_H)), left: Math.max(8, Math.min(x, width - MENU_W)) };
}

export class Menus {
  #task = $state<TaskMenu | null>(null);
  #more = $state<MoreMenu | null>(null);
  #newPane = $state<MenuPlace | null>(null);
  // The notes listed in the new pane menu, once asked for.
  #notes = $state<MdEntry[] | null>(null);

  constructor(private page: PageState) {}

  get task(): TaskMenu | null { return this.#task; }
  get more(): MoreMenu | null { return this.#more; }
  get newPane(): MenuPlace | null { return this.#newPane; }
  get notes(): MdEntry[] | null { return this.#notes; }

  get anyOpen(): boolean {
    return this.#task !== null || this.#more !== null || this.#newPane !== null;
  }

  openTaskMenu(taskId: string, at: string, from: 'side' | 'tab', x: number, y: number): void {
    this.closeAll();
    const { top, left } = menuPosition(x, y, this.page.env.windowWidth(), this.page.env.windowHeight());
    this.#task = { top, left, taskId, at, from };
  }

  // 6 px under the button, its left edge at the button's but inside the window.
  openNewPane(button: { left: number; bottom: number }): void {
    this.closeAll();
    const width = this.page.env.windowWidth();
    this.#newPane = { top: button.bottom + 6, left: Math.max(8, Math.min(button.left, width - NEW_MENU_ROOM)) };
  }

  showNotes(entries: MdEntry[]): void {
    if (this.#newPane) this.#notes = entries;
  }

  // Pressing the button of the open menu closes it.
  toggleMore(kind: MoreMenu['kind'], taskId: string, button: Box): void {
    const open = this.#more;
    this.closeAll();
    if (open?.kind === kind && open.taskId === taskId) return;
    const env = this.page.env;
    this.#more = { kind, taskId, ...morePosition(button, env.windowWidth(), env.windowHeight()) };
  }

  close(which: 'task' | 'more' | 'newPane'): void {
    if (which === 'task') this.#task = null;
    else if (which === 'more') this.#more = null;
    else {
      this.#newPane = null;
      this.#notes = null;
    }
  }

  closeAll(): void {
    this.#task = null;
    this.#more = null;
    this.#newPane = null;
    this.#notes = null;
  }

  // A removed task takes its menu with it.
  forgetTasks(ids: Set<string>): void {
    if (this.#task && ids.has(this.#task.taskId)) this.#task = null;
    if (this.#more && ids.has(this.#more.taskId)) this.#more = null;
  }

  // A press outside every menu and the buttons that open them closes the menus.
  onPointerDown(e: Event): void {
    if (!this.anyOpen) return;
    const el = e.target as Element | null;
    if (el && typeof el.closest === 'function' && el.closest('[role="menu"], [data-menu-opener]')) return;
    this.closeAll();
  }
}
