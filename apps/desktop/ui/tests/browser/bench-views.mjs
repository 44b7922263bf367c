// Benchmark of the board and the canvas in headless Chromium with the fake
// host. Board: a project of 2,000 tasks among 50 projects; the time from the
// lanes view's button to the frame that shows the board (each column draws
// its first 30 cards, more as it scrolls), with the sidebar listing the 2,000
// tasks and with it filtered to none, the first time and again; the elements
// a task-column event changes, and the frames during a card drag. Canvas: 30 agent cards and 30
// links; the frames during a card drag and zoom steps, the longest frame
// once the zoom rests (the cards and terminals laid out at the new zoom),
// and the dots left after 100 link-flow events a second for 10 s. Prints the figures; `--out
// FILE` also writes them as Markdown.
import { join } from 'node:path';
import { PROJECTS, TASKS, bigState, median, p95, report, startBench } from './bench-kit.mjs';
import { openPage, ui } from './kit.mjs';

const out = join(ui, 'dist-bench');
const CARDS = 30;
const RUNS = 5;

const column = (id, rule) => ({ id, name: '', color: '#9aa3b2', rule });
const columns = [column('backlog', 'note'), column('progress', 'working'), column('waiting', 'waiting'),
  column('review', 'done'), column('done', null)];
// A board of `taskCount` tasks in the first project, the first CARDS with terminals.
const state = (taskCount, links = []) => bigState({
  tasks: taskCount, projectOf: () => 'p0', git: true, columns,
  task: (i) => ({ column: columns[i % 5].id, column_since: i }),
  extra: { links, handles: Object.fromEntries(Array.from({ length: Math.min(CARDS, taskCount) }, (_, i) => [`t${i}`, `ht${i}`])) },
});
const fixtures = (s) => ({ get_state: { value: s }, memory_mb: { value: 1 }, base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } } });

const ms = (x) => `${x.toFixed(1)} ms`;

// Frame intervals while `step(i)` runs once a frame, `n` times.
function frames(page, n, step) {
  return page.evaluate(async ([count, body]) => {
    const fn = new Function('i', body);
    const gaps = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < count; i++) {
      fn(i);
      const now = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(now - last);
      last = now;
    }
    return gaps;
  }, [n, step]);
}

const { browser, url, close } = await startBench(out, ['--outDir', out]);
const open = async (s, storage) => {
  const opened = await openPage(browser, url, { fixtures: fixtures(s), storage });
  await opened.page.waitForSelector('.views button[data-view="lanes"]');
  await opened.page.waitForTimeout(1000);
  return opened;
};

// ---- board ---------------------------------------------------------------------------

const boardState = state(TASKS);
const FIRST = 5 * 30;
// From the button to the frame that shows the board's first cards.
const enterLanes = (page) => page.evaluate(async (first) => {
  const t0 = performance.now();
  document.querySelector('.views button[data-view="lanes"]').click();
  await new Promise((ok) => {
    const check = () => (document.querySelectorAll('.board [data-task-id]').length >= first ? ok() : requestAnimationFrame(check));
    check();
  });
  await new Promise((r) => requestAnimationFrame(r));
  return performance.now() - t0;
}, FIRST);
const enter = { full: [], again: [], filtered: [] };
let touched = [];
let dragGaps = [];
for (let run = 0; run < RUNS; run++) {
  const quiet = await open(boardState, { 'zenta.sideFilter': 'waiting' });
  enter.filtered.push(await enterLanes(quiet.page));
  await quiet.context.close();
  const { context, page } = await open(boardState, null);
  enter.full.push(await enterLanes(page));
  await page.click('.views button[data-view="tabs"]');
  await page.waitForTimeout(500);
  enter.again.push(await enterLanes(page));
  if (run === 0) {
    touched = await page.evaluate(async () => {
      const board = document.querySelector('.board');
      const counts = [];
      for (let i = 0; i < 100; i++) {
        const id = `t${(i * 37) % 2000}`;
        const nodes = new Set();
        const obs = new MutationObserver((records) => { for (const m of records) nodes.add(m.target); });
        obs.observe(board, { subtree: true, childList: true, attributes: true, characterData: true });
        window.__test.emit('task-column', { task_id: id, column: ['backlog', 'done'][i % 2], column_since: 5000 + i, pinned: true });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
        obs.disconnect();
        counts.push(nodes.size);
      }
      return counts;
    });
    const card = await page.locator('.board [data-task-id] .card').first().boundingBox();
    await page.mouse.move(card.x + 40, card.y + 20);
    await page.mouse.down();
    await page.mouse.move(card.x + 60, card.y + 20);
    dragGaps = await frames(page, 120, `window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: ${card.x} + 60 + i * 4, clientY: ${card.y} + 20 + (i % 40), bubbles: true }));`);
    await page.mouse.up();
  }
  await context.close();
}

