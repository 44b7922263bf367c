// The canvas: its geometry (free spots, snapping, zoom about a point, show
// all, arrange, link paths), what local storage gives back, and the canvas
// piece of the page state with a fake host: notes, dragging, links, the link
// log's popover and the dots that messages send along links.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  arrangeRects, driftBetween, freeSpot, linkPath, moveRect, newItemId, parseStored, resizeRect, showAllView,
  zoomAbout, type Rect,
} from '../../src/lib/canvas';
import { i18n } from '../../src/lib/i18n.svelte';
import { DEFAULT_SETTINGS, settings } from '../../src/lib/settings.svelte';
import { clearToast, toasts } from '../../src/lib/toast.svelte';
import { installHost, installStorage, settle } from './fake-host';
import { fakeEnv, project, snapshot, task, startedPage } from './fixtures';

const r = (x: number, y: number, w = 520, h = 340): Rect => ({ x, y, w, h });
const view = (x = 0, y = 0, zoom = 1) => ({ pan: { x, y }, zoom });

describe('geometry', () => {
  it.each([
    ['an empty canvas: the view\'s corner', [], view(), 1168, { x: 32, y: 32 }],
    ['next to a card in the first cell', [r(32, 32)], view(), 1168, { x: 580, y: 32 }],
    ['touching edges are free', [r(32, 32, 100, 100), r(552, 0, 28, 400)], view(), 1168, { x: 580, y: 32 }],
    ['the next row when the first is full', [r(32, 32), r(580, 32)], view(), 1168, { x: 32, y: 400 }],
    ['in canvas units at the pan and zoom', [], view(-100, 50, 0.5), 1168, { x: 264, y: -36 }],
    ['one column in a narrow view', [r(32, 32)], view(), 480, { x: 32, y: 400 }],
  ])('free spot: %s', (_name, items, v, width, want) => {
    expect(freeSpot(items, 520, 340, v, width)).toEqual(want);
  });

  it('free spot: with all 60 cells taken, 40 px from the view\'s corner, over the others', () => {
    expect(freeSpot([r(-1e6, -1e6, 2e6, 2e6)], 520, 340, view(10, 20, 2), 1168)).toEqual({ x: 15, y: 10 });
  });

  const others = [r(600, 100, 300, 200)];
  it.each([
    ['the left edge onto a right edge', 'move', r(0, 500, 200, 100), 905, 0, true, { x: 900, y: 500, w: 200, h: 100 }, { x: 900, y: null }],
    ['the right edge onto a left edge, 16 apart', 'move', r(0, 400, 200, 100), 390, 0, true, { x: 384, y: 400, w: 200, h: 100 }, { x: 584, y: null }],
    ['both edges at once, the nearest wins', 'move', r(0, 0, 300, 100), 597, 103, true, { x: 600, y: 100, w: 300, h: 100 }, { x: 600, y: 100 }],
    ['out of reach', 'move', r(0, 500, 200, 100), 880, 0, true, { x: 880, y: 500, w: 200, h: 100 }, { x: null, y: null }],
    ['the bottom edge onto a top edge', 'move', r(0, 0, 200, 100), 0, 3, true, { x: 0, y: 0, w: 200, h: 100 }, { x: null, y: 100 }],
    ['with Alt held nothing snaps', 'move', r(0, 0, 200, 100), 905, 103, false, { x: 905, y: 103, w: 200, h: 100 }, { x: null, y: null }],
    ['resize: the right edge onto a left edge', 'resize', r(300, 0, 260, 160), 35, 0, true, { x: 300, y: 0, w: 300, h: 160 }, { x: 600, y: null }],
    ['resize: never below 260 x 160', 'resize', r(300, 300, 300, 200), -500, -500, true, { x: 300, y: 300, w: 260, h: 160 }, { x: null, y: null }],
    ['resize: no snap that would go below the floor', 'resize', r(400, 0, 260, 160), -10, 0, true, { x: 400, y: 0, w: 260, h: 160 }, { x: null, y: null }],
  ])('snapping: %s', (_name, mode, start, dx, dy, snap, rect, guides) => {
    const fn = mode === 'move' ? moveRect : resizeRect;
    expect(fn(start, dx, dy, others, 1, snap)).toEqual({ rect, guides });
  });

  it('snapping reaches 8 px on the screen, so farther in canvas units when zoomed out', () => {
    expect(moveRect(r(0, 0, 200, 100), 885, 0, others, 0.5, true).rect.x).toBe(900);
    expect(moveRect(r(0, 0, 200, 100), 885, 0, others, 1, true).rect.x).toBe(885);
  });

  it('zoom about a point keeps the point under it still; the bounds hold; a tiny change does nothing', () => {
    expect(zoomAbout(view(100, 50), 1.5, { x: 300, y: 250 })).toEqual({ pan: { x: 0, y: -50 }, zoom: 1.5 });
    expect(zoomAbout(view(100, 50), 2, { x: 300, y: 250 })).toEqual({ pan: { x: -20, y: -70 }, zoom: 1.6 });
    expect(zoomAbout(view(100, 50), 0.5, { x: 300, y: 250 })).toEqual({ pan: { x: 200, y: 150 }, zoom: 0.5 });
    expect(zoomAbout(view(0, 0, 1.6), 1.7, { x: 0, y: 0 })).toBeNull();
    expect(zoomAbout(view(), 1.0004, { x: 0, y: 0 })).toBeNull();
  });

  // The drift's transform, applied about its origin to where a canvas point is
  // laid out, must put it where the view now shows it.
  it.each([
    ['a step in about a point', view(100, 50), view(40, -10, 1.2)],
    ['a step out from a zoom other than 1', view(-30, 20, 1.44), view(12, 45, 1.2)],
    ['a pan while the zoom waits', view(0, 0, 0.8), view(-25, 60, 0.8)],
  ])('drift: %s', (_name, laid, now) => {
    const d = driftBetween(laid, now);
    const [, dx, dy, k] = /^translate\((\S+)px, (\S+)px\) scale\((\S+)\)$/.exec(d.transform)!.map(Number);
    const [, ox, oy] = /^(\S+)px (\S+)px$/.exec(d.origin)!.map(Number);
    expect(k).toBe(d.k);
    for (const p of [{ x: 0, y: 0 }, { x: 520, y: 340 }, { x: -75, y: 1200 }]) {
      const at = { x: laid.pan.x + p.x * laid.zoom, y: laid.pan.y + p.y * laid.zoom };
      const shown = { x: ox + dx + k * (at.x - ox), y: oy + dy + k * (at.y - oy) };
      expect([shown.x, shown.y].map((v) => +v.toFixed(6)))
        .toEqual([now.pan.x + p.x * now.zoom, now.pan.y + p.y * now.zoom].map((v) => +v.toFixed(6)));
    }
  });

  it.each([
    ['one 520 x 340 card stays at zoom 1, centred, 32 px from the top', [r(100, 200)], { pan: { x: 224, y: -168 }, zoom: 1 }],
    ['a wide spread zooms out to fit, two decimals', [r(0, 0), r(2000, 0)], { pan: { x: 30, y: 32 }, zoom: 0.44 }],
    ['never below 0.4', [r(0, 0), r(9000, 0)], { pan: { x: -1320, y: 32 }, zoom: 0.4 }],
    ['nothing to show', [], null],
  ])('show all: %s', (_name, items, want) => {
    expect(showAllView(items, 1168, 700)).toEqual(want);
  });

  it('arrange: three panes at 1,168 px make two columns of 540 x 335', () => {
    expect(arrangeRects(3, 1168, 1)).toEqual([r(32, 32, 540, 335), r(596, 32, 540, 335), r(32, 391, 540, 335)]);
    expect(arrangeRects(1, 1168, 1)).toEqual([r(32, 32, 1104, 380)]);
    expect(arrangeRects(2, 480, 1)).toEqual([r(32, 32, 416, 260), r(32, 316, 416, 260)]);
  });

  it.each([
    ['lead on the left: right edge to left edge', r(0, 0, 200, 100), r(400, 200, 200, 100), 1,
      'M 200 50 C 300 50, 300 250, 400 250', { x: 300, y: 150 }],
    ['lead on the right: left edge to right edge', r(400, 200, 200, 100), r(0, 0, 200, 100), 1,
      'M 400 250 C 300 250, 300 50, 200 50', { x: 300, y: 150 }],
    ['close cards bend out by at least 40 px', r(0, 0, 200, 100), r(220, 0, 200, 100), 1,
      'M 200 50 C 240 50, 180 50, 220 50', { x: 210, y: 50 }],
    ['in layer px at the zoom', r(0, 0, 200, 100), r(400, 200, 200, 100), 0.5,
      'M 100 25 C 150 25, 150 125, 200 125', { x: 150, y: 75 }],
  ])('link path: %s', (_name, a, b, zoom, d, mid) => {
    const p = linkPath(a, b, zoom);
    expect([p.d, p.mid]).toEqual([d, mid]);
  });

  it('new ids never repeat: a counter follows a taken time', () => {
    const taken = new Set(['note-abc', 'note-abc-2']);
    expect(newItemId('note-', parseInt('abc', 36), (id) => taken.has(id))).toBe('note-abc-3');
    expect(newItemId('prev-', parseInt('abd', 36), (id) => taken.has(id))).toBe('prev-abd');
  });
});

