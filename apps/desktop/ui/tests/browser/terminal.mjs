// Browser tests of the terminal view and the new task and add project dialogs
// in the built page, in headless Chromium with the fake host. On top of the
// shared fake host, this suite keeps the output channels the page hands over
// (so a test can push terminal output), lets a test change or hold answers
// while the page runs, and answers the folder picker.
import { join } from 'node:path';
import { Failure, expect, openPage, runSuite, ui, until } from './kit.mjs';

// Its own build folder, so it can build beside the other browser suites.
const out = join(ui, 'dist-term');

const MiB = 1024 * 1024;
const KiB = 1024;

const column = (id, rule) => ({ id, name: '', color: '#9aa3b2', rule });
const project = (id, extra = {}) => ({
  id, name: id, location: { kind: 'local', path: `/src/${id}` }, base_branch: 'main', git: true,
  board: { columns: [column('backlog', 'note'), column('progress', 'working'), column('done', null)] }, repos: [], ...extra,
});
const task = (id, projectId, extra = {}) => ({
  id, project_id: projectId, title: `Task ${id}`, prompt: '', branch: `zenta/${id}`, worktree: `/w/${id}`,
  agent: 'claude', port: 3100, created_at: 1, started: true, draft: null, column: 'progress', column_since: 1,
  pinned: false, pr: null, in_project: false, repos: [], ...extra,
});
const fixtures = (extra = {}, state = {}) => ({
  get_state: { value: {
    projects: [project('p1')], tasks: [task('t1', 'p1')], statuses: {}, distros: [], links: [], handles: {},
    links_paused: false, packaged: false, platform: 'linux', settings: { language: 'en', default_agent: 'claude' },
    ...state,
  } },
  crash_report: { value: null },
  memory_mb: { value: 200 },
  claude_usage: { value: null },
  base_status: { value: { behind: {}, ready: [], told: [], stopped: [] } },
  available_agents: { value: ['claude', 'codex', 'opencode'] },
  list_branches: { value: ['main', 'feature/a', 'feature/b'] },
  current_branch: { value: 'dev' },
  ...extra,
});

// Runs in the page after the fake host is installed.
function extendHost({ noWebgl }) {
  const h = window.__zentaHost;
  const plain = h.invoke.bind(h);
  const term = { channels: {}, held: {}, answers: {}, folder: null, holds: new Set() };
  window.__term = term;
  h.invoke = (name, args, headers) => {
    if (args && typeof args === 'object' && !(args instanceof Uint8Array)) {
      for (const v of Object.values(args)) if (v instanceof h.Channel) term.channels[args.termId ?? name] = v;
    }
    const answer = plain(name, args, headers);
    if (term.holds.has(name)) {
      return new Promise((ok, fail) => { (term.held[name] ??= []).push({ ok, fail }); });
    }
    if (name in term.answers) {
      const a = term.answers[name];
      return 'error' in a ? Promise.reject(a.error) : Promise.resolve(a.value);
    }
    return answer;
  };
  h.dialog.open = (opts) => {
    window.__test.calls.push({ name: 'dialog.open', args: opts });
    return Promise.resolve(term.folder);
  };
  // Text drawn by the DOM renderer can be read back; the GPU renderer's cannot.
  if (noWebgl) {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return /webgl/.test(type) ? null : get.call(this, type, ...rest);
    };
  }
  // Feeds a channel from inside the page: `n` chunks of `size` bytes, each a
  // line of printable text so the widget's parser has real work.
  term.push = (id, n, size, tag = 'x') => {
    const ch = term.channels[id];
    for (let i = 0; i < n; i++) {
      const head = `${tag}${String(i).padStart(6, '0')} `;
      const body = new Uint8Array(size);
      body.fill(0x2e);
      for (let k = 0; k < head.length; k++) body[k] = head.charCodeAt(k);
      body[size - 2] = 13;
      body[size - 1] = 10;
      ch.handler(body);
    }
  };
  term.text = (id) => [...document.querySelectorAll(`[data-terminal="${id}"] .xterm-rows > div`)]
    .map((r) => r.textContent).join('\n');
}

// ---- the runner ----------------------------------------------------------------

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

