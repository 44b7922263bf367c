// Benchmark of the sidebar with 50 projects and 2,000 tasks in headless
// Chromium with the fake host: the time from the get_state reply to the
// sidebar drawn, and from a task-status event to its dot updated, with the
// number of sidebar elements each status event touches. Prints the figures;
// `--out FILE` also writes them as Markdown.
import { writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { installFakeHost } from './fake-host.js';
import { build, dist, findChromium, serve } from './kit.mjs';

const PROJECTS = 50;
const TASKS = 2000;
const RUNS = 7;
const EVENTS = 200;

function state() {
  const projects = [];
  const tasks = [];
  const statuses = {};
  for (let p = 0; p < PROJECTS; p++) {
    projects.push({ id: `p${p}`, name: `project-${p}`, location: { kind: 'local', path: `/src/p${p}` }, base_branch: 'main',
                    git: false, board: { columns: [] }, repos: [] });
  }
  for (let i = 0; i < TASKS; i++) {
    const id = `t${i}`;
    tasks.push({ id, project_id: `p${i % PROJECTS}`, title: `Task number ${i}`, prompt: '', branch: `zenta/${id}`,
                 worktree: `/w/${id}`, agent: 'claude', port: 3100, created_at: 1, started: true, draft: null,
                 column: 'progress', column_since: 1, pinned: false, pr: null, in_project: false, repos: [] });
    statuses[id] = ['working', 'waiting', 'idle', 'done'][i % 4];
  }
  return { projects, tasks, statuses, distros: [], links: [], handles: {}, links_paused: false, packaged: false,
           platform: 'linux', settings: { language: 'en', claude_usage: false } };
}

// In the page before its scripts: note when get_state answers and when the
// last task row appears.
function probe(total) {
  const invoke = window.__zentaHost.invoke;
  window.__bench = { replied: 0, drawn: 0 };
  window.__zentaHost.invoke = (name, ...rest) => {
    const r = invoke(name, ...rest);
    if (name !== 'get_state') return r;
    return r.then((v) => { window.__bench.replied = performance.now(); return v; });
  };
  new MutationObserver((_, obs) => {
    if (document.querySelectorAll('.sidebar [data-task-id]').length === total) {
      window.__bench.drawn = performance.now();
      obs.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];

build(dist, []);
const server = await serve(dist);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
const snapshot = state();
const loads = [];
const updates = [];
const touched = [];
for (let run = 0; run < RUNS; run++) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion: process.env.RM ? 'reduce' : 'no-preference' });
  const page = await context.newPage();
  await page.addInitScript(installFakeHost, { fixtures: { get_state: { value: snapshot }, memory_mb: { value: 1 } } });
  await page.addInitScript(probe, TASKS);
  await page.goto(url);
  await page.waitForFunction(() => window.__bench.drawn > 0, null, { timeout: 60000 });
  loads.push(await page.evaluate(() => window.__bench.drawn - window.__bench.replied));
  if (run === 0) {
    // Status events: the time until the task's dot shows the new status, and
    // how many elements of the sidebar changed for it.
    const r = await page.evaluate(async (n) => {
      const times = [];
      const changed = [];
      const side = document.querySelector('.sidebar');
      for (let i = 0; i < n; i++) {
        const id = `t${(i * 37) % 2000}`;
        const dot = document.querySelector(`.sidebar [data-task-id="${id}"] .dot`);
        const before = dot.className;
        const want = before.includes('working') ? 'done' : 'working';
        const nodes = new Set();
        const obs = new MutationObserver((records) => { for (const m of records) nodes.add(m.target); });
        obs.observe(side, { subtree: true, childList: true, attributes: true, characterData: true });
        const t0 = performance.now();
        window.__test.emit('task-status', { task_id: id, status: want });
        await new Promise((ok) => {
          const check = () => (dot.isConnected && dot.classList.contains(want) ? ok() : queueMicrotask(check));
          check();
        });
        times.push(performance.now() - t0);
        await new Promise((ok) => requestAnimationFrame(() => ok()));
        obs.disconnect();
        changed.push(nodes.size);
      }
      return { times, changed, rows: document.querySelectorAll('.sidebar [data-task-id]').length };
    }, EVENTS);
    updates.push(...r.times);
    touched.push(...r.changed);
  }
  await context.close();
}
await browser.close();
server.close();

const ms = (x) => `${x.toFixed(2)} ms`;
const lines = [
  `Sidebar with ${PROJECTS} projects and ${TASKS} tasks (headless Chromium, fake host, ${RUNS} loads, ${EVENTS} status events):`,
  `- get_state reply to the sidebar drawn: median ${ms(median(loads))}, worst ${ms(Math.max(...loads))}`,
  `- task-status event to its dot updated: median ${ms(median(updates))}, p95 ${ms(p95(updates))}`,
  `- sidebar elements changed per status event: median ${median(touched)}, most ${Math.max(...touched)} (of ${TASKS} rows)`,
];
console.log(lines.join('\n'));
const out = process.argv.indexOf('--out');
if (out > 0) writeFileSync(process.argv[out + 1], `# Benchmark: the page's sidebar\n\n${lines.join('\n')}\n`);
