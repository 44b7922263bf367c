// Preview cards: the addresses they take, when they probe, and how an answer
// moves a card between waiting, nothing running and showing the page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RECHECK_MS, displayAddress, localPort, normalizeAddress } from '../../src/lib/page/previews.svelte';
import { installHost, installStorage, settle } from './fake-host';
import { fakeEnv, snapshot, task, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let open: Set<number>;
let env: ReturnType<typeof fakeEnv>;

beforeEach(() => {
  vi.useFakeTimers();
  open = new Set();
  fake = installHost({
    get_state: () => snapshot({
      tasks: [task('draft', 'p1', { draft: { branch: null, existing_branch: false, install_deps: false }, port: 3050 }),
              task('t1', 'p1', { port: 3101 }), task('t2', 'p1', { port: 3102 })],
    }),
    port_open: (a) => open.has(a.port),
    listening_ports: () => [3102, 3101, 5173],
  });
  installStorage();
  env = fakeEnv();
});
afterEach(() => vi.useRealTimers());

const probes = () => fake.calls.filter((c) => c.name === 'port_open').map((c) => c.args.port);

async function onCanvas() {
  const { page } = await startedPage(env);
  page.views.switchView('canvas');
  return page;
}

describe('addresses', () => {
  it.each([
    ['5173', 'http://localhost:5173/'],
    ['5173/app', 'http://localhost:5173/app'],
    [':8080/app', 'http://localhost:8080/app'],
    ['  example.org ', 'http://example.org/'],
    ['HTTPS://Localhost:9000', 'https://localhost:9000/'],
    ['http://[::1]:3000/x', 'http://[::1]:3000/x'],
    ['not an address', null],
    ['http://', null],
    ['', null],
  ])('%s', (typed, url) => {
    expect(normalizeAddress(typed)).toBe(url);
  });

  it.each([
    ['http://localhost:3101/', 3101],
    ['https://localhost/', 443],
    ['http://127.0.0.1/', 80],
    ['http://[::1]:5000/', 5000],
    ['http://example.org:3101/', null],
  ])('local port of %s', (url, port) => {
    expect(localPort(url)).toBe(port);
  });

  it('shows addresses without http:// and one trailing slash', () => {
    expect(displayAddress('http://localhost:3101/')).toBe('localhost:3101');
    expect(displayAddress('https://localhost/a/')).toBe('https://localhost/a');
  });
});

describe('preview cards', () => {
  it('a new card waits for the task\'s port, then loads the page within 3 s by itself', async () => {
    const page = await onCanvas();
    page.selection.select('draft');  // a draft cannot be previewed: the first started task is
    const p = page.previews.newPreview()!;
    expect([p.url, p.taskPort, p.w, p.h]).toEqual(['http://localhost:3101/', 3101, 460, 340]);
    expect(p.id).toMatch(/^prev-[0-9a-z]+$/);
    await settle();
    expect(p.state).toBe('down');
    open.add(3101);
    await vi.advanceTimersByTimeAsync(RECHECK_MS);
    expect(p.state).toBe('up');
    expect(p.nonce).toBe(1);
    // An up card is not asked about again.
    const asked = probes().length;
    await vi.advanceTimersByTimeAsync(RECHECK_MS * 3);
    expect(probes().length).toBe(asked);
  });

  it('the selected started task is the one previewed', async () => {
    const page = await onCanvas();
    page.selection.select('t2');
    expect(page.previews.newPreview()!.taskPort).toBe(3102);
  });

  it('probes only while the canvas shows, and keeps its cards across views', async () => {
    const page = await onCanvas();
    const p = page.previews.newPreview()!;
    await settle();
    page.views.switchView('tabs');
    const asked = probes().length;
    open.add(3101);
    await vi.advanceTimersByTimeAsync(RECHECK_MS * 3);
    expect(probes().length).toBe(asked);
    page.views.switchView('canvas');
    await vi.advanceTimersByTimeAsync(RECHECK_MS);
    expect(page.canvas.previews.map((x) => x.id)).toEqual([p.id]);
    expect(p.state).toBe('up');
  });

  it('a new address is committed, probed, and an old answer never marks it', async () => {
    const page = await onCanvas();
    const answers: ((v: boolean) => void)[] = [];
    fake.answers.port_open = () => new Promise<boolean>((r) => { answers.push(r); });
    const p = page.previews.newPreview()!;
    await settle();
    page.previews.commit(p.id, '5173');
    expect([p.url, p.state]).toEqual(['http://localhost:5173/', 'checking']);
    expect(answers.length).toBe(2);
    answers[0](false);  // the first probe's answer, for port 3101
    await settle();
    expect(p.state).toBe('checking');
    answers[1](true);
    await settle();
    expect(p.state).toBe('up');
    page.previews.commit(p.id, 'not an address');
    expect(p.url).toBe('http://localhost:5173/');
  });

  it('https on localhost is probed on 443; another host is shown without a probe', async () => {
    const page = await onCanvas();
    const p = page.previews.newPreview()!;
    await settle();
    open.add(443);
    page.previews.commit(p.id, 'https://localhost/');
    await settle();
    expect(probes().at(-1)).toBe(443);
    expect(p.state).toBe('up');
    const asked = probes().length;
    page.previews.commit(p.id, 'example.org');
    await settle();
    expect([p.state, probes().length]).toEqual(['up', asked]);
  });

  it('the address field lists the listening ports and a chip switches to one', async () => {
    const page = await onCanvas();
    const p = page.previews.newPreview()!;
    await settle();
    page.previews.editAddress(p.id);
    expect([p.editing, p.draft, page.previews.ports]).toEqual([true, 'localhost:3101', null]);
    await settle();
    expect(page.previews.ports).toEqual([3102, 3101, 5173]);
    open.add(5173);
    page.previews.commit(p.id, '5173');
    await settle();
    expect([p.editing, p.url, p.state]).toEqual([false, 'http://localhost:5173/', 'up']);
    fake.answers.listening_ports = () => { throw new Error('no'); };
    page.previews.editAddress(p.id);
    await settle();
    expect(page.previews.ports).toEqual([]);
    page.previews.cancelEdit(p.id);
    expect([p.editing, p.url]).toEqual([false, 'http://localhost:5173/']);
  });

  it('reload makes the frame anew even when the port stays open', async () => {
    open.add(3101);
    const page = await onCanvas();
    const p = page.previews.newPreview()!;
    await settle();
    const before = p.nonce;
    page.previews.reload(p.id);
    await settle();
    expect(p.state).toBe('up');
    expect(p.nonce).toBeGreaterThan(before);
  });

  it('a closed card stops its re-checks', async () => {
    const page = await onCanvas();
    const p = page.previews.newPreview()!;
    await settle();
    page.previews.close(p.id);
    const asked = probes().length;
    await vi.advanceTimersByTimeAsync(RECHECK_MS * 3);
    expect(probes().length).toBe(asked);
    expect(page.canvas.previews).toEqual([]);
  });
});
