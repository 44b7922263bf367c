import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { onPaste, type PasteDetail } from '../../src/lib/api';
import { i18n, t } from '../../src/lib/i18n.svelte';
import { clearToast, toasts } from '../../src/lib/toast.svelte';
import { installHost, installStorage, settle } from './fake-host';
import { fakeEnv, snapshot, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let env: ReturnType<typeof fakeEnv> & {
  now: () => number;
  capture: (onBlock: (s: Float32Array) => void) => Promise<{ stop(): void }>;
};
// The microphone stand-in: what start fails with, the block handler, stops.
let mic: { fail: unknown; feed: ((s: Float32Array) => void) | null; stops: number; starts: number };
let pasted: PasteDetail[];
let offPaste: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  fake = installHost({ get_state: () => snapshot(), voice_state: () => ({ model: 'light', size_mb: 59, cpu_ok: true }) });
  installStorage();
  mic = { fail: null, feed: null, stops: 0, starts: 0 };
  env = Object.assign(fakeEnv(), {
    now: () => Date.now(),
    capture: async (onBlock: (s: Float32Array) => void) => {
      mic.starts++;
      if (mic.fail) throw mic.fail;
      mic.feed = onBlock;
      return { stop: () => { mic.stops++; mic.feed = null; } };
    },
  });
  clearToast();
  i18n.lang = 'pt';
  pasted = [];
  offPaste = onPaste((d) => pasted.push(d));
});
afterEach(() => {
  offPaste();
  vi.useRealTimers();
});

async function withTab() {
  const { page } = await startedPage(env);
  page.panes.openTask(page.core.task('t1')!);
  return page;
}
const calls = (name: string) => fake.calls.filter((c) => c.name === name);
const loud = () => new Float32Array(4096).fill(0.1);

describe('voice toggle', () => {
  it('without an active tab says so and asks the core nothing', async () => {
    const { page } = await startedPage(env);
    await page.voice.toggle();
    expect(toasts.current).toMatchObject({ bad: true, text: t('voice.noTerminal') });
    expect(calls('voice_state')).toEqual([]);
  });

  it.each([
    ['voice_state fails', () => { throw 'falhou'; }, 'falhou'],
    ['the processor cannot', () => ({ model: 'light', size_mb: 59, cpu_ok: false }), 'voice.cpu'],
  ])('stops when %s', async (_name, answer, text) => {
    fake.answers.voice_state = answer;
    const page = await withTab();
    await page.voice.toggle();
    expect(toasts.current).toMatchObject({ bad: true, text: text.startsWith('voice.') ? t(text) : text });
    expect(page.voice.phase).toBe('idle');
    expect(mic.starts).toBe(0);
  });

  it('records into the tab active at the start and pastes there, even after switching tabs', async () => {
    const page = await withTab();
    const target = page.panes.activeId!;
    fake.answers.voice_transcribe = () => 'abrir o pull request';
    await page.voice.toggle();
    expect(page.voice.phase).toBe('recording');
    mic.feed!(loud());
    mic.feed!(new Float32Array(4096));
    const [was, now] = page.voice.recorder.levels.slice(-2);
    expect(was).toBeCloseTo(0.6);
    expect(now).toBe(0);
    page.panes.newTerminal();
    expect(page.panes.activeId).not.toBe(target);
    i18n.lang = 'pt';  // the language of the moment goes with the samples
    await page.voice.toggle();
    await settle();
    const [call] = calls('voice_transcribe');
    expect(call.headers).toEqual({ 'x-lang': 'pt' });
    expect(call.args.length).toBe(8192 * 4);
    expect(pasted).toEqual([{ id: target, text: 'abrir o pull request' }]);
    expect(page.voice.phase).toBe('idle');
    expect(mic.stops).toBe(1);
    expect(page.voice.recorder.levels).toEqual(new Array(14).fill(0));
  });

  it.each([
    ['blank text', () => '  ', 'voice.nothing', false],
    ['a failed transcription', () => { throw 'VOICE_FAILED'; }, 'voice.errFailed', true],
    ['no model any more', () => { throw ' VOICE_NO_MODEL '; }, 'voice.errNoModel', true],
  ])('after %s nothing is pasted', async (_name, answer, text, bad) => {
    fake.answers.voice_transcribe = answer;
    const page = await withTab();
    await page.voice.toggle();
    await page.voice.toggle();
    await settle();
    expect(pasted).toEqual([]);
    expect(toasts.current).toMatchObject({ bad, text: t(text) });
    expect(page.voice.phase).toBe('idle');
  });

  it('a tab closed during the recording gets nothing', async () => {
    fake.answers.voice_transcribe = () => 'texto';
    const page = await withTab();
    await page.voice.toggle();
    page.panes.close(page.panes.activeId!);
    await page.voice.toggle();
    await settle();
    expect(pasted).toEqual([]);
    expect(toasts.current).toMatchObject({ bad: true, text: t('voice.noTerminal') });
  });

  it('stops by itself at 5:00, once, even when a press comes at the same moment', async () => {
    fake.answers.voice_transcribe = () => 'fim';
    const page = await withTab();
    await page.voice.toggle();
    vi.advanceTimersByTime(299_750);
    expect(page.voice.recorder.seconds).toBe(299);
    expect(page.voice.phase).toBe('recording');
    vi.advanceTimersByTime(250);
    const press = page.voice.toggle();
    await press;
    await settle();
    expect(calls('voice_transcribe').length).toBe(1);
    expect(pasted.map((p) => p.text)).toEqual(['fim']);
  });

  it.each([
    [{ name: 'NotAllowedError' }, 'voice.denied'],
    [{ name: 'SecurityError' }, 'voice.denied'],
    [{ name: 'NotFoundError' }, 'voice.noMic'],
  ])('a microphone failure %o says so', async (err, text) => {
    mic.fail = err;
    const page = await withTab();
    await page.voice.toggle();
    expect(toasts.current).toMatchObject({ bad: true, text: t(text) });
    expect(page.voice.phase).toBe('idle');
  });

  it('any other microphone failure shows its text', async () => {
    mic.fail = new Error('device busy');
    const page = await withTab();
    await page.voice.toggle();
    expect(toasts.current).toMatchObject({ bad: true, text: t('voice.micFailed', { e: 'device busy' }) });
  });
});

