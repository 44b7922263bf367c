// The shell's life around the page, through the test host program: ending on
// signals with the exit hook, the single instance, and website data that
// stays in the data folder across restarts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { artefacts, buildDir, newSession, pidsOf, startDriver, startEnv, tree, until } from './harness.mjs';

const host = path.join(buildDir, 'platform/zenta-test-host');

let world;
before(async () => { world = await startEnv(); });
after(async () => { await world?.close(); });

function started(child) {
  return until(() => child.output.includes('test-host: page finished'), 'the test host page', 20000);
}

test('SIGTERM and SIGINT end the loop and run the exit hook', async () => {
  for (const sig of ['SIGTERM', 'SIGINT']) {
    const child = world.spawn(host);
    await started(child);
    child.kill(sig);
    const { code } = await child.exited;
    assert.equal(code, 0, child.output);
    assert.match(child.output, /test-host: exit hook ran/);
  }
});

test('a second start hands over to the first instance and exits', async () => {
  const first = world.spawn(host, [], { ZENTA_TEST_UNIQUE: '1' });
  await started(first);
  const second = world.spawn(host, [], { ZENTA_TEST_UNIQUE: '1' });
  const { code } = await second.exited;
  assert.equal(code, 0, second.output);
  assert.doesNotMatch(second.output, /page finished/);
  await until(() => first.output.includes('test-host: second instance'), 'the callback in the first instance');
  assert.equal(first.exitCode, null, 'the first instance still runs');
  // Without the single instance both run side by side.
  const third = world.spawn(host);
  await started(third);
  assert.equal(third.exitCode, null);
  third.kill('SIGTERM');
  first.kill('SIGTERM');
  await Promise.all([first.exited, third.exited]);
});

test('local storage survives a restart and stays in the data folder', async () => {
  const drv = await startDriver(world);
  let s = await newSession(drv, host);
  await s.run(() => { localStorage.setItem('zenta.probe', 'kept'); });
  await s.close();
  s = await newSession(drv, host);
  const got = await s.run(() => localStorage.getItem('zenta.probe'));
  await s.close();
  assert.equal(got, 'kept');
  assert.ok(fs.existsSync(path.join(world.dirs.data, 'webkit')), 'website data under the data folder');
  const leaked = fs.readdirSync(world.dirs['xdg-data']).filter((n) => n.toLowerCase().includes('test'));
  assert.deepEqual(leaked, []);
});

test('the window keeps its minimum size, and a close goes through the page', async () => {
  const drv = await startDriver(world);
  const s = await newSession(drv, host);
  await s.timeouts({ script: 30000 });
  await s.setRect({ width: 300, height: 200 }).catch(() => {});
  const rect = await until(async () => { const r = await s.rect(); return r.width !== 1000 ? r : null; }, 'the resize', 3000)
    .catch(() => s.rect());
  assert.ok(rect.width >= 640 && rect.height >= 480, `window shrank to ${rect.width}x${rect.height}`);

  const kept = await s.run(async () => {
    const h = window.__zentaHost;
    window.asked = 0;
    window.offClose = h.window.onCloseRequested((e) => { window.asked++; e.preventDefault(); });
    await h.window.close();
    await new Promise((r) => setTimeout(r, 300));
    return { asked: window.asked, alive: await h.invoke('echo', {}).then(() => true) };
  });
  assert.deepEqual(kept, { asked: 1, alive: true });
  const [pid] = pidsOf(host, world.dirs.home);
  assert.ok(pid);
  // Once the handler is gone the window closes and the program ends.
  await s.run(() => { window.offClose(); window.__zentaHost.window.close(); }).catch(() => {});
  await until(() => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2] === 'Z',
    'the program to end after the close');
  await s.close();
});

test('native dialogs answer the page', async () => {
  const drv = await startDriver(world, { ZENTA_TEST_FOLDER_DIALOG: '1' });
  const s = await newSession(drv, host);
  await s.timeouts({ script: 30000 });
  const folder = path.join(world.dirs.home, 'Projeto com espaço');
  fs.mkdirSync(folder);
  const r = await s.run(async (folder) => {
    const h = window.__zentaHost;
    const answer = async (args) => {
      while (!(await h.invoke('answer_dialog', args))) await new Promise((r) => setTimeout(r, 50));
    };
    const out = {};
    let p = h.dialog.message('Apagar a tarefa?', { title: 'Zenta', okLabel: 'Apagar', cancelLabel: 'Manter' });
    await answer({ button: 'ok' });
    out.ok = await p;
    p = h.dialog.message('Apagar a tarefa?', { okLabel: 'Apagar', cancelLabel: 'Manter' });
    await answer({ button: 'cancel' });
    out.cancel = await p;
    p = h.dialog.open({ directory: true, title: 'Projeto' });
    await answer({ button: 'ok', folder });
    out.folder = await p;
    p = h.dialog.open({ directory: true });
    await answer({ button: 'cancel' });
    out.none = await p;
    return out;
  }, folder);
  await s.close();
  assert.deepEqual(r, { ok: true, cancel: false, folder, none: null });
});