// ---- canvas ---------------------------------------------------------------------------

const links = [];
for (let i = 0; i < CARDS; i++) links.push({ id: `l${i}`, from: `t${i}`, to: `t${(i + 1) % CARDS}`, msgs: i, tokens: i * 10 });
const { context, page } = await open(state(CARDS, links), { 'zenta.mode': 'canvas' });
for (let i = 0; i < CARDS; i++) await page.click(`.sidebar [data-task-id="t${i}"] button.open`);
await page.waitForFunction((n) => document.querySelectorAll('.pane.card').length === n && document.querySelectorAll('svg.links path.link').length === n, CARDS);
await page.keyboard.press('Control+0');
await page.waitForTimeout(600);
const head = await page.locator('.pane.card .head').first().boundingBox();
await page.mouse.move(head.x + 60, head.y + 10);
await page.mouse.down();
await page.mouse.move(head.x + 70, head.y + 10);
const canvasDrag = await frames(page, 120, `window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 1, clientX: ${head.x} + 70 + i * 3, clientY: ${head.y} + 10 + (i % 30), bubbles: true }));`);
await page.mouse.up();
const zoomGaps = await frames(page, 40, `document.querySelector(i % 2 ? '.toolbar [aria-label="Zoom out"]' : '.toolbar [aria-label="Zoom in"]').click();`);
// One step more, and every frame for a second after it.
const restGaps = await frames(page, 60, `if (i === 0) document.querySelector('.toolbar [aria-label="Zoom in"]').click();`);
const flow = await page.evaluate(async () => {
  let most = 0;
  for (let i = 0; i < 1000; i++) {
    window.__test.emit('link-flow', { link_id: `l${i % 30}`, dir: i % 3 ? 'to' : 'from' });
    most = Math.max(most, document.querySelectorAll('svg.links circle.flow').length);
    await new Promise((r) => setTimeout(r, 10));
  }
  await new Promise((r) => setTimeout(r, 1400));
  return { most, left: document.querySelectorAll('svg.links circle.flow').length };
});
await context.close();
await close();

const lines = [
  `Board of a project with ${TASKS} tasks among ${PROJECTS} projects; canvas of ${CARDS} agent cards and ${CARDS} links (headless Chromium, fake host):`,
  `- lanes button to the board shown, sidebar listing the 2,000 tasks: median ${ms(median(enter.full))}, worst ${ms(Math.max(...enter.full))}; `
    + `again later: median ${ms(median(enter.again))}; sidebar filtered to none: median ${ms(median(enter.filtered))} (${RUNS} loads)`,
  `- board elements changed per task-column event: median ${median(touched)}, most ${Math.max(...touched)}`,
  `- frames during a card drag on the board: median ${ms(median(dragGaps))}, p95 ${ms(p95(dragGaps))}`,
  `- frames during a card drag on the canvas: median ${ms(median(canvasDrag))}, p95 ${ms(p95(canvasDrag))}`,
  `- frames during zoom steps: median ${ms(median(zoomGaps))}, p95 ${ms(p95(zoomGaps))}`,
  `- the longest frame once the zoom rests: ${ms(Math.max(...restGaps))}`,
  `- 100 link-flow events a second for 10 s: at most ${flow.most} dots at once, ${flow.left} left after`,
];
report('the board and the canvas', lines);
