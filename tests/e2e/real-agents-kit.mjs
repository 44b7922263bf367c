// The kit for the agents' real programs in Zenta, offline: the real program
// under WebDriver, the stand-in model server on 127.0.0.1, each agent
// pointed at it through its own base-address and key settings (never a real
// key), the agents' programs from tests/agents, and the bridge calls a walk
// drives the task terminals with. Used by real-agents.mjs and
// bench-agents.mjs, both run through tests/e2e/offline.
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, newSession, startDriver, startEnv, until } from './harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const fakes = path.resolve(import.meta.dirname, '../fakes');
const modules = path.resolve(import.meta.dirname, '../agents/node_modules');
const avx2 = /(^|\s)avx2(\s|$)/.test(fs.readFileSync('/proc/cpuinfo', 'utf8'));
// The programs themselves: installed without their install scripts, the
// native ones are taken from their platform packages.
export const programs = {
  claude: '@anthropic-ai/claude-code-linux-x64/claude',
  codex: '.bin/codex',
  gemini: '.bin/gemini',
  copilot: '@github/copilot-linux-x64/copilot',
  opencode: avx2 ? 'opencode-linux-x64/bin/opencode' : 'opencode-linux-x64-baseline/bin/opencode',
};
export const missing = Object.values(programs).filter((p) => !fs.existsSync(path.join(modules, p)));
export const skip = missing.length ? `the agents' programs are not installed (${missing.join(', ')}): run scripts/setup` : false;
const KEY = 'stand-in-key';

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

// The world with the model server, the agents' settings and Zenta's window.
export async function startAgentsWorld() {
  const world = await startEnv();
  const home = () => world.dirs.home;
  const write = (rel, text) => {
    const f = path.join(home(), rel);
    fs.mkdirSync(path.dirname(f), { recursive: true });
    fs.writeFileSync(f, text);
  };
  const portFile = path.join(world.root, 'model-port');
  const serverLog = path.join(world.root, 'model.log');
  world.spawn(path.join(fakes, 'model-server'), [portFile, serverLog]);
  const port = Number(await until(() => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8'), 'the model server'));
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
  const s = await newSession(drv, zenta);
  await s.timeouts({ script: 120000 });
  await s.run(() => {
    // Terminal output is kept per terminal and acknowledged as the page
    // acknowledges what it shows; column moves with the page's clock.
    window.walk = { out: {}, columns: [] };
    window.__zentaHost.listen('task-column', (e) => window.walk.columns.push({ ...e.payload, at: Date.now() }));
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

  return {
    world, home, call, openTerminal, requests, trust,
    screen: (termId) => s.run((t) => window.walk.out[t] ?? '', termId),
    type: (termId, data) => call('pty_write', { id: termId, data }),
    taskOf: async (id) => (await call('get_state', {})).tasks.find((t) => t.id === id),
    // The column moves the page heard, each with the time it heard it.
    columns: () => s.run(() => window.walk.columns),
    // A prompt typed as a user types it: the words, then Enter.
    async prompt(termId, words) {
      await call('pty_write', { id: termId, data: words });
      await new Promise((r) => setTimeout(r, 400));
      await call('pty_write', { id: termId, data: '\r' });
    },
    async close() {
      await s.close();
      // What the agents left running (servers and helpers of their own)
      // ends with the world.
      for (const pid of processesOf(home())) {
        try { process.kill(pid, 'SIGKILL'); } catch {}
      }
      await world.close();
    },
  };
}
