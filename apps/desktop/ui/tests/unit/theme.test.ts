import { describe, expect, it } from 'vitest';
import { newColumnColor } from '../../src/lib/theme';

describe('column colours', () => {
  it.each([[0, '#d6c2f8'], [3, '#9aa3b2'], [5, '#f2b661'], [11, '#9aa3b2']])('after %d columns: %s', (n, want) => {
    expect(newColumnColor(n)).toBe(want);
  });
});
