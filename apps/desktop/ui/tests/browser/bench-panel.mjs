// Benchmark of the task panel in headless Chromium with the fake host: the
// time from a task_diff reply at the core's 400,000-byte cut to the whole
// diff shown in its dialog, and from a task_changes reply of 2,000 files to
// the panel's rows drawn (with how many rows were built). Prints the
// figures; `--out FILE` also writes them as Markdown.
import { installFakeHost } from './fake-host.js';
import { median, report, startBench } from './bench-kit.mjs';
import { dist } from './kit.mjs';

const RUNS = 7;
const DIFF_BYTES = 400000;
const FILES = 2000;

function diffText() {
  const lines = ['diff --git a/src/big.ts b/src/big.ts', '--- a/src/big.ts', '+++ b/src/big.ts', '@@ -1,5000 +1,5000 @@'];
  let size = lines.join('\n').length;
  for (let i = 0; size < DIFF_BYTES; i++) {
    const line = `${i % 2 ? '+' : '-'}  const value${i} = compute(${i}, "some text of a changed line");`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join('\n').slice(0, DIFF_BYTES);
}

const task = { id: 't1', project_id: 'p1', title: 'Big change', prompt: '', branch: 'zenta/big', worktree: '/w/big',
  agent: 'claude', port: 3100, created_at: 1, started: true, draft: null, column: 'progress', column_since: 1,
  pinned: false, pr: null, in_project: false, repos: [] };
const fixtures = (diff) => ({
  get_state: { value: {
    projects: [{ id: 'p1', name: 'p1', location: { kind: 'local', path: '/src/p1' }, base_branch: 'main', git: true,
                 board: { columns: [] }, repos: [] }],
    tasks: [task], statuses: {}, distros: [], links: [], handles: {}, links_paused: false, packaged: false,
    platform: 'linux', settings: { language: 'en', claude_usage: false },
  } },
  memory_mb: { value: 1 },
  task_changes: { value: { files: Array.from({ length: FILES }, (_, i) => ({ path: `src/f${i}.ts`, added: i, removed: 1, kind: 'changed' })), failed: null } },
  task_diff: { value: diff },
});

// In the page before its scripts: note when the two replies come, when the
// panel has its rows and when the dialog holds every line.
function probe(lines) {
  const invoke = window.__zentaHost.invoke;
  window.__bench = {};
  window.__zentaHost.invoke = (name, ...rest) => {
    const r = invoke(name, ...rest);
    if (name !== 'task_changes' && name !== 'task_diff') return r;
    return r.then((v) => { window.__bench[name] = performance.now(); return v; });
  };
  new MutationObserver(() => {
    const b = window.__bench;
    if (!b.rows && document.querySelectorAll('.task-panel .file').length > 0) b.rows = performance.now();
    // Shown: the frame after the one that holds every line has been drawn.
    if (!b.full && document.querySelectorAll('.diff span').length === lines) {
      b.full = performance.now();
      requestAnimationFrame(() => setTimeout(() => { b.shown = performance.now(); }));
    }
  }).observe(document, { childList: true, subtree: true });
}

const { browser, url, close } = await startBench(dist);
const diff = diffText();
const lines = diff.split('\n').length;
const shown = [];
const drawn = [];
let rows = 0;
for (let run = 0; run < RUNS; run++) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(installFakeHost, { fixtures: fixtures(diff) });
  await page.addInitScript(probe, lines);
  await page.goto(url);
  await page.waitForSelector('[data-task-id="t1"] .open');
  await page.click('[data-task-id="t1"] .open');
  await page.waitForFunction(() => window.__bench.rows > 0, null, { timeout: 60000 });
  drawn.push(await page.evaluate(() => window.__bench.rows - window.__bench.task_changes));
  rows = await page.locator('.task-panel .file').count();
  await page.click('.task-panel button[aria-label="View the whole diff"]');
  await page.waitForFunction(() => window.__bench.shown > 0, null, { timeout: 60000 });
  shown.push(await page.evaluate(() => window.__bench.shown - window.__bench.task_diff));
  await context.close();
}
await close();

const ms = (x) => `${x.toFixed(1)} ms`;
const out = [
  `Task panel (headless Chromium, fake host, ${RUNS} runs):`,
  `- task_diff reply of ${diff.length} bytes (${lines} lines) to the whole diff in its dialog: median ${ms(median(shown))}, worst ${ms(Math.max(...shown))}`,
  `- task_changes reply of ${FILES} files to the panel's rows: median ${ms(median(drawn))}, worst ${ms(Math.max(...drawn))}, ${rows} rows built`,
];
report('the task panel', out);
