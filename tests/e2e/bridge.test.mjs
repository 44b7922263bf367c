// The bridge of the shell itself, through the test host program: how calls,
// raw bodies, channels and events travel, and who may use them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import http from 'node:http';
import path from 'node:path';
import { buildDir, newSession, startDriver, startEnv, until } from './harness.mjs';

const host = path.join(buildDir, 'platform/zenta-test-host');

let world, session;
before(async () => {
  world = await startEnv();
  const drv = await startDriver(world);
  session = await newSession(drv, host);
  await session.timeouts({ script: 120000 });
});
after(async () => {
  await session?.close();
  await world?.close();
});

describe('calls', () => {
  test('replies, errors and unknown names', async () => {
    const r = await session.run(async () => {
      const h = window.__zentaHost;
      const out = {};
      out.echo = await h.invoke('echo', { a: 1, s: 'ü', nested: { x: [1, 2] } });
      out.noArgs = await h.invoke('echo');
      for (const [key, name, args] of [['fail', 'fail', { text: 'tarefa não encontrada' }], ['unknown', 'nope', {}],
        ['caseDiffers', 'Echo', {}], ['dropped', 'drop', {}]]) {
        try { await h.invoke(name, args); out[key] = 'resolved'; } catch (e) { out[key] = e; }
      }
      out.late = await h.invoke('slow', { ms: 200 });
      for (let i = 0; i < 100 && !out.focused; i++) {
        out.focused = await h.invoke('focused');
        if (!out.focused) await new Promise((r) => setTimeout(r, 50));
      }
      return out;
    });
    assert.deepEqual(r.echo, { args: { a: 1, s: 'ü', nested: { x: [1, 2] } }, channels: [] });
    assert.deepEqual(r.noArgs.args, {});
    assert.equal(r.fail, 'tarefa não encontrada');
    assert.equal(r.unknown, 'Command nope not found');
    assert.equal(r.caseDiffers, 'Command Echo not found');
    assert.equal(r.dropped, 'command drop ended without a reply');
    assert.equal(r.late, 'late');
    assert.equal(r.focused, true, 'the shell sees its window focused');
  });

  test('a raw body of several MiB arrives byte-exact with its headers', async () => {
    const r = await session.run(async () => {
      const n = 5 * 1024 * 1024 + 7;
      const bytes = new Uint8Array(n);
      let x = 12345;
      for (let i = 0; i < n; i++) { x = (x * 1103515245 + 12345) >>> 0; bytes[i] = x >>> 24; }
      let h = 2166136261;
      for (let i = 0; i < n; i++) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
      const got = await window.__zentaHost.invoke('raw', bytes, { 'X-Project': 'p1', 'x-ext': 'png' });
      const fromBuffer = await window.__zentaHost.invoke('raw', bytes.buffer.slice(0, 3), {});
      return { got, want: String(h), n, fromBuffer };
    });
    assert.equal(r.got.raw, true);
    assert.equal(r.got.len, r.n);
    assert.equal(r.got.fnv, r.want);
    assert.deepEqual(r.got.headers, { 'x-project': 'p1', 'x-ext': 'png' });
    assert.equal(r.fromBuffer.len, 3);
  });
});

describe('channels and events', () => {
  test('10,000 channel messages arrive in order, JSON and bytes', async () => {
    const r = await session.run(async () => {
      const h = window.__zentaHost;
      const seen = [];
      const ch = new h.Channel((m) => seen.push(m.i));
      const echoed = await h.invoke('echo', { onData: ch, other: 'x' });
      await h.invoke('flood', { n: 10000, onData: ch });
      while (seen.length < 10000) await new Promise((r) => setTimeout(r, 10));
      const inOrder = seen.every((v, i) => v === i);
      const bytes = [];
      const bch = new h.Channel((m) => bytes.push(m));
      await h.invoke('flood', { n: 200, size: 32768, binary: true, onData: bch });
      while (bytes.length < 200) await new Promise((r) => setTimeout(r, 10));
      const binOk = bytes.every((b, i) => b instanceof Uint8Array && b.length === 32768 &&
        (b[0] | (b[1] << 8)) === i && b[100] === ((i + 100) & 255));
      return { channels: echoed.channels, count: seen.length, inOrder, binOk };
    });
    assert.deepEqual(r.channels, ['onData']);
    assert.equal(r.count, 10000);
    assert.ok(r.inOrder, 'messages out of order');
    assert.ok(r.binOk, 'binary messages damaged');
  });

  test('events reach listeners until they unlisten', async () => {
    const r = await session.run(async () => {
      const h = window.__zentaHost;
      const got = [];
      const off = h.listen('task-status', (e) => got.push(e));
      h.listen('other', () => got.push('wrong'));
      await h.invoke('emit', { event: 'task-status', payload: { task_id: 't1', status: 'working' } });
      await new Promise((r) => setTimeout(r, 100));
      off();
      await h.invoke('emit', { event: 'task-status', payload: { task_id: 't1', status: 'idle' } });
      await new Promise((r) => setTimeout(r, 100));
      return got;
    });
    assert.deepEqual(r, [{ event: 'task-status', payload: { task_id: 't1', status: 'working' } }]);
  });

  test('a reload drops the old page channels', async () => {
    const held = await session.run(() => window.__zentaHost.invoke('hold', { onData: new window.__zentaHost.Channel(() => {}) }));
    assert.equal(held, true);
    await session.refresh();
    await until(() => session.run(() => typeof window.__zentaHost === 'object'), 'the reloaded page');
    const r = await session.run(async () => {
      const h = window.__zentaHost;
      // Channel ids start again at 1 on the new page, so the old page's
      // channel would land here if the shell did not drop it.
      const got = [];
      const fresh = new h.Channel((m) => got.push(m));
      await h.invoke('echo', { onData: fresh });
      const sent = await h.invoke('fire');
      await new Promise((r) => setTimeout(r, 300));
      return { sent, got: got.length };
    });
    assert.deepEqual(r, { sent: false, got: 0 });
    const loads = await session.run(() => window.__zentaHost.invoke('loads'));
    assert.deepEqual(loads.slice(-2), ['started', 'finished']);
    assert.ok(loads.filter((l) => l === 'started').length >= 2);
  });
});

