// Terminal output through the whole path in the real window, run by hand (not a
// test): `cat` of a 200 MiB file in a shell pane (child, core, channel,
// xterm.js, acknowledgements), against another shell pane of the same page
// whose channel is fed the same amount from memory under the same flow
// control (1 MiB unacknowledged at most), in the same run. The widget draws
// with the renderer the page chooses, as it does for users (the DOM one where
// OpenGL is drawn in software, as under Xvfb).
// Usage: node bench/page_terminal.mjs [--mib 200] [--runs 3] [--out file.md]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { buildDir, newSession, startDriver, startEnv, until } from '../tests/e2e/harness.mjs';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const mib = Number(opt('--mib', 200));
const runs = Number(opt('--runs', 3));
const out = opt('--out', null);
const zenta = path.join(buildDir, 'apps/desktop/zenta');

const LINE = 99; // characters before each line feed
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const loadBefore = os.loadavg()[0];
const world = await startEnv();
try {
  const folder = path.join(world.dirs.home, 'bench');
  fs.mkdirSync(folder);
  const lines = Math.floor((mib * 1024 * 1024) / (LINE + 1));
  const line = Buffer.from('0123456789abcdefghijklmnopqrstuvwxyz'.repeat(3).slice(0, LINE) + '\n');
  const fd = fs.openSync(path.join(folder, 'big.txt'), 'w');
  const block = Buffer.concat(Array(1000).fill(line));
  for (let i = 0; i < lines; i += 1000) fs.writeSync(fd, i + 1000 <= lines ? block : block.subarray(0, (lines - i) * line.length));
  fs.closeSync(fd);
  // The terminal turns each line feed into a carriage return and line feed.
  const bytes = lines * (LINE + 2);
  fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'), "export PS1='$ '\n");

  const drv = await startDriver(world, { SHELL: '/bin/bash' });
  const s = await newSession(drv, zenta);
  await s.timeouts({ script: 600000 });
  await s.setRect({ width: 1440, height: 900 });
  await until(() => s.run(() => document.querySelector('.sidebar') !== null), 'the page');
  await s.run((p) => window.__zentaHost.invoke('add_project', { path: p, distro: null, mode: 'plain' }), folder);
  await s.refresh();
  await until(() => s.run(() => document.querySelector('.sidebar [data-project-id]') !== null), 'the project');

  // The host object is frozen, so the bench watches from below it: every
  // argument object passes through JSON.stringify, where the acknowledgements
  // ({id, bytes}) are counted, and every channel through its toJSON, where it
  // is kept with the terminal id of the call (the feeder writes into the
  // newest one as the core would).
  await s.run(() => {
    const b = { shown: {}, waits: [], channels: [], ids: [], stats: [] };
    window.__bench = b;
    Object.defineProperty(Object.prototype, 'toJSON', {
      configurable: true, writable: true,
      value: function () {
        if (typeof this.bytes === 'number' && typeof this.id === 'string' && Object.keys(this).length === 2) {
          b.shown[this.id] = (b.shown[this.id] ?? 0) + this.bytes;
          for (const w of b.waits.splice(0)) w();
        } else if (typeof this.termId === 'string' && 'onData' in this) {
          b.ids.push(this.termId);
        }
        return this;
      },
    });
    const proto = window.__zentaHost.Channel.prototype;
    const own = proto.toJSON;
    proto.toJSON = function () {
      if (!b.channels.includes(this)) {
        b.channels.push(this);
        // Counts what arrives, to show the size of the core's messages.
        const deliver = this.onmessage;
        const stats = { n: 0, bytes: 0 };
        b.stats.push(stats);
        this.onmessage = (m) => {
          stats.n += 1;
          stats.bytes += m?.byteLength ?? 0;
          deliver(m);
        };
      }
      return own.call(this);
    };
    b.acked = (id) => b.shown[id] ?? 0;
    b.waitShown = (id, n) => new Promise((ok) => {
      const check = () => (b.acked(id) >= n ? ok() : b.waits.push(check));
      check();
    });
  });
  const newShell = async () => {
    const before = await s.run(() => window.__bench.ids.length);
    await s.run(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'T', code: 'KeyT', ctrlKey: true, shiftKey: true, bubbles: true }));
    });
    await until(() => s.run((n) => window.__bench.ids.length > n, before), 'a new shell pane');
    await sleep(1500);
    return s.run(() => window.__bench.ids[window.__bench.ids.length - 1]);
  };

  // Less than one batch may stay unacknowledged at the end.
  const enough = bytes - 131072;
  const real = [];
  const memory = [];
  const realId = await newShell();
  const memId = await newShell();
  const memChannel = (await s.run(() => window.__bench.channels.length)) - 1;
  for (let r = 0; r < runs; r++) {
    // Each pane is measured while it is the one on screen.
    await s.run((id) => document.querySelector(`[data-tab-id="${id}"] button.tab-main`)?.click(), realId);
    await sleep(500);
    const ms = await s.run(async (id, need) => {
      const b = window.__bench;
      const start = b.acked(id);
      const t0 = performance.now();
      await window.__zentaHost.invoke('pty_write', { id, data: 'cat big.txt\r' });
      await b.waitShown(id, start + need);
      return performance.now() - t0;
    }, realId, enough);
    real.push(ms);
    await sleep(1000);

    await s.run((id) => document.querySelector(`[data-tab-id="${id}"] button.tab-main`)?.click(), memId);
    await sleep(500);
    const mms = await s.run(async (id, total, k) => {
      const b = window.__bench;
      const chunk = new TextEncoder().encode('0123456789abcdefghijklmnopqrstuvwxyz'.repeat(3).slice(0, 99) + '\r\n');
      const buf = new Uint8Array(32768);
      for (let i = 0; i < buf.length; i++) buf[i] = chunk[i % chunk.length];
      const start = b.acked(id);
      let sent = 0;
      const t0 = performance.now();
      // Like the core: stop while more than 1 MiB is unacknowledged.
      await new Promise((done) => {
        const pump = () => {
          while (sent < total && sent - (b.acked(id) - start) <= 1048576) {
            const n = Math.min(buf.length, total - sent);
            b.channels[k].onmessage(n === buf.length ? buf.slice() : buf.slice(0, n));
            sent += n;
          }
          if (b.acked(id) - start >= total - 131072) done();
          else b.waits.push(pump);
        };
        pump();
      });
      return performance.now() - t0;
    }, memId, bytes, memChannel);
    memory.push(mms);
    await sleep(1000);
  }
  // The DOM renderer keeps the rows as text; the GPU one draws on a canvas.
  const renderer = await s.run(() => (document.querySelector('.pane:not(.hidden) .xterm-rows')?.textContent ? 'DOM' : 'GPU'));
  const gl = await s.run(() => window.__zentaHost.app.glRenderer());
  const rate = (ms) => (bytes / 1048576) / (ms / 1000);
  const core = await s.run((k) => window.__bench.stats[k - 1], memChannel);
  const report = [
    `# Terminal output in the real window (${(bytes / 1048576).toFixed(1)} MiB through a 1440 x 900 window, ${renderer} renderer, OpenGL: ${gl || 'none'})`,
    '',
    '| path | runs (MiB/s) | median MiB/s |',
    '|---|---|---|',
    `| cat of a ${mib} MiB file: child, core, channel, xterm.js, pty_shown | ${real.map((x) => rate(x).toFixed(1)).join(', ')} | ${rate(median(real)).toFixed(1)} |`,
    `| the same page fed from memory, same flow control | ${memory.map((x) => rate(x).toFixed(1)).join(', ')} | ${rate(median(memory)).toFixed(1)} |`,
    '',
    `Messages from the core on the whole path: ${core.n} in ${runs} run(s), ${Math.round(core.bytes / Math.max(1, core.n))} bytes on average.`,
    `Machine: ${os.cpus()[0].model}, ${os.cpus().length} threads; one-minute load ${loadBefore.toFixed(1)} at the start, ${os.loadavg()[0].toFixed(1)} at the end.`,
    `Ratio of the whole path to the page fed from memory (medians): ${(median(memory) / median(real)).toFixed(2)}x.`,
    '',
  ].join('\n');
  console.log(report);
  if (out) fs.writeFileSync(out, report);
  await s.close();
} finally {
  await sleep(300);
  await world.close().catch(() => {});
}
