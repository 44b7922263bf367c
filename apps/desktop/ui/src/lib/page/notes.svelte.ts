// Note tabs: making and opening notes, the folder they go in, the editors that
// are open (to save them before a rename and before the window closes),
// renaming, and the list of open notes kept in local storage so that a start
// opens them again.
import { api, mdErrorText, type Unlisten } from '../api';
import { t } from '../i18n.svelte';
import { KEYS, readJson, writeJson } from '../storage';
import { errorToast } from '../toast.svelte';
import type { MdEntry } from '../types';
import { newTermId, type Tab } from './panes.svelte';
import type { PageState } from '../page.svelte';

// One open note as stored: in tab order, then those whose folder could not
// be listed at the last start.
export interface SavedNote {
  projectId: string;
  taskId: string | null;
  name: string;
  path: string;
  fresh: boolean;
  active: boolean;
}

// What the page asks of an open editor.
export interface EditorOps {
  save(): Promise<void>;
  hold(on: boolean): void;
}

function savedNotes(value: unknown): SavedNote[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v): v is SavedNote => !!v && typeof v === 'object' && typeof v.projectId === 'string'
    && (v.taskId === null || typeof v.taskId === 'string') && typeof v.name === 'string' && typeof v.path === 'string')
    .map((v) => ({ projectId: v.projectId, taskId: v.taskId, name: v.name, path: v.path,
                   fresh: v.fresh === true, active: v.active === true }));
}

export function noteError(e: unknown): void {
  errorToast(mdErrorText(e));
}

export class Notes {
  readonly #editors = new Map<string, EditorOps>();
  // Entries whose folder could not be listed at start: kept for the next one.
  #unchecked: SavedNote[] = [];
  #restored = $state(false);

  constructor(private page: PageState) {}

  // A new note goes into the selected task's folder when that task is of the
  // current project, else into the project's.
  folder(): { projectId: string; taskId: string | null } | null {
    const project = this.page.selection.project;
    if (!project) return null;
    const task = this.page.core.task(this.page.selection.taskId);
    return { projectId: project.id, taskId: task && task.project_id === project.id ? task.id : null };
  }

  newNote(): Promise<void> {
    return this.open(null);
  }

  // Opens `entry` of the current folder, or makes a new note there.
  async open(entry: MdEntry | null): Promise<void> {
    this.page.menus.closeAll();
    const where = this.folder();
    if (!where) {
      this.page.dialogs.openAddProject();
      return;
    }
    let note = entry;
    try {
      note ??= await api.mdCreate(where.projectId, where.taskId, t('md.base'));
    } catch (e) {
      noteError(e);
      return;
    }
    if (typeof note?.name !== 'string' || typeof note.path !== 'string') return;
    this.#show({ ...where, name: note.name, path: note.path, fresh: entry === null }, true);
  }