let browser;
let origin;

function open({ fx = fixtures(), storage = {}, noWebgl = true, viewport = { width: 1440, height: 900 } } = {}) {
  // The task panel stays closed: the terminals get the stage's whole width.
  return openPage(browser, origin, { fixtures: fx, storage: { 'zenta.panel': 'closed', ...storage }, extend: extendHost,
                                     extra: { noWebgl }, viewport, permissions: ['clipboard-read', 'clipboard-write'] });
}

const calls = (page, name) => page.evaluate((n) => window.__test.calls.filter((c) => !n || c.name === n), name);

// Where a text shows in a terminal's rows: the middle of its third character.
function spot(page, termId, needle) {
  return page.evaluate(([id, text]) => {
    const walker = document.createTreeWalker(document.querySelector(`[data-terminal="${id}"] .xterm-rows`), NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.textContent.indexOf(text);
      if (i < 0) continue;
      const range = document.createRange();
      range.setStart(n, i + 2);
      range.setEnd(n, i + 3);
      const r = range.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }
    return null;
  }, [termId, needle]);
}

// Opens task t1 from the sidebar and waits for its terminal; returns its id.
async function openTask(page, id = 't1') {
  await page.click(`[data-task-id="${id}"] button.open`);
  const c = await until(async () => (await calls(page, 'open_task_terminal'))[0]);
  await page.waitForFunction((termId) => !!window.__term.channels[termId], c.args.termId);
  return c.args;
}

// ---- output flow ---------------------------------------------------------------

test('20 MiB in 32 KiB chunks: acknowledged in order, each of at least 128 KiB, all but a remainder', async () => {
  const { page, errors } = await open();
  const { termId, cols, rows } = await openTask(page);
  expect(cols >= 20 && rows >= 5).toBe(true);
  await page.evaluate((id) => window.__term.push(id, 640, 32 * 1024), termId);
  const total = 20 * MiB;
  await until(async () => {
    const acks = await calls(page, 'pty_shown');
    return total - acks.reduce((a, c) => a + c.args.bytes, 0) < 128 * KiB;
  }, 60000);
  const acks = (await calls(page, 'pty_shown')).map((c) => c.args);
  for (const a of acks) {
    expect(a.id).toBe(termId);
    expect(a.bytes >= 131072).toBe(true);
  }
  const sum = acks.reduce((a, c) => a + c.bytes, 0);
  expect(sum <= total).toBe(true);
  // One call per 128 KiB, not one per chunk.
  expect(acks.length <= total / (128 * KiB)).toBe(true);
  // Everything reached the widget, the last line included.
  const mark = '\r\nEND-OF-FLOW\r\n';
  await page.evaluate(([id, m]) => window.__term.channels[id].handler(new TextEncoder().encode(m)), [termId, mark]);
  await until(() => page.evaluate((id) => window.__term.text(id).includes('END-OF-FLOW'), termId), 10000);
  // More output carries the remainder with it.
  await page.evaluate((id) => window.__term.push(id, 1, 128 * 1024, 'y'), termId);
  await until(async () => (await calls(page, 'pty_shown')).reduce((a, c) => a + c.args.bytes, 0)
    === total + mark.length + 128 * KiB);
  expect(errors).toEqual([]);
});

test('a terminal that prints 100 KiB sends no acknowledgement until 28 KiB more arrive', async () => {
  const { page } = await open();
  const { termId } = await openTask(page);
  await page.evaluate((id) => window.__term.push(id, 25, 4 * 1024), termId);
  await until(() => page.evaluate((id) => window.__term.text(id).includes('x000024'), termId));
  expect(await calls(page, 'pty_shown')).toEqual([]);
  await page.evaluate((id) => window.__term.push(id, 7, 4 * 1024, 'z'), termId);
  await until(async () => (await calls(page, 'pty_shown')).length === 1);
  expect((await calls(page, 'pty_shown'))[0].args).toEqual({ id: termId, bytes: 128 * KiB });
});

