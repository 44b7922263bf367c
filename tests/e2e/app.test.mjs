// The real program under WebDriver: its window, its commands through the
// bridge, the single instance and the crash report.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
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
