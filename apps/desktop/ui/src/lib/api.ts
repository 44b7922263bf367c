// The command client: one typed method per core command, its name and argument
// keys checked against the table in commands.ts when the page compiles; event
// subscription, data channels, the page-internal paste event, and the small
// project helpers that many parts of the page share.
import { commands } from './commands';
import { host, takeFirstState, type Unlisten } from './host';
import { t } from './i18n.svelte';
import type {
  BaseStatus, Column, FileChange, LinkLogEntry, LinkView, Location, MdEntry, MdText, NewTask,
  Project, Settings, StateSnapshot, Task, Usage, VoiceState,
} from './types';

export type { Unlisten };

// A command's arguments are an object with exactly the keys the table gives it,
// so a misspelt, missing or extra key fails to compile.
export type CommandName = keyof typeof commands;
type ArgsOf<N extends CommandName> = { [K in (typeof commands)[N][number]]: unknown };
type ArgList<N extends CommandName> = (typeof commands)[N] extends readonly [] ? [] : [ArgsOf<N>];
// The two commands whose argument is the raw request body.
type RawCommand = 'paste_image' | 'voice_transcribe';

function call<N extends Exclude<CommandName, RawCommand>>(name: N, ...args: ArgList<N>): Promise<unknown> {
  try {
    return host().invoke(name, args[0] ?? {});
  } catch (e) {
    return Promise.reject(e);
  }
}

function callRaw(name: RawCommand, body: Uint8Array, headers: Record<string, string>): Promise<unknown> {
  try {
    return host().invoke(name, body, headers);
  } catch (e) {
    return Promise.reject(e);
  }
}

// A failed call carries its error value: a text, an exception, or anything else.
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  try {
    const json = JSON.stringify(err);
    return json === undefined ? String(err) : json;
  } catch {
    return String(err);
  }
}

// Code words from the core are compared without surrounding white space.
export function errorCode(err: unknown): string {
  return errorText(err).trim();
}

const mdCodes: Record<string, string> = {
  MD_NAME: 'md.errName', MD_EXISTS: 'md.errExists', MD_GONE: 'md.errGone',
  MD_IO: 'md.errIo', MD_NOT_STARTED: 'md.errNotStarted', MD_ENCODING: 'md.errEncoding',
};
const voiceCodes: Record<string, string> = {
  VOICE_NETWORK: 'voice.errNetwork', VOICE_CORRUPT: 'voice.errCorrupt', VOICE_DISK: 'voice.errDisk',
  VOICE_BUSY: 'voice.errBusy', VOICE_CPU: 'voice.cpu', VOICE_NO_MODEL: 'voice.errNoModel',
};
const openCodes: Record<string, string> = {
  VSCODE_MISSING: 'panel.vscodeMissing', FOLDER_GONE: 'panel.folderGone',
};

// Notes errors: the six codes become texts, anything else is shown as it came.
export function mdErrorText(err: unknown): string {
  const code = errorCode(err);
  return Object.hasOwn(mdCodes, code) ? t(mdCodes[code]) : errorText(err);
}

// Voice errors: every failure that is not a known code is "transcription failed".
export function voiceErrorText(err: unknown): string {
  const code = errorCode(err);
  return t(Object.hasOwn(voiceCodes, code) ? voiceCodes[code] : 'voice.errFailed');
}

// Opening a folder or the editor: the two codes become texts, others stay.
export function openErrorText(err: unknown): string {
  const code = errorCode(err);
  return Object.hasOwn(openCodes, code) ? t(openCodes[code]) : errorText(err);
}

// A handler that throws must not stop later messages, so the error is raised
// again outside the delivery.
function guarded<T>(handler: (message: T) => void): (message: T) => void {
  return (message) => {
    try {
      handler(message);
    } catch (e) {
      setTimeout(() => { throw e; });
    }
  };
}

function bytesOf(message: unknown): Uint8Array {
  if (message instanceof Uint8Array) return message;
  if (message instanceof ArrayBuffer) return new Uint8Array(message);
  if (ArrayBuffer.isView(message)) return new Uint8Array(message.buffer, message.byteOffset, message.byteLength);
  if (typeof message === 'string') return new TextEncoder().encode(message);
  if (Array.isArray(message) && message.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) {
    return Uint8Array.from(message);
  }
  return new Uint8Array(0);
}

// The page runs inside the desktop program (not a plain browser tab).
export function inDesktopHost(): boolean {
  try {
    return !!host();
  } catch {
    return false;
  }
}

