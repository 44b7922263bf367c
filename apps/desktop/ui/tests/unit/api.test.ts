import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  api, baseName, dataChannel, errorCode, errorText, eventChannel, hasGitWork, isMultiRepo, listen,
  locationLabel, mdErrorText, onPaste, openErrorText, sendPaste, shellPath, taskTitle, voiceErrorText,
} from '../../src/lib/api';
import { i18n } from '../../src/lib/i18n.svelte';
import type { Location, Project, Task } from '../../src/lib/types';
import { installHost, settle } from './fake-host';

let fake: ReturnType<typeof installHost>;
beforeEach(() => {
  fake = installHost();
});

const noop = () => {};

// The calls where the client itself fills in arguments (defaults, the draft
// flag, channels); that the names and keys match the core is checked by the
// core's own tests against commands.ts. A channel argument shows as 'CHANNEL'.
const commands: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['addProject', () => api.addProject('~/p'), 'add_project', { path: '~/p', distro: null, mode: null }],
  ['addProject init', () => api.addProject('/p', 'Ubuntu', 'init'), 'add_project', { path: '/p', distro: 'Ubuntu', mode: 'init' }],
  ['createDraft', () => api.createDraft({ project_id: 'p1', prompt: 'x', draft: false } as any), 'create_task',
    { input: { branch: null, existing_branch: false, install_deps: false, project_id: 'p1', prompt: 'x', draft: true } }],
  ['createDraft keeps a branch', () => api.createDraft({ project_id: 'p1', branch: 'b' }), 'create_task',
    { input: { branch: 'b', existing_branch: false, install_deps: false, project_id: 'p1', draft: true } }],
  ['startTask without in_project', () => api.startTask('t1', { branch: 'b', existing_branch: true, install_deps: true }),
    'task_start', { taskId: 't1', branch: 'b', existingBranch: true, installDeps: true, inProject: false }],
  ['startTask in project', () => api.startTask('t1', { branch: null, existing_branch: false, install_deps: false, in_project: true }),
    'task_start', { taskId: 't1', branch: null, existingBranch: false, installDeps: false, inProject: true }],
  ['startTask with nothing chosen', () => api.startTask('t1', {}),
    'task_start', { taskId: 't1', branch: null, existingBranch: false, installDeps: false, inProject: false }],
  ['updateInstall', () => api.updateInstall(noop), 'update_install', { onEvent: 'CHANNEL' }],
  ['agentInstall', () => api.agentInstall('p1', 'codex', 'term-1', 80, 24, noop), 'agent_install',
    { projectId: 'p1', agent: 'codex', termId: 'term-1', cols: 80, rows: 24, onData: 'CHANNEL' }],
  ['openTaskTerminal', () => api.openTaskTerminal('t1', 'term-1', 100, 30, noop), 'open_task_terminal',
    { taskId: 't1', termId: 'term-1', cols: 100, rows: 30, onData: 'CHANNEL' }],
  ['openShell', () => api.openShell('p1', null, 'term-2', 100, 30, noop), 'open_shell',
    { projectId: 'p1', taskId: null, termId: 'term-2', cols: 100, rows: 30, onData: 'CHANNEL' }],
  ['newFileDiff without repo', () => api.newFileDiff('t1', { path: 'a.txt' }), 'task_new_file', { taskId: 't1', path: 'a.txt', repo: null }],
  ['newFileDiff with repo', () => api.newFileDiff('t1', { path: 'a', repo: 'api' }), 'task_new_file', { taskId: 't1', path: 'a', repo: 'api' }],
  ['voiceDownload', () => api.voiceDownload('balanced', noop), 'voice_download', { model: 'balanced', onEvent: 'CHANNEL' }],
];

