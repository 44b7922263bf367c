// The page-wide settings record: the core's `Settings` with the page defaults.
// Applying it sets the language (page and core) and the two font variables.
import { api } from './api';
import { i18n, resolveLanguage } from './i18n.svelte';
import type { Settings } from './types';

export const DEFAULT_SETTINGS: Settings = {
  language: 'auto',
  ui_font: 'Inter',
  term_font: 'JetBrains Mono',
  term_font_size: 13,
  default_agent: 'claude',
  install_deps: true,
  notifications: true,
  auto_update: true,
  agent_hooks: true,
  claude_usage: true,
};

export const UI_FONTS = ['Inter', 'Segoe UI Variable Text', 'system'] as const;
export const TERM_FONTS = ['JetBrains Mono', 'Cascadia Code', 'Cascadia Mono', 'Consolas'] as const;

export const settings = $state<Settings>({ ...DEFAULT_SETTINGS });

// Only known fields with a value of the default's type are taken, so a damaged
// record cannot put, say, a number where the language goes.
export function mergeSettings(rec: Partial<Settings> | null | undefined): void {
  if (!rec || typeof rec !== 'object') return;
  for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof Settings)[]) {
    const v = (rec as Record<string, unknown>)[key];
    if (v !== undefined && v !== null && typeof v === typeof DEFAULT_SETTINGS[key]) {
      (settings as unknown as Record<string, unknown>)[key] = v;
    }
  }
}

function cssString(name: string): string {
  return `"${name.replace(/["\\]/g, '\\$&')}"`;
}

export function uiFontStack(font: string): string {
  if (font === 'system') return 'system-ui, "Segoe UI", sans-serif';
  if (font === 'Inter') return '"Inter Variable", Inter, "Segoe UI", sans-serif';
  return `${cssString(font)}, "Segoe UI", sans-serif`;
}

export function monoFontStack(font: string): string {
  const head = font === 'JetBrains Mono' ? '"JetBrains Mono Variable", "JetBrains Mono"' : cssString(font);
  return `${head}, "Cascadia Mono", Consolas, monospace`;
}

export function applySettings(rec?: Partial<Settings> | null): void {
  mergeSettings(rec);
  const lang = resolveLanguage(settings.language);
  i18n.lang = lang;
  api.setLanguage(lang).catch(() => {});
  if (typeof document !== 'undefined') {
    const root = document.documentElement;
    root.lang = lang === 'pt' ? 'pt-BR' : 'en';
    root.style.setProperty('--ui-font', uiFontStack(settings.ui_font));
    root.style.setProperty('--mono', monoFontStack(settings.term_font));
  }
}

export function saveSettings(rec: Partial<Settings>): Promise<unknown> {
  applySettings(rec);
  return api.saveSettings({ ...settings });
}
