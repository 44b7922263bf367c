// Updates in the page: the running version, the update the core last
// offered, the phase of a check or an install, and the timers of the
// automatic checks. The core keeps the offer and does the work
// (update_check, update_install); this piece decides when to ask.
//
// Public surface, for the update card, the settings dialog and the palette:
//   current, available, phase, progress, percent, error, dismissed, store,
//   cardShown: what to show;
//   check(byHand): an automatic check (byHand false) or one the user asked for;
//   install(): download, check and install the offer; the program restarts;
//   dismiss(): close the card until a later check offers an update again;
//   notesFor(lang): the offer's release notes as a list for that language.
//
//   idle -> checking -> idle (offer, or automatic with none or a failure)
//                    -> uptodate / error (by hand)
//   idle with an offer -> downloading -> installing -> (the program restarts)
//   downloading / installing -> error -> downloading again (retry)
import { api, errorText, inDesktopHost, shell } from '../api';
import type { Lang } from '../i18n.svelte';
import { settings } from '../settings.svelte';
import type { PageState } from '../page.svelte';

export type UpdatePhase = 'idle' | 'checking' | 'uptodate' | 'error' | 'downloading' | 'installing';
export interface UpdateOffer { version: string; notes: string | null }
interface Progress { got?: unknown; total?: unknown; finished?: unknown }

export const FIRST_CHECK_MS = 4000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

const BULLET = /^[-•]\s+/;

// The notes as the card lists them: the part for the language (Portuguese
// first, then optionally a line of "---" and English; a blank English part
// falls back to the Portuguese one), as its lines, or for one line of prose
// its sentences.
export function releaseNotes(notes: string | null | undefined, lang: Lang): string[] {
  if (!notes) return [];
  const lines = notes.split(/\r?\n/);
  const cut = lines.findIndex((l) => l.trim() === '---');
  const pt = (cut < 0 ? lines : lines.slice(0, cut)).join('\n');
  const en = cut < 0 ? '' : lines.slice(cut + 1).join('\n');
  const part = (lang === 'en' && en.trim() !== '' ? en : pt).trim();
  const kept = part.split(/\r?\n/).map((l) => l.trim()).filter((l) => l !== '');
  if (kept.length > 1 || (kept.length === 1 && BULLET.test(kept[0]))) {
    return kept.map((l) => l.replace(BULLET, '')).filter((l) => l !== '');
  }
  if (kept.length === 0) return [];
  return kept[0].split(/(?<=[.!?])\s+(?=\p{Lu})/u).map((s) => s.trim()).filter((s) => s !== '');
}

export class Updates {
  #current = $state('');
  #available = $state<UpdateOffer | null>(null);
  #phase = $state<UpdatePhase>('idle');
  #progress = $state(0);
  #error = $state('');
  #dismissed = $state(false);
  #store = $state(false);

  constructor(private page: PageState) {}

  get current(): string { return this.#current; }
  get available(): UpdateOffer | null { return this.#available; }
  get phase(): UpdatePhase { return this.#phase; }
  // 0..1 of the download.
  get progress(): number { return this.#progress; }
  get percent(): number { return Math.floor(this.#progress * 100); }
  get error(): string { return this.#error; }
  get dismissed(): boolean { return this.#dismissed; }
  // Installed through an application store, whose updates replace these.
  get store(): boolean { return this.#store; }
  get busy(): boolean { return this.#phase === 'downloading' || this.#phase === 'installing'; }
  get cardShown(): boolean { return this.#available !== null && !this.#dismissed; }

  setStore(store: boolean): void { this.#store = store; }

  notesFor(lang: Lang): string[] { return releaseNotes(this.#available?.notes, lang); }

  async check(byHand: boolean): Promise<void> {
    if (!inDesktopHost() || this.busy || this.#store) return;
    if (!byHand && !settings.auto_update) return;
    this.#phase = 'checking';
    this.#error = '';
    try {
      const offer = await api.updateCheck();
      // An install that began meanwhile owns the phase.
      if (this.busy) return;
      if (offer && typeof offer.version === 'string') {
        this.#available = { version: offer.version, notes: typeof offer.notes === 'string' ? offer.notes : null };
        this.#dismissed = false;
        this.#phase = 'idle';
      } else {
        this.#available = null;
        this.#phase = byHand ? 'uptodate' : 'idle';
      }
    } catch (e) {
      if (this.busy) return;
      this.#phase = byHand ? 'error' : 'idle';
      this.#error = errorText(e);
    }
  }

  async install(): Promise<void> {
    if (!this.#available || this.busy) return;
    this.#phase = 'downloading';
    this.#progress = 0;
    this.#error = '';
    try {
      // On success the program restarts into the new version; a reply that
      // still arrives changes nothing.
      await api.updateInstall((m: Progress) => {
        if (!m || typeof m !== 'object') return;
        if (m.finished === true) {
          this.#phase = 'installing';
        } else if (typeof m.total === 'number' && m.total !== 0 && this.#phase === 'downloading') {
          const got = typeof m.got === 'number' ? m.got : 0;
          this.#progress = Math.min(1, got / m.total);
        }
      });
    } catch (e) {
      this.#phase = 'error';
      this.#error = errorText(e);
    }
  }

  dismiss(): void {
    if (!this.busy) this.#dismissed = true;
  }

  // Asks the shell for the running version, then checks 4 s later and every
  // 6 hours; returns the stop.
  start(): () => void {
    if (!inDesktopHost()) return () => {};
    let stopped = false;
    let every: ReturnType<typeof setInterval> | undefined;
    shell.version().then((v) => { if (!stopped && typeof v === 'string') this.#current = v; }, () => {});
    const first = setTimeout(() => {
      void this.check(false);
      every = setInterval(() => void this.check(false), CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    return () => {
      stopped = true;
      clearTimeout(first);
      clearInterval(every);
    };
  }
}
