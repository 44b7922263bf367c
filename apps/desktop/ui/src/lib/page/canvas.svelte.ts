// The canvas view: every pane as a card on a surface that pans and zooms,
// beside sticky notes and previews; cards raised, moved, resized and
// maximised; and the links between agents, drawn from one card's handle onto
// another's, with their counts, logs and the messages flowing along them.
// Notes, pan and zoom live in local storage; pane rectangles and previews
// last as long as the page.
import { api, errorText, listen, type Unlisten } from '../api';
import {
  NOTE_SIZE, PANE_SIZE, PREVIEW_SIZE, ZOOM_MAX, ZOOM_MIN, arrangeRects, driftBetween, freeSpot, linkPath,
  maximisedRect, moveRect, newItemId, parseStored, resizeRect, showAllView, zoomAbout,
  type CanvasNote, type Drift, type Guides, type LinkPath, type Point, type Preview, type Rect, type Stored,
  type View,
} from '../canvas';
import { t } from '../i18n.svelte';
import { KEYS } from '../storage';
import { errorToast, toast } from '../toast.svelte';
import type { LinkFlowEvent, LinkLogEntry, LinkView } from '../types';
import { Persisted } from './persisted.svelte';
import type { Tab } from './panes.svelte';
import type { PageState } from '../page.svelte';

export const FLOW_MS = 1200;
// A press on a card's head or handle moves nothing before the pointer has
// gone this far.
export const GRAB_THRESHOLD_PX = 4;
export const ZOOM_STEP = 1.2;
// The cards are laid out at a new zoom once it has rested this long: laying
// out every card anew, and redrawing each terminal at its new font, is too
// slow to do for every step of a wheel. Meanwhile the layer drifts.
export const SETTLE_MS = 150;

export interface Drawing { from: string; sx: number; sy: number; px: number; py: number }
export interface Popover { id: string; log: LinkLogEntry[] | null }
export interface FlowDot { key: number; path: string; dir: 'to' | 'from' }
export interface DrawnLink { link: LinkView; path: LinkPath }
// A card being moved or resized: the pointer's travel in px since the press.
export interface Grab { to(dx: number, dy: number, alt: boolean): void; end(): void }

const NO_GUIDES: Guides = { x: null, y: null };

function parse(text: string | null): Stored {
  try {
    return parseStored(text === null ? null : JSON.parse(text));
  } catch {
    return parseStored(null);
  }
}