describe('command client', () => {
  it.each(commands)('%s', async (_, run, name, args) => {
    await run();
    expect(fake.calls).toHaveLength(1);
    const sent = fake.calls[0];
    expect(sent.name).toBe(name);
    const shown = Object.fromEntries(Object.entries(sent.args).map(
      ([k, v]) => [k, v instanceof fake.host.Channel ? 'CHANNEL' : v]));
    expect(shown).toEqual(args);
  });

  it('sends the raw-body commands as bytes with their headers', async () => {
    const image = new Uint8Array([137, 80, 78, 71]);
    await api.pasteImage('p1', 'png', image);
    await api.voiceTranscribe(new Float32Array([1, -0.5]), 'en');
    expect(fake.calls[0]).toEqual({ name: 'paste_image', args: image, headers: { 'x-project': 'p1', 'x-ext': 'png' } });
    const voice = fake.calls[1];
    expect(voice.name).toBe('voice_transcribe');
    expect(voice.headers).toEqual({ 'x-lang': 'en' });
    // 1.0 and -0.5 as little-endian 32-bit floats.
    expect([...voice.args]).toEqual([0, 0, 0x80, 0x3f, 0, 0, 0, 0xbf]);
  });

  it('passes the result through and fails with the error value', async () => {
    fake.answers.task_diff = () => 'diff --git';
    fake.answers.task_merge = () => { throw 'essa tarefa já está começando'; };
    await expect(api.taskDiff('t1')).resolves.toBe('diff --git');
    await expect(api.taskMerge('t1')).rejects.toBe('essa tarefa já está começando');
  });

  it('turns failures of the port and log lookups into their empty answers', async () => {
    fake.answers.port_open = () => { throw new Error('x'); };
    fake.answers.listening_ports = () => { throw 'x'; };
    fake.answers.link_log = () => { throw 'x'; };
    await expect(api.portOpen(1)).resolves.toBe(false);
    await expect(api.listeningPorts()).resolves.toEqual([]);
    await expect(api.linkLog('l')).resolves.toEqual([]);
  });

  it('fails cleanly without a host', async () => {
    (globalThis as any).window = {};
    await expect(api.getState()).rejects.toThrow('the desktop host is not available');
  });
});