test('closing a pane with output queued drops it, kills the terminal, and sends at most one more acknowledgement', async () => {
  const { page } = await open();
  const { termId } = await openTask(page);
  await page.evaluate((id) => window.__term.push(id, 320, 32 * 1024), termId);
  await page.click(`[data-tab-id="${termId}"] button.close`);
  await until(async () => (await calls(page, 'pty_kill')).length === 1);
  const at = (await calls(page)).findIndex((c) => c.name === 'pty_kill');
  await page.waitForTimeout(300);
  const after = (await calls(page)).slice(at + 1).filter((c) => c.name === 'pty_shown');
  expect(after.length <= 1).toBe(true);
  expect((await calls(page, 'pty_kill'))[0].args).toEqual({ id: termId });
  expect(await page.locator(`[data-terminal="${termId}"]`).count()).toBe(0);
});

test('a terminal that cannot open says so in red and stays', async () => {
  const fx = fixtures({ open_task_terminal: { error: 'tarefa não encontrada' } });
  const { page } = await open({ fx });
  await page.click('[data-task-id="t1"] button.open');
  const termId = await until(async () => (await calls(page, 'open_task_terminal'))[0]?.args.termId);
  await until(() => page.evaluate((id) => window.__term.text(id).includes('Could not open the terminal: tarefa não encontrada'), termId));
  const red = await page.evaluate((id) => [...document.querySelectorAll(`[data-terminal="${id}"] .xterm-rows span`)]
    .some((s) => s.textContent.includes('Could not open') && s.className.includes('xterm-fg-1')), termId);
  expect(red).toBe(true);
});

test('the GPU renderer is used inside the host and dropped when its context is lost', async () => {
  const { page, errors } = await open({ noWebgl: false });
  const { termId } = await openTask(page);
  const gl = await page.evaluate((id) => {
    const c = [...document.querySelectorAll(`[data-terminal="${id}"] canvas`)];
    return c.map((x) => !!x.getContext('webgl2')).some(Boolean);
  }, termId);
  if (!gl) {
    console.log('      (no WebGL in this browser: renderer switch not exercised)');
    return;
  }
  expect(await page.evaluate((id) => document.querySelectorAll(`[data-terminal="${id}"] .xterm-rows > div`).length, termId)).toBe(0);
  await page.evaluate((id) => {
    for (const c of document.querySelectorAll(`[data-terminal="${id}"] canvas`)) c.getContext('webgl2')?.getExtension('WEBGL_lose_context')?.loseContext();
  }, termId);
  await page.evaluate((id) => window.__term.channels[id].handler(new TextEncoder().encode('after the loss\r\n')), termId);
  await until(() => page.evaluate((id) => window.__term.text(id).includes('after the loss'), termId));
  expect(errors).toEqual([]);
});

// ---- input, paste, links, size ---------------------------------------------------

test('keys reach the core, Enter as a carriage return; Ctrl+V pastes once; Ctrl+C copies a selection only', async () => {
  const { page } = await open();
  const { termId } = await openTask(page);
  await page.waitForFunction((id) => document.activeElement?.closest(`[data-terminal="${id}"]`), termId);
  await page.keyboard.type('ls');
  await page.keyboard.press('Enter');
  await until(async () => (await calls(page, 'pty_write')).map((c) => c.args.data).join('') === 'ls\r');
  expect((await calls(page, 'pty_write'))[0].args.id).toBe(termId);

  await page.evaluate(() => navigator.clipboard.writeText('pasted\nline'));
  await page.keyboard.press('Control+V');
  await until(async () => (await calls(page, 'pty_write')).length >= 4);
  await page.waitForTimeout(200);
  const writes = (await calls(page, 'pty_write')).map((c) => c.args.data);
  expect(writes.slice(3)).toEqual(['pasted\rline']);

  // Without a selection Ctrl+C is the program's interrupt.
  await page.keyboard.press('Control+C');
  await until(async () => (await calls(page, 'pty_write')).some((c) => c.args.data === '\x03'));
  // With one it copies and sends nothing.
  await page.evaluate((id) => window.__term.push(id, 1, 64, 'sel'), termId);
  await until(() => page.evaluate((id) => window.__term.text(id).includes('sel000000'), termId));
  const at = await spot(page, termId, 'sel000000');
  await page.mouse.dblclick(at.x, at.y);
  const before = (await calls(page, 'pty_write')).length;
  await page.keyboard.press('Control+C');
  await page.waitForTimeout(200);
  expect((await calls(page, 'pty_write')).length).toBe(before);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('sel000000');
});

