// Memory of the web process with many terminals in the real window, run by
// hand (not a test): N shell panes open, then each `cat`s a file of M MB at
// once; the web process's memory with the panes idle, right after the floods
// and 3 s later, per terminal, beside the program's own process.
// Usage: node bench/page_terminal_memory.mjs [--terminals 20] [--mb 50] [--out file.md]
import { setTimeout as sleep } from 'node:timers/promises';
import { memory, pidsOf } from '../tests/e2e/harness.mjs';
import { newShell, option, runBench, zenta } from './page_kit.mjs';

const count = Number(option('--terminals', 20));
const mb = Number(option('--mb', 50));

await runBench((mb * 1e6) / 1048576, async ({ s, world, bytes, machine }) => {
  const [pid] = pidsOf(zenta, world.dirs.home);
  // MiB of the web process and of the program, PSS and RSS.
  const sample = () => {
    const rows = memory(pid);
    const web = rows.filter((r) => r.name.startsWith('WebKitWebProc'));
    const sum = (xs, k) => xs.reduce((a, r) => a + r[k], 0);
    const app = rows.filter((r) => r.name === 'zenta');
    return { webPss: sum(web, 'pss'), webRss: sum(web, 'rss'), appPss: sum(app, 'pss'), appRss: sum(app, 'rss') };
  };
  await sleep(2000);
  const empty = sample();
  const ids = [];
  for (let i = 0; i < count; i++) ids.push(await newShell(s));
  await sleep(3000);
  const idle = sample();
  const t0 = Date.now();
  await s.run(async (ids, need) => {
    const b = window.__bench;
    const starts = ids.map((id) => b.acked(id));
    await Promise.all(ids.map((id) => window.__zentaHost.invoke('pty_write', { id, data: 'cat big.txt\r' })));
    // Less than one batch may stay unacknowledged at the end.
    await Promise.all(ids.map((id, i) => b.waitShown(id, starts[i] + need - 131072)));
  }, ids, bytes);
  const seconds = (Date.now() - t0) / 1000;
  const flooded = sample();
  await sleep(3000);
  const later = sample();

  const per = (m) => `${((m.webPss - empty.webPss) / count).toFixed(1)} (RSS ${((m.webRss - empty.webRss) / count).toFixed(1)})`;
  const row = (what, m) => `| ${what} | ${m.webPss.toFixed(0)} (RSS ${m.webRss.toFixed(0)}) | ${per(m)} | ${m.appPss.toFixed(0)} (RSS ${m.appRss.toFixed(0)}) |`;
  return [
    `# Web process memory with ${count} terminals, each printing ${mb} MB`,
    '',
    `${machine()} The floods took ${seconds.toFixed(0)} s together.`,
    '',
    '| when | web process PSS MiB | per terminal, MiB | program PSS MiB |',
    '|---|---|---|---|',
    row('no terminal', empty),
    row(`${count} idle terminals`, idle),
    row('right after the floods', flooded),
    row('3 s later', later),
    '',
  ];
});
