// What the page's benchmarks share: the state of 50 projects and 2,000 tasks,
// starting the built page in headless Chromium, the figures' statistics and
// printing them (also as Markdown with `--out FILE`).
import { writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { build, findChromium, serve } from './kit.mjs';

export const PROJECTS = 50;
export const TASKS = 2000;

// A get_state answer of PROJECTS projects and `tasks` tasks titled "Task
// number i", spread over the projects unless `projectOf` says where each goes.
// `task(i)` adds to or changes task i's record, `status(i)` gives its status
// (none when it gives nothing); `extra` adds to the snapshot.
export function bigState({ tasks = TASKS, projectOf = (i) => `p${i % PROJECTS}`, git = false, columns = [],
                           task = () => ({}), status = () => undefined, extra = {} } = {}) {
  const projects = [];
  for (let p = 0; p < PROJECTS; p++) {
    projects.push({ id: `p${p}`, name: `project-${p}`, location: { kind: 'local', path: `/src/p${p}` }, base_branch: 'main',
                    git, board: { columns }, repos: [] });
  }
  const list = [];
  const statuses = {};
  for (let i = 0; i < tasks; i++) {
    const id = `t${i}`;
    list.push({ id, project_id: projectOf(i), title: `Task number ${i}`, prompt: '', branch: `zenta/${id}`,
                worktree: `/w/${id}`, agent: 'claude', port: 3100, created_at: 1, started: true, draft: null,
                column: 'progress', column_since: 1, pinned: false, pr: null, in_project: false, repos: [], ...task(i) });
    const s = status(i);
    if (s) statuses[id] = s;
  }
  return { projects, tasks: list, statuses, distros: [], links: [], handles: {}, links_paused: false, packaged: false,
           platform: 'linux', settings: { language: 'en', claude_usage: false }, ...extra };
}

// The four statuses in turn, for `bigState`'s `status`.
export const everyStatus = (i) => ['working', 'waiting', 'idle', 'done'][i % 4];

// Builds the page into `out` (with vite's `args`), serves it and starts
// Chromium; `close` ends both.
export async function startBench(out, args = []) {
  build(out, args);
  const server = await serve(out);
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true });
  return {
    browser,
    url: `http://127.0.0.1:${server.address().port}/`,
    close: async () => { await browser.close(); server.close(); },
  };
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];

// Prints the figures and, with `--out FILE` on the command line, writes them
// under the heading "Benchmark: `title`".
export function report(title, lines) {
  console.log(lines.join('\n'));
  const at = process.argv.indexOf('--out');
  if (at > 0) writeFileSync(process.argv[at + 1], `# Benchmark: ${title}\n\n${lines.join('\n')}\n`);
}