test('the page\'s own chords pressed in a terminal reach the page, not the program', async () => {
  const { page } = await open();
  const { termId } = await openTask(page);
  await page.waitForFunction((id) => document.activeElement?.closest(`[data-terminal="${id}"]`), termId);
  await page.keyboard.press('Control+Shift+N');
  await page.waitForSelector('[role="dialog"] #nt-prompt');
  await page.keyboard.press('Escape');
  await until(async () => (await page.locator('[role="dialog"]').count()) === 0);
  await page.keyboard.press('Control+Shift+T');
  await until(async () => (await calls(page, 'open_shell')).length === 1);
  expect(await calls(page, 'pty_write')).toEqual([]);
});

test('an image in the clipboard with no text is stored and its path pasted with a space', async () => {
  const fx = fixtures({ paste_image: { value: '/home/u/.zenta/paste/img-1.jpg' } });
  const { page } = await open({ fx });
  const { termId } = await openTask(page);
  await page.waitForFunction((id) => document.activeElement?.closest(`[data-terminal="${id}"]`), termId);
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = c.height = 4;
    const png = await new Promise((ok) => c.toBlob(ok, 'image/png'));
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
  });
  await page.keyboard.press('Control+V');
  const stored = await until(async () => (await calls(page, 'paste_image'))[0]);
  expect(stored.headers).toEqual({ 'x-project': 'p1', 'x-ext': 'png' });
  expect(stored.args.bytes.slice(1, 4)).toEqual([0x50, 0x4e, 0x47]);
  await until(async () => (await calls(page, 'pty_write')).some((c) => c.args.data === '/home/u/.zenta/paste/img-1.jpg '));
});

test('links: an upper-case HTTPS address opens lower-cased; an OSC 8 link to ftp opens nothing', async () => {
  const { page } = await open();
  const { termId } = await openTask(page);
  await page.evaluate((id) => {
    const enc = new TextEncoder();
    window.__term.channels[id].handler(enc.encode('see HTTPS://example.com/Docs now\r\n'));
    window.__term.channels[id].handler(enc.encode('\x1b]8;;ftp://files.example.com/\x07FTPLINK\x1b]8;;\x07\r\n'));
  }, termId);
  await until(() => page.evaluate((id) => window.__term.text(id).includes('FTPLINK'), termId));
  const ftp = await spot(page, termId, 'FTPLINK');
  await page.mouse.move(ftp.x, ftp.y);
  await page.waitForTimeout(150);
  await page.mouse.click(ftp.x, ftp.y);
  const web = await spot(page, termId, 'HTTPS://');
  await page.mouse.move(web.x, web.y);
  await page.waitForTimeout(150);
  await page.mouse.click(web.x, web.y);
  const opened = await until(async () => {
    const c = await calls(page, 'open_url');
    return c.length ? c : null;
  });
  expect(opened.map((c) => c.args)).toEqual([{ url: 'https://example.com/Docs' }]);
});

test('a pane fits its size: the core hears of a new size only when it changed', async () => {
  const { page } = await open();
  const { termId, cols } = await openTask(page);
  await page.waitForTimeout(300);
  const resizes = (await calls(page, 'pty_resize')).length;
  await page.setViewportSize({ width: 1000, height: 700 });
  const r = await until(async () => (await calls(page, 'pty_resize'))[resizes]);
  expect(r.args.id).toBe(termId);
  expect(r.args.cols < cols).toBe(true);
  await page.waitForTimeout(400);
  const n = (await calls(page, 'pty_resize')).length;
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForTimeout(400);
  expect((await calls(page, 'pty_resize')).length).toBe(n);
});

