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
// Plain ASCII decomposes to itself, and most labels are plain ASCII.
export function normalise(text: string): string {
  if (!/[^\u0000-\u007f]/.test(text)) return text.toLowerCase();
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function queryWords(query: string): string[] {
  return normalise(query).split(/\s+/).filter((w) => w !== '');
}

type Matchable = Pick<PaletteItem, 'label' | 'hint' | 'group'>;

// The items with their texts normalised, made once per list of items so that
// a key typed in the query only scans them.
export interface Searchable<T> {
  items: readonly T[];
  labels: string[];
  texts: string[];
}

export function searchable<T extends Matchable>(items: readonly T[]): Searchable<T> {
  const labels = items.map((item) => normalise(item.label));
  const texts = items.map((item, i) => `${labels[i]} ${normalise(item.hint ?? '')} ${normalise(item.group)}`);
  return { items, labels, texts };
}

// Every word must occur in the label, the hint or the group; the first word
// alone orders the matches: label start, then label, then hint or group. The
// sort keeps the items' own order within a score.
export function matchSearchable<T>({ items, labels, texts }: Searchable<T>, query: string): T[] {
  const words = queryWords(query);
  if (words.length === 0) return [...items];
  const first = words[0];
  const scored: { item: T; score: number; i: number }[] = [];
  texts.forEach((text, i) => {
    if (!words.every((w) => text.includes(w))) return;
    const label = labels[i];
    const score = label.startsWith(first) ? 0 : label.includes(first) ? 1 : 2;
    scored.push({ item: items[i], score, i });
  });
  scored.sort((a, b) => a.score - b.score || a.i - b.i);
  return scored.map((s) => s.item);
}

export function matchItems<T extends Matchable>(items: readonly T[], query: string): T[] {
  return matchSearchable(searchable(items), query);
}

// One key cap per part of a shortcut such as "Ctrl+Shift+N"; "Ctrl+," keeps
// its comma.
export function keyCaps(kbd: string): string[] {
  return kbd.split('+').filter((k) => k !== '');
}
