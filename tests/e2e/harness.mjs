// The end-to-end kit: a private X server and D-Bus session per environment,
// a home, data and XDG folders in a temporary folder, WebKitWebDriver, and a
// small WebDriver client over fetch.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const buildDir = process.env.ZENTA_BUILD_DIR || path.resolve(import.meta.dirname, '../../build/release');
// Pictures of the window that the suites keep.
export const artefacts = path.join(buildDir, 'test-artefacts');

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

function readLine(child, stream = 'stdout') {
  return new Promise((resolve, reject) => {
    let buf = '';
    const onData = (d) => {
      buf += d;
      const i = buf.indexOf('\n');
      if (i >= 0) {
        child[stream].off('data', onData);
        resolve(buf.slice(0, i).trim());
      }
    };
    child[stream].on('data', onData);
    child.on('exit', (code) => reject(new Error(`${child.spawnfile} exited with ${code} before it was ready`)));
  });
}

// The processes of /proc as pid -> { ppid, state, start } (start: the
// clock tick it started at, which tells a pid that was reused).
function processTable() {
  const table = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
    } catch {
      continue;
    }
    // After the name in parentheses: state, ppid, ... starttime is the 20th.
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    table.set(Number(d), { ppid: Number(f[1]), state: f[0], start: f[19] });
  }
  return table;
}

// `roots` and every process below them, however deep.
function descendants(roots, table) {
  const found = new Map();
  const queue = roots.filter((pid) => table.has(pid));
  while (queue.length) {
    const pid = queue.shift();
    if (found.has(pid)) continue;
    found.set(pid, table.get(pid).start);
    for (const [child, p] of table) if (p.ppid === pid) queue.push(child);
  }
  return found;
}

function signal(pid, sig) {
  try {
    process.kill(pid, sig);
  } catch {}
}

// Ends `children` and everything they started (the program, its web
// processes, the terminals' shells and agents), and returns once none of
// them runs any more: only then may their folders go. Each process is
// stopped first, so that none can start another while the tree is gathered.
async function endProcessTree(children) {
  const roots = children.filter((c) => c.exitCode === null && c.signalCode === null).map((c) => c.pid);
  const tree = new Map();
  for (let round = 0; round < 50; round++) {
    const found = descendants(roots, processTable());
    let fresh = 0;
    for (const [pid, start] of found) {
      if (tree.has(pid)) continue;
      tree.set(pid, start);
      signal(pid, 'SIGSTOP');
      fresh++;
    }
    if (!fresh) break;
  }
  for (const pid of tree.keys()) signal(pid, 'SIGKILL');
  // A process is gone when its pid is free, reused or a zombie (which holds
  // no file and no folder). No time limit: a busy machine only makes it slower.
  for (;;) {
    const table = processTable();
    const left = [...tree].filter(([pid, start]) => {
      const p = table.get(pid);
      return p && p.start === start && p.state !== 'Z';
    });
    if (!left.length) break;
    await sleep(20);
  }
  await Promise.all(children.map((c) => c.exited));
}

// A world of its own: X display, session bus and folders. `close()` ends
// every process it started, and the processes those started, and removes
// the folder once all of them have exited.
export async function startEnv() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zenta-e2e-'));
  const dirs = {};
  for (const d of ['home', 'data', 'xdg-data', 'xdg-config', 'xdg-cache', 'xdg-state', 'runtime']) {
    dirs[d] = path.join(root, d);
    fs.mkdirSync(dirs[d], { recursive: true, mode: 0o700 });
  }
  const procs = [];
  const watch = (child) => {
    child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    procs.push(child);
    return child;
  };
  const xvfb = watch(spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  }));
  const display = ':' + (await readLine(xvfb));
  const dbus = watch(spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  }));
  const busAddress = await readLine(dbus);
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: dirs.home,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    XDG_DATA_HOME: dirs['xdg-data'],
    XDG_CONFIG_HOME: dirs['xdg-config'],
    XDG_CACHE_HOME: dirs['xdg-cache'],
    XDG_STATE_HOME: dirs['xdg-state'],
    XDG_RUNTIME_DIR: dirs.runtime,
    ZENTA_DATA_DIR: dirs.data,
    // No GPU under Xvfb: software paths, and no sandbox helper to set up.
    LIBGL_ALWAYS_SOFTWARE: '1',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
  };
  if (process.env.ZENTA_WEB_CONSOLE) env.ZENTA_WEB_CONSOLE = '1';
  return {
    root,
    dirs,
    env,
    procs,
    spawn(cmd, args = [], extraEnv = {}, opts = {}) {
      const child = spawn(cmd, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'], ...opts });
      child.output = '';
      child.stdout.on('data', (d) => (child.output += d));
      child.stderr.on('data', (d) => (child.output += d));
      return watch(child);
    },
    async close() {
      await endProcessTree(procs);
      // Nothing the world started runs any more; a process that escaped the
      // tree (one that detached itself twice) may still be writing, so the
      // removal is tried again until nothing new appears.
      for (let i = 0; ; i++) {
        try {
          fs.rmSync(root, { recursive: true, force: true });
          return;
        } catch (e) {
          if (i === 20) throw e;
          await sleep(100);
        }
      }
    },
  };
}