test('dropped paths arrive as a paste into the pane under the pointer', async () => {
  const { page } = await open();
  const { termId } = await openTask(page);
  await page.evaluate((id) => window.dispatchEvent(new CustomEvent('zenta:paste', { detail: { id, text: "'/a b/c.txt' " } })), termId);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('zenta:paste', { detail: { id: 'other', text: 'nope' } })));
  await until(async () => (await calls(page, 'pty_write')).length === 1);
  await page.waitForTimeout(100);
  expect((await calls(page, 'pty_write')).map((c) => c.args.data)).toEqual(["'/a b/c.txt' "]);
});

// ---- new task dialog -------------------------------------------------------------

async function newTaskDialog(page) {
  await page.click('.new-task');
  await page.waitForSelector('[role="dialog"] #nt-prompt');
  await until(async () => (await calls(page, 'available_agents')).length > 0);
}
const created = async (page) => (await until(async () => (await calls(page, 'create_task'))[0])).args.input;
const submitKeys = (page) => page.keyboard.press('Control+Enter');

test('new task: each choice sends its exact create_task arguments', async () => {
  const cases = [
    ['defaults, from the prompt', async () => {}, 'Adicionar o pagamento via Pix no checkout', {
      project_id: 'p1', prompt: 'Adicionar o pagamento via Pix no checkout', agent: 'claude',
      branch: 'zenta/adicionar-pagamento-via-pix', existing_branch: false, install_deps: true, in_project: false }],
    ['an empty prompt lets the core name the branch', async () => {}, '', {
      project_id: 'p1', prompt: '', agent: 'claude', branch: null, existing_branch: false, install_deps: true,
      in_project: false }],
    ['an edited name, another agent, no dependencies', async (page) => {
      await page.fill('#nt-branch', '  fix/login  ');
      await page.click('[data-agent="codex"] button');
      await page.click('.checkline input');
    }, 'x', {
      project_id: 'p1', prompt: 'x', agent: 'codex', branch: 'fix/login', existing_branch: false,
      install_deps: false, in_project: false }],
    ['an existing branch, the base not offered', async (page) => {
      await page.click('[data-mode="existing"]');
      await page.waitForSelector('select#nt-branch');
      const options = await page.$$eval('select#nt-branch option', (o) => o.map((x) => x.value));
      if (JSON.stringify(options) !== JSON.stringify(['feature/a', 'feature/b'])) throw new Failure(`offered ${options}`);
      await page.selectOption('select#nt-branch', 'feature/b');
    }, 'y', {
      project_id: 'p1', prompt: 'y', agent: 'claude', branch: 'feature/b', existing_branch: true,
      install_deps: true, in_project: false }],
    ['right in the project folder', async (page) => {
      await page.click('[data-where="here"]');
      await page.waitForSelector('.box.here');
      await until(() => page.evaluate(() => document.querySelector('.box.here').textContent.includes('dev')));
    }, 'z', {
      project_id: 'p1', prompt: 'z', agent: 'claude', branch: null, existing_branch: false, install_deps: false,
      in_project: true }],
  ];
  for (const [name, act, prompt, want] of cases) {
    const { page, context } = await open({ fx: fixtures({ create_task: { value: task('n1', 'p1') } }) });
    try {
      await newTaskDialog(page);
      await page.fill('#nt-prompt', prompt);
      await act(page);
      await submitKeys(page);
      const got = await created(page);
      if (JSON.stringify(got) !== JSON.stringify(want)) throw new Failure(`${name}: ${JSON.stringify(got)}`);
      // The dialog closes and the new task's terminal opens.
      await until(async () => (await calls(page, 'open_task_terminal')).length === 1);
      await until(async () => (await page.locator('[role="dialog"]').count()) === 0);
    } finally {
      await context.close();
    }
  }
});

test('new task: the where choice is remembered per project', async () => {
  const { page } = await open({ storage: { 'zenta.where.p1': 'here' } });
  await newTaskDialog(page);
  expect(await page.getAttribute('[data-where="here"]', 'aria-checked')).toBe('true');
  await page.click('[data-where="own"]');
  expect(await page.evaluate(() => localStorage.getItem('zenta.where.p1'))).toBe('own');
});

