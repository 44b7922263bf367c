// The page's local-storage keys. A storage that throws (full, disabled) is
// ignored, and a stored value that does not parse gives the key's default.

export type ViewMode = 'tabs' | 'lanes' | 'canvas';
export type SideFilter = 'all' | 'active' | 'waiting';

export const KEYS = {
  mode: 'zenta.mode',
  sidebar: 'zenta.sidebar',
  panel: 'zenta.panel',
  sideFilter: 'zenta.sideFilter',
  sideW: 'zenta.sideW',
  split: 'zenta.split',
  drawerW: 'zenta.drawerW',
  canvas: 'zenta.canvas.v1',
  notes: 'zenta.notes.v1',
  where: (projectId: string) => `zenta.where.${projectId}`,
} as const;

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // A failing storage only loses the remembered layout.
  }
}

export function readJson(key: string): unknown {
  const raw = readKey(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeKey(key, JSON.stringify(value));
}

export function parseMode(v: string | null): ViewMode {
  return v === 'lanes' || v === 'canvas' ? v : 'tabs';
}

export function parseOpen(v: string | null): boolean {
  return v !== 'closed';
}

export function parseFilter(v: string | null): SideFilter {
  return v === 'active' || v === 'waiting' ? v : 'all';
}

function number(v: string | null): number {
  return v === null || v.trim() === '' ? NaN : Number(v);
}

export const SIDE_W_DEFAULT = 272;

// The sidebar takes at most half the window and stays within 220 to 520 px.
export function boundSideW(w: number, windowWidth: number): number {
  if (!Number.isFinite(w)) return SIDE_W_DEFAULT;
  return Math.round(Math.max(220, Math.min(520, windowWidth / 2, w)));
}

export function parseSideW(v: string | null, windowWidth: number): number {
  return boundSideW(number(v), windowWidth);
}

// The split ratio keeps each side at least g of the stage; g grows on narrow
// stages so that neither pane gets thinner than about 280 px.
export function boundSplit(r: number, stageWidth: number): number {
  const g = Math.max(0.2, Math.min(0.45, stageWidth ? 280 / stageWidth : 0));
  return Number.isFinite(r) ? Math.min(1 - g, Math.max(g, r)) : 0.5;
}

export function parseSplit(v: string | null): number {
  const r = number(v);
  return !Number.isFinite(r) || r === 0 ? 0.5 : boundSplit(r, 0);
}

export function parseDrawerW(v: string | null): number {
  const w = number(v);
  return !Number.isFinite(w) || w === 0 ? 440 : w;
}

// Where a new task of a project works: its own folder or the project folder.
export function readWhere(projectId: string): 'here' | 'own' | null {
  const v = readKey(KEYS.where(projectId));
  return v === 'here' || v === 'own' ? v : null;
}
