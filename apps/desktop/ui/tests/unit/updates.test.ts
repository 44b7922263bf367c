import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHECK_EVERY_MS, FIRST_CHECK_MS, releaseNotes } from '../../src/lib/page/updates.svelte';
import { applySettings } from '../../src/lib/settings.svelte';
import { installHost, installStorage, settle } from './fake-host';
import { fakeEnv, snapshot, startedPage } from './fixtures';

let fake: ReturnType<typeof installHost>;
let offer: { version: string; notes: string | null } | null;
// The install's channel, as the page handed it over, and how its call ends.
let channel: { handler: (m: unknown) => void } | null;
let finishInstall: ((v: unknown) => void) | null;
let failInstall: ((e: unknown) => void) | null;

beforeEach(() => {
  vi.useFakeTimers();
  offer = { version: '0.9.0', notes: '- um\n- dois' };
  channel = null;
  fake = installHost({
    get_state: () => snapshot(),
    update_check: () => offer,
    update_install: (args) => {
      channel = args.onEvent;
      return new Promise((resolve, reject) => { finishInstall = resolve; failInstall = reject; });
    },
  });
  fake.host.app = { version: async () => '0.8.6' };
  installStorage();
  applySettings({ auto_update: true });
});
afterEach(() => vi.useRealTimers());

const checks = () => fake.calls.filter((c) => c.name === 'update_check').length;

async function started(extra = {}) {
  fake.answers.get_state = () => snapshot(extra);
  const { page, stop } = await startedPage(fakeEnv());
  return { page, stop };
}

describe('release notes', () => {
  const both = '- Correções no terminal\n- Prévia mais rápida\n  ---  \n• Terminal fixes\n• Faster preview';
  it.each([
    ['the English list for English', both, 'en', ['Terminal fixes', 'Faster preview']],
    ['the Portuguese list otherwise', both, 'pt', ['Correções no terminal', 'Prévia mais rápida']],
    ['a blank English part falls back', '- Um\r\n---\r\n   \r\n', 'en', ['Um']],
    ['one line of prose, two sentences', 'Corrige o terminal. Agora a prévia abre sozinha!', 'pt',
      ['Corrige o terminal.', 'Agora a prévia abre sozinha!']],
    ['a lower-case word does not split', 'Versão 1.2. ainda melhor. Úteis mudanças?', 'pt',
      ['Versão 1.2. ainda melhor.', 'Úteis mudanças?']],
    ['one bulleted line', '• Só isso. Nada mais', 'pt', ['Só isso. Nada mais']],
    ['none', null, 'pt', []],
  ] as const)('%s', (_what, notes, lang, items) => {
    expect(releaseNotes(notes, lang)).toEqual(items);
  });
});

describe('checks', () => {
  it('checks 4 s after start and every 6 hours, and offers the update', async () => {
    const { page, stop } = await started();
    expect(page.updates.current).toBe('0.8.6');
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
    expect(checks()).toBe(1);
    expect(page.updates.available).toEqual({ version: '0.9.0', notes: '- um\n- dois' });
    expect(page.updates.cardShown).toBe(true);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks()).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks()).toBe(2);
  });

  it('with auto_update off only checks by hand', async () => {
    applySettings({ auto_update: false });
    fake.answers.get_state = () => snapshot({ settings: { auto_update: false } });
    const { page } = await started({ settings: { auto_update: false } });
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS + CHECK_EVERY_MS);
    expect(checks()).toBe(0);
    offer = null;
    await page.updates.check(true);
    expect(checks()).toBe(1);
    expect(page.updates.phase).toBe('uptodate');
  });

  it('a store-installed program never checks', async () => {
    const { page } = await started({ packaged: true });
    await page.updates.check(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
    expect(page.updates.store).toBe(true);
    expect(checks()).toBe(0);
  });

  it('failures show only when asked for by hand', async () => {
    const { page } = await started();
    fake.answers.update_check = () => { throw new Error('o servidor de atualizações respondeu 500'); };
    await page.updates.check(false);
    expect([page.updates.phase, page.updates.error]).toEqual(['idle', 'o servidor de atualizações respondeu 500']);
    await page.updates.check(true);
    expect(page.updates.phase).toBe('error');
  });

  it('a closed card returns when a later check offers the same version', async () => {
    const { page } = await started();
    await page.updates.check(false);
    page.updates.dismiss();
    expect(page.updates.cardShown).toBe(false);
    await page.updates.check(false);
    expect(page.updates.cardShown).toBe(true);
  });
});

describe('install', () => {
  it('shows the download, then installing; no check or close meanwhile', async () => {
    const { page } = await started();
    await page.updates.check(true);
    void page.updates.install();
    await settle();
    expect(page.updates.phase).toBe('downloading');
    channel!.handler({ got: 250, total: 1000 });
    expect(page.updates.percent).toBe(25);
    channel!.handler({ got: 500, total: null });  // no size: the bar stays
    channel!.handler({ got: 2000, total: 1000 });
    expect(page.updates.progress).toBe(1);
    page.updates.dismiss();
    expect(page.updates.cardShown).toBe(true);
    await page.updates.check(true);
    expect(checks()).toBe(1);
    channel!.handler({ finished: true });
    expect(page.updates.phase).toBe('installing');
    finishInstall!(null);
    await settle();
    expect(page.updates.phase).toBe('installing');
  });

  it('a failure offers to try again', async () => {
    const { page } = await started();
    await page.updates.check(true);
    void page.updates.install();
    await settle();
    failInstall!(new Error('a assinatura da atualização não confere'));
    await settle();
    expect([page.updates.phase, page.updates.error]).toEqual(['error', 'a assinatura da atualização não confere']);
    void page.updates.install();
    await settle();
    expect(page.updates.phase).toBe('downloading');
    expect(fake.calls.filter((c) => c.name === 'update_install').length).toBe(2);
  });

  it('nothing to install without an offer', async () => {
    const { page } = await started();
    await page.updates.install();
    expect(fake.calls.some((c) => c.name === 'update_install')).toBe(false);
  });
});
