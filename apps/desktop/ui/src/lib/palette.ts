// The command palette's items and how a query picks and orders them. Accents
// and case never matter: "nao" finds "Não", "ÇÃO" finds "ção".

export interface PaletteItem {
  key: string;
  group: string;
  label: string;
  hint?: string;
  dot?: string;
  kbd?: string;
  run: () => void;
}

// Decomposed, the accents are separate marks in U+0300..U+036F and drop out.
export function normalise(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function queryWords(query: string): string[] {
  return normalise(query).split(/\s+/).filter((w) => w !== '');
}

// Every word must occur in the label, the hint or the group; the first word
// alone orders the matches: label start, then label, then hint or group. The
// sort keeps the items' own order within a score.
export function matchItems<T extends Pick<PaletteItem, 'label' | 'hint' | 'group'>>(items: readonly T[], query: string): T[] {
  const words = queryWords(query);
  if (words.length === 0) return [...items];
  const scored: { item: T; score: number; i: number }[] = [];
  items.forEach((item, i) => {
    const label = normalise(item.label);
    const text = `${label} ${normalise(item.hint ?? '')} ${normalise(item.group)}`;
    if (!words.every((w) => text.includes(w))) return;
    const first = words[0];
    const score = label.startsWith(first) ? 0 : label.includes(first) ? 1 : 2;
    scored.push({ item, score, i });
  });
  scored.sort((a, b) => a.score - b.score || a.i - b.i);
  return scored.map((s) => s.item);
}

// One key cap per part of a shortcut such as "Ctrl+Shift+N"; "Ctrl+," keeps
// its comma.
export function keyCaps(kbd: string): string[] {
  return kbd.split('+').filter((k) => k !== '');
}