// The window starts on an empty GTK theme (it draws nothing through GTK), and
// GTK has the user's theme by the time it draws anything; the variable that
// names the empty one never reaches another process.
test('GTK starts on an empty theme and draws dialogs with the user\'s', async () => {
  for (const userTheme of [null, 'Adwaita']) {
    const drv = await startDriver(world, userTheme ? { GTK_THEME: userTheme } : {});
    const s = await newSession(drv, host);
    try {
      const [pid] = pidsOf(host, world.dirs.home);
      const shot = userTheme ? '' : path.join(artefacts, 'dialog-after-start.png');
      fs.mkdirSync(artefacts, { recursive: true });
      const r = await s.run(async (shot) => {
        const h = window.__zentaHost;
        const wait = (ms) => new Promise((r) => setTimeout(r, ms));
        const p = h.dialog.message('Apagar a tarefa?', { okLabel: 'Apagar', cancelLabel: 'Manter' });
        if (shot) {
          await wait(300);  // drawn
          while (!(await h.invoke('screen', { path: shot }))) await wait(50);
        }
        while (!(await h.invoke('answer_dialog', { button: 'ok' }))) await wait(50);
        await p;
        return h.invoke('theme', {});
      }, shot);
      assert.equal(r.atLoad, 0, `${userTheme}: the page loaded on the empty theme`);
      assert.ok(r.now > 0, `${userTheme}: the dialog has the user's theme (padding ${r.now})`);
      const web = tree(pid).filter((p) => fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'));
      assert.ok(web.length > 0, 'a web process');
      for (const p of web) {
        const env = fs.readFileSync(`/proc/${p}/environ`, 'utf8').split('\0');
        assert.deepEqual(env.filter((e) => e.startsWith('GTK_THEME=')), userTheme ? [`GTK_THEME=${userTheme}`] : []);
      }
    } finally {
      await s.close();
    }
  }
});

test('without --automation the window cannot be driven', async () => {
  const drv = await startDriver(world);
  await assert.rejects(newSession(drv, host, [], AbortSignal.timeout(5000)));
});

test('files dropped on the page arrive with their paths and position', async () => {
  const drv = await startDriver(world);
  const s = await newSession(drv, host);
  await s.timeouts({ script: 30000 });
  const paths = [path.join(world.dirs.home, 'notas do projeto.md'), path.join(world.dirs.home, 'tela.png')];
  const got = await s.run(async (paths) => {
    const h = window.__zentaHost, seen = [];
    const off = h.onDragDrop((e) => seen.push(e));
    await h.invoke('drag_files', { paths, x: 300, y: 200 });
    off();
    return seen;
  }, paths);
  await s.close();
  const drops = got.filter((e) => e.type === 'drop');
  // One drop, not taken for a drag that left; the scale is 1 under Xvfb, so
  // device pixels equal the page's own.
  assert.deepEqual(drops, [{ type: 'drop', paths, position: { x: 300, y: 200 } }]);
  assert.ok(got.some((e) => e.type === 'over'));
  assert.ok(!got.some((e) => e.type === 'leave'), JSON.stringify(got.map((e) => e.type)));
});

test('the undecorated window resizes from its edges and moves from the page', async () => {
  const drv = await startDriver(world);
  const s = await newSession(drv, host);
  await s.timeouts({ script: 30000 });
  const drag = (x, y, dx, dy) => s.run((a) => window.__zentaHost.invoke('pointer_drag', a), { x, y, dx, dy });
  const r0 = await s.rect();
  // The bottom-right corner grows the window.
  await drag(-2, -2, 120, 80);
  const r1 = await until(async () => { const r = await s.rect(); return r.width !== r0.width ? r : null; }, 'the resize');
  assert.deepEqual([r1.width, r1.height], [r0.width + 120, r0.height + 80]);
  // The left edge moves the window's left side; the size never goes below the minimum.
  await drag(1, 300, 900, 0);
  const r2 = await until(async () => { const r = await s.rect(); return r.width !== r1.width ? r : null; }, 'the shrink');
  assert.equal(r2.width, 640);
  // A press in the page that starts a window drag moves the window.
  await s.run(() => { document.addEventListener('mousedown', () => window.__zentaHost.window.startDragging(), { once: true }); });
  await drag(200, 200, -150, -60);
  const r3 = await until(async () => { const r = await s.rect(); return r.x !== r2.x ? r : null; }, 'the move');
  assert.deepEqual([r3.x, r3.y, r3.width], [r2.x - 150, r2.y - 60, r2.width]);
  await s.close();
});
