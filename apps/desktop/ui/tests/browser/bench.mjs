// Benchmark of the sidebar with 50 projects and 2,000 tasks in headless
// Chromium with the fake host: the time from the get_state reply to the
// sidebar drawn, and from a task-status event to its dot updated, with the
// number of sidebar elements each status event touches. Prints the figures;
// `--out FILE` also writes them as Markdown.
import { installFakeHost } from './fake-host.js';
import { PROJECTS, TASKS, bigState, everyStatus, median, p95, report, startBench } from './bench-kit.mjs';
import { dist } from './kit.mjs';

const RUNS = 7;
const EVENTS = 200;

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

const { browser, url, close } = await startBench(dist);
const snapshot = bigState({ status: everyStatus });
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
await close();

const ms = (x) => `${x.toFixed(2)} ms`;
const lines = [
  `Sidebar with ${PROJECTS} projects and ${TASKS} tasks (headless Chromium, fake host, ${RUNS} loads, ${EVENTS} status events):`,
  `- get_state reply to the sidebar drawn: median ${ms(median(loads))}, worst ${ms(Math.max(...loads))}`,
  `- task-status event to its dot updated: median ${ms(median(updates))}, p95 ${ms(p95(updates))}`,
  `- sidebar elements changed per status event: median ${median(touched)}, most ${Math.max(...touched)} (of ${TASKS} rows)`,
];
report('the page\'s sidebar', lines);
