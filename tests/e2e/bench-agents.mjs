// How fast the board follows the agents' real programs, run by hand (not a
// test), offline: for each agent, turns that ask to run a command and are
// approved; from the model's answer asking for the command (the approval
// request goes on screen as it arrives) to the card in the waiting column,
// and from the model's last answer of the turn to the card in review.
// Usage: tests/e2e/offline node tests/e2e/bench-agents.mjs [--turns N] [--agents claude,codex]
import fs from 'node:fs';
import path from 'node:path';
import { gitRepo, until } from './harness.mjs';
import { programs, skip, startAgentsWorld } from './real-agents-kit.mjs';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const turns = Number(opt('--turns', 10));
const agents = opt('--agents', Object.keys(programs).join(',')).split(',');
if (skip) {
  console.log(`skipped: ${skip}`);
  process.exit(0);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const kit = await startAgentsWorld();
const rows = [];
try {
  await Promise.all(agents.map(async (agent) => {
    const repo = path.join(kit.home(), 'src', agent);
    gitRepo(repo, `# ${agent}\n`);
    const project = await kit.call('add_project', { path: repo });
    // The first turn's prompt comes with the task; the later ones are typed
    // once the agent is back at its prompt.
    const task = await kit.call('create_task', { input: { project_id: project.id, prompt: 'RUN touch bench-1.txt', agent } });
    kit.trust(agent, task.worktree);
    const term = `bench-${agent}`;
    await kit.openTerminal(task.id, term);
    const prefix = `/${agent}`;
    const reply = (words, kind, toolResult) => kit.requests().find((r) => r.path.startsWith(prefix) && r.user === words
      && r.reply === kind && r.tool_result === toolResult);
    const moved = async (column, after) => (await kit.columns())
      .find((c) => c.task_id === task.id && c.column === column && c.at >= after);
    const waits = [], reviews = [];
    for (let n = 1; n <= turns; n++) {
      const words = `RUN touch bench-${n}.txt`;
      if (n > 1) await kit.prompt(term, words);
      await until(() => reply(words, 'tool', false), `${agent}: turn ${n} asking`, 60000);
      const asked = reply(words, 'tool', false).time * 1000;
      const waiting = await until(() => moved('waiting', asked), `${agent}: turn ${n} waiting`, 60000);
      // An Enter that reaches the agent before its question is drawn is lost:
      // it is pressed again while the command has not run.
      const ran = () => fs.existsSync(path.join(task.worktree, `bench-${n}.txt`));
      await until(async () => {
        if (ran()) return true;
        await kit.type(term, '\r');
        await new Promise((r) => setTimeout(r, 3000));
        return ran();
      }, `${agent}: turn ${n} run`, 60000);
      // The answer to the command's result ends the turn.
      const answered = () => kit.requests().find((r) => r.path.startsWith(prefix) && r.tool_result
        && r.reply === 'text' && r.time * 1000 > asked);
      const ended = (await until(answered, `${agent}: turn ${n} answered`, 60000)).time * 1000;
      const review = await until(() => moved('review', ended), `${agent}: turn ${n} review`, 60000);
      waits.push(waiting.at - asked);
      reviews.push(review.at - ended);
    }
    rows.push({ agent, waiting: median(waits), review: median(reviews), waits, reviews });
  }));
} finally {
  await kit.close();
}
console.log(`| agent | approval request to the waiting column, median | turn's end to review, median | (${turns} turns; the watcher's beat is 700 ms) |`);
console.log('|---|---|---|---|');
for (const r of rows.sort((a, b) => a.agent.localeCompare(b.agent)))
  console.log(`| ${r.agent} | ${Math.round(r.waiting)} ms | ${Math.round(r.review)} ms | ${r.waits.map(Math.round).join(' ')} / ${r.reviews.map(Math.round).join(' ')} |`);
