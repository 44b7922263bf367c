// The canvas's geometry, apart from any drawing: rectangles in canvas units,
// shown at `zoom` inside a layer moved by `pan` (in px). Where a new card
// goes, how cards snap to each other, how the view zooms about a point, shows
// everything or lays the cards out, how a link between two cards is drawn,
// and what survives in local storage.

export interface Point { x: number; y: number }
export interface Rect { x: number; y: number; w: number; h: number }
export interface CanvasNote extends Rect { id: string; text: string }
// A web preview of a task's development server (its card comes with the
// ports and preview feature; the canvas only places it).
export interface Preview extends Rect {
  id: string;
  url: string;
  taskPort: number;
  nonce: number;
  state: 'checking' | 'up' | 'down';
  editing: boolean;
  draft: string;
}
export interface View { pan: Point; zoom: number }
export interface Guides { x: number | null; y: number | null }
export interface Stored { notes: CanvasNote[]; pan: Point; zoom: number }

export const ZOOM_MIN = 0.4;
export const ZOOM_MAX = 1.6;
export const MIN_W = 260;
export const MIN_H = 160;
export const PANE_SIZE = { w: 520, h: 340 };
export const NOTE_SIZE = { w: 260, h: 200 };
export const PREVIEW_SIZE = { w: 460, h: 340 };
// Cards snap when an edge comes within 8 px on the screen; lines also sit
// 16 canvas units beside each card, for an even gap.
const SNAP_PX = 8;
const GAP = 16;

