// The interface language and the one translate operation every component uses.
// `lang` is reactive state: a component that calls `t` while rendering redraws
// when the language changes, so switching it changes every visible text at once.
// The two tables hold the same keys in the same order with the same
// placeholders; a test holds them together. They are JSON so that the build
// ships them as JSON text: parsing that is much quicker for the web view than
// compiling an object literal of some 450 properties on every start.
import en from './messages/en.json';
import pt from './messages/pt.json';

export type Lang = 'pt' | 'en';
export type Values = Record<string, string | number>;

const tables: Record<Lang, Record<string, string>> = { en, pt };

// The web view's own language, read once; tests pass their own.
function viewLanguage(): string {
  return typeof navigator === 'undefined' ? '' : navigator.language || '';
}

// "pt" and "en" stand as they are; anything else ("auto") follows the web
// view: Portuguese for every "pt" locale, English otherwise.
export function resolveLanguage(setting: unknown, viewLang: string = viewLanguage()): Lang {
  if (setting === 'pt' || setting === 'en') return setting;
  return viewLang.toLowerCase().startsWith('pt') ? 'pt' : 'en';
}

// The first paint is already in the user's language, before any settings arrive.
export const i18n = $state<{ lang: Lang }>({ lang: resolveLanguage('auto') });

// Values are applied one after the other to the growing text, so a value that
// itself holds a later placeholder is replaced again; unknown names stay.
export function t(key: string, values?: Values): string {
  const table = tables[i18n.lang === 'en' ? 'en' : 'pt'];
  let text = Object.hasOwn(table, key) ? table[key] : key;
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      text = text.split(`{${name}}`).join(String(value));
    }
  }
  return text;
}

export function locale(): string {
  return i18n.lang === 'en' ? 'en' : 'pt-BR';
}

export function formatList(items: readonly string[]): string {
  return new Intl.ListFormat(locale(), { style: 'long', type: 'conjunction' }).format(items);
}
