// The page's menus: the task menu, the panel's more menu and the new pane
// menu. At most one is open; a press outside them closes it.
import type { PageState } from '../page.svelte';

// The task menu: where it shows, for which task, and the row or tab it came from.
export interface TaskMenu { top: number; left: number; taskId: string; at: string; from: 'side' | 'tab' }
export interface MenuPlace { top: number; left: number }

export const MENU_W = 238;
export const MENU_H = 180;

// The task menu opens at the point but stays inside the window.
export function menuPosition(x: number, y: number, width: number, height: number): MenuPlace {
  return { top: Math.max(8, Math.min(y, height - MENU_H)), left: Math.max(8, Math.min(x, width - MENU_W)) };
}

export class Menus {
  #task = $state<TaskMenu | null>(null);
  #more = $state<MenuPlace | null>(null);
  #newPane = $state<MenuPlace | null>(null);

  constructor(private page: PageState) {}

  get task(): TaskMenu | null { return this.#task; }
  get more(): MenuPlace | null { return this.#more; }
  get newPane(): MenuPlace | null { return this.#newPane; }

  get anyOpen(): boolean {
    return this.#task !== null || this.#more !== null || this.#newPane !== null;
  }

  openTaskMenu(taskId: string, at: string, from: 'side' | 'tab', x: number, y: number): void {
    this.closeAll();
    const { top, left } = menuPosition(x, y, this.page.env.windowWidth(), this.page.env.windowHeight());
    this.#task = { top, left, taskId, at, from };
  }

  openNewPane(place: MenuPlace): void {
    this.closeAll();
    this.#newPane = place;
  }

  openMore(place: MenuPlace): void {
    this.closeAll();
    this.#more = place;
  }

  close(which: 'task' | 'more' | 'newPane'): void {
    if (which === 'task') this.#task = null;
    else if (which === 'more') this.#more = null;
    else this.#newPane = null;
  }

  closeAll(): void {
    this.#task = null;
    this.#more = null;
    this.#newPane = null;
  }

  // A removed task takes its menu with it.
  forgetTasks(ids: Set<string>): void {
    if (this.#task && ids.has(this.#task.taskId)) this.#task = null;
  }

  // A press outside every menu and the buttons that open them closes the menus.
  onPointerDown(e: Event): void {
    if (!this.anyOpen) return;
    const el = e.target as Element | null;
    if (el && typeof el.closest === 'function' && el.closest('[role="menu"], [data-menu-opener]')) return;
    this.closeAll();
  }
}
