// Voice input in the page: the toggle (the voice button and Ctrl+Shift+Space),
// the offer to download a model, the download's progress, the recording and
// its transcription into the tab that was active when recording began.
//
//   idle -> (model present) recording -> transcribing -> idle
//   idle -> (no model) offer -> not now -> idle
//                        offer -> download -> downloading -> recording, or offer again
// The toggle does nothing in offer, downloading and transcribing, and while
// an earlier toggle is still finding out what to do.
import { api, errorText, sendPaste, voiceErrorText } from '../api';
import { i18n, t } from '../i18n.svelte';
import { errorToast, toast } from '../toast.svelte';
import type { PageState } from '../page.svelte';
import { VoiceRecorder } from './recorder.svelte';

export type VoicePhase = 'idle' | 'offer' | 'downloading' | 'recording' | 'transcribing';
export type VoicePick = 'balanced' | 'light';
export interface PopupPos { top: number; right: number }

const DEFAULT_POS: PopupPos = { top: 96, right: 16 };

// The browser's microphone errors, as the user should read them.
function micMessage(e: unknown): string {
  const name = (e as { name?: unknown } | null)?.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') return t('voice.denied');
  if (name === 'NotFoundError') return t('voice.noMic');
  return t('voice.micFailed', { e: errorText(e) });
}

export class Voice {
  #phase = $state<VoicePhase>('idle');
  #pick = $state<VoicePick>('balanced');
  #got = $state(0);
  #total = $state(0);
  #pos = $state<PopupPos>(DEFAULT_POS);
  #target: string | null = null;
  #busy = false;  // a toggle between its first step and its outcome
  #button: HTMLElement | null = null;
  readonly recorder: VoiceRecorder;

  constructor(private page: PageState) {
    this.recorder = new VoiceRecorder(page.env);
  }

  get phase(): VoicePhase { return this.#phase; }
  get pick(): VoicePick { return this.#pick; }
  get got(): number { return this.#got; }
  get total(): number { return this.#total; }
  get popup(): PopupPos { return this.#pos; }
  get offerShown(): boolean { return this.#phase === 'offer' || this.#phase === 'downloading'; }
  // Whole percent of the download; 0 until the total is known.
  get percent(): number { return this.#total > 0 ? Math.floor((this.#got / this.#total) * 100) : 0; }

  // The voice button, where the offer opens from; null when it is gone.
  setButton(el: HTMLElement | null): void { this.#button = el; }

  setPick(pick: VoicePick): void {
    if (this.#phase === 'offer') this.#pick = pick;
  }

  notNow(): void {
    if (this.#phase === 'offer') this.#phase = 'idle';
  }

  async toggle(): Promise<void> {
    if (this.#phase === 'recording') return this.stopAndTranscribe();
    if (this.#phase !== 'idle' || this.#busy) return;
    if (!this.page.panes.activeId) {
      errorToast(t('voice.noTerminal'));
      return;
    }
    this.#busy = true;
    try {
      let state;
      try {
        state = await api.voiceState();
      } catch (e) {
        errorToast(errorText(e));
        return;
      }
      if (!state.cpu_ok) {
        errorToast(t('voice.cpu'));
        return;
      }
      if (!state.model) {
        this.#placeOffer();
        this.#phase = 'offer';
        return;
      }
      await this.#record();
    } finally {
      this.#busy = false;
    }
  }

  async download(): Promise<void> {
    if (this.#phase !== 'offer') return;
    this.#phase = 'downloading';
    this.#got = 0;
    this.#total = 0;
    try {
      await api.voiceDownload(this.#pick, (m) => {
        const { got, total } = (m ?? {}) as { got?: unknown; total?: unknown };
        if (typeof got === 'number' && typeof total === 'number') {
          this.#got = got;
          this.#total = total;
        }
      });
    } catch (e) {
      this.#phase = 'offer';
      errorToast(voiceErrorText(e));
      return;
    }
    this.#phase = 'idle';
    // Recording starts without another press, into the tab active now.
    if (!this.page.panes.activeId) {
      errorToast(t('voice.noTerminal'));
      return;
    }
    this.#busy = true;
    try {
      await this.#record();
    } finally {
      this.#busy = false;
    }
  }

  // Runs once per recording, whether the limit or a press comes first: the
  // first sets `transcribing` before anything waits.
  async stopAndTranscribe(): Promise<void> {
    if (this.#phase !== 'recording') return;
    this.#phase = 'transcribing';
    const target = this.#target;
    try {
      const samples = this.recorder.stop();
      const text = await api.voiceTranscribe(samples, i18n.lang);
      if (typeof text !== 'string' || !text.trim()) toast(t('voice.nothing'));
      else if (target && this.page.panes.pane(target)) sendPaste(target, text);
      else errorToast(t('voice.noTerminal'));
    } catch (e) {
      errorToast(voiceErrorText(e));
    } finally {
      this.#phase = 'idle';
      this.#target = null;
    }
  }

  // A page going away drops a recording in progress.
  stop(): void {
    if (this.#phase === 'recording') this.recorder.stop();
  }

  async #record(): Promise<void> {
    this.#target = this.page.panes.activeId;
    try {
      await this.recorder.start(() => { void this.stopAndTranscribe(); });
      this.#phase = 'recording';
    } catch (e) {
      this.#phase = 'idle';
      this.#target = null;
      errorToast(micMessage(e));
    }
  }

  #placeOffer(): void {
    const r = this.#button?.isConnected ? this.#button.getBoundingClientRect() : null;
    this.#pos = r && r.width > 0
      ? { top: r.bottom + 8, right: Math.max(8, this.page.env.windowWidth() - r.right) }
      : DEFAULT_POS;
  }
}
