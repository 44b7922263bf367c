// The command client: one method per core command with its argument keys fixed
// here, event subscription, data channels, the page-internal paste event, and
// the small project helpers that many parts of the page share.
import { host, type Unlisten } from './host';
import { t } from './i18n.svelte';
import type {
  BaseStatus, Column, FileChange, LinkLogEntry, LinkView, Location, MdEntry, MdText, NewTask,
  Project, Settings, StateSnapshot, Task, Usage, VoiceState,
} from './types';

export type { Unlisten };

function call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return host().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

function callRaw<T>(name: string, body: Uint8Array, headers: Record<string, string>): Promise<T> {
  try {
    return host().invoke(name, body, headers) as Promise<T>;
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
  getState: () => call<StateSnapshot>('get_state'),
  addProject: (path: string, distro: string | null = null, mode: 'init' | 'plain' | null = null) =>
    call<Project>('add_project', { path, distro, mode }),
  removeProject: (projectId: string) => call<unknown>('remove_project', { projectId }),
  projectRefreshGit: (projectId: string) =>
    call<{ project: Project; tasks: Task[] } | null>('project_refresh_git', { projectId }),
  saveSettings: (settings: Settings) => call<null>('save_settings', { settings }),
  setLanguage: (lang: string) => call<null>('set_language', { lang }),
  agentHooksRemove: () => call<null>('agent_hooks_remove'),
  crashReport: () => call<string | null>('crash_report'),
  memoryMb: () => call<number>('memory_mb'),
  claudeUsage: () => call<Usage | null>('claude_usage'),
  openUrl: (url: string) => call<null>('open_url', { url }),
  updateCheck: () => call<{ version: string; notes: string } | null>('update_check'),
  updateInstall: (onEvent: (m: { got?: number; total?: number; finished?: boolean }) => void) =>
    call<null>('update_install', { onEvent: eventChannel(onEvent) }),

  // Tasks and the board.
  createTask: (input: NewTask) => call<Task>('create_task', { input }),
  createDraft: (input: Partial<NewTask> & { project_id: string }) =>
    call<Task>('create_task', {
      input: { branch: null, existing_branch: false, install_deps: false, ...input, draft: true },
    }),
  updateDraft: (taskId: string, title: string, prompt: string, agent: string) =>
    call<Task>('task_update_draft', { taskId, title, prompt, agent }),
  startTask: (taskId: string, opts: { branch?: string | null; existing_branch?: boolean;
                                      install_deps?: boolean; in_project?: boolean }) =>
    call<Task>('task_start', {
      taskId,
      branch: opts.branch ?? null,
      existingBranch: opts.existing_branch ?? false,
      installDeps: opts.install_deps ?? false,
      inProject: opts.in_project ?? false,
    }),
  renameTask: (taskId: string, title: string) => call<Task>('task_rename', { taskId, title }),
  moveTask: (taskId: string, columnId: string) => call<unknown>('task_move', { taskId, columnId }),
  setColumns: (projectId: string, columns: Column[]) => call<unknown>('board_set_columns', { projectId, columns }),
  deleteTask: (taskId: string) => call<unknown>('delete_task', { taskId }),
  stopWaiting: (taskId: string) => call<Task>('task_stop_waiting', { taskId }),
  prStatus: (projectId: string) => call<unknown>('task_pr_status', { projectId }),
  availableAgents: (projectId: string) => call<string[]>('available_agents', { projectId }),
  agentInstallCommand: (projectId: string, agent: string) =>
    call<string | null>('agent_install_command', { projectId, agent }),
  agentInstall: (projectId: string, agent: string, termId: string, cols: number, rows: number,
                 onData: (bytes: Uint8Array) => void) =>
    call<null>('agent_install', { projectId, agent, termId, cols, rows, onData: dataChannel(onData) }),
  listBranches: (projectId: string) => call<string[]>('list_branches', { projectId }),
  currentBranch: (projectId: string) => call<string>('current_branch', { projectId }),

  // Terminals.
  openTaskTerminal: (taskId: string, termId: string, cols: number, rows: number,
                     onData: (bytes: Uint8Array) => void) =>
    call<null>('open_task_terminal', { taskId, termId, cols, rows, onData: dataChannel(onData) }),
  openShell: (projectId: string, taskId: string | null, termId: string, cols: number, rows: number,
              onData: (bytes: Uint8Array) => void) =>
    call<null>('open_shell', { projectId, taskId, termId, cols, rows, onData: dataChannel(onData) }),
  ptyWrite: (id: string, data: string) => call<null>('pty_write', { id, data }),
  ptyResize: (id: string, cols: number, rows: number) => call<null>('pty_resize', { id, cols, rows }),
  ptyShown: (id: string, bytes: number) => call<null>('pty_shown', { id, bytes }),
  ptyKill: (id: string) => call<null>('pty_kill', { id }),
  pasteImage: (projectId: string, ext: string, bytes: Uint8Array) =>
    callRaw<string>('paste_image', bytes, { 'x-project': projectId, 'x-ext': ext }),

  // Changes, delivery and folders of a task.
  taskChanges: (taskId: string) => call<{ files: FileChange[]; failed: unknown }>('task_changes', { taskId }),
  taskDiff: (taskId: string) => call<string>('task_diff', { taskId }),
  newFileDiff: (taskId: string, file: { path: string; repo?: string | null }) =>
    call<string>('task_new_file', { taskId, path: file.path, repo: file.repo ?? null }),
  taskMerge: (taskId: string) => call<string>('task_merge', { taskId }),
  taskPr: (taskId: string) => call<string>('task_pr', { taskId }),
  baseStatus: (projectId: string) => call<BaseStatus>('base_status', { projectId }),
  syncBase: (taskId: string) => call<string>('task_sync_base', { taskId }),
  askSync: (taskId: string) => call<unknown>('task_ask_sync', { taskId }),
  openFolder: (taskId: string) => call<null>('open_folder', { taskId }),
  openVscode: (taskId: string) => call<null>('open_vscode', { taskId }),
  portOpen: (port: number) => call<boolean>('port_open', { port }).then((v) => v === true, () => false),
  listeningPorts: () => call<number[]>('listening_ports').then((v) => (Array.isArray(v) ? v : []), () => []),

  // Links, notes and voice.
  linkCreate: (from: string, to: string) =>
    call<{ links: LinkView[]; handles: Record<string, string> }>('link_create', { from, to }),
  linkRemove: (id: string) => call<unknown>('link_remove', { id }),
  linksPause: (paused: boolean) => call<unknown>('links_pause', { paused }),
  linkLog: (id: string) =>
    call<LinkLogEntry[]>('link_log', { id }).then((v) => (Array.isArray(v) ? v : []), () => []),
  mdCreate: (projectId: string, taskId: string | null, base: string) =>
    call<MdEntry>('md_create', { projectId, taskId, base }),
  mdList: (projectId: string, taskId: string | null) => call<MdEntry[]>('md_list', { projectId, taskId }),
  mdRead: (projectId: string, taskId: string | null, name: string) =>
    call<MdText>('md_read', { projectId, taskId, name }),
  mdWrite: (projectId: string, taskId: string | null, name: string, text: string, expected: unknown) =>
    call<unknown>('md_write', { projectId, taskId, name, text, expected }),
  mdRename: (projectId: string, taskId: string | null, from: string, to: string) =>
    call<MdEntry>('md_rename', { projectId, taskId, from, to }),
  mdDiscardIfEmpty: (projectId: string, taskId: string | null, name: string) =>
    call<unknown>('md_discard_if_empty', { projectId, taskId, name }),
  voiceState: () => call<VoiceState>('voice_state'),
  voiceDownload: (model: string, onEvent: (m: unknown) => void) =>
    call<unknown>('voice_download', { model, onEvent: eventChannel(onEvent) }),
  voiceRemove: () => call<unknown>('voice_remove'),
  // Samples are 32-bit floats, little-endian, mono at 16 kHz.
  voiceTranscribe: (samples: Float32Array, lang: string) =>
    callRaw<string>('voice_transcribe', littleEndianBytes(samples), { 'x-lang': lang }),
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
