// The main road in the real program: a project added in its dialog, a task created and
// started from the new task dialog, the fake agent's run seen in its live
// terminal, a line typed and answered, and the terminal opened again after a
// reload of the page. A picture of the window is kept under the build folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDir, gitRepo, openWindow, picture, startDriver, startEnv, until } from '../e2e/harness.mjs';

const zenta = path.join(buildDir, 'apps/desktop/zenta');
const fakes = path.resolve(import.meta.dirname, '../fakes');

describe('a task from the dialog to its live terminal', () => {
  let world, drv, s, log;
  before(async () => {
    world = await startEnv();
    // Debian's /etc/profile sets PATH anew in login shells: the fake agents
    // come from the home folder's own profile, as a user's agents would.
    fs.writeFileSync(path.join(world.dirs.home, '.bash_profile'),
                     `export PATH='${fakes}':"$PATH"\nexport PS1='shell-ready$ '\n`);
    log = path.join(world.root, 'agents.log');
    drv = await startDriver(world, {
      SHELL: '/bin/bash', FAKE_AGENT_LOG: log, FAKE_AGENT_EVENTS: 'prompt,stop', FAKE_AGENT_READ: '1',
    });
    s = await openWindow(drv, zenta);
  });
  after(async () => {
    await s?.close();
    await world?.close();
  });

  // The text rows of the terminal; the GPU renderer draws no text to read, so
  // the terminals of this test use the widget's DOM renderer.
  const termText = () => s.run(() => [...document.querySelectorAll('.pane:not(.hidden) [data-terminal] .xterm-rows > div')]
    .map((r) => r.textContent).join('\n'));
  const noGpu = () => s.run(() => {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return /webgl/.test(type) ? null : get.call(this, type, ...rest);
    };
  });
  const runs = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);

  test('add a project, create and start a task in the dialog, see and type into its terminal', async () => {
    const folder = path.join(world.dirs.home, 'shop');
    gitRepo(folder, '# shop\n');
    await noGpu();
    // The folder picker is native, so the path is typed into the dialog.
    await s.run(() => document.querySelector('.add-project').click());
    await until(() => s.run(() => document.activeElement?.id === 'ap-path'), 'the add project dialog');
    await s.typeKeys(folder);
    await picture(s, 'add-project.png');
    await s.typeKeys('\uE007');
    // A project added opens the new task dialog for it.
    await until(() => s.run(() => document.querySelector('[role="dialog"] #nt-prompt') !== null), 'the new task dialog');
    assert.deepEqual(await s.run(() => [...document.querySelectorAll('.sidebar [data-project-id] .name')].map((e) => e.textContent)),
                     ['shop']);
    await until(() => s.run(() => document.activeElement?.id === 'nt-prompt'), 'the prompt focused');
    // The fake agents are installed where the project lives.
    await until(() => s.run(() => document.querySelector('[data-agent="claude"] .pill')?.textContent !== 'not installed'
      && document.querySelector('[data-agent="claude"] button')?.getAttribute('aria-checked') === 'true'), 'Claude Code chosen');
    await s.typeKeys('Fix the login page');
    const branch = await s.run(() => document.querySelector('#nt-branch').value);
    assert.equal(branch, 'zenta/fix-login-page');
    await picture(s, 'new-task.png');
    await s.run(() => document.querySelector('[role="dialog"] button[type="submit"]').click());

    await until(() => s.run(() => document.querySelector('[role="dialog"]') === null
      && document.querySelector('.pane:not(.hidden) [data-terminal]') !== null), 'the task terminal');
    // The agent asks for a line and receives what is typed into its terminal.
    await until(async () => (await termText()).includes('agent-ready>'), 'the agent asking for input', 30000);
    await s.typeKeys('hello from the page\uE007');
    await until(async () => (await termText()).includes('agent got: hello from the page'), 'the agent answering', 15000);
    const run = await until(() => runs()[0], 'the fake agent run');
    assert.equal(run.read, 'hello from the page');
    assert.equal(run.agent, 'claude');
    assert.ok(run.args.includes('Fix the login page'), `the prompt reaches the agent: ${JSON.stringify(run.args)}`);
    assert.ok(run.cwd.includes(path.join('zenta', 'shop')), `the agent runs in the task folder: ${run.cwd}`);
    execFileSync('git', ['rev-parse', '--verify', '-q', 'refs/heads/zenta/fix-login-page'], { cwd: folder, stdio: 'ignore' });

    // After its turn the agent hands the terminal to the login shell.
    await until(async () => (await termText()).includes('shell-ready$'), 'the shell prompt in the terminal', 30000);
    await s.typeKeys('echo typed-$((6*7))\uE007');
    await until(async () => (await termText()).includes('typed-42'), 'the typed line answered', 15000);
    await picture(s, 'terminal.png');
  });

  test('a reload ends the terminal; opening the task again starts a new one', async () => {
    await s.refresh();
    await until(() => s.run(() => document.querySelector('.sidebar [data-task-id]') !== null), 'the task in the sidebar');
    assert.equal(await s.run(() => document.querySelectorAll('[data-terminal]').length), 0);
    await noGpu();
    await s.run(() => document.querySelector('.sidebar [data-task-id] button.open').click());
    await until(async () => (await termText()).includes('agent-ready>'), 'the agent asking again', 30000);
    await s.typeKeys('once more\uE007');
    await until(() => runs().length === 2, 'the agent started again');
    assert.equal(runs()[1].read, 'once more');
    await until(async () => (await termText()).includes('shell-ready$'), 'the shell prompt again', 30000);
    await s.typeKeys('echo again-$((7*6))\uE007');
    await until(async () => (await termText()).includes('again-42'), 'the second terminal answering', 15000);
  });
});