export async function startDriver(world, extraEnv = {}) {
  const port = await freePort();
  const driver = world.spawn('WebKitWebDriver', [`--port=${port}`], extraEnv);
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    try {
      const r = await fetch(base + '/status');
      if (r.ok) return { base, driver };
    } catch {}
    await sleep(25);
  }
  throw new Error('WebKitWebDriver did not start: ' + driver.output);
}

async function wd(method, url, body, signal) {
  const r = await fetch(url, {
    method,
    signal,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const j = await r.json();
  if (!r.ok) {
    const v = j.value || {};
    throw new Error(`WebDriver ${method} ${url}: ${v.error}: ${v.message}`);
  }
  return j.value;
}

// A session on `binary` started by the driver with `args`.
export async function newSession(drv, binary, args = ['--automation'], signal = undefined) {
  const v = await wd('POST', drv.base + '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  }, signal);
  const url = `${drv.base}/session/${v.sessionId}`;
  return {
    id: v.sessionId,
    // Runs `fn` (its source) in the page; returns what it returns or resolves to.
    run(fn, ...args) {
      const script = `const f = (${fn.toString()}); const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => f(...Array.prototype.slice.call(arguments, 0, -1)))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e && e.message !== undefined ? e.message : e) }));`;
      return wd('POST', url + '/execute/async', { script, args }).then((r) => {
        if (r && 'err' in r) throw new PageError(r.err);
        return r ? r.ok : r;
      });
    },
    // One WebDriver command of the session, bounded like a script.
    send: (method, sub, body) => wd(method, url + sub, body, AbortSignal.timeout(60000)),
    rect: () => wd('GET', url + '/window/rect'),
    setRect: (r) => wd('POST', url + '/window/rect', r),
    refresh: () => wd('POST', url + '/refresh', {}),
    // Real input: WebDriver action sequences (pointer moves, presses, keys),
    // and keys typed into the element that holds the focus.
    act: (actions) => wd('POST', url + '/actions', { actions }).then(() => wd('DELETE', url + '/actions')),
    typeKeys: async (text) => {
      const el = await wd('GET', url + '/element/active');
      await wd('POST', `${url}/element/${Object.values(el)[0]}/value`, { text });
    },
    // Keys typed into the element a CSS selector finds; it takes the focus first.
    typeInto: async (selector, text) => {
      const el = await wd('POST', url + '/element', { using: 'css selector', value: selector });
      await wd('POST', `${url}/element/${Object.values(el)[0]}/value`, { text });
    },
    screenshot: () => wd('GET', url + '/screenshot', undefined, AbortSignal.timeout(60000))
      .then((b64) => Buffer.from(b64, 'base64')),
    url: () => wd('GET', url + '/url'),
    timeouts: (t) => wd('POST', url + '/timeouts', t),
    // Bounded: a driver stuck in an earlier command must not keep the suite
    // from ending (the world's close kills it anyway).
    close: () => wd('DELETE', url, undefined, AbortSignal.timeout(10000)).catch(() => {}),
  };
}

// The program's window through a new session: scripts may take a minute, the
// window is 1440x900, and the page has drawn its sidebar.
export async function openWindow(drv, binary) {
  const s = await newSession(drv, binary);
  await s.timeouts({ script: 60000 });
  await s.setRect({ width: 1440, height: 900 });
  await until(() => s.run(() => document.querySelector('.sidebar') !== null), 'the page');
  return s;
}

// The program in its window at 1440 x 900, driven through WebKitWebDriver,
// with the fake agents first on the PATH of its login shells (from the home
// folder's profile, as a user's own agents would be, followed by `profile`);
// `driverEnv` reaches the program and its terminals. Resolves once the page is up.
export async function openProgram(world, driverEnv = {}, profile = '') {
  const fakes = path.resolve(import.meta.dirname, '../fakes');
  fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'), `export PATH='${fakes}':"$PATH"\n${profile}`);
  const drv = await startDriver(world, { SHELL: '/bin/bash', ...driverEnv });
  return { drv, s: await openWindow(drv, path.join(buildDir, 'apps/desktop/zenta')) };
}

// Through the bridge: a project of a folder (its id), and a Claude Code task
// of it, started (with its branch and worktree) unless it is a draft.
export async function addProject(s, folder) {
  return (await s.run((p) => window.__zentaHost.invoke('add_project', { path: p, distro: null, mode: null }), folder)).id;
}
export function createTask(s, projectId, prompt, draft = false) {
  return s.run((input) => window.__zentaHost.invoke('create_task', { input }), {
    project_id: projectId, prompt, agent: 'claude', branch: null, existing_branch: false, install_deps: false,
    draft, in_project: false, after: null,
  });
}

// A started task (createTask) of a fresh repository `name` in the home
// folder, its pane opened from the sidebar after a reload; returns the task.
export async function openTask(s, world, prompt, name = 'shop') {
  const folder = path.join(world.dirs.home, name);
  gitRepo(folder, `# ${name}\n`);
  const task = await createTask(s, await addProject(s, folder), prompt);
  await s.refresh();
  const open = `.sidebar [data-task-id="${task.id}"] button.open`;
  await until(() => s.run((q) => document.querySelector(q) !== null, open), 'the task');
  await s.run((q) => document.querySelector(q).click(), open);
  return task;
}

export class PageError extends Error {}

// A picture of the session's window kept as `name` in the build folder's
// test-artefacts, to look at after the run; returns its bytes.
export async function picture(session, name) {
  const png = await session.screenshot();
  fs.mkdirSync(artefacts, { recursive: true });
  fs.writeFileSync(path.join(artefacts, name), png);
  return png;
}

// Small page helpers over the session `session()` gives (it may be made
// after the helpers): a command through the host, an element's text with
// its white space folded, a click, real key chords and pointer presses, and
// every toast text the page showed since watchToasts, since one may replace
// another before it is looked at.
export function pageHelpers(session) {
  const run = (...a) => session().run(...a);
  return {
    // The keys pressed in order and released in reverse, as a hand plays
    // Ctrl+Shift+K ('\uE009', '\uE008', 'k').
    chord: (...keys) => session().act([{ type: 'key', id: 'keyboard', actions: [
      ...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value })),
    ] }]),
    // The real pointer pressed on the middle of what `selector` finds, once
    // no dialog is still moving into place.
    press: async (selector) => {
      const at = await until(() => run((q) => {
        const el = document.querySelector(q);
        if (!el || document.querySelector('.modal-backdrop')?.getAnimations({ subtree: true }).length) return null;
        el.scrollIntoView({ block: 'nearest' });
        const r = el.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      }, selector), selector);
      await session().act([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', x: at.x, y: at.y, duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      ] }]);
    },
    invoke: (name, args) => run((name, args) => window.__zentaHost.invoke(name, args), name, args),
    text: (selector) => run((sel) => document.querySelector(sel)?.textContent.replace(/\s+/g, ' ').trim() ?? null, selector),
    click: (selector) => run((sel) => {
      const el = document.querySelector(sel);
      if (!el) throw new Error(`nothing matches ${sel}`);
      el.click();
    }, selector),
    watchToasts: () => run(() => {
      window.__toasts = [];
      new MutationObserver(() => {
        const t = document.querySelector('.toast')?.textContent.replace(/\s+/g, ' ').trim();
        if (t && window.__toasts.at(-1) !== t) window.__toasts.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    }),
    toast: (want) => until(() => run((w) => window.__toasts.includes(w), want), `the toast "${want}"`)
      .catch(async (e) => { throw new Error(`${e.message}; shown: ${JSON.stringify(await run(() => window.__toasts))}`); }),
  };
}

// Waits until `check()` returns a truthy value.
export async function until(check, what, ms = 15000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}: ${last}`);
}

// A git repository with one commit on main holding a README with `readme`.
export function gitRepo(folder, readme) {
  fs.mkdirSync(folder, { recursive: true });
  const git = (...args) => execFileSync('git', ['-c', 'user.name=Zenta Test', '-c', 'user.email=test@zenta.invalid', ...args],
                                      { cwd: folder, stdio: 'ignore' });
  git('init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(folder, 'README.md'), readme);
  git('add', 'README.md');
  git('commit', '-q', '-m', 'first');
}

// ---- processes, for the benchmarks ----

export function pidsOf(exe, home) {
  const real = fs.realpathSync(exe);
  const pids = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (fs.readlinkSync(`/proc/${d}/exe`) !== real) continue;
      if (fs.readFileSync(`/proc/${d}/environ`, 'utf8').includes(`HOME=${home}\0`)) pids.push(Number(d));
    } catch {}
  }
  return pids;
}

// Epoch milliseconds at which a process started (10 ms resolution).
export function startedAt(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]);
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const bootEpoch = Date.now() - uptime * 1000;
  return bootEpoch + (startTicks / 100) * 1000;
}

export function tree(pid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {}
  }
  const all = [];
  const walk = (p) => { all.push(p); for (const c of children.get(p) || []) walk(c); };
  walk(pid);
  return all;
}

export function memory(pid) {
  const rows = [];
  for (const p of tree(pid)) {
    try {
      const name = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      const roll = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const kb = (k) => Number((roll.match(new RegExp(`^${k}:\\s+(\\d+)`, 'm')) || [0, 0])[1]);
      rows.push({ name, rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 });
    } catch {}
  }
  return rows;
}