test('new task: a blank branch name blocks, an error stays in the dialog', async () => {
  const { page } = await open({ fx: fixtures({ create_task: { error: 'a branch zenta/x já existe' } }) });
  await newTaskDialog(page);
  await page.fill('#nt-prompt', 'something');
  await page.fill('#nt-branch', '   ');
  await page.waitForSelector('text=Give the branch a name.');
  expect(await page.isDisabled('button[type="submit"]')).toBe(true);
  await submitKeys(page);
  await page.waitForTimeout(100);
  expect(await calls(page, 'create_task')).toEqual([]);
  await page.fill('#nt-branch', 'zenta/x');
  await page.click('button[type="submit"]');
  await page.waitForSelector('[role="dialog"] .error');
  expect(await page.textContent('[role="dialog"] .error')).toBe('a branch zenta/x já existe');
  expect(await page.locator('[role="dialog"]').count()).toBe(1);
});

test('new task: waiting for another task saves a draft with after, and says so', async () => {
  const state = { tasks: [task('t1', 'p1'), task('t2', 'p1', { branch: 'main' }), task('t3', 'p1', { in_project: true })] };
  const waiting = task('w1', 'p1', { started: false, draft: { branch: null, existing_branch: false, install_deps: false },
                                     after: { task: 't1', base: 'main' } });
  const { page } = await open({ fx: fixtures({ create_task: { value: waiting } }, state) });
  await newTaskDialog(page);
  // Only t1 can be waited for: t2 is on the base branch, t3 works in the project folder.
  const options = await page.$$eval('#nt-when option', (o) => o.map((x) => x.textContent));
  expect(options).toEqual(['Start now', 'After Task t1']);
  await page.selectOption('#nt-when', 't1');
  expect(await page.locator('[data-where]').count()).toBe(0);
  expect(await page.locator('#nt-branch').count()).toBe(0);
  expect((await page.textContent('button[type="submit"]')).startsWith('Save and wait')).toBe(true);
  await submitKeys(page);
  await page.waitForSelector('text=Write what the task is about.');
  await page.fill('#nt-prompt', 'after the login');
  await submitKeys(page);
  expect(await created(page)).toEqual({
    branch: null, existing_branch: false, install_deps: false, project_id: 'p1', prompt: 'after the login',
    agent: 'claude', after: 't1', draft: true,
  });
  await page.waitForSelector('text=Saved. The task starts by itself once Task t1 is merged into main.');
  // The project folder is taken: the warning names the task there.
  await newTaskDialog(page);
  await page.click('[data-where="here"]');
  await page.waitForSelector('text=Task t3 already works in the project folder.', { exact: false });
});

test('new task: starting a draft saves a changed prompt with an empty title, then starts it', async () => {
  const draft = task('d1', 'p1', { title: 'Draft one', prompt: 'first', started: false, column: 'backlog',
                                   draft: { branch: null, existing_branch: false, install_deps: false } });
  const started = task('d1', 'p1', { title: 'Draft one' });
  const fx = fixtures({ task_update_draft: { value: { ...draft, title: '', prompt: 'second' } },
                        task_start: { value: started } }, { tasks: [draft] });
  const { page } = await open({ fx });
  await page.click('[data-task-id="d1"] button.open');
  await page.waitForSelector('[role="dialog"] #nt-prompt');
  expect(await page.textContent('[role="dialog"] h2')).toBe('Start task');
  expect(await page.inputValue('#nt-prompt')).toBe('first');
  await page.fill('#nt-prompt', 'second');
  await page.fill('#nt-branch', 'zenta/second');
  await submitKeys(page);
  const start = await until(async () => (await calls(page, 'task_start'))[0]);
  const upd = (await calls(page, 'task_update_draft'))[0];
  expect(upd.args).toEqual({ taskId: 'd1', title: '', prompt: 'second', agent: 'claude' });
  expect(start.args).toEqual({ taskId: 'd1', branch: 'zenta/second', existingBranch: false, installDeps: true, inProject: false });
  const order = (await calls(page)).map((c) => c.name).filter((n) => n === 'task_update_draft' || n === 'task_start');
  expect(order).toEqual(['task_update_draft', 'task_start']);
});