describe('safety', () => {
  test('frames of other origins cannot invoke anything', async () => {
    // Each frame looks for the host object, tries the parent's, and posts
    // calls straight to WebKit's message handler without the token.
    const probe = `<script>
      const out = { host: typeof window.__zentaHost };
      try { out.parent = typeof parent.__zentaHost; } catch (e) { out.parent = 'blocked'; }
      const mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zenta;
      const tries = [];
      if (mh) {
        for (const m of [JSON.stringify({ k: 'invoke', name: 'echo', args: '{}' }),
          JSON.stringify({ t: '', k: 'invoke', name: 'echo', args: '{}' }),
          JSON.stringify({ t: '0'.repeat(32), k: 'invoke', name: 'echo', args: '{}' }),
          JSON.stringify({ t: '0'.repeat(32), k: 'op', service: 'window', name: 'close', args: '{}' })]) {
          tries.push(mh.postMessage(m).then((v) => 'resolved:' + v, (e) => 'rejected:' + e));
        }
      }
      Promise.all(tries).then((t) => { out.tries = t; parent.postMessage(JSON.stringify(out), '*'); });
    <\/script>`;
    // A local development server, as the ports preview shows them.
    const server = http.createServer((req, res) => { res.setHeader('content-type', 'text/html'); res.end(probe); });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const served = `http://127.0.0.1:${server.address().port}/`;
    const before = await session.run(() => window.__zentaHost.invoke('count'));
    const r = await session.run(async (probe, served) => {
      const results = [];
      const done = new Promise((resolve) => {
        window.addEventListener('message', (ev) => { results.push(JSON.parse(ev.data)); if (results.length === 3) resolve(); });
      });
      for (const src of ['data:text/html,' + encodeURIComponent(probe), served]) {
        const f = document.createElement('iframe');
        f.src = src;
        document.body.appendChild(f);
      }
      const sandboxed = document.createElement('iframe');
      sandboxed.setAttribute('sandbox', 'allow-scripts');
      sandboxed.srcdoc = probe;
      document.body.appendChild(sandboxed);
      await Promise.race([done, new Promise((r) => setTimeout(r, 5000))]);
      return results;
    }, probe, served).finally(() => server.close());
    assert.equal(r.length, 3, 'every frame reported');
    for (const frame of r) {
      assert.equal(frame.host, 'undefined');
      assert.equal(frame.parent, 'blocked');
      for (const t of frame.tries || []) assert.match(t, /^(rejected:|resolved:0)/);
    }
    const afterCount = await session.run(() => window.__zentaHost.invoke('count'));
    assert.equal(afterCount, before + 1, 'no frame call reached a command');
    assert.equal(await session.url(), 'zenta://localhost/index.html');
  });

  test('the top frame cannot be sent away from the app, and no new windows open', async () => {
    const r = await session.run(async () => {
      const opened = window.open('data:text/html,hi');
      location.href = 'data:text/html,<p>away</p>';
      await new Promise((r) => setTimeout(r, 1000));
      return { opened: opened === null, href: location.href, host: typeof window.__zentaHost };
    });
    assert.deepEqual(r, { opened: true, href: 'zenta://localhost/index.html', host: 'object' });
    // A document without a response of its own is taken back to the app.
    await session.run(() => { window.oldDocument = true; setTimeout(() => { location.href = 'about:blank'; }, 10); });
    await until(async () => (await session.url()) === 'zenta://localhost/index.html' &&
      (await session.run(() => !window.oldDocument && typeof window.__zentaHost === 'object' &&
        document.readyState === 'complete')), 'the app page again');
  });

  test('shell operations outside the permission table are refused', async () => {
    const r = await session.run(async () => {
      const h = window.__zentaHost;
      const out = { version: await h.app.version(), maximized: await h.window.isMaximized() };
      try { await h.dialog.open({ directory: true }); out.open = 'allowed'; } catch (e) { out.open = e; }
      return out;
    });
    assert.deepEqual(r, { version: '1.2.3', maximized: false, open: 'dialog.open not allowed on window main' });
  });
});
