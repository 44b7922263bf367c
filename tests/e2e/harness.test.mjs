// The kit itself: a world's folder goes only after every process that the
// world's programs started has ended, however they detached themselves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startEnv, until } from './harness.mjs';

test('closing ends the whole process tree before the folder goes', async () => {
  const world = await startEnv();
  const busy = path.join(world.root, 'busy');
  const pidFile = path.join(world.root, 'writer.pid');
  // A grandchild in a session of its own (as a terminal's shell is) that
  // writes into the world's folder without pause.
  const script = `setsid sh -c 'echo $$ > "$1"; mkdir -p "$2"; while :; do : > "$2/f.$$.$(date +%N)"; done' sh "$1" "$2" &
    sleep 600`;
  world.spawn('sh', ['-c', script, 'sh', pidFile, busy]);
  await until(() => fs.existsSync(pidFile) && fs.readdirSync(busy).length > 10, 'the writer to write');
  const writer = Number(fs.readFileSync(pidFile, 'utf8'));
  await world.close();
  assert.equal(fs.existsSync(world.root), false);
  let state = null;
  try {
    state = fs.readFileSync(`/proc/${writer}/stat`, 'utf8').split(' ')[2];
  } catch {}
  assert.ok(state === null || state === 'Z', `the writer ended (state ${state})`);
});