describe('voice model offer', () => {
  beforeEach(() => {
    fake.answers.voice_state = () => ({ model: null, size_mb: 0, cpu_ok: true });
  });

  it('opens under the voice button, or at its default place without one', async () => {
    const page = await withTab();
    await page.voice.toggle();
    expect(page.voice.phase).toBe('offer');
    expect(page.voice.popup).toEqual({ top: 96, right: 16 });
    page.voice.notNow();
    const button = { isConnected: true, getBoundingClientRect: () => ({ bottom: 40, right: 1300, width: 80 }) };
    page.voice.setButton(button as unknown as HTMLElement);
    await page.voice.toggle();
    expect(page.voice.popup).toEqual({ top: 48, right: 140 });
    page.voice.notNow();
    expect(page.voice.phase).toBe('idle');
    expect(page.voice.offerShown).toBe(false);
  });

  it('downloads the picked model with progress, then records without another press', async () => {
    let release!: () => void;
    fake.answers.voice_download = (args) => {
      args.onEvent.handler({ got: 0, total: 59_707_625 });
      args.onEvent.handler({ got: 29_853_812, total: 59_707_625 });
      return new Promise<null>((done) => { release = () => done(null); });
    };
    const page = await withTab();
    await page.voice.toggle();
    page.voice.setPick('light');
    const download = page.voice.download();
    await settle();
    expect(page.voice.phase).toBe('downloading');
    expect(page.voice.percent).toBe(49);
    page.voice.setPick('balanced');  // the choices are fixed while downloading
    await page.voice.toggle();       // and the toggle does nothing
    expect(calls('voice_download').map((c) => c.args.model)).toEqual(['light']);
    release();
    await download;
    expect(page.voice.phase).toBe('recording');
    expect(mic.starts).toBe(1);
  });

  it('a failed download offers again with the error', async () => {
    fake.answers.voice_download = () => { throw 'VOICE_CORRUPT'; };
    const page = await withTab();
    await page.voice.toggle();
    await page.voice.download();
    expect(page.voice.phase).toBe('offer');
    expect(toasts.current).toMatchObject({ bad: true, text: t('voice.errCorrupt') });
    expect(mic.starts).toBe(0);
  });
});