test('new task: a missing agent installs in place, then the task can be created', async () => {
  const fx = fixtures({ available_agents: { value: ['codex'] }, agent_install_command: { value: 'npm install -g claude' },
                        create_task: { value: task('n1', 'p1') } });
  const { page } = await open({ fx });
  await newTaskDialog(page);
  // The default agent is missing, so the first installed one is chosen.
  await until(async () => (await page.getAttribute('[data-agent="codex"] button', 'aria-checked')) === 'true');
  await page.click('[data-agent="claude"] button');
  await page.waitForSelector('[data-agent="claude"] .install code');
  expect(await page.textContent('[data-agent="claude"] .pill')).toBe('not installed');
  expect((await page.textContent('button[type="submit"]')).startsWith('Install Claude Code')).toBe(true);
  await submitKeys(page);
  const inst = await until(async () => (await calls(page, 'agent_install'))[0]);
  expect(inst.args.projectId).toBe('p1');
  expect(inst.args.agent).toBe('claude');
  expect(/^install-[0-9a-z]+$/.test(inst.args.termId)).toBe(true);
  expect(inst.args.cols >= 20 && inst.args.rows >= 5).toBe(true);
  expect(await calls(page, 'create_task')).toEqual([]);
  // While it runs nothing closes the dialog and no other agent can be chosen.
  await page.keyboard.press('Escape');
  expect(await page.locator('[role="dialog"]').count()).toBe(1);
  expect(await page.isDisabled('[data-agent="codex"] button')).toBe(true);
  await page.evaluate(({ termId }) => {
    window.__term.answers.available_agents = { value: ['codex', 'claude'] };
    window.__test.emit('pty-exit', { id: termId, code: 0 });
  }, inst.args);
  await page.waitForSelector('text=Claude Code is installed. You can create the task now.');
  expect(await page.textContent('[data-agent="claude"] .pill')).toBe('installed');
  await page.click('button[type="submit"]');
  expect((await created(page)).agent).toBe('claude');
});

test('new task: an agent with no installer blocks until the terminal is chosen', async () => {
  const fx = fixtures({ available_agents: { value: ['claude'] }, agent_install_command: { value: null } });
  const { page } = await open({ fx });
  await newTaskDialog(page);
  await page.click('[data-agent="opencode"] button');
  await page.waitForSelector("text=Zenta cannot install OpenCode by itself. Install it by hand and come back.");
  expect(await page.isDisabled('button[type="submit"]')).toBe(true);
  await page.click('[data-agent="shell"] button');
  expect(await page.isDisabled('button[type="submit"]')).toBe(false);
});

test('new task: a WSL project names its place in the chip, the branch hint and the install title', async () => {
  const wsl = project('p1', { location: { kind: 'wsl', distro: 'Ubuntu', path: '/home/u/shop' } });
  const fx = fixtures({ available_agents: { value: ['codex'] }, agent_install_command: { value: 'npm i -g x' } },
                      { projects: [wsl], distros: ['Ubuntu'] });
  const { page } = await open({ fx });
  await newTaskDialog(page);
  expect(await page.textContent('[role="dialog"] .chip.wsl')).toBe('WSL · Ubuntu');
  await page.waitForSelector("text=The task's folder is created in your WSL home folder, under zenta.");
  await page.click('[data-agent="claude"] button');
  await page.waitForSelector('text=Claude Code is not installed in WSL');
});

test('new task: a reopened dialog shows the last known agents at once', async () => {
  const fx = fixtures({ available_agents: { value: ['codex'] } });
  const { page } = await open({ fx });
  await newTaskDialog(page);
  await until(async () => (await page.getAttribute('[data-agent="codex"] button', 'aria-checked')) === 'true');
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.__term.holds.add('available_agents'));
  await page.click('.new-task');
  await page.waitForSelector('[role="dialog"] #nt-prompt');
  expect(await page.getAttribute('[data-agent="codex"] button', 'aria-checked')).toBe('true');
  expect(await page.textContent('[data-agent="claude"] .pill')).toBe('not installed');
});

// ---- add project dialog --------------------------------------------------------

async function addDialog(page) {
  await page.click('.add-project');
  await page.waitForSelector('#ap-path');
}

