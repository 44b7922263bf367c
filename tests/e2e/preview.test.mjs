// Preview cards in the real program: a card for a task waits while nothing
// listens on the task's port and loads the page by itself once a server
// does; its address field offers the ports that listen now; the frame is
// sandboxed exactly, and the previewed page can neither see nor use the
// page's bridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, gitRepo, openWindow, picture, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const fakes = path.resolve(import.meta.dirname, '../fakes');
const SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups allow-modals allow-downloads';

// What the previewed page finds of the window around it, posted to it.
const PAGE = `<!doctype html><title>Shop</title><h1>The shop</h1><script>
  const report = {};
  report.own = typeof window.__zentaHost;
  try { report.parent = typeof window.parent.__zentaHost; } catch (e) { report.parent = 'refused: ' + e.name; }
  const send = () => parent.postMessage({ preview: report }, '*');
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zenta;
  if (!handler) { report.bridge = 'none'; send(); } else {
    Promise.resolve(handler.postMessage(JSON.stringify({ token: 'guess', kind: 'command', name: 'get_state', args: '{}' })))
      .then((r) => { report.bridge = 'answered: ' + JSON.stringify(r); send(); },
            (e) => { report.bridge = 'refused: ' + String(e && e.message || e); send(); });
  }
</script>`;

let world, drv, s, server, port;
before(async () => {
  world = await startEnv();
  fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'), `export PATH='${fakes}':"$PATH"\n`);
  drv = await startDriver(world, { SHELL: '/bin/bash' });
  s = await openWindow(drv, zenta);
  const folder = path.join(world.dirs.home, 'shop');
  gitRepo(folder, '# shop\n');
  const t = await s.run(async (folder) => {
    const h = window.__zentaHost;
    const p = await h.invoke('add_project', { path: folder, distro: null, mode: null });
    return h.invoke('create_task', { input: {
      project_id: p.id, prompt: 'Build the shop page', agent: 'claude', branch: null, existing_branch: false,
      install_deps: false, draft: false, in_project: false, after: null,
    } });
  }, folder);
  port = t.port;
  await s.run(() => localStorage.setItem('zenta.mode', 'canvas'));
  await s.refresh();
  await until(() => s.run(() => document.querySelector('.canvas-items .links') !== null), 'the canvas');
});
after(async () => {
  await s?.close();
  server?.close();
  await world?.close();
});

const card = () => s.run(() => {
  const c = document.querySelector('.preview[data-preview-id]');
  if (!c) return null;
  const frame = c.querySelector('iframe');
  return {
    state: c.dataset.state,
    address: c.querySelector('.head .address')?.textContent.trim(),
    heading: c.querySelector('.nothing h3')?.textContent.trim() ?? null,
    sandbox: frame?.getAttribute('sandbox') ?? null,
    src: frame?.getAttribute('src') ?? null,
  };
});

test('a preview waits for the task\'s server and loads it by itself', async () => {
  await until(() => s.run(() => {
    const b = [...document.querySelectorAll('.toolbar button')].find((x) => ['Preview', 'Prévia'].includes(x.textContent.trim()));
    return b && !b.disabled;
  }), 'the preview button');
  await s.run(() => {
    window.__reports = [];
    window.addEventListener('message', (e) => { if (e.data && e.data.preview) window.__reports.push(e.data.preview); });
    [...document.querySelectorAll('.toolbar button')].find((x) => ['Preview', 'Prévia'].includes(x.textContent.trim())).click();
  });
  const down = await until(async () => { const c = await card(); return c?.state === 'down' && c; }, 'nothing running');
  assert.equal(down.address, `localhost:${port}`);
  assert.match(down.heading, new RegExp(`localhost:${port}$`));
  await picture(s, 'preview-down-1440.png');

  server = http.createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end(PAGE));
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  const up = await until(async () => { const c = await card(); return c?.state === 'up' && c; }, 'the page in the card', 8000);
  assert.equal(up.sandbox, SANDBOX);
  assert.equal(up.src, `http://localhost:${port}/`);

  const report = await until(() => s.run(() => window.__reports[0] ?? null), 'the previewed page\'s report');
  assert.equal(report.own, 'undefined');
  assert.match(report.parent, /^refused: SecurityError/);
  // The message handler is there in every frame; without the top frame's
  // token the shell answers only its refusal.
  assert.ok(report.bridge === 'none' || report.bridge.includes('this frame may not use the bridge'), report.bridge);
  await new Promise((r) => setTimeout(r, 500));
  await picture(s, 'preview-up-1440.png');
  await s.setRect({ width: 960, height: 600 });
  await picture(s, 'preview-up-960.png');
});

test('the address field offers the listening ports, the task\'s own marked', async () => {
  await s.run(() => document.querySelector('.preview .head button.address').click());
  const chips = await until(() => s.run(() => {
    const list = [...document.querySelectorAll('.preview .ports .port')];
    return list.length ? list.map((b) => ({ text: b.textContent.trim(), own: b.classList.contains('own') })) : null;
  }), 'the port chips');
  assert.ok(chips.some((c) => c.text === `:${port}` && c.own), JSON.stringify(chips));
  assert.equal(await s.run(() => document.activeElement?.getAttribute('aria-label')), await s.run(() => document.querySelector('.preview input.address').getAttribute('aria-label')));
  await picture(s, 'preview-ports-960.png');
  await s.typeKeys('\uE00C');  // Escape
  assert.equal((await card()).address, `localhost:${port}`);
  await s.setRect({ width: 1440, height: 900 });
});