// A channel for terminal output: the handler always sees bytes; messages of
// any other kind arrive as no bytes.
export function dataChannel(handler: (bytes: Uint8Array) => void): unknown {
  const h = guarded(handler);
  return new (host().Channel)((m) => h(bytesOf(m)));
}

// A channel for progress messages (JSON objects).
export function eventChannel<T>(handler: (message: T) => void): unknown {
  const h = guarded(handler);
  return new (host().Channel)((m) => h(m as T));
}

// Subscribes to a core event; the handler gets the payload. A subscription that
// fails resolves to a no-op, leaving the page without that event.
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    const off = await host().listen(event, (e) => handler(e.payload as T));
    return typeof off === 'function' ? off : () => {};
  } catch {
    return () => {};
  }
}

export const api = {
  // State, projects, settings and the application.
  getState: () => call('get_state') as Promise<StateSnapshot>,
  // The state asked for before the page's script ran, else asked now.
  firstState: () => (takeFirstState() ?? call('get_state')) as Promise<StateSnapshot>,
  addProject: (path: string, distro: string | null = null, mode: 'init' | 'plain' | null = null) =>
    call('add_project', { path, distro, mode }) as Promise<Project>,
  removeProject: (projectId: string) => call('remove_project', { projectId }) as Promise<unknown>,
  projectRefreshGit: (projectId: string) =>
    call('project_refresh_git', { projectId }) as Promise<{ project: Project; tasks: Task[] } | null>,
  saveSettings: (settings: Settings) => call('save_settings', { settings }) as Promise<null>,
  setLanguage: (lang: string) => call('set_language', { lang }) as Promise<null>,
  agentHooksRemove: () => call('agent_hooks_remove') as Promise<null>,
  crashReport: () => call('crash_report') as Promise<string | null>,
  stateSetAside: () => call('state_set_aside') as Promise<string | null>,
  memoryMb: () => call('memory_mb') as Promise<number>,
  claudeUsage: () => call('claude_usage') as Promise<Usage | null>,
  openUrl: (url: string) => call('open_url', { url }) as Promise<null>,
  updateCheck: () => call('update_check') as Promise<{ version: string; notes: string | null } | null>,
  updateInstall: (onEvent: (m: { got?: number; total?: number | null; finished?: boolean }) => void) =>
    call('update_install', { onEvent: eventChannel(onEvent) }) as Promise<null>,

  // Tasks and the board.
  createTask: (input: NewTask) => call('create_task', { input }) as Promise<Task>,
  createDraft: (input: Partial<NewTask> & { project_id: string }) =>
    call('create_task', {
      input: { branch: null, existing_branch: false, install_deps: false, ...input, draft: true },
    }) as Promise<Task>,
  updateDraft: (taskId: string, title: string, prompt: string, agent: string) =>
    call('task_update_draft', { taskId, title, prompt, agent }) as Promise<Task>,
  startTask: (taskId: string, opts: { branch?: string | null; existing_branch?: boolean;
                                      install_deps?: boolean; in_project?: boolean }) =>
    call('task_start', {
      taskId,
      branch: opts.branch ?? null,
      existingBranch: opts.existing_branch ?? false,
      installDeps: opts.install_deps ?? false,
      inProject: opts.in_project ?? false,
    }) as Promise<Task>,
  renameTask: (taskId: string, title: string) => call('task_rename', { taskId, title }) as Promise<Task>,
  moveTask: (taskId: string, columnId: string) => call('task_move', { taskId, columnId }) as Promise<Task>,
  setColumns: (projectId: string, columns: Column[]) => call('board_set_columns', { projectId, columns }) as Promise<unknown>,
  deleteTask: (taskId: string) => call('delete_task', { taskId }) as Promise<unknown>,
  stopWaiting: (taskId: string) => call('task_stop_waiting', { taskId }) as Promise<Task>,
  prStatus: (projectId: string) => call('task_pr_status', { projectId }) as Promise<unknown>,
  availableAgents: (projectId: string) => call('available_agents', { projectId }) as Promise<string[]>,
  agentInstallCommand: (projectId: string, agent: string) =>
    call('agent_install_command', { projectId, agent }) as Promise<string | null>,
  agentInstall: (projectId: string, agent: string, termId: string, cols: number, rows: number,
                 onData: (bytes: Uint8Array) => void) =>
    call('agent_install', { projectId, agent, termId, cols, rows, onData: dataChannel(onData) }) as Promise<null>,
  listBranches: (projectId: string) => call('list_branches', { projectId }) as Promise<string[]>,
  currentBranch: (projectId: string) => call('current_branch', { projectId }) as Promise<string>,

  // Terminals.
  openTaskTerminal: (taskId: string, termId: string, cols: number, rows: number,
                     onData: (bytes: Uint8Array) => void) =>
    call('open_task_terminal', { taskId, termId, cols, rows, onData: dataChannel(onData) }) as Promise<null>,
  openShell: (projectId: string, taskId: string | null, termId: string, cols: number, rows: number,
              onData: (bytes: Uint8Array) => void) =>
    call('open_shell', { projectId, taskId, termId, cols, rows, onData: dataChannel(onData) }) as Promise<null>,
  ptyWrite: (id: string, data: string) => call('pty_write', { id, data }) as Promise<null>,
  ptyResize: (id: string, cols: number, rows: number) => call('pty_resize', { id, cols, rows }) as Promise<null>,
  ptyShown: (id: string, bytes: number) => call('pty_shown', { id, bytes }) as Promise<null>,
  ptyKill: (id: string) => call('pty_kill', { id }) as Promise<null>,
  pasteImage: (projectId: string, ext: string, bytes: Uint8Array) =>
    callRaw('paste_image', bytes, { 'x-project': projectId, 'x-ext': ext }) as Promise<string>,

  // Changes, delivery and folders of a task.
  taskChanges: (taskId: string) => call('task_changes', { taskId }) as Promise<{ files: FileChange[]; failed: unknown }>,
  taskDiff: (taskId: string) => call('task_diff', { taskId }) as Promise<string>,
  newFileDiff: (taskId: string, file: { path: string; repo?: string | null }) =>
    call('task_new_file', { taskId, path: file.path, repo: file.repo ?? null }) as Promise<string>,
  taskMerge: (taskId: string) => call('task_merge', { taskId }) as Promise<string>,
  taskPr: (taskId: string) => call('task_pr', { taskId }) as Promise<string>,
  baseStatus: (projectId: string) => call('base_status', { projectId }) as Promise<BaseStatus>,
  syncBase: (taskId: string) => call('task_sync_base', { taskId }) as Promise<string>,
  askSync: (taskId: string) => call('task_ask_sync', { taskId }) as Promise<unknown>,
  openFolder: (taskId: string) => call('open_folder', { taskId }) as Promise<null>,
  openVscode: (taskId: string) => call('open_vscode', { taskId }) as Promise<null>,
  portOpen: (port: number) => (call('port_open', { port }) as Promise<boolean>).then((v) => v === true, () => false),
  listeningPorts: () => (call('listening_ports') as Promise<number[]>).then((v) => (Array.isArray(v) ? v : []), () => []),

  // Links, notes and voice.
  linkCreate: (from: string, to: string) =>
    call('link_create', { from, to }) as Promise<{ links: LinkView[]; handles: Record<string, string> }>,
  linkRemove: (id: string) => call('link_remove', { id }) as Promise<unknown>,
  linksPause: (paused: boolean) => call('links_pause', { paused }) as Promise<unknown>,
  linkLog: (id: string) =>
    (call('link_log', { id }) as Promise<LinkLogEntry[]>).then((v) => (Array.isArray(v) ? v : []), () => []),
  mdCreate: (projectId: string, taskId: string | null, base: string) =>
    call('md_create', { projectId, taskId, base }) as Promise<MdEntry>,
  mdList: (projectId: string, taskId: string | null) => call('md_list', { projectId, taskId }) as Promise<MdEntry[]>,
  mdRead: (projectId: string, taskId: string | null, name: string) =>
    call('md_read', { projectId, taskId, name }) as Promise<MdText>,
  mdWrite: (projectId: string, taskId: string | null, name: string, text: string, expected: unknown) =>
    call('md_write', { projectId, taskId, name, text, expected }) as Promise<unknown>,
  mdRename: (projectId: string, taskId: string | null, from: string, to: string) =>
    call('md_rename', { projectId, taskId, from, to }) as Promise<MdEntry>,
  mdDiscardIfEmpty: (projectId: string, taskId: string | null, name: string) =>
    call('md_discard_if_empty', { projectId, taskId, name }) as Promise<unknown>,
  voiceState: () => call('voice_state') as Promise<VoiceState>,
  voiceDownload: (model: string, onEvent: (m: unknown) => void) =>
    call('voice_download', { model, onEvent: eventChannel(onEvent) }) as Promise<unknown>,
  voiceRemove: () => call('voice_remove') as Promise<unknown>,
  // Samples are 32-bit floats, little-endian, mono at 16 kHz.
  voiceTranscribe: (samples: Float32Array, lang: string) =>
    callRaw('voice_transcribe', littleEndianBytes(samples), { 'x-lang': lang }) as Promise<string>,
};

