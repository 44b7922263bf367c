// Shell benchmarks, run by hand (not a test): start to first paint against a
// bare WebKitGTK window, bridge round trip, channel throughput, and memory
// at idle. Usage: node tests/e2e/bench.mjs [--runs N] [--out file.md]
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { buildDir, memory, newSession, pidsOf, startDriver, startEnv, startedAt, until } from './harness.mjs';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const runs = Number(opt('--runs', 9));
const out = opt('--out', null);

const programs = {
  minimal: path.join(buildDir, 'platform/zenta-minimal-webview'),
  shell: path.join(buildDir, 'platform/zenta-test-host'),
  zenta: path.join(buildDir, 'apps/desktop/zenta'),
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

// From process start to the page's load end and to the first frame that
// shows the interface's text: for zenta the frame that first shows its state
// (the welcome screen or the restored view, marked by the page), for the
// static pages their first contentful paint (epoch milliseconds on both sides).
async function startUp(world, drv, which) {
  const s = await newSession(drv, programs[which]);
  try {
    const [pid] = pidsOf(programs[which], world.dirs.home);
    const start = startedAt(pid);
    const t = await until(() => s.run((app) => {
      const end = performance.timing.loadEventEnd;
      const p = app ? performance.getEntriesByName('zenta:state-shown')[0]
        : performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      if (!end || !p) return null;
      return { load: end, shown: performance.timeOrigin + p.startTime };
    }, which === 'zenta'), 'the page load');
    const r = { load: t.load - start, shown: t.shown - start };
    if (process.env.BENCH_VERBOSE) console.error(which, pid, r);
    return r;
  } finally {
    await s.close();
    await sleep(200);
  }
}

const world = await startEnv();
const lines = [];
const say = (l) => { console.log(l); lines.push(l); };
try {
  const drv = await startDriver(world);
  say(`# Shell benchmarks`);
  say('');
  const os = await import('node:os');
  say(`Machine: ${os.cpus()[0].model}, ${os.cpus().length} threads; Xvfb, software rendering; build ${path.basename(buildDir)}; one-minute load ${os.loadavg()[0].toFixed(1)} at the start.`);
  say('');

  // Start-up, alternating programs so drift hits all alike.
  const runsOf = { minimal: [], shell: [], zenta: [] };
  for (let i = 0; i < runs; i++) for (const w of Object.keys(runsOf)) runsOf[w].push(await startUp(world, drv, w));
  const loadMin = median(runsOf.minimal.map((r) => r.load));
  say(`## Start to the first frame with the interface's text (median of ${runs}; from process start)`);
  say('');
  say('| program | to the text on screen, ms | min | max | vs minimal\'s load end | to load end, ms |');
  say('|---|---|---|---|---|---|');
  for (const [w, rs] of Object.entries(runsOf)) {
    const xs = rs.map((r) => r.shown), l = rs.map((r) => r.load);
    say(`| ${w} | ${median(xs).toFixed(0)} | ${Math.min(...xs).toFixed(0)} | ${Math.max(...xs).toFixed(0)} | ${(median(xs) / loadMin).toFixed(2)}x | ${median(l).toFixed(0)} |`);
  }
  say('');
  say('minimal: a bare WebKitGTK window loading one static page; shell: our shell (zenta:// scheme, bridge object, resize edges) with a static page of the same kind; zenta: the program with its embedded interface, setup, state load and first `get_state` included, up to the frame that shows the welcome screen (the page mounts once its state is there, so its load end comes first). Process start times have 10 ms resolution.');
  say('');

  // Bridge round trip and channel throughput on the shell's test host.
  const s = await newSession(drv, programs.shell);
  await s.timeouts({ script: 300000 });
  const rt = await s.run(async () => {
    const h = window.__zentaHost;
    for (let i = 0; i < 200; i++) await h.invoke('echo', { i });
    const n = 3000, t0 = performance.now();
    for (let i = 0; i < n; i++) await h.invoke('echo', { i });
    return ((performance.now() - t0) * 1000) / n;
  });
  const tp = await s.run(async () => {
    const h = window.__zentaHost, size = 32768, n = 3200;
    const res = [];
    for (let round = 0; round < 3; round++) {
      let got = 0, bytes = 0;
      let done;
      const finished = new Promise((r) => (done = r));
      const ch = new h.Channel((m) => { got++; bytes += m.length; if (got === n) done(); });
      const t0 = performance.now();
      await h.invoke('flood', { n, size, binary: true, onData: ch });
      await finished;
      res.push(bytes / 1048576 / ((performance.now() - t0) / 1000));
    }
    let jsonGot = 0, doneJ;
    const fj = new Promise((r) => (doneJ = r));
    const cj = new h.Channel(() => { if (++jsonGot === 100000) doneJ(); });
    const t1 = performance.now();
    await h.invoke('flood', { n: 100000, onData: cj });
    await fj;
    return { mibs: res, jsonPerSec: 100000 / ((performance.now() - t1) / 1000) };
  });
  await s.close();
  const z = await newSession(drv, programs.zenta);
  await z.timeouts({ script: 300000 });
  const zrt = await z.run(async () => {
    const h = window.__zentaHost;
    for (let i = 0; i < 200; i++) await h.invoke('crash_report', {});
    const n = 3000, t0 = performance.now();
    for (let i = 0; i < n; i++) await h.invoke('crash_report', {});
    return ((performance.now() - t0) * 1000) / n;
  });
  await z.close();
  say('## Bridge');
  say('');
  say(`- Round trip of an inline command, one at a time: ${rt.toFixed(0)} µs (test host \`echo\`), ${zrt.toFixed(0)} µs (zenta \`crash_report\`).`);
  say(`- Channel throughput, 32 KiB binary chunks (100 MiB, page receives Uint8Array): ${tp.mibs.map((x) => x.toFixed(0)).join(', ')} MiB/s (three rounds).`);
  say(`- Channel JSON messages (100,000 small objects): ${Math.round(tp.jsonPerSec).toLocaleString('en')} per second.`);
  say('');

  // Memory at idle: started directly, left alone for a while.
  say('## Memory at idle (started without WebDriver, 8 s after start)');
  say('');
  say('| program | process | RSS MiB | PSS MiB |');
  say('|---|---|---|---|');
  for (const w of ['minimal', 'zenta']) {
    const child = world.spawn(programs[w]);
    await sleep(8000);
    const rows = memory(child.pid);
    let rss = 0, pss = 0;
    for (const r of rows) {
      say(`| ${w} | ${r.name} | ${r.rss.toFixed(1)} | ${r.pss.toFixed(1)} |`);
      rss += r.rss; pss += r.pss;
    }
    say(`| ${w} | **total** | ${rss.toFixed(1)} | ${pss.toFixed(1)} |`);
    child.kill('SIGTERM');
    await child.exited;
  }
} finally {
  await world.close();
}
if (out) fs.writeFileSync(out, lines.join('\n') + '\n');
