import { describe, expect, it } from 'vitest';
import en from '../../src/lib/messages/en.json';
import pt from '../../src/lib/messages/pt.json';
import { formatList, i18n, resolveLanguage, t } from '../../src/lib/i18n.svelte';

const placeholders = (s: string) => [...new Set(s.match(/\{(\w+)\}/g) ?? [])].sort();

describe('message tables', () => {
  it('hold the same keys in the same order in both languages', () => {
    expect(Object.keys(pt)).toEqual(Object.keys(en));
    expect(Object.keys(en)).toHaveLength(445);
  });

  it('have well-formed keys: a family, at most one middle part, a name', () => {
    const bad = Object.keys(en).filter((k) => !/^[a-z][a-zA-Z0-9]*(\.[a-z][a-zA-Z0-9]*){1,2}$/.test(k));
    expect(bad).toEqual([]);
  });

  it('use the same placeholders for a key in both languages', () => {
    const differ = Object.keys(en).filter(
      (k) => placeholders(en[k as keyof typeof en]).join() !== placeholders(pt[k as keyof typeof pt]).join());
    expect(differ).toEqual([]);
  });

  it('use only the known placeholder names', () => {
    const names = new Set(Object.values(en).flatMap((s) => placeholders(s)).map((p) => p.slice(1, -1)));
    expect([...names].sort()).toEqual([
      'a', 'agent', 'at', 'b', 'base', 'branch', 'col', 'distro', 'e', 'got', 'k', 'lead', 'list', 'mb',
      'n', 'name', 'p', 'port', 't', 'task', 'title', 'tokens', 'total', 'url', 'v', 'w', 'where',
    ]);
  });

  it('have no empty text and no markup', () => {
    for (const table of [en, pt]) {
      const bad = Object.entries(table).filter(([, v]) => v.trim() === '' || /<[a-z/]/i.test(v));
      expect(bad).toEqual([]);
    }
  });

  it('separate the question of a confirmation from its explanation by an empty line', () => {
    for (const k of ['ask.removeProject', 'ask.deleteTask', 'ask.deleteTaskPlain'] as const) {
      expect(en[k].split('\n\n')).toHaveLength(2);
      expect(pt[k].split('\n\n')).toHaveLength(2);
    }
  });
});

describe('translate', () => {
  const cases: [string, 'en' | 'pt', string, Record<string, string | number> | undefined, string][] = [
    ['counts', 'en', 'board.count', { n: 3, k: 1 }, '3 tasks · 1 working'],
    ['counts', 'pt', 'board.count', { n: 3, k: 1 }, '3 tarefas · 1 trabalhando'],
    ['unknown key shows itself', 'en', 'status.paused', undefined, 'status.paused'],
    ['unknown key in pt too', 'pt', 'status.paused', undefined, 'status.paused'],
    ['no grouping of numbers', 'en', 'bar.agents', { n: 12345 }, '12345 agents running'],
    ['missing value stays', 'en', 'link.created', { a: 'lead' }, 'Linked: lead can send requests to {b}.'],
    ['later entry replaces inside an earlier value', 'en', 'link.created', { a: '{b}', b: 'x' },
      'Linked: x can send requests to x.'],
    ['earlier entry does not see a later value', 'en', 'link.created', { b: '{a}', a: 'y' },
      'Linked: y can send requests to y.'],
    ['every occurrence', 'en', 'ask.removeProject', { name: 'web' },
      'Remove the project "web" from Zenta?\n\nNothing is deleted from disk: the project folder stays where it is.'],
  ];
  it.each(cases)('%s (%s %s)', (_, lang, key, values, want) => {
    i18n.lang = lang;
    expect(t(key, values)).toBe(want);
  });

  it('does not treat prototype names as keys', () => {
    i18n.lang = 'en';
    expect(t('constructor')).toBe('constructor');
    expect(t('toString')).toBe('toString');
  });
});

describe('resolveLanguage', () => {
  it.each([
    ['pt', 'en-US', 'pt'],
    ['en', 'pt-BR', 'en'],
    ['auto', 'PT-br', 'pt'],
    ['auto', 'pt-PT', 'pt'],
    ['auto', 'es-ES', 'en'],
    ['auto', '', 'en'],
    [undefined, 'pt', 'pt'],
    ['PT', 'en', 'en'],
  ])('setting %s with web view %s gives %s', (setting, view, want) => {
    expect(resolveLanguage(setting, view)).toBe(want);
  });
});

describe('formatList', () => {
  it.each([
    ['en', ['api', 'web'], 'api and web'],
    ['pt', ['api', 'web'], 'api e web'],
    ['en', ['a', 'b', 'c'], 'a, b, and c'],
    ['pt', ['a', 'b', 'c'], 'a, b e c'],
    ['en', ['solo'], 'solo'],
  ] as const)('%s %j', (lang, items, want) => {
    i18n.lang = lang;
    expect(formatList(items)).toBe(want);
  });
});