export function boundZoom(z: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// What local storage held, made safe to draw: only whole notes (texts for id
// and text, finite numbers for the rectangle, no smaller than a card may be
// made), the first of each id; a pan of two finite numbers; a bounded zoom.
export function parseStored(raw: unknown): Stored {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const notes: CanvasNote[] = [];
  const seen = new Set<string>();
  for (const n of Array.isArray(o.notes) ? o.notes : []) {
    if (!n || typeof n !== 'object') continue;
    const { id, text, x, y, w, h } = n as Record<string, unknown>;
    if (typeof id !== 'string' || typeof text !== 'string' || seen.has(id)) continue;
    if (!finite(x) || !finite(y) || !finite(w) || !finite(h)) continue;
    seen.add(id);
    notes.push({ id, text, x, y, w: Math.max(MIN_W, w), h: Math.max(MIN_H, h) });
  }
  const p = o.pan && typeof o.pan === 'object' ? (o.pan as Record<string, unknown>) : {};
  const pan = finite(p.x) && finite(p.y) ? { x: p.x, y: p.y } : { x: 0, y: 0 };
  const zoom = finite(o.zoom) ? boundZoom(o.zoom) : 1;
  return { notes, pan, zoom };
}

// "note-" or "prev-" and the time in base 36; a counter when that is taken.
export function newItemId(prefix: string, nowMs: number, taken: (id: string) => boolean): string {
  const base = `${prefix}${nowMs.toString(36)}`;
  if (!taken(base)) return base;
  for (let i = 2; ; i++) if (!taken(`${base}-${i}`)) return `${base}-${i}`;
}

// Touching edges do not count.
export function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The first free place in a grid of card-sized cells from the view's top left
// corner; over the others, 40 px in, when the first 60 cells are all taken.
export function freeSpot(items: readonly Rect[], w: number, h: number, view: View, visibleW: number): Point {
  const { pan, zoom } = view;
  const m = Math.max(1, Math.floor((visibleW / zoom - 32) / (w + 28)));
  const ox = (32 - pan.x) / zoom;
  const oy = (32 - pan.y) / zoom;
  for (let i = 0; i < 60; i++) {
    const spot = { x: ox + (i % m) * (w + 28), y: oy + Math.floor(i / m) * (h + 28), w, h };
    if (!items.some((r) => overlaps(spot, r))) return { x: spot.x, y: spot.y };
  }
  return { x: (40 - pan.x) / zoom, y: (40 - pan.y) / zoom };
}

// The point under `centre` (px in the stage) stays where it is.
export function zoomAbout(view: View, z: number, centre: Point): View | null {
  const zoom = boundZoom(z);
  if (Math.abs(zoom - view.zoom) < 0.0005) return null;
  const px = (centre.x - view.pan.x) / view.zoom;
  const py = (centre.y - view.pan.y) / view.zoom;
  return { pan: { x: Math.round(centre.x - px * zoom), y: Math.round(centre.y - py * zoom) }, zoom };
}

export function bounds(items: readonly Rect[]): Rect | null {
  if (items.length === 0) return null;
  const left = Math.min(...items.map((r) => r.x));
  const top = Math.min(...items.map((r) => r.y));
  const right = Math.max(...items.map((r) => r.x + r.w));
  const bottom = Math.max(...items.map((r) => r.y + r.h));
  return { x: left, y: top, w: right - left, h: bottom - top };
}

// Everything in view, never enlarged: centred across, 32 px from the top.
export function showAllView(items: readonly Rect[], visibleW: number, stageH: number): View | null {
  const b = bounds(items);
  if (!b) return null;
  const fit = Math.min(1, (visibleW - 64) / b.w, (stageH - 120) / b.h);
  const zoom = Math.round(Math.max(ZOOM_MIN, fit) * 100) / 100;
  return { pan: { x: Math.round((visibleW - b.w * zoom) / 2 - b.x * zoom), y: Math.round(32 - b.y * zoom) }, zoom };
}

// n cards in rows of equal cells across the view's width at the given zoom.
export function arrangeRects(n: number, visibleW: number, zoom: number): Rect[] {
  const g = visibleW / zoom - 64;
  const m = Math.max(1, Math.min(n, Math.floor((g + 24) / 444)));
  const w = Math.floor((g - (m - 1) * 24) / m);
  const h = Math.round(Math.min(380, Math.max(260, w * 0.62)));
  return Array.from({ length: n }, (_, i) => ({ x: 32 + (i % m) * (w + 24), y: 32 + Math.floor(i / m) * (h + 24), w, h }));
}

// How the layer of cards follows the view between two layouts: while the zoom
// moves, the layer stays laid out at the view it last rested at and is moved
// and scaled as one picture about its origin (the laid out pan, in px of the
// stage), so that a step of the zoom lays nothing out. `k` is the scale.
export interface Drift { transform: string; origin: string; k: number }

export function driftBetween(laid: View, now: View): Drift {
  const k = now.zoom / laid.zoom;
  return {
    transform: `translate(${now.pan.x - laid.pan.x}px, ${now.pan.y - laid.pan.y}px) scale(${k})`,
    origin: `${laid.pan.x}px ${laid.pan.y}px`, k,
  };
}

// A maximised card fills the view but for a margin.
export function maximisedRect(view: View, visibleW: number, stageH: number): Rect {
  const { pan, zoom } = view;
  return { x: (16 - pan.x) / zoom, y: (16 - pan.y) / zoom, w: (visibleW - 32) / zoom, h: Math.max(200, stageH - 96) / zoom };
}

type Mode = 'move' | 'resize';

function lines(others: readonly Rect[], mode: Mode): { xs: number[]; ys: number[] } {
  const xs: number[] = [];
  const ys: number[] = [];
  for (const o of others) {
    xs.push(o.x, o.x + o.w, o.x - GAP);
    ys.push(o.y, o.y + o.h, o.y - GAP);
    if (mode === 'move') {
      xs.push(o.x + o.w + GAP);
      ys.push(o.y + o.h + GAP);
    }
  }
  return { xs, ys };
}

// The nearest line within reach of any of the given edges: where the card's
// start goes to put that edge on it, and the line.
function nearest(edges: { at: number; put: (line: number) => number | null }[], ls: number[],
                 reach: number): { start: number; line: number } | null {
  let best: { start: number; line: number; d: number } | null = null;
  for (const line of ls) {
    for (const e of edges) {
      const d = Math.abs(e.at - line);
      if (d > reach || (best && d >= best.d)) continue;
      const start = e.put(line);
      if (start !== null) best = { start, line, d };
    }
  }
  return best && { start: best.start, line: best.line };
}

// A card moved by (dx, dy) canvas units, its edges snapped to the others'
// lines unless snapping is off.
export function moveRect(start: Rect, dx: number, dy: number, others: readonly Rect[], zoom: number,
                         snap: boolean): { rect: Rect; guides: Guides } {
  let x = start.x + dx;
  let y = start.y + dy;
  const guides: Guides = { x: null, y: null };
  if (snap) {
    const { xs, ys } = lines(others, 'move');
    const reach = SNAP_PX / zoom;
    const sx = nearest([{ at: x, put: (l) => l }, { at: x + start.w, put: (l) => l - start.w }], xs, reach);
    const sy = nearest([{ at: y, put: (l) => l }, { at: y + start.h, put: (l) => l - start.h }], ys, reach);
    if (sx) [x, guides.x] = [sx.start, sx.line];
    if (sy) [y, guides.y] = [sy.start, sy.line];
  }
  return { rect: { x, y, w: start.w, h: start.h }, guides };
}

// A card resized by (dx, dy), never below 260 x 160; its right and bottom
// edges snap when the snapped size stays above that floor.
export function resizeRect(start: Rect, dx: number, dy: number, others: readonly Rect[], zoom: number,
                           snap: boolean): { rect: Rect; guides: Guides } {
  let w = Math.max(MIN_W, start.w + dx);
  let h = Math.max(MIN_H, start.h + dy);
  const guides: Guides = { x: null, y: null };
  if (snap) {
    const { xs, ys } = lines(others, 'resize');
    const reach = SNAP_PX / zoom;
    const sx = nearest([{ at: start.x + w, put: (l) => (l - start.x >= MIN_W ? l - start.x : null) }], xs, reach);
    const sy = nearest([{ at: start.y + h, put: (l) => (l - start.y >= MIN_H ? l - start.y : null) }], ys, reach);
    if (sx) [w, guides.x] = [sx.start, sx.line];
    if (sy) [h, guides.y] = [sy.start, sy.line];
  }
  return { rect: { x: start.x, y: start.y, w, h }, guides };
}

export interface LinkPath { d: string; mid: Point; from: Point; to: Point }

// A link from the lead's card to the other's, in layer px: from the facing
// edges at mid height, a curve whose control points lie along the x axis.
export function linkPath(a: Rect, b: Rect, zoom: number): LinkPath {
  const right = a.x + a.w / 2 <= b.x + b.w / 2;
  const from = { x: (right ? a.x + a.w : a.x) * zoom, y: (a.y + a.h / 2) * zoom };
  const to = { x: (right ? b.x : b.x + b.w) * zoom, y: (b.y + b.h / 2) * zoom };
  const offset = Math.max(40, Math.abs(to.x - from.x) / 2) * (right ? 1 : -1);
  const c1 = from.x + offset;
  const c2 = to.x - offset;
  const r = (v: number) => Math.round(v * 100) / 100;
  return {
    d: `M ${r(from.x)} ${r(from.y)} C ${r(c1)} ${r(from.y)}, ${r(c2)} ${r(to.y)}, ${r(to.x)} ${r(to.y)}`,
    mid: { x: (from.x + 3 * c1 + 3 * c2 + to.x) / 8, y: (from.y + to.y) / 2 },
    from,
    to,
  };
}
