// Preview cards on the canvas: each shows a task's development server in a
// sandboxed frame once its port takes connections, waiting for it meanwhile,
// and lets the user switch to another address or to a port that listens now.
// The canvas places the cards (addPreview, removePreview); this piece owns
// what they show and how they check their address.
//
//   checking -> up (port open) | down (closed)
//   down -> every 3 s, checked in place -> up | down
//   up -> (reload, new address) checking
// Probing waits in 3 s steps while the canvas is not shown or the window is
// hidden; an answer for an address the card no longer shows is dropped.
import { api, inDesktopHost } from '../api';
import type { Preview } from '../canvas';
import type { PageState } from '../page.svelte';

export const RECHECK_MS = 3000;

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

// What the user typed as a normalised absolute address, or null: a bare
// port ("5173", "5173/app") or ":port" is on localhost, and http is assumed.
export function normalizeAddress(text: string): string | null {
  let s = text.trim();
  if (!s) return null;
  if (/^\d+(\/.*)?$/.test(s)) s = 'localhost:' + s;
  else if (s.startsWith(':')) s = 'localhost' + s;
  if (!/^https?:\/\//i.test(s)) s = 'http://' + s;
  try {
    return new URL(s).href;
  } catch {
    return null;
  }
}

// The port an address reaches on this machine, or null for another host.
export function localPort(url: string): number | null {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return null;
  }
  if (!LOCAL_HOSTS.has(u.hostname)) return null;
  if (u.port) return Number(u.port);
  return u.protocol === 'https:' ? 443 : 80;
}

// Without a leading "http://" and one trailing "/".
export function displayAddress(url: string): string {
  let s = url.startsWith('http://') ? url.slice('http://'.length) : url;
  if (s.endsWith('/')) s = s.slice(0, -1);
  return s;
}

export class Previews {
  #timers = new Map<string, ReturnType<typeof setTimeout>>();
  // The listening ports offered under an open address field; null while asked.
  #ports = $state<number[] | null>(null);
  #portsAsked = 0;

  constructor(private page: PageState) {}

  get list(): Preview[] { return this.page.canvas.previews; }
  get ports(): number[] | null { return this.#ports; }

  // The selected task when started, else the first started task; none: nothing.
  readonly task = $derived.by(() => {
    const core = this.page.core;
    const selected = core.task(this.page.selection.taskId);
    if (selected && !selected.draft) return selected;
    return core.tasks.find((t) => !t.draft) ?? null;
  });

  get canCreate(): boolean { return this.page.core.tasks.length > 0; }

  #find(id: string): Preview | undefined {
    return this.list.find((p) => p.id === id);
  }

  newPreview(): Preview | null {
    const task = this.task;
    if (!task) return null;
    const p = this.page.canvas.addPreview({
      url: `http://localhost:${task.port}/`, taskPort: task.port, nonce: 0, state: 'checking', editing: false, draft: '',
    });
    void this.probe(p.id);
    return p;
  }

  #later(id: string): void {
    this.#cancel(id);
    this.#timers.set(id, setTimeout(() => {
      this.#timers.delete(id);
      void this.probe(id);
    }, RECHECK_MS));
  }

  #cancel(id: string): void {
    const t = this.#timers.get(id);
    if (t !== undefined) clearTimeout(t);
    this.#timers.delete(id);
  }

  async probe(id: string): Promise<void> {
    this.#cancel(id);
    const p = this.#find(id);
    if (!p) return;
    if (this.page.views.mode !== 'canvas' || this.page.env.hidden()) {
      this.#later(id);
      return;
    }
    const port = localPort(p.url);
    if (port === null || !inDesktopHost()) {
      p.state = 'up';
      return;
    }
    if (p.state !== 'down') p.state = 'checking';
    const url = p.url;
    const open = await api.portOpen(port);
    const now = this.#find(id);
    if (!now || now.url !== url) return;
    if (open) {
      if (now.state !== 'up') now.nonce += 1;
      now.state = 'up';
    } else {
      now.state = 'down';
      this.#later(id);
    }
  }

  editAddress(id: string): void {
    const p = this.#find(id);
    if (!p) return;
    p.draft = displayAddress(p.url);
    p.editing = true;
    this.#ports = null;
    const n = ++this.#portsAsked;
    api.listeningPorts().then((ports) => {
      if (n === this.#portsAsked) this.#ports = ports;
    });
  }

  setDraft(id: string, text: string): void {
    const p = this.#find(id);
    if (p) p.draft = text;
  }

  cancelEdit(id: string): void {
    const p = this.#find(id);
    if (p) p.editing = false;
  }

  // The field's text, or a chip's port.
  commit(id: string, text: string): void {
    const p = this.#find(id);
    if (!p) return;
    p.editing = false;
    const url = normalizeAddress(text);
    if (!url) return;
    p.url = url;
    p.state = 'checking';
    p.nonce += 1;
    void this.probe(id);
  }

  reload(id: string): void {
    const p = this.#find(id);
    if (!p) return;
    p.nonce += 1;
    void this.probe(id);
  }

  close(id: string): void {
    this.#cancel(id);
    this.page.canvas.removePreview(id);
  }

  stop(): void {
    for (const t of this.#timers.values()) clearTimeout(t);
    this.#timers.clear();
  }
}
