// The column editor's working rows: a copy of a project's columns that the
// user reorders, recolours, renames and gives rules, saved as one list. The
// page blocks only what it can see at once (a rule on two rows, a blank
// label, more than 12 rows, deleting the last row); the core checks the rest.
import { errorText } from './api';
import { t } from './i18n.svelte';
import type { Column, ColumnRule } from './types';

export const PALETTE = ['#9aa3b2', '#9ec0f5', '#f2b661', '#7dd3a8', '#6b7380', '#d6c2f8', '#f28b82', '#a3e0e5'] as const;
export const RULES: readonly ColumnRule[] = ['note', 'working', 'waiting', 'done', null];
export const MAX_COLUMNS = 12;
export const NAME_MAX = 40;

// Only the five default columns have a name of their own, in the interface language.
export function defaultName(id: string): string {
  const key = `board.col.${id}`;
  const text = t(key);
  return text === key ? '' : text;
}

export interface ColumnRow {
  // Stable across reordering, for the rows' keys and the open palette.
  key: number;
  id: string;
  color: string;
  rule: ColumnRule;
  label: string;
}

export class ColumnRows {
  #rows = $state<ColumnRow[]>([]);
  #palette = $state<number | null>(null);
  #saving = $state(false);
  #error = $state('');
  #keys = 0;

  constructor(columns: readonly Column[]) {
    this.#rows = columns.map((c) => this.#row(c.id, c.color, c.rule ?? null, c.name || defaultName(c.id)));
  }

  get rows(): ColumnRow[] { return this.#rows; }
  // The row whose palette is open.
  get palette(): number | null { return this.#palette; }
  get saving(): boolean { return this.#saving; }
  get error(): string { return this.#error; }
  get canAdd(): boolean { return this.#rows.length < MAX_COLUMNS; }

  readonly repeatedRule = $derived.by(() => {
    const seen = new Set<ColumnRule>();
    for (const r of this.#rows) {
      if (r.rule === null) continue;
      if (seen.has(r.rule)) return true;
      seen.add(r.rule);
    }
    return false;
  });

  readonly labelMissing = $derived(this.#rows.some((r) => r.label.trim() === ''));

  get canSave(): boolean {
    return !this.#saving && !this.repeatedRule && !this.labelMissing && this.#rows.length > 0;
  }

  #row(id: string, color: string, rule: ColumnRule, label: string): ColumnRow {
    this.#keys += 1;
    return { key: this.#keys, id, color, rule, label };
  }

  move(i: number, step: -1 | 1): void {
    const j = i + step;
    if (i < 0 || j < 0 || i >= this.#rows.length || j >= this.#rows.length) return;
    const rows = [...this.#rows];
    [rows[i], rows[j]] = [rows[j], rows[i]];
    this.#rows = rows;
    this.#palette = null;
  }

  remove(i: number): void {
    if (this.#rows.length <= 1 || !this.#rows[i]) return;
    this.#rows = this.#rows.filter((_, k) => k !== i);
    this.#palette = null;
  }

  // A new row's colour steps through the palette with the number of rows:
  // beside the five default columns the first one added is amber.
  add(): void {
    if (!this.canAdd) return;
    const color = PALETTE[(this.#rows.length + 5) % PALETTE.length];
    this.#rows = [...this.#rows, this.#row('', color, null, t('board.cols.newName'))];
  }

  togglePalette(key: number): void {
    this.#palette = this.#palette === key ? null : key;
  }

  setColor(i: number, color: string): void {
    const row = this.#rows[i];
    if (row) row.color = color;
    this.#palette = null;
  }

  setLabel(i: number, label: string): void {
    const row = this.#rows[i];
    if (row) row.label = label.slice(0, NAME_MAX);
  }

  setRule(i: number, rule: ColumnRule): void {
    const row = this.#rows[i];
    if (row) row.rule = rule;
  }

  // What the core receives: a default column whose label is still its own
  // name sends no name, so it keeps following the interface language.
  payload(): Column[] {
    return this.#rows.map((r) => {
      const label = r.label.trim();
      const name = r.id && label === defaultName(r.id) ? '' : label;
      return { id: r.id, name, color: r.color, rule: r.rule };
    });
  }

  // `onSave` fails with the core's refusal, which then shows as the error.
  async save(onSave: (columns: Column[]) => Promise<void>, onClose: () => void): Promise<void> {
    if (!this.canSave) return;
    this.#saving = true;
    this.#error = '';
    try {
      await onSave(this.payload());
      onClose();
    } catch (e) {
      this.#error = errorText(e);
    } finally {
      this.#saving = false;
    }
  }
}
