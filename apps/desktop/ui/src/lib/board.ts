// The board's rules, apart from any drawing: which columns a project shows,
// where each card sits and in what order, what a card says, which moves a
// card may make and where its menu opens.
import { baseName, hasGitWork, taskTitle } from './api';
import { t } from './i18n.svelte';
import type { Column, Project, Task } from './types';

// The core's own defaults, shown while a project has no columns of its own.
export const DEFAULT_COLUMNS: readonly Column[] = [
  { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
  { id: 'progress', name: '', color: '#9ec0f5', rule: 'working' },
  { id: 'waiting', name: '', color: '#f2b661', rule: 'waiting' },
  { id: 'review', name: '', color: '#7dd3a8', rule: 'done' },
  { id: 'done', name: '', color: '#6b7380', rule: null },
];

export function boardColumns(project: Project | null | undefined): readonly Column[] {
  const own = project?.board?.columns;
  return Array.isArray(own) && own.length > 0 ? own : DEFAULT_COLUMNS;
}

// A column without a name follows the interface language.
export function columnLabel(c: Column): string {
  return c.name || t(`board.col.${c.id}`);
}

// A task sits in its column when the board has it, else in the first column.
export function cardColumn(columns: readonly Column[], task: Task): string {
  return columns.some((c) => c.id === task.column) ? task.column : columns[0].id;
}

// The cards of each column, newest arrival first; one pass over the tasks.
export function placeCards(columns: readonly Column[], tasks: readonly Task[]): Map<string, Task[]> {
  const by = new Map<string, Task[]>(columns.map((c) => [c.id, []]));
  const first = columns[0].id;
  for (const x of tasks) (by.get(x.column) ?? by.get(first)!).push(x);
  for (const list of by.values()) list.sort((a, b) => (b.column_since || 0) - (a.column_since || 0));
  return by;
}

// How many tasks wait for each task, counted once over the whole list.
export function waitingCounts(tasks: readonly Task[]): Map<string, number> {
  const n = new Map<string, number>();
  for (const x of tasks) {
    const id = x.after?.task;
    if (id) n.set(id, (n.get(id) ?? 0) + 1);
  }
  return n;
}

// How long the card has been in its column, in whole minutes, hours or days.
export function ageText(task: Pick<Task, 'column_since' | 'created_at'>, nowMs: number): string {
  const since = task.column_since || task.created_at || 0;
  const m = Math.max(0, Math.floor((nowMs / 1000 - since) / 60));
  if (m < 1) return t('board.now');
  const [n, unit] = m < 60 ? [m, 'min'] : m < 1440 ? [Math.floor(m / 60), 'h'] : [Math.floor(m / 1440), 'd'];
  return t('board.here', { t: `${n} ${unit}` });
}

export interface PrLabel { text: string; state: string }

// Pull requests exist only for started tasks of projects with git work.
export function prLabel(project: Project, task: Task): PrLabel | null {
  if (!hasGitWork(project) || task.draft || !task.pr) return null;
  return { text: t(`board.pr.${task.pr.state}`, { n: task.pr.number }), state: task.pr.state };
}

// What the card's branch line shows: the branch, or a word, with the folder
// icon for a started task that works on a branch in the project folder.
export function branchLine(project: Project, task: Task): { folder: boolean; text: string } {
  const git = hasGitWork(project);
  if (!task.draft && git && task.in_project && task.branch) return { folder: true, text: task.branch };
  if (task.draft) return { folder: false, text: t('board.noBranch') };
  if (!git || (task.in_project && !task.branch)) return { folder: false, text: t('board.inFolder') };
  return { folder: false, text: task.branch };
}

export type CardChip =
  | { kind: 'waits'; text: string }
  | { kind: 'behind'; text: string; tip: string };

// The chip under the branch line: what the task waits for, else how far its
// base has moved on.
export function cardChip(project: Project, task: Task, byId: ReadonlyMap<string, Task>,
                         behind: Record<string, number>): CardChip | null {
  if (task.after) return { kind: 'waits', text: t('board.waitsFor', { task: taskTitle(byId.get(task.after.task)) }) };
  const n = behind[task.id];
  if (task.draft || !n) return null;
  const base = baseName(project, t('base.word'));
  return { kind: 'behind', text: `${base} +${n}`, tip: n === 1 ? t('base.behind1', { base }) : t('base.behindN', { n, base }) };
}

export function countText(tasks: readonly Task[], statuses: Record<string, string>): string {
  const k = tasks.filter((x) => statuses[x.id] === 'working').length;
  return tasks.length === 1 ? t('board.count1', { k }) : t('board.count', { n: tasks.length, k });
}

// Drafts go only where no agent rule would claim them, or to the working
// column, which starts them.
export function takesDrafts(c: Column): boolean {
  return c.rule === null || c.rule === undefined || c.rule === 'note' || c.rule === 'working';
}

export type MoveAction = 'move' | 'start' | null;

// What asking to move a card to a column does: nothing, a start, or a move.
export function moveAction(columns: readonly Column[], task: Task, columnId: string): MoveAction {
  const target = columns.find((c) => c.id === columnId);
  if (!target || columnId === cardColumn(columns, task)) return null;
  if (!task.draft) return 'move';
  if (!takesDrafts(target)) return null;
  return target.rule === 'working' ? 'start' : 'move';
}

// The column before or after the card's own, in board order.
export function neighbourColumn(columns: readonly Column[], task: Task, step: -1 | 1): Column | null {
  const i = columns.findIndex((c) => c.id === cardColumn(columns, task));
  return columns[i + step] ?? null;
}

// The columns a card's menu offers: every other one, for a draft only those
// that keep it a draft.
export function menuColumns(columns: readonly Column[], task: Task): Column[] {
  const own = cardColumn(columns, task);
  return columns.filter((c) => c.id !== own && (!task.draft || c.rule === null || c.rule === undefined || c.rule === 'note'));
}

export const MENU_W = 190;

// The card menu sits under its button, right-aligned with it and 8 px inside
// the window; when its estimated height would pass the bottom it opens above.
export function menuPlace(button: { top: number; bottom: number; right: number }, items: number,
                          winW: number, winH: number): { top: number; left: number } {
  const left = Math.max(8, Math.min(button.right - MENU_W, winW - 8 - MENU_W));
  const height = 32 * items + 10;
  const below = button.bottom + 4;
  const top = below + height > winH - 8 ? Math.max(8, button.top - 4 - height) : below;
  return { top, left };
}

// The board clock ticks 50 ms after each whole minute.
export function nextMinute(nowMs: number): number {
  return 60000 - (nowMs % 60000) + 50;
}