  #tab(path: string): Tab | undefined {
    return this.page.panes.list.find((p) => p.kind === 'md' && p.md?.path === path);
  }

  #show(n: Omit<SavedNote, 'active'>, activate: boolean): Tab {
    const panes = this.page.panes;
    const open = this.#tab(n.path);
    if (open) {
      if (activate) panes.select(open);
      return open;
    }
    const tab = panes.add({
      id: newTermId(), kind: 'md', taskId: n.taskId, projectId: n.projectId, title: n.name, alive: true,
      md: { name: n.name, path: n.path, fresh: n.fresh },
    }, false);
    // In the canvas view every pane is a card with a place of its own.
    if (this.page.views.mode === 'canvas') this.page.canvas.place(tab.id);
    if (activate) panes.select(tab);
    return tab;
  }

  // The new menu's list of the folder's notes; a failure closes the menu.
  async listFolder(): Promise<void> {
    const where = this.folder();
    if (!where) {
      this.page.menus.closeAll();
      this.page.dialogs.openAddProject();
      return;
    }
    try {
      const entries = await api.mdList(where.projectId, where.taskId);
      this.page.menus.showNotes(Array.isArray(entries) ? entries : []);
    } catch (e) {
      this.page.menus.closeAll();
      noteError(e);
    }
  }

  register(tabId: string, ops: EditorOps): () => void {
    this.#editors.set(tabId, ops);
    return () => { if (this.#editors.get(tabId) === ops) this.#editors.delete(tabId); };
  }

  // The tab's rename field: "Plan" names the file Plan.md. The editor's
  // pending text is written under the old name first, and it writes nothing
  // while the file is renamed.
  async rename(tabId: string, value: string): Promise<void> {
    const tab = this.page.panes.pane(tabId);
    if (!tab?.md) return;
    let to = value.trim();
    if (!to) return;
    if (!/\.md$/i.test(to)) to += '.md';
    if (to === tab.md.name) return;
    const editor = this.#editors.get(tabId);
    await editor?.save();
    editor?.hold(true);
    try {
      const entry = await api.mdRename(tab.projectId, tab.taskId, tab.md.name, to);
      tab.md = { name: entry.name, path: entry.path, fresh: false };
      tab.title = entry.name;
    } catch (e) {
      noteError(e);
    } finally {
      editor?.hold(false);
    }
  }

  // After the first state: the notes open at the last close come back, those
  // whose file is gone are dropped, and those whose folder cannot be listed
  // now (a stopped WSL distribution) wait for a later start.
  async restore(): Promise<void> {
    const { core, panes, selection, views } = this.page;
    const kept = savedNotes(readJson(KEYS.notes)).filter((n) => {
      const project = core.project(n.projectId);
      if (!project) return false;
      return n.taskId === null || core.task(n.taskId)?.project_id === project.id;
    });
    const folders = new Map<string, Promise<MdEntry[] | null>>();
    const key = (n: SavedNote) => JSON.stringify([n.projectId, n.taskId]);
    for (const n of kept) {
      if (!folders.has(key(n))) {
        folders.set(key(n), api.mdList(n.projectId, n.taskId).then((l) => (Array.isArray(l) ? l : []), () => null));
      }
    }
    const listed = new Map<string, MdEntry[] | null>();
    for (const [k, p] of folders) listed.set(k, await p);

    let activate: Tab | null = null;
    for (const n of kept) {
      const entries = listed.get(key(n));
      if (entries === null || entries === undefined) {
        this.#unchecked.push({ ...n, active: false });
        continue;
      }
      const entry = entries.find((e) => e.name === n.name);
      if (!entry || this.#tab(entry.path)) continue;
      const tab = this.#show({ ...n, name: entry.name, path: entry.path }, false);
      if (!activate || n.active) activate = tab;
    }
    const active = panes.pane(panes.activeId);
    if (activate && views.mode !== 'lanes' && !selection.taskId && (!active || active.kind === 'md')) {
      panes.select(activate);
    }
    this.#restored = true;
  }

  // The open notes in tab order, then the unchecked ones not open again.
  saved(): SavedNote[] {
    const panes = this.page.panes;
    const open = panes.list.filter((p) => p.kind === 'md' && p.md).map((p) => ({
      projectId: p.projectId, taskId: p.taskId, name: p.md!.name, path: p.md!.path, fresh: p.md!.fresh,
      active: p.id === panes.activeId,
    }));
    const paths = new Set(open.map((n) => n.path));
    return [...open, ...this.#unchecked.filter((n) => !paths.has(n.path))];
  }

  // Every editor's pending text, waited for by the window's close.
  saveAll(): Promise<unknown> {
    return Promise.allSettled([...this.#editors.values()].map((e) => e.save()));
  }

  // Writes the list once the restore is done; the root component runs this
  // whenever the tabs or the active tab change.
  store(): void {
    if (this.#restored) writeJson(KEYS.notes, this.saved());
  }

  start(): Unlisten {
    return this.page.frame.saveBeforeClose(() => this.saveAll());
  }
}
