import { beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../src/lib/i18n.svelte';
import {
  DEFAULT_SETTINGS, applySettings, mergeSettings, monoFontStack, saveSettings, settings, uiFontStack,
} from '../../src/lib/settings.svelte';
import { installHost, settle } from './fake-host';

let fake: ReturnType<typeof installHost>;
beforeEach(() => {
  fake = installHost();
  Object.assign(settings, DEFAULT_SETTINGS);
});

describe('font stacks', () => {
  it.each([
    ['Inter', '"Inter Variable", Inter, "Segoe UI", sans-serif'],
    ['system', 'system-ui, "Segoe UI", sans-serif'],
    ['Segoe UI Variable Text', '"Segoe UI Variable Text", "Segoe UI", sans-serif'],
    ['Odd"Name', '"Odd\\"Name", "Segoe UI", sans-serif'],
  ])('interface %s', (font, want) => expect(uiFontStack(font)).toBe(want));

  it.each([
    ['JetBrains Mono', '"JetBrains Mono Variable", "JetBrains Mono", "Cascadia Mono", Consolas, monospace'],
    ['Consolas', '"Consolas", "Cascadia Mono", Consolas, monospace'],
  ])('terminal %s', (font, want) => expect(monoFontStack(font)).toBe(want));
});

describe('settings store', () => {
  it('takes known fields of the right type and keeps the rest', () => {
    mergeSettings({ language: 'en', term_font_size: '14' as any, claude_usage: false, extra: 1 } as any);
    expect(settings.language).toBe('en');
    expect(settings.term_font_size).toBe(13);
    expect(settings.claude_usage).toBe(false);
    expect('extra' in settings).toBe(false);
    mergeSettings(null);
    expect(settings.language).toBe('en');
  });

  it('applies the language to the page and tells the core', async () => {
    applySettings({ language: 'en' });
    expect(i18n.lang).toBe('en');
    applySettings({ language: 'pt' });
    expect(i18n.lang).toBe('pt');
    expect(fake.calls).toEqual([
      { name: 'set_language', args: { lang: 'en' } },
      { name: 'set_language', args: { lang: 'pt' } },
    ]);
  });

  it('ignores a failing set_language', async () => {
    fake.answers.set_language = () => { throw 'nope'; };
    expect(() => applySettings({ language: 'en' })).not.toThrow();
    await settle();
  });

  it('saves every field of the store', async () => {
    await saveSettings({ default_agent: 'codex' });
    const saved = fake.calls.find((c) => c.name === 'save_settings')!;
    expect(saved.args).toEqual({ settings: { ...DEFAULT_SETTINGS, default_agent: 'codex' } });
  });
});
