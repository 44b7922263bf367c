// Reading a task's changes for the panel and the diff dialog: the class of
// each diff line, where one file's section starts, the short labels of a
// task's repositories and the totals of its changed lines.
import type { FileChange } from './types';

// The panel lists this many files at most, however many changed.
export const PANEL_ROWS = 40;

export type DiffLineClass = 'meta' | 'file' | 'hunk' | 'add' | 'del' | '';

// By how the line starts, first match wins.
export function diffLineClass(line: string): DiffLineClass {
  if (line.startsWith('diff --git') || line.startsWith('index ')) return 'meta';
  if (line.startsWith('+++') || line.startsWith('---')) return 'file';
  if (line.startsWith('@@')) return 'hunk';
  if (line.startsWith('+')) return 'add';
  if (line.startsWith('-')) return 'del';
  return '';
}

// The index of the "diff --git" line that opens the file's section, or -1.
export function fileSectionLine(lines: readonly string[], file: FileChange): number {
  const tail = ` b/${file.repo ? `${file.repo}/` : ''}${file.path}`;
  return lines.findIndex((l) => l.startsWith('diff --git') && l.endsWith(tail));
}

// What the repository labels of a task share at their start, cut back to just
// after its last "-", "_" or "."; empty with fewer than two labels or no such
// cut after the first character.
export function sharedLabelPrefix(labels: readonly string[]): string {
  if (labels.length < 2) return '';
  let prefix = labels[0];
  for (const l of labels.slice(1)) {
    let i = 0;
    while (i < prefix.length && i < l.length && prefix[i] === l[i]) i++;
    prefix = prefix.slice(0, i);
  }
  let cut = 0;
  for (let i = 1; i < prefix.length; i++) if ('-_.'.includes(prefix[i])) cut = i + 1;
  return prefix.slice(0, cut);
}

// A label that starts with the prefix and is longer than it loses it.
export function shortLabel(label: string, prefix: string): string {
  return prefix && label.length > prefix.length && label.startsWith(prefix) ? label.slice(prefix.length) : label;
}

export function changeTotals(files: readonly FileChange[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const f of files) {
    added += f.added || 0;
    removed += f.removed || 0;
  }
  return { added, removed };
}
