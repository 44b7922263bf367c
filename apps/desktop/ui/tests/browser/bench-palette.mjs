// Benchmark of the command palette with 50 projects and 2,000 tasks in
// headless Chromium with the fake host. Keystrokes: a few queries typed one
// key at a time, each key's time from its keydown to the frame after the list
// changed, and the input's handling alone (matching and the list's changes),
// against the same keys in a plain box whose list is an `includes` scan over
// the same labels, redrawn whole; both again with the working agents' status
// dots standing still, for the share of the page's own restyling. Status
// events while the palette is open:
// what the items' rebuild adds to a task-status event (against the same
// events with the palette closed), and how many elements of the open list
// each event changes, for a task the list does not show and for one it does.
// Prints the figures; `--out FILE` also writes them as Markdown.
import { PROJECTS, TASKS, bigState, everyStatus, median, p95, report, startBench } from './bench-kit.mjs';
import { dist, openPage } from './kit.mjs';

const RUNS = 5;
const EVENTS = 100;
const QUERIES = ['number 1999', 'project-42', 'claude working', 'settings'];
// The rows the palette draws before its list is scrolled.
const ROWS = 50;

const { browser, url, close } = await startBench(dist);
const fixtures = { get_state: { value: bigState({ status: everyStatus }) }, memory_mb: { value: 1 } };
const { page } = await openPage(browser, url, { fixtures });
await page.waitForFunction((n) => document.querySelectorAll('.sidebar [data-task-id]').length === n, TASKS, { timeout: 60000 });

// In the page: each keydown's time; the input it causes is handled between
// the first and the last listener on the window (the list's changes land in
// the microtasks after the page's own listener), and drawn in the frame after.
// Rows are counted when handled and again after that frame.
await page.evaluate(() => {
  const b = window.__bench = { keys: [], down: 0 };
  let start = 0;
  window.addEventListener('keydown', (e) => { b.down = e.timeStamp; }, true);
  window.addEventListener('input', () => { start = performance.now(); }, true);
  window.addEventListener('input', (e) => {
    if (!b.down) return;
    const sel = e.target.classList.contains('plain-input') ? '.plain-list > div' : '[role="listbox"] [role="option"]';
    const rows = () => document.querySelectorAll(sel).length;
    const down = b.down;
    const handled = performance.now() - start;
    const then = rows();
    b.down = 0;
    requestAnimationFrame(() => setTimeout(() => {
      b.keys.push({ ms: performance.now() - down, handled, rows: then, settled: then === rows() });
    }));
  });
});

const openPalette = async () => {
  await page.keyboard.press('Control+k');
  await page.waitForSelector('[role="combobox"]:focus');
  await page.waitForTimeout(300);
};
const closePalette = async () => {
  await page.keyboard.press('Escape');
  await page.waitForSelector('[role="combobox"]', { state: 'detached' });
};
// Types `q` one key at a time, each after the last one's frame; its samples.
const typeQuery = async (q) => {
  const from = await page.evaluate(() => window.__bench.keys.length);
  for (let i = 0; i < q.length; i++) {
    await page.keyboard.type(q[i]);
    await page.waitForFunction((n) => window.__bench.keys.length === n, from + i + 1, { polling: 5 });
  }
  return page.evaluate((n) => window.__bench.keys.slice(n), from);
};

// The palette's labels with an empty query, in its order: the list scrolled
// to its end until it draws no more.
await openPalette();
const labels = await page.evaluate(async () => {
  const list = document.querySelector('[role="listbox"]');
  for (let n = -1; n !== list.children.length;) {
    n = list.children.length;
    list.scrollTop = list.scrollHeight;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
  }
  return [...list.querySelectorAll('[role="option"] .label')].map((e) => e.textContent);
});
const allRows = labels.length;
await closePalette();

// The plain box: an input over a list of the first ROWS matches of an
// `includes` scan, redrawn whole.
await page.evaluate(([ls, most]) => {
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;top:14vh;left:0;right:0;margin:0 auto;width:600px;z-index:100;background:#222';
  box.innerHTML = '<input class="plain-input" style="width:100%"><div class="plain-list" style="max-height:420px;overflow-y:auto"></div>';
  document.body.append(box);
  const lower = ls.map((l) => l.toLowerCase());
  const list = box.querySelector('.plain-list');
  const input = box.querySelector('input');
  const draw = () => {
    const q = input.value.toLowerCase();
    const rows = [];
    for (let i = 0; i < lower.length && rows.length < most; i++) {
      if (!lower[i].includes(q)) continue;
      const row = document.createElement('div');
      row.textContent = ls[i];
      rows.push(row);
    }
    list.replaceChildren(...rows);
  };
  input.addEventListener('input', draw);
  draw();
  box.hidden = true;
}, [labels, ROWS]);

