// A task's terminal in the real window keeps its whole grid inside its pane:
// once the terminal font has loaded, after a window resize and after a trip
// to the lanes view and back, the last rows (the agent's output and prompt)
// are on screen and the program's terminal has the grid's size. Where OpenGL
// is drawn in software, as here, the terminal draws with the DOM renderer.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openProgram, openTask, picture, startEnv, until } from './harness.mjs';

let world, s, termId;
before(async () => {
  world = await startEnv();
  ({ s } = await openProgram(world, { FAKE_AGENT_EVENTS: 'prompt,stop', FAKE_AGENT_READ: '1', FAKE_AGENT_LINES: '60' },
                             "export PS1='shell-ready$ '\n"));
});
after(async () => {
  await s?.close();
  await world?.close();
});

// The grid of the terminal on screen, its pane, and the text of its visible
// rows, read from the widget itself.
const grid = () => s.run(() => {
  const el = document.querySelector('.pane:not(.hidden) .term');
  const x = el?.xterm;
  if (!x) return null;
  const box = (e) => e.getBoundingClientRect();
  const inner = box(el.querySelector('.term-in'));
  const pane = box(el.closest('.pane'));
  const screen = box(el.querySelector('.xterm-screen'));
  const buf = x.buffer.active;
  const visible = [];
  for (let i = 0; i < x.rows; i++) visible.push(buf.getLine(buf.viewportY + i)?.translateToString(true) ?? '');
  const all = [];
  for (let i = 0; i < buf.length; i++) all.push(buf.getLine(i)?.translateToString(true) ?? '');
  return {
    id: el.dataset.terminal, cols: x.cols, rows: x.rows, cell: screen.height / x.rows,
    screen: { bottom: screen.bottom, right: screen.right }, inner: { bottom: inner.bottom, right: inner.right },
    pane: { bottom: pane.bottom, right: pane.right }, visible, all,
    drawn: el.querySelector('.xterm-rows')?.textContent ?? '',
    fontLoaded: [...document.fonts].some((f) => f.family === 'JetBrains Mono Variable' && f.status === 'loaded'),
    // A transition still moving the pane's edges (the sidebar easing back in
    // after the lanes view) leaves a grid that fits for now and is refitted.
    moving: document.getAnimations().some((a) => a instanceof CSSTransition),
  };
});

// Fitted: no transition moves the pane any more, and the grid ends inside the
// pane, with less than one row of the pane left over.
function fitted(g) {
  return g && g.fontLoaded && !g.moving && g.screen.bottom <= g.inner.bottom + 0.5 && g.screen.bottom <= g.pane.bottom &&
    g.inner.bottom - g.screen.bottom < g.cell && g.screen.right <= g.inner.right + 0.5;
}

async function settledGrid(what) {
  return until(async () => { const g = await grid(); return fitted(g) ? g : null; }, `the grid to fit its pane ${what}`)
    .catch(async (e) => {
      const g = await grid();
      throw new Error(`${e.message}; grid ${g?.cols}x${g?.rows}, cell ${g?.cell}, screen bottom ${g?.screen.bottom}, ` +
                      `pane bottom ${g?.inner.bottom}, font loaded ${g?.fontLoaded}, moving ${g?.moving}`);
    });
}

const type = (data) => s.run((id, data) => window.__zentaHost.invoke('pty_write', { id, data }), termId, data);

// What `stty size` says inside the terminal, asked with a fresh tag.
let asked = 0;
async function programSize() {
  const tag = `size${++asked}`;
  await type(`echo ${tag}=$(stty size)\r`);
  const g = await until(async () => {
    const g = await grid();
    return g?.all.some((l) => new RegExp(`^${tag}=\\d+ \\d+`).test(l)) ? g : null;
  }, `the answer to stty size (${tag})`);
  const [, rows, cols] = g.all.map((l) => new RegExp(`^${tag}=(\\d+) (\\d+)`).exec(l)).find(Boolean);
  return { rows: Number(rows), cols: Number(cols) };
}

// The grid once it fits, with what the program says its size is, asked
// while the grid stays as it was: a pane still settling (the sidebar coming
// back after the lanes view) may refit it, and the program with it, in the
// middle of the question.
async function fittedWithProgram(what) {
  return until(async () => {
    const g = await settledGrid(what);
    const size = await programSize();
    const now = await grid();
    return now && now.cols === g.cols && now.rows === g.rows ? { g, size } : null;
  }, `a grid that stays as it is ${what}`);
}

test('the agent printing a screenful shows its last line and prompt inside the pane', async () => {
  await openTask(s, world, 'Fill the screen');

  const g = await until(async () => {
    const g = await grid();
    return g?.all.some((l) => l.startsWith('agent-ready>')) ? g : null;
  }, 'the agent prompt', 30000);
  termId = g.id;
  const fit = await settledGrid('once the font has loaded');
  assert.ok(fit.visible.includes('agent line 60'), fit.visible.join('\n'));
  assert.ok(fit.visible.some((l) => l.startsWith('agent-ready>')), fit.visible.join('\n'));
  await picture(s, 'terminal-fit-1440.png');
  // The harness's OpenGL is the processor's, so the terminal draws with the
  // DOM renderer, whose rows hold the text.
  const gl = await s.run(() => window.__zentaHost.app.glRenderer());
  assert.match(gl, /llvmpipe|softpipe/);
  assert.ok(fit.drawn.includes('agent line 60'), 'the DOM renderer draws the rows');

  // The agent hands the terminal to the login shell, which reports its size.
  await type('done\r');
  await until(async () => (await grid())?.all.some((l) => l.startsWith('shell-ready$')), 'the shell prompt', 30000);
  const shell = await fittedWithProgram('with the shell');
  assert.deepEqual({ rows: shell.g.rows, cols: shell.g.cols }, { rows: fit.rows, cols: fit.cols });
  assert.deepEqual(shell.size, { rows: fit.rows, cols: fit.cols });
});

test('a window resize refits the grid and tells the program', async () => {
  const before = await grid();
  await s.setRect({ width: 960, height: 600 });
  await until(async () => {
    const g = await settledGrid('after the resize');
    return g.rows !== before.rows && g.cols !== before.cols ? g : null;
  }, 'a smaller grid');
  const { g, size } = await fittedWithProgram('after the resize');
  assert.ok(g.rows < before.rows && g.cols < before.cols, `${g.cols}x${g.rows} after ${before.cols}x${before.rows}`);
  assert.deepEqual(size, { rows: g.rows, cols: g.cols });
  const last = await grid();
  assert.ok(last.visible.some((l) => l.startsWith('shell-ready$')), last.visible.join('\n'));
  await picture(s, 'terminal-fit-960.png');
});

test('the lanes view and back leave the grid fitted', async () => {
  await s.setRect({ width: 1440, height: 900 });
  await settledGrid('at the larger size again');
  await s.run(() => document.querySelector('button.view[data-view="lanes"]').click());
  await until(() => s.run(() => document.querySelector('button.view[data-view="lanes"]').getAttribute('aria-pressed') === 'true'),
              'the lanes view');
  await s.run(() => document.querySelector('button.view[data-view="tabs"]').click());
  const { g, size } = await fittedWithProgram('back in the tabs view');
  assert.equal(g.id, termId);
  assert.deepEqual(size, { rows: g.rows, cols: g.cols });
});
