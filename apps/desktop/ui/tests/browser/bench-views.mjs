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
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { installFakeHost } from './fake-host.js';
import { build, findChromium, serve, ui } from './kit.mjs';

const out = join(ui, 'dist-bench');
const PROJECTS = 50;
const TASKS = 2000;
const CARDS = 30;
const RUNS = 5;

const column = (id, rule) => ({ id, name: '', color: '#9aa3b2', rule });
const columns = [column('backlog', 'note'), column('progress', 'working'), column('waiting', 'waiting'),
  column('review', 'done'), column('done', null)];
const task = (id, projectId, i) => ({
  id, project_id: projectId, title: `Task number ${i}`, prompt: '', branch: `zenta/${id}`, worktree: `/w/${id}`,
  agent: 'claude', port: 3100, created_at: 1, started: true, draft: null, column: columns[i % 5].id, column_since: i,
  pinned: false, pr: null, in_project: false, repos: [],
});
function state(taskCount, links = []) {
  const projects = [];
  for (let p = 0; p < PROJECTS; p++) {
    projects.push({ id: `p${p}`, name: `project-${p}`, location: { kind: 'local', path: `/src/p${p}` }, base_branch: 'main',
                    git: true, board: { columns }, repos: [] });
  }
  const tasks = [];
  for (let i = 0; i < taskCount; i++) tasks.push(task(`t${i}`, 'p0', i));
  const handles = Object.fromEntries(tasks.slice(0, CARDS).map((x) => [x.id, `h${x.id}`]));
  return { projects, tasks, statuses: {}, distros: [], links, handles, links_paused: false, packaged: false,
           platform: 'linux', settings: { language: 'en', claude_usage: false } };
}
const fixtures = (s) => ({ get_state: { value: s }, memory_mb: { value: 1 }, base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } } });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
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

build(out, ['--outDir', out]);
const server = await serve(out);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
const open = async (s, storage) => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(installFakeHost, { fixtures: fixtures(s), storage });
  await page.goto(url);
  await page.waitForSelector('.views button[data-view="lanes"]');
  await page.waitForFunction(() => window.__test.calls.some((c) => c.name === 'get_state'));
  await page.waitForTimeout(1000);
  return { context, page };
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
await browser.close();
server.close();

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
console.log(lines.join('\n'));
const i = process.argv.indexOf('--out');
if (i > 0) writeFileSync(process.argv[i + 1], `# Benchmark: the board and the canvas\n\n${lines.join('\n')}\n`);