// The queries typed `runs` times, a key at a time, in the palette and then in
// the plain box, their samples into `palette` and `plain`.
const typeAll = async (runs, palette, plain) => {
  for (let run = 0; run < runs; run++) {
    for (const q of QUERIES) {
      await openPalette();
      palette.push(...await typeQuery(q));
      await closePalette();
      await page.evaluate(() => {
        const input = document.querySelector('.plain-input');
        input.parentElement.hidden = false;
        input.value = '';
        input.dispatchEvent(new Event('input'));
        input.focus();
      });
      plain.push(...await typeQuery(q));
      await page.evaluate(() => { document.querySelector('.plain-input').parentElement.hidden = true; });
    }
  }
};
const palette = [];
const plain = [];
await typeAll(RUNS, palette, plain);
// Again with the pulse of the working agents' dots stopped: each of the 500
// is restyled whenever anything on the page changes, for both boxes alike.
const still = { palette: [], plain: [] };
const pulse = await page.addStyleTag({ content: '.dot.working::after { animation: none !important; }' });
await typeAll(2, still.palette, still.plain);
await pulse.evaluate((e) => e.remove());

// Status events on the tasks of one project, each project's tasks being every
// PROJECTS-th: with the palette closed, open on a query that shows
// project-42's tasks, and open on the whole list (which draws project-0's
// first). The time is the event's handling with the microtasks it queued,
// the page's updates; `late` counts the events whose row in the list did not
// show the new status by then.
const statusEvents = (project) => page.evaluate(async ([n, ids]) => {
  const times = [];
  const changed = [];
  let late = 0;
  for (let i = 0; i < n; i++) {
    const id = ids[i % ids.length];
    const before = document.querySelector(`.sidebar [data-task-id="${id}"] .dot`).className;
    const want = before.includes('working') ? 'done' : 'working';
    const list = document.querySelector('[role="listbox"]');
    const nodes = new Set();
    const obs = new MutationObserver((records) => { for (const m of records) nodes.add(m.target); });
    if (list) obs.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
    const t0 = performance.now();
    window.__test.emit('task-status', { task_id: id, status: want });
    await new Promise((ok) => queueMicrotask(ok));
    times.push(performance.now() - t0);
    const row = list?.querySelector(`[data-key="task:${id}"] .dot`);
    if (row && !row.classList.contains(want)) late += 1;
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
    obs.disconnect();
    changed.push(nodes.size);
  }
  return { times, changed, late };
}, [EVENTS, Array.from({ length: TASKS / PROJECTS }, (_, k) => `t${project + PROJECTS * k}`)]);
const closed = await statusEvents(3);
await openPalette();
await typeQuery('project-42');
const hidden = await statusEvents(3);
const shown = await statusEvents(42);
await closePalette();
await openPalette();
const whole = await statusEvents(0);
await closePalette();
await close();

const ms = (x) => `${x.toFixed(2)} ms`;
const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
const most = (xs) => Math.max(...xs);
// Median and p95 of one figure of the keystrokes, with the palette's against
// the plain box's.
const keys = (what, pick) => {
  const a = palette.map(pick);
  const b = plain.map(pick);
  return `- ${what}: median ${ms(median(a))}, p95 ${ms(p95(a))}; plain box: median ${ms(median(b))}, p95 ${ms(p95(b))} `
    + `(${ratio(median(a), median(b))} at the median, ${ratio(p95(a), p95(b))} at p95)`;
};
const unsettled = [...palette, ...plain, ...still.palette, ...still.plain].filter((k) => !k.settled).length;
report('the command palette', [
  `Command palette over ${PROJECTS} projects and ${TASKS} tasks, ${allRows} rows with no query (headless Chromium, fake host, `
    + `${RUNS} times ${QUERIES.map((q) => `"${q}"`).join(', ')} typed a key at a time, ${palette.length} keys; `
    + `the plain box an input over the first ${ROWS} matches of an includes scan of the same labels, redrawn whole):`,
  keys('keydown to the frame after the list changed', (k) => k.ms),
  keys('the input handled (matching and the list\'s changes)', (k) => k.handled),
  `- keydown to the frame with the working dots' pulse stopped: palette median ${ms(median(still.palette.map((k) => k.ms)))}, `
    + `plain box ${ms(median(still.plain.map((k) => k.ms)))} (${ratio(median(still.palette.map((k) => k.ms)), median(still.plain.map((k) => k.ms)))})`,
  `- rows in the list after a key: at most ${most(palette.map((k) => k.rows))} (plain box: ${most(plain.map((k) => k.rows))})`
    + (unsettled ? `; ${unsettled} keys whose list changed after their input was handled, too early a time` : ''),
  `- task-status event with the palette closed: median ${ms(median(closed.times))}, p95 ${ms(p95(closed.times))}`,
  `- open on a query, a task it does not show: median ${ms(median(hidden.times))} (${ratio(median(hidden.times), median(closed.times))} closed), `
    + `list elements changed: most ${most(hidden.changed)}`,
  `- open on a query, a task it shows: median ${ms(median(shown.times))} (${ratio(median(shown.times), median(closed.times))}), `
    + `list elements changed: median ${median(shown.changed)}, most ${most(shown.changed)}`,
  `- open on the whole list, a task it shows: median ${ms(median(whole.times))} (${ratio(median(whole.times), median(closed.times))}), `
    + `list elements changed: median ${median(whole.changed)}, most ${most(whole.changed)}`,
  ...[hidden, shown, whole].some((r) => r.late) ? ['- some rows showed the new status only after the events\' microtasks: the times are too short'] : [],
]);