describe('errorText', () => {
  it.each([
    ['a text', 'tarefa não encontrada', 'tarefa não encontrada'],
    ['an exception', new Error('boom'), 'boom'],
    ['an object', { code: 1 }, '{"code":1}'],
    ['an object with a message', { message: 'm' }, '{"message":"m"}'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
  ])('%s', (_, err, want) => {
    expect(errorText(err)).toBe(want);
  });

  it('recognises code words with blanks around them', () => {
    expect(errorCode('  MD_EXISTS\n')).toBe('MD_EXISTS');
  });
});

describe('code words', () => {
  it.each([
    ['en', mdErrorText, ' MD_EXISTS ', 'A file with that name is already in this folder.'],
    ['pt', mdErrorText, 'MD_GONE', 'O arquivo ou a pasta não está mais lá.'],
    ['en', mdErrorText, 'disk full', 'disk full'],
    ['en', voiceErrorText, 'VOICE_CPU', 'This processor lacks the instructions speech to text uses (AVX2).'],
    ['en', voiceErrorText, 'VOICE_UNKNOWN_MODEL', 'Transcription failed. Try again.'],
    ['pt', voiceErrorText, 'anything else', 'A transcrição falhou. Tente de novo.'],
    ['en', openErrorText, 'FOLDER_GONE', "This task's folder no longer exists."],
    ['pt', openErrorText, 'VSCODE_MISSING', 'O VS Code não foi encontrado. Instale-o e tente de novo.'],
    ['en', openErrorText, 'xdg-open failed: no', 'xdg-open failed: no'],
  ] as const)('%s: %j (#%#)', (lang, fn, err, want) => {
    i18n.lang = lang;
    expect(fn(err)).toBe(want);
  });
});

describe('events and channels', () => {
  it('hands the payload to the handler until unlistened', async () => {
    const got: unknown[] = [];
    const off = await listen('task-status', (p) => got.push(p));
    fake.emit('task-status', { task_id: 't1', status: 'working' });
    off();
    fake.emit('task-status', { task_id: 't1', status: 'idle' });
    expect(got).toEqual([{ task_id: 't1', status: 'working' }]);
    expect(fake.listenerCount('task-status')).toBe(0);
  });

  it('leaves the page without an event whose subscription failed', async () => {
    fake.host.listen = () => { throw new Error('denied'); };
    const off = await listen('task-pr', noop);
    expect(() => off()).not.toThrow();
  });

  it('accepts a host whose listen answers with a promise', async () => {
    const inner = fake.host.listen;
    fake.host.listen = (e: string, h: any) => Promise.resolve(inner(e, h));
    const got: unknown[] = [];
    const off = await listen('pty-exit', (p) => got.push(p));
    fake.emit('pty-exit', { id: 'a', code: 0 });
    off();
    fake.emit('pty-exit', { id: 'b', code: 0 });
    expect(got).toEqual([{ id: 'a', code: 0 }]);
  });

  it('gives terminal output as bytes whatever form the host delivers', () => {
    const got: number[][] = [];
    const ch = dataChannel((b) => got.push([...b])) as any;
    ch.handler(new Uint8Array([1, 2]));
    ch.handler(new Uint8Array([3, 4]).buffer);
    ch.handler(new DataView(new Uint8Array([9, 5, 6]).buffer, 1));
    expect(got).toEqual([[1, 2], [3, 4], [5, 6]]);
  });

  it('keeps delivering after a handler throws, raising the error outside', () => {
    vi.useFakeTimers();
    try {
      const got: unknown[] = [];
      const ch = eventChannel<{ got: number }>((m) => {
        got.push(m.got);
        if (m.got === 1) throw new Error('handler bug');
      }) as any;
      ch.handler({ got: 1 });
      ch.handler({ got: 2 });
      expect(got).toEqual([1, 2]);
      expect(() => vi.runAllTimers()).toThrow('handler bug');
    } finally {
      vi.useRealTimers();
    }
  });

  it('delivers the paste event to listeners of the window', () => {
    const got: unknown[] = [];
    const off = onPaste((d) => got.push(d));
    sendPaste('term-1', 'hello ');
    off();
    sendPaste('term-1', 'later');
    expect(got).toEqual([{ id: 'term-1', text: 'hello ' }]);
  });
});

describe('shellPath', () => {
  const wsl: Location = { kind: 'wsl', distro: 'Ubuntu', path: '/home/u/p' };
  const local: Location = { kind: 'local', path: '/home/u/p' };
  const win: Location = { kind: 'windows', path: 'C:\\p' };
  it.each([
    ['share path of the same distro', '\\\\wsl.localhost\\Ubuntu\\home\\u\\a.txt', wsl, '/home/u/a.txt'],
    ['share name and distro in another case', '\\\\WSL$\\ubuntu\\tmp\\x', wsl, '/tmp/x'],
    ['bare share of the distro', '\\\\wsl.localhost\\Ubuntu', wsl, '/'],
    ['share of another distro stays', '\\\\wsl.localhost\\Debian\\tmp\\x', wsl, '\\\\wsl.localhost\\Debian\\tmp\\x'],
    ['drive path', 'C:\\Users\\me\\file.png', wsl, '/mnt/c/Users/me/file.png'],
    ['drive path with a blank', 'D:\\My Files\\a.txt', wsl, "'/mnt/d/My Files/a.txt'"],
    ['plain local path', '/home/u/a.txt', local, '/home/u/a.txt'],
    ['local path with a blank', '/home/u/my file.txt', local, "'/home/u/my file.txt'"],
    ['single quote inside', "/tmp/it's", local, "'/tmp/it'\\''s'"],
    ['dollar and backquote', '/tmp/$(x)`y`', local, "'/tmp/$(x)`y`'"],
    ['tilde and hash', '/tmp/~a#b', local, "'/tmp/~a#b'"],
    ['drive paths are not turned for local projects', 'C:\\x', local, 'C:\\x'],
    ['windows path with a blank', 'C:\\My Files\\a.txt', win, '"C:\\My Files\\a.txt"'],
    ['windows path without specials', 'C:\\code\\a.txt', win, 'C:\\code\\a.txt'],
  ])('%s', (_, path, loc, want) => {
    expect(shellPath(path, loc)).toBe(want);
  });
});

describe('project helpers', () => {
  const project = (git: boolean, base: string, repos: [string, string][]): Project => ({
    id: 'p', name: 'p', location: { kind: 'local', path: '/p' }, base_branch: base, git,
    board: { columns: [] }, repos: repos.map(([dir, base_branch]) => ({ dir, base_branch })),
  });
  it.each([
    ['git project', project(true, 'main', []), false, true, 'main'],
    ['git project without base', project(true, '', []), false, true, 'base'],
    ['sub-repositories sharing a base', project(false, '', [['api', 'dev'], ['web', 'dev']]), true, true, 'dev'],
    ['sub-repositories that disagree', project(false, '', [['api', 'dev'], ['web', 'main']]), true, true, 'base'],
    ['plain folder', project(false, 'main', []), false, false, 'base'],
  ])('%s', (_, p, multi, git, base) => {
    expect(isMultiRepo(p)).toBe(multi);
    expect(hasGitWork(p)).toBe(git);
    expect(baseName(p, 'base')).toBe(base);
  });

  it('handles no project', () => {
    expect(hasGitWork(null)).toBe(false);
    expect(baseName(undefined, 'fb')).toBe('fb');
  });

  it.each([
    [{ kind: 'wsl', distro: 'Ubuntu', path: '/' }, 'WSL · Ubuntu'],
    [{ kind: 'local', path: '/' }, 'Linux'],
    [{ kind: 'windows', path: 'C:\\' }, 'Windows'],
  ] as [Location, string][])('location label %j', (loc, want) => {
    expect(locationLabel(loc)).toBe(want);
  });

  it('titles a task, falling back to the generic name', () => {
    i18n.lang = 'en';
    expect(taskTitle({ title: 'Fix login' } as Task)).toBe('Fix login');
    expect(taskTitle({ title: '' } as Task)).toBe('New task');
    i18n.lang = 'pt';
    expect(taskTitle({ title: '' } as Task)).toBe('Nova tarefa');
    expect(taskTitle(null)).toBe('');
  });
});

void settle;
