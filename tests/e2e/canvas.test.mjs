// The canvas in the real program: a stored "canvas" opens it; two agent
// tasks of a real repository, with the fake agents on PATH, become cards; a
// link drawn with the real pointer from one card's handle onto the other
// reaches the core; a `zenta send` from the lead sends a dot along the link
// and counts on its chip; a sticky note survives a reload. Pictures of the
// canvas are kept under the build folder.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { addProject, createTask, gitRepo, openProgram, picture, startEnv, until } from './harness.mjs';


describe('the canvas in the program', () => {
  let world, s;
  const ids = {};
  before(async () => {
    world = await startEnv();
    ({ s } = await openProgram(world, { FAKE_AGENT_EVENTS: 'prompt,stop', FAKE_AGENT_READ: '1' }));
    const folder = path.join(world.dirs.home, 'shop');
    gitRepo(folder, '# shop\n');
    const projectId = await addProject(s, folder);
    ids.lead = (await createTask(s, projectId, 'Plan the checkout')).id;
    ids.helper = (await createTask(s, projectId, 'Review the checkout')).id;
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  const cardOf = (taskId) => s.run((t) => document.querySelector(`.pane.card[data-pane-task="${t}"]`)?.dataset.paneId ?? null, taskId);
  const centre = (sel) => s.run((q) => {
    const r = document.querySelector(q).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  }, sel);

  test('a stored "canvas" opens the canvas, and opened tasks become cards', async () => {
    await s.run(() => localStorage.setItem('zenta.mode', 'canvas'));
    await s.refresh();
    await until(() => s.run(() => document.querySelector('.canvas-items .links') !== null), 'the canvas');
    assert.equal(await s.run(() => document.querySelector('.page').dataset.view), 'canvas');
    for (const id of [ids.lead, ids.helper]) {
      await until(() => s.run((t) => document.querySelector(`.sidebar [data-task-id="${t}"] button.open`) !== null, id), 'the task row');
      await s.run((t) => document.querySelector(`.sidebar [data-task-id="${t}"] button.open`).click(), id);
    }
    await until(async () => (await s.run(() => document.querySelectorAll('.pane.card').length)) === 2, 'two cards');
    await until(async () => (await s.run(() => document.querySelectorAll('.canvas-items .handle').length)) === 2, 'two link handles');
  });

  test('a link drawn from one card\'s handle onto the other reaches the core and names both handles', async () => {
    const lead = await cardOf(ids.lead);
    const helper = await cardOf(ids.helper);
    const from = await centre(`.canvas-items .handle[data-pane="${lead}"]`);
    const to = await centre(`.pane[data-pane-id="${helper}"] .body`);
    const moves = [];
    for (let i = 1; i <= 10; i++) {
      moves.push({ type: 'pointerMove', x: Math.round(from.x + ((to.x - from.x) * i) / 10), y: Math.round(from.y + ((to.y - from.y) * i) / 10), duration: 20 });
    }
    await s.act([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x: from.x, y: from.y, duration: 0 }, { type: 'pointerDown', button: 0 }, ...moves,
      { type: 'pause', duration: 50 }, { type: 'pointerUp', button: 0 },
    ] }]);
    const state = await until(async () => {
      const st = await s.run(() => window.__zentaHost.invoke('get_state', {}));
      return st.links.length ? st : null;
    }, 'the link in the state');
    assert.deepEqual(state.links.map((l) => [l.from, l.to]), [[ids.lead, ids.helper]]);
    const toast = await until(() => s.run(() => document.querySelector('.toast:not([inert])')?.textContent.trim() ?? null), 'the toast');
    const [a, b] = [state.handles[ids.lead], state.handles[ids.helper]];
    const lang = await s.run(() => document.documentElement.lang);
    assert.equal(toast, lang === 'pt-BR' ? `Ligado: @${a} pode mandar pedidos para @${b}.` : `Linked: @${a} can send requests to @${b}.`);
    await until(() => s.run(() => document.querySelector('.canvas-items .chip') !== null), 'the link chip');
  });

  test('a zenta send from the lead moves a dot along the link and counts on the chip', async () => {
    const state = await s.run(() => window.__zentaHost.invoke('get_state', {}));
    const target = state.handles[ids.helper];
    // The lead's terminal has its bus folder once its agent runs.
    await until(() => fs.existsSync(path.join(world.dirs.home, '.zenta/bus', ids.lead)), 'the lead on the bus', 30000);
    await s.run(() => {
      window.__dots = 0;
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && n.matches('circle.flow')) window.__dots += 1;
      }).observe(document.querySelector('.canvas-items .links'), { childList: true, subtree: true });
    });
    const script = path.join(world.dirs.home, '.zenta/bin/zenta');
    const result = await new Promise((resolve) => {
      execFile(script, ['send', `@${target}`, 'please review the checkout'], {
        env: { ...world.env, ZENTA_TASK_ID: ids.lead }, timeout: 60000,
      }, (err, stdout, stderr) => resolve({ code: err ? err.code : 0, stdout, stderr }));
    });
    assert.equal(result.code, 0, `${result.stdout}${result.stderr}`);
    await until(() => s.run(() => window.__dots > 0), 'a dot on the link');
    const chip = await until(async () => {
      const text = await s.run(() => document.querySelector('.canvas-items .chip').textContent.trim());
      return /1 msg/.test(text) ? text : null;
    }, 'the count on the chip');
    assert.match(chip, new RegExp(`^@${target} · 1 msg · ~\\d+ tokens$`));
  });

  test('pictures of the canvas at 1440 x 900 and 960 x 600, before and after a zoom step', async () => {
    await s.run(() => document.querySelector('.canvas-items .chip').click());
    await until(() => s.run(() => document.querySelector('.popover .entry') !== null), 'the link log');
    await new Promise((r) => setTimeout(r, 400));
    await picture(s, 'canvas-1440x900.png');
    // And each after a step of the zoom ("+"), once it has rested.
    const zoomIn = () => s.run(() => document.querySelectorAll('.toolbar .zoom')[1].click());
    await zoomIn();
    await new Promise((r) => setTimeout(r, 600));
    await picture(s, 'canvas-zoomed-1440x900.png');
    await s.setRect({ width: 960, height: 600 });
    await until(async () => (await s.run(() => window.innerWidth)) <= 960, 'the smaller window');
    await s.run(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: '0', ctrlKey: true, bubbles: true })));
    await new Promise((r) => setTimeout(r, 600));
    await picture(s, 'canvas-960x600.png');
    await zoomIn();
    await new Promise((r) => setTimeout(r, 600));
    await picture(s, 'canvas-zoomed-960x600.png');
    await s.setRect({ width: 1440, height: 900 });
    await until(async () => (await s.run(() => window.innerWidth)) > 960, 'the window back at its size');
    await s.run(() => document.querySelector('.popover .btn').click());
  });

  test('a sticky note survives a reload', async () => {
    await s.run(() => [...document.querySelectorAll('.toolbar .tb')][1].click());
    await until(() => s.run(() => document.querySelector('.note textarea') !== null), 'the note');
    await s.typeInto('.note textarea', 'call the designer');
    await until(() => s.run(() => JSON.parse(localStorage.getItem('zenta.canvas.v1')).notes[0]?.text === 'call the designer'), 'the note stored');
    await s.refresh();
    const text = await until(() => s.run(() => document.querySelector('.note textarea')?.value ?? null), 'the note after the reload');
    assert.equal(text, 'call the designer');
    assert.equal(await s.run(() => document.querySelector('.page').dataset.view), 'canvas');
  });
});
