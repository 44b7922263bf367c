// The real program under WebDriver: its window, its commands through the
// bridge, the single instance and the crash report.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, newSession, pidsOf, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const testHost = path.join(buildDir, 'platform/zenta-test-host');

// The zenta processes of this world, found by their home folder.
const zentaPids = (world) => pidsOf(zenta, world.dirs.home);

describe('with a data folder of its own', () => {
  let world, drv, s;
  before(async () => {
    world = await startEnv();
    drv = await startDriver(world);
    s = await newSession(drv, zenta);
    await s.timeouts({ script: 60000 });
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  test('the window opens at its size on the embedded page', async () => {
    const rect = await s.rect();
    assert.equal(rect.width, 1440);
    assert.equal(rect.height, 900);
    assert.equal(await s.url(), 'zenta://localhost/index.html');
    assert.equal(await s.run(() => document.title), 'Zenta');
  });

  test('the window carries the product icon and the class the desktop entry names', async () => {
    const x = (prop) => execFileSync('xprop', ['-name', 'Zenta', prop], { env: world.env, maxBuffer: 64 << 20 }).toString();
    const sizes = [...x('_NET_WM_ICON').matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
    // GDK leaves the 512-pixel picture out of the property (too large for
    // the X request it would take); the theme's copy serves that size.
    assert.deepEqual(sizes.slice(0, 3), ['32x32', '64x64', '128x128']);
    const wmClass = x('WM_CLASS').match(/= "([^"]*)", "([^"]*)"/)[2];
    const entry = fs.readFileSync(path.resolve(import.meta.dirname, '../../apps/desktop/dev.zenta.Zenta.desktop'), 'utf8');
    assert.equal(entry.match(/^StartupWMClass=(.*)$/m)[1], wmClass);
  });

  test('text on the page can run no script and reach no other server', async () => {
    const hits = [];
    const server = http.createServer((req, res) => {
      hits.push(req.url);
      res.setHeader('Access-Control-Allow-Origin', '*');
      res.end('window.__remote = 1;');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    try {
      const r = await s.run(async (port) => {
        const out = { violations: [] };
        document.addEventListener('securitypolicyviolation', (e) => out.violations.push(e.effectiveDirective));
        const at = `http://127.0.0.1:${port}`;
        // What a note or a terminal line could put into the page.
        const inline = document.createElement('script');
        inline.textContent = 'window.__inline = 1;';
        document.body.append(inline);
        const remote = document.createElement('script');
        remote.src = `${at}/script.js`;
        document.body.append(remote);
        const box = document.createElement('div');
        box.innerHTML = `<img src="data:," onload="window.__handler = 1"><img src="${at}/image.png">` +
          `<link rel="stylesheet" href="${at}/style.css">`;
        document.body.append(box);
        try { await fetch(`${at}/fetch`); out.fetch = 'reached'; } catch { out.fetch = 'refused'; }
        await new Promise((r) => setTimeout(r, 500));
        box.remove();
        out.ran = [window.__inline, window.__remote, window.__handler].filter((v) => v !== undefined).length;
        return out;
      }, port);
      assert.equal(r.ran, 0, 'no script of the page\'s text ran');
      assert.equal(r.fetch, 'refused');
      assert.deepEqual(hits, [], 'the other server was never reached');
      for (const d of ['script-src-elem', 'connect-src', 'img-src', 'style-src-elem'])
        assert.ok(r.violations.some((v) => v.startsWith(d.split('-').slice(0, 2).join('-'))), `${d}: ${r.violations}`);
    } finally {
      server.close();
    }
  });

  test('commands answer through the bridge', async () => {
    const r = await s.run(async () => {
      const h = window.__zentaHost;
      const out = { state: await h.invoke('get_state', {}) };
      for (const [key, name, args] of [['unknown', 'nope', {}], ['trailing', 'get_state ', {}],
        ['missing', 'task_rename', { title: 'x' }]]) {
        try { await h.invoke(name, args); out[key] = 'resolved'; } catch (e) { out[key] = e; }
      }
      return out;
    });
    assert.ok(Array.isArray(r.state.projects));
    assert.ok(Array.isArray(r.state.tasks));
    assert.equal(r.state.platform, 'linux');
    assert.equal(r.state.settings.language, 'auto');
    assert.equal(r.unknown, 'Command nope not found');
    assert.equal(r.trailing, 'Command get_state  not found');
    assert.equal(r.missing, 'invalid args `taskId` for command `task_rename`: command task_rename missing required key taskId');
  });

  test('a crash is reported once, on the next start', async () => {
    const before = await s.run(() => window.__zentaHost.invoke('crash_report', {}));
    assert.equal(before, null);
    const [pid] = zentaPids(world);
    assert.ok(pid, 'zenta runs');
    process.kill(pid, 'SIGSEGV');
    await until(() => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(' ')[2] === 'Z',
      'the crashed process to end');
    const log = fs.readFileSync(path.join(world.dirs.data, 'crash.log'), 'utf8');
    assert.match(log, /SIGSEGV/);
    assert.ok(fs.existsSync(path.join(world.dirs.data, 'crash.new')), 'the report waits for the next start');
    await s.close();
    // The page asks for the report itself when it starts and shows it once.
    s = await newSession(drv, zenta);
    await until(() => !fs.existsSync(path.join(world.dirs.data, 'crash.new')), 'the page to take the report');
    await until(() => s.run(() => document.body.innerText.includes('SIGSEGV')), 'the report on the page');
    assert.equal(await s.run(() => window.__zentaHost.invoke('crash_report', {})), null);
    await s.close();
    s = await newSession(drv, zenta);
    assert.equal(await s.run(() => window.__zentaHost.invoke('crash_report', {})), null);
  });
});

describe('with a pipe in place of state.json', () => {
  let world, s;
  after(async () => {
    await s?.close();
    await world?.close();
  });

  test('the window opens on an empty state and says once where the old entry went', async () => {
    world = await startEnv();
    execFileSync('mkfifo', [path.join(world.dirs.data, 'state.json')]);
    const drv = await startDriver(world);
    s = await newSession(drv, zenta);
    await s.timeouts({ script: 60000 });
    const copies = fs.readdirSync(world.dirs.data).filter((n) => n.startsWith('state.json.unreadable-'));
    assert.equal(copies.length, 1);
    const copy = path.join(world.dirs.data, copies[0]);
    assert.ok(fs.statSync(copy).isFIFO(), 'the pipe itself was moved aside');
    await until(() => s.run((copy) => document.body.innerText.includes(copy), copy), 'the notice on the page');
    assert.equal(await s.run(() => window.__zentaHost.invoke('state_set_aside', {})), null, 'told once');
    const state = await s.run(() => window.__zentaHost.invoke('get_state', {}));
    assert.deepEqual(state.projects, []);
  });
});

describe('without a data folder override', () => {
  let world, drv, s;
  before(async () => {
    world = await startEnv();
    // Empty counts as unset: the per-user data folder and the single instance.
    drv = await startDriver(world, { ZENTA_DATA_DIR: '' });
    s = await newSession(drv, zenta);
    await s.timeouts({ script: 60000 });
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  test('a second start brings the first window forward and exits', async () => {
    await until(() => s.run(() => document.hasFocus()), 'the first window to have the focus');
    // Another program's window takes the focus away.
    const other = world.spawn(testHost);
    await until(() => other.output.includes('test-host: page finished'), 'the other window');
    await until(async () => !(await s.run(() => document.hasFocus())), 'the first window to lose the focus');
    const second = world.spawn(zenta, [], { ZENTA_DATA_DIR: '' });
    const { code } = await second.exited;
    assert.equal(code, 0, second.output);
    await until(() => s.run(() => document.hasFocus()), 'the first window to come forward');
    assert.equal(zentaPids(world).length, 1);
    assert.ok(await s.run(() => window.__zentaHost.invoke('get_state', {})));
    assert.ok(fs.existsSync(path.join(world.dirs['xdg-data'], 'dev.zenta.Zenta')), 'the per-user data folder');
    other.kill('SIGTERM');
  });
});
