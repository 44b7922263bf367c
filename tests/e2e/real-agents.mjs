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
import { buildDir, gitRepo, newSession, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const fakes = path.resolve(import.meta.dirname, '../fakes');
const modules = path.resolve(import.meta.dirname, '../agents/node_modules');
const avx2 = /(^|\s)avx2(\s|$)/.test(fs.readFileSync('/proc/cpuinfo', 'utf8'));
// The programs themselves: installed without their install scripts, the
// native ones are taken from their platform packages.
const programs = {
  claude: '@anthropic-ai/claude-code-linux-x64/claude',
  codex: '.bin/codex',
  gemini: '.bin/gemini',
  copilot: '@github/copilot-linux-x64/copilot',
  opencode: avx2 ? 'opencode-linux-x64/bin/opencode' : 'opencode-linux-x64-baseline/bin/opencode',
};
const missing = Object.values(programs).filter((p) => !fs.existsSync(path.join(modules, p)));
const skip = missing.length ? `the agents' programs are not installed (${missing.join(', ')}): run scripts/setup` : false;
const KEY = 'stand-in-key';
// ZENTA_REAL_AGENTS=claude,codex walks only those.
const only = process.env.ZENTA_REAL_AGENTS?.split(',');

// The processes that run with this home folder, by their ids.
function processesOf(home) {
  const pids = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d) || Number(d) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${d}/environ`, 'utf8').includes(`HOME=${home}\0`)) pids.push(Number(d));
    } catch {}
  }
  return pids;
}
// The command's words stay on the agent's screen; none of them may read as
// an approval prompt to the bus.
const PROMPT = 'RUN touch walked.txt';

describe('the real agents walk their cards through the board', { skip, concurrency: true }, () => {
  let world, s, server, port, serverLog;
  const home = () => world.dirs.home;
  const write = (rel, text) => {
    const f = path.join(home(), rel);
    fs.mkdirSync(path.dirname(f), { recursive: true });
    fs.writeFileSync(f, text);
  };

  before(async () => {
    world = await startEnv();
    const portFile = path.join(world.root, 'model-port');
    serverLog = path.join(world.root, 'model.log');
    server = world.spawn(path.join(fakes, 'model-server'), [portFile, serverLog]);
    port = Number(await until(() => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8'), 'the model server'));
    const base = `http://127.0.0.1:${port}`;

    const bin = path.join(world.root, 'agents-bin');
    fs.mkdirSync(bin);
    for (const [name, rel] of Object.entries(programs)) fs.symlinkSync(path.join(modules, rel), path.join(bin, name));
    // Debian's /etc/profile sets PATH anew in login shells: the agents come
    // from the home folder's own profile, as a user's would.
    write('.bash_profile', `export PATH='${bin}':"$PATH"\n`);

    // Each agent's own settings, as a user who logged in once and trusted
    // the task folders would have them (the folders are added per task).
    write('.claude.json', JSON.stringify({
      hasCompletedOnboarding: true, hasSeenAutoDefaultNudge: true, hasSeenAutoDefaultNotice: true, projects: {},
    }));
    write('.claude/settings.json', JSON.stringify({ permissions: { defaultMode: 'default' } }));
    write('.codex/config.toml', [
      'model = "stand-in"', 'model_provider = "standin"', 'approval_policy = "on-request"',
      '[model_providers.standin]', 'name = "stand-in"', `base_url = "${base}/codex/v1"`, 'env_key = "STANDIN_KEY"',
      'wire_api = "responses"', 'request_max_retries = 0', 'stream_max_retries = 0',
      '[tui]', 'screen_reader_detection_done = true', '',
    ].join('\n'));
    // Gemini CLI reads its settings with comments: Zenta's edit keeps this
    // one, and Gemini CLI reads the edited file.
    write('.gemini/settings.json', '// The stand-in key, offline.\n' + JSON.stringify({
      security: { auth: { selectedType: 'gemini-api-key' }, folderTrust: { enabled: false } },
      general: { disableAutoUpdate: true, disableUpdateNag: true },
      privacy: { usageStatisticsEnabled: false },
    }, null, 2));
    write('.copilot/config.json', JSON.stringify({ trustedFolders: [] }));
    write('.config/opencode/opencode.json', JSON.stringify({
      model: 'standin/stand-in', small_model: 'standin/stand-in', enabled_providers: ['standin'],
      autoupdate: false, share: 'disabled', permission: { bash: 'ask' },
      provider: { standin: { npm: '@ai-sdk/openai-compatible', name: 'Stand-in',
        options: { baseURL: `${base}/opencode/v1`, apiKey: KEY }, models: { 'stand-in': { name: 'Stand-in', tool_call: true } } } },
    }, null, 2));
    // OpenCode installs its plugin package into its configuration folder at
    // every start and, offline, waits for that install before it loads any
    // plugin. This folder is as a machine that ran it online once left it.
    write('.config/opencode/package.json', JSON.stringify({ dependencies: { '@opencode-ai/plugin': '1.19.5' } }));
    write('.config/opencode/package-lock.json',
          JSON.stringify({ packages: { '': { dependencies: { '@opencode-ai/plugin': '1.19.5' } } } }));
    fs.mkdirSync(path.join(home(), '.config/opencode/node_modules'), { recursive: true });

    const drv = await startDriver(world, {
      SHELL: '/bin/bash',
      // OpenCode looks for its configuration, Zenta's plugin included, in
      // the XDG folder; Zenta writes the plugin under the home folder.
      XDG_CONFIG_HOME: path.join(home(), '.config'),
      ANTHROPIC_BASE_URL: `${base}/claude`, ANTHROPIC_AUTH_TOKEN: KEY, DISABLE_AUTOUPDATER: '1',
      CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
      STANDIN_KEY: KEY,
      GEMINI_API_KEY: KEY, GOOGLE_GEMINI_BASE_URL: `${base}/gemini`,
      COPILOT_OFFLINE: 'true', COPILOT_PROVIDER_BASE_URL: `${base}/copilot/v1`, COPILOT_PROVIDER_API_KEY: KEY,
      COPILOT_MODEL: 'stand-in', COPILOT_AUTO_UPDATE: 'false',
      OPENCODE_DISABLE_MODELS_FETCH: '1', OPENCODE_DISABLE_AUTOUPDATE: '1',
    });
    s = await newSession(drv, zenta);
    await s.timeouts({ script: 120000 });
    await s.run(() => {
      // Terminal output is kept per terminal and acknowledged as the page
      // acknowledges what it shows.
      window.walk = { out: {}, decoders: {} };
    });
  });
  after(async () => {
    await s?.close();
    // What the agents left running (servers and helpers of their own) ends
    // with the world.
    for (const pid of processesOf(home())) {
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
    await world?.close();
  });

  const call = (name, args) => s.run((n, a) => window.__zentaHost.invoke(n, a), name, args);
  const openTerminal = (taskId, termId) => s.run(async (taskId, termId) => {
    const h = window.__zentaHost;
    const dec = new TextDecoder();
    window.walk.out[termId] = '';
    const ch = new h.Channel((m) => {
      const bytes = m instanceof Uint8Array ? m : new Uint8Array(m);
      window.walk.out[termId] += dec.decode(bytes, { stream: true });
      h.invoke('pty_shown', { id: termId, bytes: bytes.length });
    });
    await h.invoke('open_task_terminal', { taskId, termId, cols: 120, rows: 40, onData: ch });
  }, taskId, termId);
  const screen = (termId) => s.run((t) => window.walk.out[t] ?? '', termId);
  const type = (termId, data) => call('pty_write', { id: termId, data });
  const taskOf = async (id) => (await call('get_state', {})).tasks.find((t) => t.id === id);
  const requests = () => (fs.existsSync(serverLog) ? fs.readFileSync(serverLog, 'utf8') : '')
    .split('\n').filter(Boolean).map((l) => JSON.parse(l));

  // The task folder trusted where the agent asks for trust first.
  function trust(agent, folder) {
    if (agent === 'claude') {
      const f = path.join(home(), '.claude.json');
      const doc = JSON.parse(fs.readFileSync(f, 'utf8'));
      doc.projects[folder] = { hasTrustDialogAccepted: true };
      fs.writeFileSync(f, JSON.stringify(doc));
    } else if (agent === 'codex') {
      fs.appendFileSync(path.join(home(), '.codex/config.toml'), `[projects."${folder}"]\ntrust_level = "trusted"\n`);
    } else if (agent === 'copilot') {
      const f = path.join(home(), '.copilot/config.json');
      const doc = JSON.parse(fs.readFileSync(f, 'utf8'));
      doc.trustedFolders.push(folder);
      fs.writeFileSync(f, JSON.stringify(doc));
    }
  }

  // Claude Code ends a turn that an API error cuts short, and one the user
  // interrupts with Esc, without its Stop hook: the card goes to review all
  // the same.
  async function turnsThatEndOtherwise(task, term) {
    const column = async () => (await taskOf(task.id)).column;
    await until(async () => (await column()) === 'review', 'the resumed turn done', 60000);
    for (const [words, then] of [['FAIL now', null], ['SLOW now', '\x1b']]) {
      await type(term, words);
      await new Promise((r) => setTimeout(r, 400));
      await type(term, '\r');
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
    test(agent, { skip: only && !only.includes(agent) }, async () => {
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
        { env: { ...world.env, ZENTA_TASK_ID: asker.id }, timeout: 150000 });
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
        await type(again, 'say again');
        await new Promise((r) => setTimeout(r, 400));
        await type(again, '\r');
        await new Promise((r) => setTimeout(r, 2500));
        return !!resumed();
      }, 'a turn in the resumed session', 90000).catch(async (e) => assert.fail(`${e.message}\n${await screen(again)}`));
      assert.ok(resumed().history.includes(PROMPT), JSON.stringify(resumed().history));
      if (agent === 'claude') await turnsThatEndOtherwise(task, again);
    });
  }
});
