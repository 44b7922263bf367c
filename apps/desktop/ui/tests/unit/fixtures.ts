// Records, a document stand-in and a fresh start shared by the page's unit tests.
import { vi } from 'vitest';
import { i18n } from '../../src/lib/i18n.svelte';
import { PageState, type PageEnv } from '../../src/lib/page.svelte';
import { DEFAULT_SETTINGS, settings } from '../../src/lib/settings.svelte';
import { clearToast } from '../../src/lib/toast.svelte';
import type { Project, StateSnapshot, Task } from '../../src/lib/types';
import { installHost, installStorage, settle } from './fake-host';

export function project(id: string, git = true, extra: Partial<Project> = {}): Project {
  return {
    id, name: id, location: { kind: 'local', path: `/src/${id}` }, base_branch: 'main', git,
    board: { columns: [
      { id: 'backlog', name: '', color: '#9aa3b2', rule: 'note' },
      { id: 'review', name: '', color: '#7dd3a8', rule: 'done' },
      { id: 'done', name: '', color: '#6b7380', rule: null },
    ] },
    repos: [], ...extra,
  };
}

export function task(id: string, projectId: string, extra: Partial<Task> = {}): Task {
  return {
    id, project_id: projectId, title: `Task ${id}`, prompt: '', branch: `zenta/${id}`, worktree: `/w/${id}`,
    agent: 'claude', port: 3100, created_at: 1, started: true, draft: null, column: 'progress',
    column_since: 1, pinned: false, pr: null, in_project: false, repos: [], ...extra,
  };
}

export function snapshot(extra: Partial<StateSnapshot> = {}): StateSnapshot {
  return {
    projects: [project('p1'), project('plain', false)],
    tasks: [task('t1', 'p1'), task('t2', 'plain')],
    statuses: { t1: 'working' }, distros: [], settings: { language: 'en' }, links: [], handles: {},
    links_paused: false, packaged: false, platform: 'linux', ...extra,
  };
}

export function fakeEnv() {
  const handlers = new Map<string, (e: Event) => void>();
  const env = {
    isHidden: false,
    dialog: false,
    ratio: 2,
    paneUnder: null as string | null,
    lastPoint: null as [number, number] | null,
    hidden: () => env.isHidden,
    width: 1440,
    height: 900,
    focused: [] as string[],
    windowWidth: () => env.width,
    windowHeight: () => env.height,
    focusTerminal: (id: string) => { env.focused.push(id); },
    nextFrame: (fn: () => void) => fn(),
    pixelRatio: () => env.ratio,
    reducedMotion: () => false,
    paneAt: (x: number, y: number) => { env.lastPoint = [x, y]; return env.paneUnder; },
    dialogOpen: () => env.dialog,
    on: (_target: string, type: string, h: (e: Event) => void) => {
      handlers.set(type, h);
      return () => handlers.delete(type);
    },
    fire: (type: string, e: Event = new Event(type)) => handlers.get(type)?.(e),
    handlers,
  };
  return env;
}


// What each test starts from: fake timers, the fake host answering
// `answers`, an empty storage, the document stand-in, the default settings,
// no toast, English.
export function freshWorld(answers: Parameters<typeof installHost>[0]) {
  vi.useFakeTimers();
  const fake = installHost(answers);
  const storage = installStorage();
  const env = fakeEnv();
  Object.assign(settings, DEFAULT_SETTINGS);
  clearToast();
  i18n.lang = 'en';
  return { fake, storage, env };
}

// A page state started on `env`, once the fake host's first answers (the
// state among them) have been applied.
export async function startedPage(env: ReturnType<typeof fakeEnv>, rounds = 20) {
  const page = new PageState(env as unknown as PageEnv);
  const stop = page.start();
  await settle(rounds);
  return { page, stop };
}
