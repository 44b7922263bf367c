import { describe, expect, it } from 'vitest';
import {
  boundSideW, boundSplit, parseDrawerW, parseFilter, parseMode, parseOpen, parseSideW, parseSplit,
  readJson, readKey, readWhere, writeKey,
} from '../../src/lib/storage';
import { installStorage } from './fake-host';

describe('stored layout values', () => {
  it.each([
    [parseMode, 'lanes', 'lanes'], [parseMode, 'canvas', 'canvas'], [parseMode, 'board', 'tabs'], [parseMode, null, 'tabs'],
    [parseOpen, 'closed', false], [parseOpen, 'open', true], [parseOpen, 'CLOSED', true], [parseOpen, null, true],
    [parseFilter, 'waiting', 'waiting'], [parseFilter, 'active', 'active'], [parseFilter, 'x', 'all'], [parseFilter, null, 'all'],
    [parseSplit, 'abc', 0.5], [parseSplit, '0', 0.5], [parseSplit, null, 0.5], [parseSplit, '0.3', 0.3],
    [parseSplit, '0.95', 0.8], [parseSplit, '-1', 0.2], [parseSplit, 'Infinity', 0.5],
    [parseDrawerW, null, 440], [parseDrawerW, '0', 440], [parseDrawerW, 'wide', 440], [parseDrawerW, '512', 512],
  ] as [(v: string | null) => unknown, string | null, unknown][])('%o of %j gives %j', (parse, raw, want) => {
    expect(parse(raw)).toBe(want);
  });

  it.each([
    ['1000', 1200, 520], ['1000', 800, 400], ['100', 1200, 220], ['300', 1200, 300],
    [null, 1440, 272], ['x', 1440, 272], ['', 1440, 272],
  ])('sidebar width %j on a %d px window gives %d', (raw, win, want) => {
    expect(parseSideW(raw, win)).toBe(want);
  });

  it('keeps each side of a narrow stage at least 280 px', () => {
    expect(boundSplit(0.1, 1000)).toBeCloseTo(0.28);
    expect(boundSplit(0.9, 400)).toBeCloseTo(0.55);
    expect(boundSplit(NaN, 1000)).toBe(0.5);
    expect(boundSideW(NaN, 1000)).toBe(272);
  });
});

describe('storage access', () => {
  it('reads, writes and parses JSON', () => {
    const s = installStorage({ 'zenta.canvas.v1': '{"zoom":1.2}', 'zenta.notes.v1': '{bad' });
    expect(readJson('zenta.canvas.v1')).toEqual({ zoom: 1.2 });
    expect(readJson('zenta.notes.v1')).toBeNull();
    writeKey('zenta.mode', 'canvas');
    expect(s.data.get('zenta.mode')).toBe('canvas');
  });

  it('ignores a storage that throws', () => {
    const s = installStorage({ 'zenta.mode': 'lanes' });
    s.state.broken = true;
    expect(readKey('zenta.mode')).toBeNull();
    expect(() => writeKey('zenta.mode', 'tabs')).not.toThrow();
    expect(readJson('zenta.canvas.v1')).toBeNull();
  });

  it('reads where a project works', () => {
    installStorage({ 'zenta.where.p1': 'here', 'zenta.where.p2': 'elsewhere' });
    expect(readWhere('p1')).toBe('here');
    expect(readWhere('p2')).toBeNull();
    expect(readWhere('p3')).toBeNull();
  });
});
