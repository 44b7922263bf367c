// What the window benchmarks of the terminal share: their options and run,
// a text file to `cat`, the program started on a plain project with shell
// panes, and hooks that count the page's acknowledgements and the core's
// messages per terminal.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { buildDir, newSession, startDriver, startEnv, until } from '../tests/e2e/harness.mjs';

export const zenta = path.join(buildDir, 'apps/desktop/zenta');
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const LINE = 99; // characters before each line feed

// The value after `name` on the command line, or `dflt`.
export function option(name, dflt) {
  const i = process.argv.indexOf(name, 2);
  return i >= 0 ? process.argv[i + 1] : dflt;
}

// One run of a window benchmark: a world of its own, a plain project
// holding big.txt of about `mib` MiB of lines (writeLines), the program on it
// (startBench). `body({ s, world, bytes, machine })` returns the report's
// lines; `machine()` is the line that names the machine and the one-minute
// load at the start and now. The report is printed, and written to the
// file after --out when there is one.
export async function runBench(mib, body) {
  const loadBefore = os.loadavg()[0];
  const world = await startEnv();
  try {
    const folder = path.join(world.dirs.home, 'bench');
    fs.mkdirSync(folder);
    const bytes = writeLines(path.join(folder, 'big.txt'), mib);
    const s = await startBench(world, folder);
    const machine = () => `Machine: ${os.cpus()[0].model}, ${os.cpus().length} threads; one-minute load ` +
      `${loadBefore.toFixed(1)} at the start, ${os.loadavg()[0].toFixed(1)} at the end.`;
    const report = (await body({ s, world, bytes, machine })).join('\n');
    console.log(report);
    const out = option('--out', null);
    if (out) fs.writeFileSync(out, report);
    await s.close();
  } finally {
    await sleep(300);
    await world.close().catch(() => {});
  }
}

// Writes about `mib` MiB of 100-character lines; returns the bytes the
// terminal shows for it (each line feed becomes a carriage return and line feed).
export function writeLines(file, mib) {
  const lines = Math.floor((mib * 1024 * 1024) / (LINE + 1));
  const line = Buffer.from('0123456789abcdefghijklmnopqrstuvwxyz'.repeat(3).slice(0, LINE) + '\n');
  const fd = fs.openSync(file, 'w');
  const block = Buffer.concat(Array(1000).fill(line));
  for (let i = 0; i < lines; i += 1000) fs.writeSync(fd, i + 1000 <= lines ? block : block.subarray(0, (lines - i) * line.length));
  fs.closeSync(fd);
  return lines * (LINE + 2);
}

// The program in a 1440 x 900 window on the plain project `folder`, with a
// bash whose prompt is "$ ", and the hooks below installed.
export async function startBench(world, folder) {
  fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'), "export PS1='$ '\n");
  const drv = await startDriver(world, { SHELL: '/bin/bash' });
  const s = await newSession(drv, zenta);
  await s.timeouts({ script: 900000 });
  await s.setRect({ width: 1440, height: 900 });
  await until(() => s.run(() => document.querySelector('.sidebar') !== null), 'the page');
  await s.run((p) => window.__zentaHost.invoke('add_project', { path: p, distro: null, mode: 'plain' }), folder);
  await s.refresh();
  await until(() => s.run(() => document.querySelector('.sidebar [data-project-id]') !== null), 'the project');
  await installHooks(s);
  return s;
}

// The host object is frozen, so the bench watches from below it: every
// argument object passes through JSON.stringify, where the acknowledgements
// ({id, bytes}) are counted, and every channel through its toJSON, where it
// is kept with the terminal id of the call, in order, with a count of the
// messages and bytes the core sends on it.
function installHooks(s) {
  return s.run(() => {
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
}

// Opens a shell pane with Ctrl+Shift+T; returns its terminal id.
export async function newShell(s) {
  const before = await s.run(() => window.__bench.ids.length);
  await s.run(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'T', code: 'KeyT', ctrlKey: true, shiftKey: true, bubbles: true }));
  });
  await until(() => s.run((n) => window.__bench.ids.length > n, before), 'a new shell pane');
  await sleep(1500);
  return s.run(() => window.__bench.ids[window.__bench.ids.length - 1]);
}
