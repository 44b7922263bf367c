// Terminal output through the whole path in the real window, run by hand (not a
// test): `cat` of a 200 MiB file in a shell pane (child, core, channel,
// xterm.js, acknowledgements), against another shell pane of the same page
// whose channel is fed the same amount from memory under the same flow
// control (1 MiB unacknowledged at most), in the same run. The widget draws
// with the renderer the page chooses, as it does for users (the DOM one where
// OpenGL is drawn in software, as under Xvfb).
// Usage: node bench/page_terminal.mjs [--mib 200] [--runs 3] [--out file.md]
import { setTimeout as sleep } from 'node:timers/promises';
import { median, newShell, option, runBench } from './page_kit.mjs';

const mib = Number(option('--mib', 200));
const runs = Number(option('--runs', 3));

await runBench(mib, async ({ s, bytes, machine }) => {
  // Less than one batch may stay unacknowledged at the end.
  const enough = bytes - 131072;
  const real = [];
  const memory = [];
  const realId = await newShell(s);
  const memId = await newShell(s);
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
  return [
    `# Terminal output in the real window (${(bytes / 1048576).toFixed(1)} MiB through a 1440 x 900 window, ${renderer} renderer, OpenGL: ${gl || 'none'})`,
    '',
    '| path | runs (MiB/s) | median MiB/s |',
    '|---|---|---|',
    `| cat of a ${mib} MiB file: child, core, channel, xterm.js, pty_shown | ${real.map((x) => rate(x).toFixed(1)).join(', ')} | ${rate(median(real)).toFixed(1)} |`,
    `| the same page fed from memory, same flow control | ${memory.map((x) => rate(x).toFixed(1)).join(', ')} | ${rate(median(memory)).toFixed(1)} |`,
    '',
    `Messages from the core on the whole path: ${core.n} in ${runs} run(s), ${Math.round(core.bytes / Math.max(1, core.n))} bytes on average.`,
    machine(),
    `Ratio of the whole path to the page fed from memory (medians): ${(median(memory) / median(real)).toFixed(2)}x.`,
    '',
  ];
});
