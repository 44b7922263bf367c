// The note editor's text edits, as plain functions of the text and the
// selection: what Enter does in a list, the toolbar's line marks and wraps.
// The editor applies the result through the browser, so undo keeps working.

// A change of the text: `text` in place of [start, end), then the selection.
export interface Edit {
  start: number;
  end: number;
  text: string;
  select?: [number, number];
}

const ITEM = /^(\s*)(?:([-*+])|(\d+)([.)]))(\s+)(\[[ xX]\]\s*)?(.*)$/;

// Enter with the cursor at `at` and nothing selected: inside a list item the
// next item starts with the same indentation, mark (the next number) and
// spacing, and an empty box when the item had one; on an item holding only
// its mark, the mark goes and the list ends. Null: a plain line break.
export function enterInList(text: string, at: number): Edit | null {
  const lineStart = text.lastIndexOf('\n', at - 1) + 1;
  const lineEnd = text.indexOf('\n', at) < 0 ? text.length : text.indexOf('\n', at);
  const m = ITEM.exec(text.slice(lineStart, at));
  if (!m) return null;
  const [, indent, bullet, number, delim, spacing, box, item] = m;
  if (item.trim() === '' && text.slice(at, lineEnd).trim() === '') return { start: lineStart, end: at, text: '' };
  const mark = bullet ?? `${Number(number) + 1}${delim}`;
  const next = `\n${indent}${mark}${spacing}${box ? '[ ] ' : ''}`;
  return { start: at, end: at, text: next };
}

const LINE_MARK = /^(?:#{1,6}[ \t]+|\s*(?:[-*+]|\d+[.)])[ \t]+(?:\[[ xX]\][ \t]*)?)/;

// The toolbar's heading, list and checklist buttons: the cursor's line loses
// the heading or list mark it has and gets `prefix`, or, when it already
// started with `prefix`, keeps only its text.
export function linePrefix(text: string, at: number, prefix: string): Edit {
  const start = text.lastIndexOf('\n', at - 1) + 1;
  const end = text.indexOf('\n', at) < 0 ? text.length : text.indexOf('\n', at);
  const line = text.slice(start, end);
  const bare = line.replace(LINE_MARK, '');
  return { start, end, text: line.startsWith(prefix) ? bare : prefix + bare };
}

// Bold, italic and code: the selection (or the placeholder) between two
// markers, the inner text selected.
export function wrap(text: string, from: number, to: number, marker: string, placeholder: string): Edit {
  const inner = from === to ? placeholder : text.slice(from, to);
  const at = from + marker.length;
  return { start: from, end: to, text: marker + inner + marker, select: [at, at + inner.length] };
}

// The link button: "[text](https://)" with the address part selected.
export function link(text: string, from: number, to: number, placeholder: string): Edit {
  const inner = from === to ? placeholder : text.slice(from, to);
  const at = from + inner.length + 3;
  return { start: from, end: to, text: `[${inner}](https://)`, select: [at, at + 'https://'.length] };
}