function littleEndianBytes(samples: Float32Array): Uint8Array {
  const out = new Uint8Array(samples.length * 4);
  const view = new DataView(out.buffer);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i], true);
  return out;
}

// Shell operations of the window and dialogs. A host without one is a quiet no-op.
export const shell = {
  minimize: () => { host().window?.minimize?.(); },
  toggleMaximize: () => { host().window?.toggleMaximize?.(); },
  close: () => { host().window?.close?.(); },
  startDragging: () => { host().window?.startDragging?.(); },
  async onCloseRequested(handler: () => unknown): Promise<Unlisten> {
    const fn = host().window?.onCloseRequested;
    if (!fn) return () => {};
    try {
      const off = await fn.call(host().window, handler);
      return typeof off === 'function' ? off : () => {};
    } catch {
      return () => {};
    }
  },
  async version(): Promise<string> {
    try {
      return String((await host().app?.version?.()) ?? '');
    } catch {
      return '';
    }
  },
  // The machine's OpenGL renderer; empty when unknown.
  async glRenderer(): Promise<string> {
    try {
      return String((await host().app?.glRenderer?.()) ?? '');
    } catch {
      return '';
    }
  },
  confirm: async (text: string, options: { title: string; kind?: string; okLabel: string; cancelLabel: string }) =>
    (await host().dialog?.message?.(text, options)) === true,
  pickFolder: async (title: string) => (await host().dialog?.open?.({ directory: true, title })) ?? null,
};