export class Canvas {
  readonly #stored = new Persisted<Stored>(KEYS.canvas, parse, JSON.stringify);
  #rects = $state<Record<string, Rect>>({});
  #previews = $state<Preview[]>([]);
  #raise = $state<string[]>([]);
  // Where a maximised card was before.
  #memory: Record<string, Rect> = {};
  #guides = $state<Guides>(NO_GUIDES);
  #dragging = $state(false);
  #drawing = $state<Drawing | null>(null);
  #popover = $state<Popover | null>(null);
  #logRequest = 0;
  #flows = $state<FlowDot[]>([]);
  #flowKey = 0;
  #flowTimers = new Set<ReturnType<typeof setTimeout>>();
  #stageH = $state(600);
  #laid = $state<View>({ pan: { x: 0, y: 0 }, zoom: 1 });
  #settling = $state(false);
  #settleTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private page: PageState) {
    this.#laid = this.#view();
  }

  get notes(): CanvasNote[] { return this.#stored.value.notes; }
  get pan(): Point { return this.#stored.value.pan; }
  get zoom(): number { return this.#stored.value.zoom; }
  get rects(): Record<string, Rect> { return this.#rects; }
  get previews(): Preview[] { return this.#previews; }
  get guides(): Guides { return this.#guides; }
  get dragging(): boolean { return this.#dragging; }
  get drawing(): Drawing | null { return this.#drawing; }
  get popover(): Popover | null { return this.#popover; }
  get flows(): FlowDot[] { return this.#flows; }
  // The view the layer is laid out at: the pan and zoom, once the zoom has
  // rested. Terminal cards are drawn at its zoom's scale.
  get laid(): View { return this.#laid; }
  // How the layer moves from there to the view while the zoom moves; none at rest.
  readonly drift = $derived.by((): Drift | null => (this.#settling ? driftBetween(this.#laid, this.#view()) : null));
  get canZoomIn(): boolean { return this.zoom < ZOOM_MAX; }
  get canZoomOut(): boolean { return this.zoom > ZOOM_MIN; }

  // The width the cards are laid out in: the window less the open sidebar.
  visibleWidth(): number {
    const layout = this.page.layout;
    return Math.max(480, this.page.env.windowWidth() - (layout.sidebarOpen ? layout.sideW : 0));
  }

  get stageHeight(): number { return this.#stageH; }
  setStageHeight(h: number): void {
    if (h > 0) this.#stageH = h;
  }

  #view() { return { pan: this.pan, zoom: this.zoom }; }

  #store(): void {
    this.#stored.set(this.#stored.value);
  }

  // A change of the zoom is laid out once the zoom rests, and so is a pan
  // while a zoom waits for that; any other change at once.
  #setView(pan: Point, zoom: number, store = true): void {
    const later = zoom !== this.zoom || this.#settling;
    this.#stored.set({ ...this.#stored.value, pan, zoom }, store);
    if (later) this.#settleLater();
    else this.#settle();
  }

  #settleLater(): void {
    clearTimeout(this.#settleTimer);
    this.#settling = true;
    this.#settleTimer = setTimeout(() => this.#settle(), SETTLE_MS);
  }

  #settle(): void {
    clearTimeout(this.#settleTimer);
    this.#settling = false;
    this.#laid = this.#view();
  }

  // ---- items and their order -----------------------------------------------

  readonly #levels = $derived(new Map(this.#raise.map((id, i) => [id, i + 2])));

  // Stacking: 1 for an item never raised, else its place in the raise order
  // plus 2; the last raised is on top.
  level(id: string): number {
    return this.#levels.get(id) ?? 1;
  }

  raise(id: string): void {
    if (this.#raise[this.#raise.length - 1] === id) return;
    this.#raise = [...this.#raise.filter((x) => x !== id), id];
  }

  #forget(id: string): void {
    if (this.#raise.includes(id)) this.#raise = this.#raise.filter((x) => x !== id);
    delete this.#memory[id];
  }

  // Every item in arranging order: the panes in pane order, the notes, the previews.
  #items(): { id: string; rect: Rect }[] {
    const panes = this.page.panes.list.filter((p) => this.#rects[p.id]).map((p) => ({ id: p.id, rect: this.#rects[p.id] }));
    return [...panes, ...this.notes.map((n) => ({ id: n.id, rect: n })), ...this.#previews.map((p) => ({ id: p.id, rect: p }))];
  }

  #others(id: string): Rect[] {
    return this.#items().filter((x) => x.id !== id).map((x) => x.rect);
  }

  rectOf(id: string): Rect | undefined {
    return this.#rects[id] ?? this.notes.find((n) => n.id === id) ?? this.#previews.find((p) => p.id === id);
  }

  #setRect(id: string, r: Rect): void {
    if (this.#rects[id]) {
      this.#rects[id] = r;
      return;
    }
    const item = this.notes.find((n) => n.id === id) ?? this.#previews.find((p) => p.id === id);
    if (item) Object.assign(item, { x: r.x, y: r.y, w: r.w, h: r.h });
  }

  #spot(size: { w: number; h: number }): Rect {
    const p = freeSpot(this.#items().map((x) => x.rect), size.w, size.h, this.#view(), this.visibleWidth());
    return { ...p, ...size };
  }

  // A pane without a rectangle gets a free spot and comes to the top.
  place(paneId: string): void {
    if (this.#rects[paneId]) return;
    this.#rects[paneId] = this.#spot(PANE_SIZE);
    this.raise(paneId);
  }

  placeAll(): void {
    for (const p of this.page.panes.list) this.place(p.id);
  }

  dropPane(paneId: string): void {
    delete this.#rects[paneId];
    this.#forget(paneId);
  }

  // ---- notes and previews ----------------------------------------------------

  #idTaken = (id: string) => !!this.rectOf(id);

  newNote(): CanvasNote {
    const note: CanvasNote = { id: newItemId('note-', Date.now(), this.#idTaken), text: '', ...this.#spot(NOTE_SIZE) };
    this.notes.push(note);
    this.raise(note.id);
    this.#store();
    return this.notes[this.notes.length - 1];
  }

  setNoteText(id: string, text: string): void {
    const note = this.notes.find((n) => n.id === id);
    if (!note) return;
    note.text = text;
    this.#store();
  }

  removeNote(id: string): void {
    this.#stored.set({ ...this.#stored.value, notes: this.notes.filter((n) => n.id !== id) });
    this.#forget(id);
  }

  // A preview card gets a free spot and comes to the top; what it shows and
  // how it checks its address belong to the preview itself.
  addPreview(fields: Omit<Preview, 'id' | 'x' | 'y' | 'w' | 'h'>): Preview {
    this.#previews.push({ ...fields, id: newItemId('prev-', Date.now(), this.#idTaken), ...this.#spot(PREVIEW_SIZE) });
    const preview = this.#previews[this.#previews.length - 1];
    this.raise(preview.id);
    return preview;
  }

  removePreview(id: string): void {
    this.#previews = this.#previews.filter((p) => p.id !== id);
    this.#forget(id);
  }

  // ---- moving, resizing and maximising cards ----------------------------------

  // A press on a card's head moves it, on its corner handle resizes it. Its
  // edges snap to the other cards' unless Alt is held; the canvas is stored
  // when the pointer lets go.
  grab(id: string, mode: 'move' | 'resize'): Grab | null {
    const start = this.rectOf(id);
    if (!start) return null;
    const from = { ...start };
    const others = this.#others(id);
    this.raise(id);
    this.#dragging = true;
    let moving = false;
    return {
      to: (dx, dy, alt) => {
        if (!moving && Math.hypot(dx, dy) < GRAB_THRESHOLD_PX) return;
        if (!moving) delete this.#memory[id];
        moving = true;
        const z = this.zoom;
        const r = (mode === 'move' ? moveRect : resizeRect)(from, dx / z, dy / z, others, z, !alt);
        this.#setRect(id, r.rect);
        this.#guides = r.guides;
      },
      end: () => {
        this.#guides = NO_GUIDES;
        this.#dragging = false;
        this.#store();
      },
    };
  }

  // A maximised card fills the view; maximised again, it goes back.
  maximise(id: string): void {
    const r = this.rectOf(id);
    if (!r) return;
    this.raise(id);
    this.page.views.animate();
    const before = this.#memory[id];
    if (before) {
      delete this.#memory[id];
      this.#setRect(id, before);
    } else {
      this.#memory[id] = { x: r.x, y: r.y, w: r.w, h: r.h };
      this.#setRect(id, maximisedRect(this.#view(), this.visibleWidth(), this.#stageH));
    }
    this.#store();
  }

  isMaximised(id: string): boolean {
    return !!this.#memory[id];
  }

  // ---- pan and zoom ------------------------------------------------------------

  // About a point of the stage, by default the middle of the view.
  zoomTo(z: number, centre: Point = { x: this.visibleWidth() / 2, y: this.#stageH / 2 }): void {
    const v = zoomAbout(this.#view(), z, centre);
    if (v) this.#setView(v.pan, v.zoom);
  }

  zoomIn(): void { this.zoomTo(this.zoom * ZOOM_STEP); }
  zoomOut(): void { this.zoomTo(this.zoom / ZOOM_STEP); }

  // Ctrl and the wheel over the stage.
  wheelZoom(deltaY: number, centre: Point): void {
    this.zoomTo(this.zoom * Math.exp(-deltaY * 0.0015), centre);
  }

  // `store` is false while a drag is under way: only its end is remembered.
  setPan(pan: Point, store: boolean): void {
    this.#setView(pan, this.zoom, store);
  }

  // The cards ease into the new view from where they are laid out, so it is
  // laid out at once.
  #easeTo(pan: Point, zoom: number): void {
    this.page.views.animate();
    this.#setView(pan, zoom);
    this.#settle();
  }

  showAll(): void {
    const v = showAllView(this.#items().map((x) => x.rect), this.visibleWidth(), this.#stageH);
    if (v) this.#easeTo(v.pan, v.zoom);
  }

  arrange(): void {
    const items = this.#items();
    const rects = arrangeRects(items.length, this.visibleWidth(), this.zoom);
    items.forEach((item, i) => this.#setRect(item.id, rects[i]));
    this.#easeTo({ x: 0, y: 0 }, this.zoom);
  }

  // ---- links -------------------------------------------------------------------

  // The card that stands for a task's agent: its first live agent pane on the canvas.
  agentPane(taskId: string): Tab | undefined {
    return this.page.panes.list.find((p) => p.kind === 'agent' && p.taskId === taskId && p.alive && this.#rects[p.id]);
  }

  readonly #ends = $derived.by(() => {
    const linked = new Set<string>();
    const leads = new Set<string>();
    for (const l of this.page.core.links) {
      linked.add(l.from);
      linked.add(l.to);
      leads.add(l.from);
    }
    return { linked, leads };
  });

  linked(taskId: string): boolean { return this.#ends.linked.has(taskId); }
  leads(taskId: string): boolean { return this.#ends.leads.has(taskId); }

  handleOf(taskId: string): string {
    return `@${this.page.core.handles[taskId] ?? '?'}`;
  }

  // What a link's chip and popover say of its traffic.
  statOf(link: LinkView): string {
    return link.msgs ? t('link.count', { n: link.msgs, tokens: link.tokens }) : t('link.idle');
  }

  // The links whose two agents both have a card, in layer px as laid out.
  readonly drawn = $derived.by((): DrawnLink[] => {
    const out: DrawnLink[] = [];
    for (const link of this.page.core.links) {
      const a = this.agentPane(link.from);
      const b = this.agentPane(link.to);
      if (a && b) out.push({ link, path: linkPath(this.#rects[a.id], this.#rects[b.id], this.#laid.zoom) });
    }
    return out;
  });

  // A press on a pane's handle starts a line from the middle of its right edge.
  startLink(paneId: string): void {
    const pane = this.page.panes.pane(paneId);
    const r = this.#rects[paneId];
    if (!pane?.taskId || !r) return;
    const sx = (r.x + r.w) * this.#laid.zoom;
    const sy = (r.y + r.h / 2) * this.#laid.zoom;
    this.#drawing = { from: pane.taskId, sx, sy, px: sx, py: sy };
  }

  // The pointer in layer px, as laid out.
  drawTo(px: number, py: number): void {
    if (this.#drawing) this.#drawing = { ...this.#drawing, px, py };
  }

  // Released over the pane `paneId` (none: over no pane): an agent of another
  // task becomes the link's target.
  async dropLink(paneId: string | null): Promise<void> {
    const d = this.#drawing;
    this.#drawing = null;
    if (!d) return;
    const pane = this.page.panes.pane(paneId);
    const target = pane?.kind === 'agent' ? pane.taskId : null;
    if (!target) {
      errorToast(t(pane ? 'link.notATask' : 'link.dropOnAgent'));
      return;
    }
    if (target === d.from) return;
    try {
      await this.page.core.linksAnswered(() => api.linkCreate(d.from, target));
      toast(t('link.created', { a: this.handleOf(d.from), b: this.handleOf(target) }));
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  togglePopover(linkId: string): void {
    if (this.#popover?.id === linkId) {
      this.closePopover();
      return;
    }
    this.#popover = { id: linkId, log: null };
    this.#loadLog();
  }

  closePopover(): void {
    this.#popover = null;
    this.#logRequest += 1;
  }

  // Only the answer to the latest request, while its popover is open, counts.
  #loadLog(): void {
    const open = this.#popover;
    if (!open) return;
    const n = ++this.#logRequest;
    api.linkLog(open.id).then((log) => {
      if (n === this.#logRequest && this.#popover?.id === open.id) this.#popover.log = log;
    });
  }

  // The links changed: an open log is read again.
  linksChanged(): void {
    this.#loadLog();
  }

  async removeLink(id: string): Promise<void> {
    this.closePopover();
    try {
      await api.linkRemove(id);
      this.page.core.dropLink(id);
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  async togglePause(): Promise<void> {
    const paused = !this.page.core.linksPaused;
    try {
      await api.linksPause(paused);
      this.page.core.setLinksPaused(paused);
      toast(t(paused ? 'link.paused' : 'link.resumed'));
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  // A message on a drawn link sends a dot along it, in the canvas view only.
  onLinkFlow(e: LinkFlowEvent): void {
    if (this.page.views.mode !== 'canvas' || this.page.env.reducedMotion()) return;
    const drawn = this.drawn.find((x) => x.link.id === e?.link_id);
    if (!drawn) return;
    const key = ++this.#flowKey;
    this.#flows.push({ key, path: drawn.path.d, dir: e.dir === 'from' ? 'from' : 'to' });
    const timer = setTimeout(() => {
      this.#flowTimers.delete(timer);
      this.#flows = this.#flows.filter((f) => f.key !== key);
    }, FLOW_MS);
    this.#flowTimers.add(timer);
  }

  subscribe(): Promise<Unlisten>[] {
    return [listen<LinkFlowEvent>('link-flow', (p) => this.onLinkFlow(p))];
  }

  stop(): void {
    clearTimeout(this.#settleTimer);
    for (const timer of this.#flowTimers) clearTimeout(timer);
    this.#flowTimers.clear();
    this.#flows = [];
  }
}
