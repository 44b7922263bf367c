// The agents' real programs in Zenta's task terminals, offline: each is
// pointed through its own base-address and key settings at the stand-in
// model server on 127.0.0.1, and walked through one task in the real
// program: working, waiting on its approval of a shell command (the card in
// the waiting column), approved by typing, done (the card in review); then
// `zenta ask` from a linked task gets the agent's real final answer, and the
// reopened terminal resumes the agent's session.
//
// Run through tests/e2e/offline, in a network namespace with only the
// loopback up. The programs come from tests/agents (installed by
// scripts/setup); without them the walk is skipped and says so.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { gitRepo, until } from './harness.mjs';
import { programs, skip, startAgentsWorld } from './real-agents-kit.mjs';

// ZENTA_REAL_AGENTS=claude,codex walks only those.
const only = process.env.ZENTA_REAL_AGENTS ? process.env.ZENTA_REAL_AGENTS.split(',') : null;
// The command's words stay on the agent's screen; none of them may read as
// an approval prompt to the bus.
const PROMPT = 'RUN touch walked.txt';

describe('the real agents walk their cards through the board', { skip, concurrency: true }, () => {
  let kit;
  before(async () => { kit = await startAgentsWorld(); });
  after(async () => { await kit?.close(); });
  const call = (...a) => kit.call(...a);
  const openTerminal = (...a) => kit.openTerminal(...a);
  const screen = (...a) => kit.screen(...a);
  const type = (...a) => kit.type(...a);
  const taskOf = (...a) => kit.taskOf(...a);
  const requests = () => kit.requests();
  const trust = (...a) => kit.trust(...a);
  const home = () => kit.home();

  // Claude Code ends a turn that an API error cuts short, and one the user
  // interrupts with Esc, without its Stop hook: the card goes to review all
  // the same.
  async function turnsThatEndOtherwise(task, term) {
    const column = async () => (await taskOf(task.id)).column;
    await until(async () => (await column()) === 'review', 'the resumed turn done', 60000);
    for (const [words, then] of [['FAIL now', null], ['SLOW now', '\x1b']]) {
      await kit.prompt(term, words);
      await until(() => requests().some((r) => r.path.startsWith('/claude') && r.user === words), `the turn ${words}`);
      if (then) {
        await new Promise((r) => setTimeout(r, 1500));
        await type(term, then);
      }
      // Its prompt hook said working; only the turn's end says done.
      await new Promise((r) => setTimeout(r, 2000));
      await until(async () => (await column()) === 'review' && (await call('get_state', {})).statuses[task.id] === 'done',
                  `the card in review after ${words}`, 30000)
        .catch(async (e) => assert.fail(`${e.message}\n${(await screen(term)).slice(-2000)}`));
    }
  }

  for (const agent of Object.keys(programs)) {
    test(agent, { skip: !!only && !only.includes(agent) }, async () => {
      const repo = path.join(home(), 'src', agent);
      gitRepo(repo, `# ${agent}\n`);
      const project = await call('add_project', { path: repo });
      const task = await call('create_task', { input: { project_id: project.id, prompt: PROMPT, agent } });
      trust(agent, task.worktree);
      const term = `agent-${agent}`;
      const shows = async () => `${agent}'s screen:\n${(await screen(term)).slice(-3000)}`;
      await openTerminal(task.id, term);

      // The agent asks to run the command: the card waits for the user.
      const approved = path.join(task.worktree, 'walked.txt');
      await until(async () => (await taskOf(task.id)).column === 'waiting', 'the card in the waiting column', 120000)
        .catch(async (e) => assert.fail(`${e.message}\n${await shows()}`));
      assert.ok(!fs.existsSync(approved), 'nothing ran before the approval');
      // The question stays up while the agent redraws and makes its side
      // requests (a title, a summary): so does the card.
      for (let i = 0; i < 10; i++) {
        await new Promise((r) => setTimeout(r, 300));
        const t = await taskOf(task.id);
        assert.equal(t.column, 'waiting', `the card left the waiting column\n${await shows()}`);
      }
      // Every agent's first choice is to allow the command once.
      await type(term, '\r');
      await until(async () => (await taskOf(task.id)).column === 'review' && fs.existsSync(approved),
                  'the command run and the card in review', 120000)
        .catch(async (e) => assert.fail(`${e.message}\n${await shows()}`));
      const state = await call('get_state', {});
      assert.equal(state.statuses[task.id], 'done');
      if (agent === 'gemini') {
        assert.match(fs.readFileSync(path.join(home(), '.gemini/settings.json'), 'utf8'), /^\/\/ The stand-in key, offline\.\n/);
      }

      // A linked task asks the agent; the answer is the agent's own.
      const asker = await call('create_task', { input: { project_id: project.id, prompt: '', agent: 'shell' } });
      await call('link_create', { from: asker.id, to: task.id });
      await openTerminal(asker.id, `asker-${agent}`);
      const handle = (await call('get_state', {})).handles[task.id];
      const { stdout } = await promisify(execFile)(path.join(home(), '.zenta/bin/zenta'),
        ['ask', handle, 'say hello', '--max', '120'],
        { env: { ...kit.world.env, ZENTA_TASK_ID: asker.id }, timeout: 150000 });
      // From the turn file the whole answer; from a screen an excerpt, a long
      // one cut with the rest in a file.
      assert.match(stdout, /answer: /, `${stdout}\n${await shows()}`);

      // Reopened once the task counts as started, the terminal resumes the
      // agent's session: its next request carries the earlier turns.
      await until(async () => (await taskOf(task.id)).started, 'the task marked started', 60000);
      await call('pty_kill', { id: term });
      const again = `again-${agent}`;
      await until(async () => {
        try {
          await openTerminal(task.id, again);
          return true;
        } catch { return false; }
      }, 'the terminal opened again', 30000);
      const prefix = `/${agent}`;
      const resumed = () => requests().find((r) => r.path.startsWith(prefix) && r.user === 'say again');
      await until(async () => {
        if (resumed()) return true;
        // The agent takes a prompt once its screen is up; typing again is
        // harmless until one arrives.
        await kit.prompt(again, 'say again');
        await new Promise((r) => setTimeout(r, 2500));
        return !!resumed();
      }, 'a turn in the resumed session', 90000).catch(async (e) => assert.fail(`${e.message}\n${await screen(again)}`));
      assert.ok(resumed().history.includes(PROMPT), JSON.stringify(resumed().history));
      if (agent === 'claude') await turnsThatEndOtherwise(task, again);
    });
  }
});