// Files dragged over and dropped on the window; positions are device pixels.
export interface FileDrop { type: string; paths: string[]; position: { x: number; y: number } }
export async function onFileDrop(handler: (drop: FileDrop) => void): Promise<Unlisten> {
  try {
    const off = host().onDragDrop?.(handler);
    return typeof off === 'function' ? off : () => {};
  } catch {
    return () => {};
  }
}

// The page-internal paste event: the pane whose id matches inserts the text.
export const PASTE_EVENT = 'zenta:paste';
export interface PasteDetail { id: string; text: string }
export function sendPaste(id: string, text: string): void {
  window.dispatchEvent(new CustomEvent<PasteDetail>(PASTE_EVENT, { detail: { id, text } }));
}
export function onPaste(handler: (detail: PasteDetail) => void): Unlisten {
  const h = (e: Event) => handler((e as CustomEvent<PasteDetail>).detail);
  window.addEventListener(PASTE_EVENT, h);
  return () => window.removeEventListener(PASTE_EVENT, h);
}

// ---- Project helpers -------------------------------------------------------

export function isMultiRepo(p: Project | null | undefined): boolean {
  return !!p && !p.git && Array.isArray(p.repos) && p.repos.length > 0;
}

export function hasGitWork(p: Project | null | undefined): boolean {
  return !!p && (p.git || isMultiRepo(p));
}

export function baseName(p: Project | null | undefined, fallback: string): string {
  if (!p) return fallback;
  if (p.git) return p.base_branch || fallback;
  const bases = new Set((p.repos ?? []).map((r) => r.base_branch));
  if (bases.size === 1) {
    const only = [...bases][0];
    if (only) return only;
  }
  return fallback;
}

export function locationLabel(loc: Location): string {
  if (loc.kind === 'wsl') return `WSL · ${loc.distro}`;
  return loc.kind === 'local' ? 'Linux' : 'Windows';
}

const needsQuotes = /[\s'"()&;$`!*?[\]{}<>|#~]/;

// A dropped file's path as the location's shell should receive it: Windows paths
// of a WSL project turned into the distribution's own, then quoted so that the
// shell takes it as one word and none of its characters does anything.
export function shellPath(path: string, loc: Location): string {
  let p = path;
  if (loc.kind === 'wsl') {
    const share = /^\\\\(wsl\.localhost|wsl\$)\\([^\\]+)(?:\\(.*))?$/i.exec(p);
    const drive = /^([A-Za-z]):\\(.*)$/.exec(p);
    if (share && share[2].toLowerCase() === loc.distro.toLowerCase()) {
      p = '/' + (share[3] ?? '').replace(/\\/g, '/');
    } else if (drive) {
      p = `/mnt/${drive[1].toLowerCase()}/${drive[2].replace(/\\/g, '/')}`;
    }
  }
  if (!needsQuotes.test(p)) return p;
  if (loc.kind === 'windows') return `"${p}"`;
  return `'${p.replace(/'/g, `'\\''`)}'`;
}

export function taskTitle(task: Task | null | undefined): string {
  if (!task) return '';
  return task.title ? task.title : t('side.newTask');
}