describe('what local storage gives back', () => {
  const note = (extra: Record<string, unknown> = {}) => ({ id: 'n1', text: 'hello', x: 10, y: 20, w: 300, h: 200, ...extra });
  it.each([
    ['nothing stored', null, { notes: [], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['a whole canvas', { notes: [note()], pan: { x: 5, y: -3 }, zoom: 1.25 }, { notes: [note()], pan: { x: 5, y: -3 }, zoom: 1.25 }],
    ['notes not a list', { notes: { n1: note() } }, { notes: [], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['a null entry, text for a number and a repeated id are left out',
      { notes: [null, note({ x: '10' }), note({ id: 'n2' }), note({ id: 'n2', text: 'again' }), note({ id: 'n3', w: Infinity })] },
      { notes: [note({ id: 'n2' })], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['a note without text or id', { notes: [note({ text: 5 }), note({ id: undefined })] }, { notes: [], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['a small note is raised to 260 x 160', { notes: [note({ w: 40, h: -5 })] }, { notes: [note({ w: 260, h: 160 })], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['zoom 5 is bounded', { zoom: 5 }, { notes: [], pan: { x: 0, y: 0 }, zoom: 1.6 }],
    ['zoom 0.1 is bounded', { zoom: 0.1 }, { notes: [], pan: { x: 0, y: 0 }, zoom: 0.4 }],
    ['zoom "x" is 1', { zoom: 'x' }, { notes: [], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['a pan with a missing or unknown number is {0, 0}', { pan: { x: 4, y: 'y' } }, { notes: [], pan: { x: 0, y: 0 }, zoom: 1 }],
    ['a pan that is no object', { pan: 7 }, { notes: [], pan: { x: 0, y: 0 }, zoom: 1 }],
  ])('%s', (_name, stored, want) => {
    expect(parseStored(stored)).toEqual(want);
  });
});

describe('the canvas of the page', () => {
  let fake: ReturnType<typeof installHost>;
  let env: ReturnType<typeof fakeEnv>;
  let storage: ReturnType<typeof installStorage>;

  beforeEach(() => {
    vi.useFakeTimers();
    fake = installHost({ get_state: () => snapshot({
      projects: [project('p1')],
      tasks: [task('a', 'p1'), task('b', 'p1'), task('s', 'p1', { agent: 'shell' })],
      links: [{ id: 'l1', from: 'a', to: 'b', msgs: 0, tokens: 0 }], handles: { a: 'alpha', b: 'beta' },
    }) });
    storage = installStorage();
    env = fakeEnv();
    Object.assign(settings, DEFAULT_SETTINGS);
    clearToast();
    i18n.lang = 'en';
  });
  afterEach(() => vi.useRealTimers());

  async function started(stored?: Record<string, string>) {
    if (stored) storage = installStorage(stored);
    const { page } = await startedPage(env);
    fake.calls.length = 0;
    return page;
  }
  // Agent cards of a and b and a shell card, on the canvas.
  async function withCards() {
    const page = await started();
    page.views.switchView('canvas');
    for (const id of ['a', 'b']) page.panes.openTask(page.core.task(id)!);
    page.panes.newTerminal();
    const [a, b, shell] = page.panes.list.map((p) => p.id);
    return { page, a, b, shell };
  }
  const stored = () => JSON.parse(storage.data.get('zenta.canvas.v1') ?? 'null');

  it('restores notes, pan and zoom from storage, bounding a damaged zoom', async () => {
    const note = { id: 'n1', text: 'keep', x: 1, y: 2, w: 300, h: 200 };
    const page = await started({ 'zenta.canvas.v1': JSON.stringify({ notes: [note, null], pan: { x: 5, y: -3 }, zoom: 9 }) });
    expect([page.canvas.notes, page.canvas.pan, page.canvas.zoom]).toEqual([[note], { x: 5, y: -3 }, 1.6]);
    const broken = await started({ 'zenta.canvas.v1': '{oops' });
    expect([broken.canvas.notes, broken.canvas.pan, broken.canvas.zoom]).toEqual([[], { x: 0, y: 0 }, 1]);
  });

  it('stores notes as they change, zoom steps 1.2, 1.44, 1.6, and a failing storage is ignored', async () => {
    const page = await started();
    vi.setSystemTime(Date.parse('2026-01-01T00:00:00Z'));
    const note = page.canvas.newNote();
    expect(note).toMatchObject({ text: '', x: 32, y: 32, w: 260, h: 200 });
    page.canvas.setNoteText(note.id, 'remember the milk');
    expect(stored().notes).toEqual([{ ...note, text: 'remember the milk' }]);
    // The same millisecond gives another id.
    expect(page.canvas.newNote().id).toBe(`${note.id}-2`);
    const steps = [];
    for (let i = 0; i < 4; i++) {
      page.canvas.zoomIn();
      steps.push(page.canvas.zoom);
    }
    expect(steps).toEqual([1.2, 1.44, 1.6, 1.6]);
    expect([stored().zoom, page.canvas.canZoomIn]).toEqual([1.6, false]);
    for (let i = 0; i < 8; i++) page.canvas.zoomOut();
    expect([page.canvas.zoom, page.canvas.canZoomOut]).toEqual([0.4, false]);
    // Terminals follow once the zoom has rested.
    expect(page.canvas.laid.zoom).toBe(1);
    vi.advanceTimersByTime(150);
    expect(page.canvas.laid.zoom).toBe(0.4);
    page.canvas.removeNote(note.id);
    expect(stored().notes.map((n: { id: string }) => n.id)).toEqual([`${note.id}-2`]);
    storage.state.broken = true;
    page.canvas.newNote();
    expect(page.canvas.notes).toHaveLength(2);
  });

  it('a zoom step leaves the layout be and drifts until the zoom rests; a pan at rest and show all lay out at once', async () => {
    const { page } = await withCards();
    const laid = { pan: { ...page.canvas.pan }, zoom: 1 };
    page.canvas.zoomIn();
    expect([page.canvas.laid, page.canvas.drift?.k]).toEqual([laid, 1.2]);
    // A pan while the zoom waits drifts too, and the wait starts again.
    vi.advanceTimersByTime(100);
    page.canvas.setPan({ x: 5, y: 6 }, true);
    vi.advanceTimersByTime(100);
    expect([page.canvas.laid, page.canvas.drift?.k]).toEqual([laid, 1.2]);
    vi.advanceTimersByTime(50);
    expect([page.canvas.laid, page.canvas.drift]).toEqual([{ pan: { x: 5, y: 6 }, zoom: 1.2 }, null]);
    page.canvas.setPan({ x: 7, y: 8 }, false);
    expect([page.canvas.laid, page.canvas.drift]).toEqual([{ pan: { x: 7, y: 8 }, zoom: 1.2 }, null]);
    page.canvas.zoomOut();
    page.canvas.showAll();
    expect([page.canvas.laid, page.canvas.drift]).toEqual([{ pan: page.canvas.pan, zoom: page.canvas.zoom }, null]);
  });

  it('dragging: 3 px changes nothing and keeps a maximised card\'s memory; further it moves and forgets', async () => {
    const { page, a } = await withCards();
    const before = { ...page.canvas.rects[a] };
    page.canvas.maximise(a);
    expect(page.canvas.rects[a]).toEqual({ x: 16, y: 16, w: 1136, h: 504 });
    const g = page.canvas.grab(a, 'move')!;
    expect(page.canvas.dragging).toBe(true);
    g.to(3, 0, false);
    g.end();
    expect([page.canvas.rects[a], page.canvas.isMaximised(a), page.canvas.dragging]).toEqual([{ x: 16, y: 16, w: 1136, h: 504 }, true, false]);
    page.canvas.maximise(a);
    expect(page.canvas.rects[a]).toEqual(before);
    page.canvas.maximise(a);
    const h = page.canvas.grab(a, 'move')!;
    h.to(40, 10, true);
    expect(page.canvas.rects[a]).toMatchObject({ x: 56, y: 26 });
    h.end();
    expect(page.canvas.isMaximised(a)).toBe(false);
  });

  it('moving a card shows the guide of the line it snaps to, none with Alt, and no guide after the release', async () => {
    const { page, a, b } = await withCards();
    page.canvas.zoomTo(1);
    const target = page.canvas.rects[b];
    const start = page.canvas.rects[a];
    const g = page.canvas.grab(a, 'move')!;
    // The left edge 5 units short of b's left edge.
    g.to(target.x - start.x - 5, 0, false);
    expect([page.canvas.rects[a].x, page.canvas.guides.x]).toEqual([target.x, target.x]);
    g.to(target.x - start.x - 5, 0, true);
    expect([page.canvas.rects[a].x, page.canvas.guides]).toEqual([target.x - 5, { x: null, y: null }]);
    g.end();
    expect(page.canvas.guides).toEqual({ x: null, y: null });
    expect(stored()).toBeTruthy();
  });

  it('show all and arrange go over every card, notes included', async () => {
    const { page, a, b, shell } = await withCards();
    const note = page.canvas.newNote();
    page.canvas.arrange();
    const box = (x?: Rect) => x && { x: x.x, y: x.y, w: x.w, h: x.h };
    expect([a, b, shell, note.id].map((id) => box(page.canvas.rectOf(id)))).toEqual(arrangeRects(4, 1168, 1));
    expect(page.canvas.pan).toEqual({ x: 0, y: 0 });
    page.canvas.setStageHeight(700);
    page.canvas.showAll();
    // Two rows of 335 with 24 between them fit 580 px at 0.84.
    expect(page.canvas.zoom).toBe(0.84);
    expect(stored().pan).toEqual(page.canvas.pan);
  });

  it.each([
    ['on a shell pane', 'shell', 'That is not a task\'s agent.'],
    ['on the empty surface', null, 'Drop the link on another agent\'s terminal.'],
  ])('a link dropped %s is refused with a toast', async (_name, on, text) => {
    const { page, a, shell } = await withCards();
    page.canvas.startLink(a);
    await page.canvas.dropLink(on === 'shell' ? shell : null);
    expect(toasts.current).toMatchObject({ text, bad: true });
    expect(fake.names()).not.toContain('link_create');
    expect(page.canvas.drawing).toBeNull();
  });

  it('a link dropped on its own card does nothing; on another agent it is made and named by both handles', async () => {
    const { page, a, b } = await withCards();
    page.canvas.startLink(a);
    await page.canvas.dropLink(a);
    expect([fake.names(), toasts.current]).toEqual([[], null]);
    const made = { links: [{ id: 'l1', from: 'a', to: 'b', msgs: 0, tokens: 0 }, { id: 'l2', from: 'b', to: 'a', msgs: 0, tokens: 0 }],
                   handles: { a: 'alpha', b: 'beta' } };
    fake.answers.link_create = () => made;
    page.canvas.startLink(b);
    expect(page.canvas.drawing).toMatchObject({ from: 'b', sx: 1100, sy: 202 });
    await page.canvas.dropLink(a);
    expect(fake.calls).toEqual([{ name: 'link_create', args: { from: 'b', to: 'a' } }]);
    expect(page.core.links.map((l) => l.id)).toEqual(['l1', 'l2']);
    expect(toasts.current).toMatchObject({ text: 'Linked: @beta can send requests to @alpha.', bad: false });
    fake.answers.link_create = () => { throw 'esses dois já estão ligados'; };
    page.canvas.startLink(b);
    await page.canvas.dropLink(a);
    expect(toasts.current).toMatchObject({ text: 'esses dois já estão ligados', bad: true });
  });

  it('the answer of link_create is not applied over a links-changed event that came first', async () => {
    const { page, a, b } = await withCards();
    const newer = { links: [{ id: 'l2', from: 'a', to: 'b', msgs: 3, tokens: 9 }], handles: { a: 'alpha', b: 'beta' } };
    fake.answers.link_create = () => {
      fake.emit('links-changed', newer);
      return { links: [{ id: 'l2', from: 'a', to: 'b', msgs: 0, tokens: 0 }], handles: { a: 'alpha', b: 'beta' } };
    };
    page.canvas.startLink(b);
    await page.canvas.dropLink(a);
    expect(page.core.links).toEqual(newer.links);
  });

  it('draws a link only while both agents have a card; its chip says the target and the count', async () => {
    const { page, a, b } = await withCards();
    expect(page.canvas.drawn.map((d) => d.link.id)).toEqual(['l1']);
    expect([page.canvas.linked('a'), page.canvas.leads('a'), page.canvas.leads('b')]).toEqual([true, true, false]);
    fake.emit('pty-exit', { id: b, code: 0 });
    expect(page.canvas.drawn).toEqual([]);
    fake.emit('link-flow', { link_id: 'l1', dir: 'to' });
    expect(page.canvas.flows).toEqual([]);
    page.panes.openTask(page.core.task('b')!);
    expect(page.canvas.drawn.map((d) => d.link.id)).toEqual(['l1']);
    void a;
  });

  it('a flow dot lasts 1200 ms, only on the canvas, for a known link, never with reduced motion', async () => {
    const { page } = await withCards();
    fake.emit('link-flow', { link_id: 'l1', dir: 'from' });
    fake.emit('link-flow', { link_id: 'unknown', dir: 'to' });
    expect(page.canvas.flows).toMatchObject([{ dir: 'from', path: page.canvas.drawn[0].path.d }]);
    vi.advanceTimersByTime(1199);
    fake.emit('link-flow', { link_id: 'l1', dir: 'to' });
    expect(page.canvas.flows.map((f) => f.dir)).toEqual(['from', 'to']);
    vi.advanceTimersByTime(1);
    expect(page.canvas.flows.map((f) => f.dir)).toEqual(['to']);
    vi.advanceTimersByTime(1200);
    expect(page.canvas.flows).toEqual([]);
    page.views.switchView('tabs');
    fake.emit('link-flow', { link_id: 'l1', dir: 'to' });
    page.views.switchView('canvas');
    env.reducedMotion = () => true;
    fake.emit('link-flow', { link_id: 'l1', dir: 'to' });
    expect(page.canvas.flows).toEqual([]);
    // Many messages leave no dot behind.
    env.reducedMotion = () => false;
    for (let i = 0; i < 1000; i++) {
      fake.emit('link-flow', { link_id: 'l1', dir: 'to' });
      vi.advanceTimersByTime(10);
    }
    vi.advanceTimersByTime(1200);
    expect(page.canvas.flows).toEqual([]);
  });

  it('the popover loads its log, drops a stale answer, loads again on links-changed and removes the link', async () => {
    const { page } = await withCards();
    const answers: ((v: unknown) => void)[] = [];
    fake.answers.link_log = () => new Promise((ok) => answers.push(ok));
    page.canvas.togglePopover('l1');
    expect(page.canvas.popover).toEqual({ id: 'l1', log: null });
    // Closed and opened again: the first answer is stale.
    page.canvas.togglePopover('l1');
    page.canvas.togglePopover('l1');
    answers[0]([{ dir: 'to', text: 'old', tokens: 1, at: 1 }]);
    await settle();
    expect(page.canvas.popover?.log).toBeNull();
    answers[1]([]);
    await settle();
    expect(page.canvas.popover?.log).toEqual([]);
    fake.emit('links-changed', { links: [{ id: 'l1', from: 'a', to: 'b', msgs: 1, tokens: 3 }], handles: { a: 'alpha', b: 'beta' } });
    expect(fake.calls.filter((c) => c.name === 'link_log')).toHaveLength(3);
    answers[2]([{ dir: 'to', text: 'hi', tokens: 3, at: 2 }]);
    await settle();
    expect(page.canvas.popover?.log).toEqual([{ dir: 'to', text: 'hi', tokens: 3, at: 2 }]);
    // A failing log reads as an empty one.
    fake.answers.link_log = () => { throw 'nope'; };
    fake.emit('links-changed', { links: [{ id: 'l1', from: 'a', to: 'b', msgs: 1, tokens: 3 }], handles: { a: 'alpha', b: 'beta' } });
    await settle();
    expect(page.canvas.popover?.log).toEqual([]);
    fake.answers.link_remove = () => { throw 'falhou'; };
    await page.canvas.removeLink('l1');
    expect([page.canvas.popover, page.core.links.length, toasts.current?.text]).toEqual([null, 1, 'falhou']);
    fake.answers.link_remove = () => null;
    await page.canvas.removeLink('l1');
    expect(page.core.links).toEqual([]);
  });

  it('the pause toggle sends the opposite flag, keeps it and says so; a failure is an error toast', async () => {
    const { page } = await withCards();
    await page.canvas.togglePause();
    expect([fake.calls, page.core.linksPaused, toasts.current?.text]).toEqual([
      [{ name: 'links_pause', args: { paused: true } }], true, 'Links paused.']);
    fake.answers.links_pause = () => { throw 'não salvou'; };
    await page.canvas.togglePause();
    expect([page.core.linksPaused, toasts.current]).toEqual([true, { text: 'não salvou', bad: true, n: expect.any(Number) }]);
  });
});
