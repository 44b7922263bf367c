// The state of one open note: its text, whether it was read, what is being
// saved, and the stamp that guards every write. Writes run one after another
// on the save chain, each with the stamp the write before it returned, so an
// edit made outside Zenta since the last read or write is never overwritten
// unnoticed; it shows as a conflict until the user reloads or keeps theirs.
import { api, errorCode } from '../../lib/api';

export type Phase = 'saved' | 'saving' | 'conflict' | 'failed';

export const SAVE_DELAY_MS = 1000;
export const HELD_RETRY_MS = 300;

// Where the note lives; the name is asked at each write, as a rename changes it.
export interface NoteWhere {
  projectId: string;
  taskId: string | null;
  name: () => string;
}

export class Note {
  #text = $state('');
  #loaded = $state(false);
  #mode = $state<'edit' | 'view'>('edit');
  #phase = $state<Phase>('saved');
  #dirty = false;
  #held = false;
  #stamp: string | null = null;
  #generation = 0;
  #chain: Promise<void> = Promise.resolve();
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private where: NoteWhere, private onError: (e: unknown) => void) {}

  get text(): string { return this.#text; }
  get loaded(): boolean { return this.#loaded; }
  get mode(): 'edit' | 'view' { return this.#mode; }
  get phase(): Phase { return this.#phase; }
  get dirty(): boolean { return this.#dirty; }

  setMode(mode: 'edit' | 'view'): void { this.#mode = mode; }
  toggleMode(): void { this.#mode = this.#mode === 'edit' ? 'view' : 'edit'; }

  // A failed read leaves the note empty and inert: nothing is ever written
  // over a file this page could not read.
  async load(): Promise<void> {
    try {
      const r = await api.mdRead(this.where.projectId, this.where.taskId, this.where.name());
      this.#text = typeof r?.text === 'string' ? r.text : '';
      this.#stamp = typeof r?.stamp === 'string' ? r.stamp : null;
      this.#loaded = true;
    } catch (e) {
      this.onError(e);
    }
  }

  // Every edit: typing, the toolbar, a ticked box, pasted text. A conflict
  // stays shown until the user settles it.
  change(text: string): void {
    this.#text = text;
    this.#generation += 1;
    this.#dirty = true;
    if (this.#phase !== 'conflict') this.#phase = 'saving';
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => { void this.save(); }, SAVE_DELAY_MS);
  }

  // Saving stops while the note is renamed and resumes after.
  hold(on: boolean): void { this.#held = on; }

  // Hands the changes to a write and returns the chain, which never rejects.
  // `forced` writes without the stamp: the user keeps their text after a
  // conflict.
  save(forced = false): Promise<void> {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    if (this.#held) {
      this.#timer = setTimeout(() => { void this.save(forced); }, HELD_RETRY_MS);
      return this.#chain;
    }
    if (!this.#dirty || !this.#loaded || (this.#phase === 'conflict' && !forced)) return this.#chain;
    this.#dirty = false;
    const text = this.#text;
    const name = this.where.name();
    const generation = this.#generation;
    this.#phase = 'saving';
    this.#chain = this.#chain.then(async () => {
      try {
        // The stamp as the write before this one left it, not as it was
        // when this write was queued.
        const stamp = await api.mdWrite(this.where.projectId, this.where.taskId, name, text,
                                        forced ? null : this.#stamp);
        this.#stamp = typeof stamp === 'string' ? stamp : null;
        if (this.#generation === generation && !this.#dirty) this.#phase = 'saved';
      } catch (e) {
        this.#dirty = true;
        if (errorCode(e) === 'MD_CHANGED') {
          this.#phase = 'conflict';
        } else {
          this.#phase = 'failed';
          this.onError(e);
        }
      }
    });
    return this.#chain;
  }

  // The file's text in place of the editor's: asked for (`forced`, after a
  // conflict) or on coming back to the note, then only when nothing is
  // unsaved and no edit came in while the file was read.
  async reload(forced = false): Promise<void> {
    if (!forced && (!this.#loaded || this.#dirty || this.#held)) return;
    const generation = this.#generation;
    await this.#chain;
    let r;
    try {
      r = await api.mdRead(this.where.projectId, this.where.taskId, this.where.name());
    } catch {
      return;
    }
    if (!forced && (this.#generation !== generation || this.#dirty)) return;
    clearTimeout(this.#timer);
    this.#text = typeof r?.text === 'string' ? r.text : '';
    this.#stamp = typeof r?.stamp === 'string' ? r.stamp : null;
    this.#dirty = false;
    this.#loaded = true;
    this.#phase = 'saved';
  }

  keepMine(): Promise<void> {
    return this.save(true);
  }

  // The pending autosave goes; what it would have written goes now.
  close(): Promise<void> {
    return this.save();
  }
}