test('add project: a plain add, then NOT_GIT and the two ways on', async () => {
  const added = project('p2', { name: 'fresh' });
  const { page } = await open({ fx: fixtures({ add_project: { error: 'NOT_GIT' } }) });
  await addDialog(page);
  expect(await page.isDisabled('button[type="submit"]')).toBe(true);
  await page.fill('#ap-path', '   ');
  expect(await page.isDisabled('button[type="submit"]')).toBe(true);
  expect(await page.getAttribute('#ap-path', 'placeholder')).toBe('~/projetos/meu-app');
  await page.fill('#ap-path', '~/work/fresh ');
  await page.keyboard.press('Enter');
  await page.waitForSelector('text=This folder is not a git repository');
  expect(await page.locator('[role="dialog"] .error').count()).toBe(0);
  expect(await page.locator('button[type="submit"]').count()).toBe(0);
  await page.evaluate(() => { window.__term.answers.add_project = { error: 'pasta não encontrada' }; });
  await page.click('[data-mode="init"]');
  await page.waitForSelector('[role="dialog"] .error');
  expect(await page.textContent('[role="dialog"] .error')).toBe('pasta não encontrada');
  expect(await page.locator('.notgit').count()).toBe(1);
  await page.evaluate((p) => { window.__term.answers.add_project = { value: p }; }, added);
  await page.click('[data-mode="plain"]');
  await page.waitForSelector('[role="dialog"] #nt-prompt');
  const adds = (await calls(page, 'add_project')).map((c) => c.args);
  expect(adds).toEqual([
    { path: '~/work/fresh ', distro: null, mode: null },
    { path: '~/work/fresh ', distro: null, mode: 'init' },
    { path: '~/work/fresh ', distro: null, mode: 'plain' },
  ]);
  expect(await page.textContent('[role="dialog"] .pname')).toBe('fresh');
});

test('add project: the folder picker fills the path; cancelling it changes nothing', async () => {
  const { page } = await open();
  await addDialog(page);
  await page.fill('#ap-path', '/typed');
  await page.click('text=Choose…');
  await page.waitForTimeout(100);
  expect(await page.inputValue('#ap-path')).toBe('/typed');
  await page.evaluate(() => { window.__term.folder = '/home/me/picked'; });
  await page.click('text=Choose…');
  await until(async () => (await page.inputValue('#ap-path')) === '/home/me/picked');
  expect((await calls(page, 'dialog.open'))[0].args).toEqual({ directory: true, title: 'Choose the project folder' });
});

test('add project: on a Windows host with two distributions the Linux paths name one', async () => {
  const fx = fixtures({ add_project: { error: 'boom' } }, { platform: 'windows', distros: ['Ubuntu', 'Debian'] });
  const { page } = await open({ fx });
  await addDialog(page);
  expect(await page.locator('#ap-distro').count()).toBe(0);
  await page.fill('#ap-path', '~/app');
  await page.selectOption('#ap-distro', 'Debian');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[role="dialog"] .error');
  await page.fill('#ap-path', 'C:\\code\\app');
  expect(await page.locator('#ap-distro').count()).toBe(0);
  await page.keyboard.press('Enter');
  await until(async () => (await calls(page, 'add_project')).length === 2);
  expect((await calls(page, 'add_project')).map((c) => c.args.distro)).toEqual(['Debian', null]);
});

test('add project: closed while checking, the project still joins the list and nothing else opens', async () => {
  const { page } = await open();
  await addDialog(page);
  await page.evaluate(() => window.__term.holds.add('add_project'));
  await page.fill('#ap-path', '/src/late');
  await page.keyboard.press('Enter');
  await page.waitForSelector('text=Checking…');
  await page.keyboard.press('Escape');
  await until(async () => (await page.locator('[role="dialog"]').count()) === 0);
  await page.evaluate((p) => window.__term.held.add_project[0].ok(p), project('late', { name: 'late-project' }));
  await page.waitForSelector('text=late-project');
  await page.waitForTimeout(200);
  expect(await page.locator('[role="dialog"]').count()).toBe(0);
});

// ---- main ------------------------------------------------------------------------

await runSuite(tests, out, (b, o) => {
  browser = b;
  origin = o;
});
