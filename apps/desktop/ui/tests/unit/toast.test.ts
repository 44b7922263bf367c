import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearToast, errorToast, toast, toasts } from '../../src/lib/toast.svelte';

beforeEach(() => { vi.useFakeTimers(); clearToast(); });
afterEach(() => vi.useRealTimers());

describe('toasts', () => {
  it('shows a plain toast for 4 s and an error toast for 9 s', () => {
    toast('Feito.');
    vi.advanceTimersByTime(3999);
    expect(toasts.current?.text).toBe('Feito.');
    vi.advanceTimersByTime(1);
    expect(toasts.current).toBeNull();

    errorToast('falhou');
    expect(toasts.current?.bad).toBe(true);
    vi.advanceTimersByTime(8999);
    expect(toasts.current?.text).toBe('falhou');
    vi.advanceTimersByTime(1);
    expect(toasts.current).toBeNull();
  });

  it('replaces the shown toast, which then stays its full time', () => {
    toast('first');
    vi.advanceTimersByTime(3000);
    toast('second');
    vi.advanceTimersByTime(3999);
    expect(toasts.current?.text).toBe('second');
    vi.advanceTimersByTime(1);
    expect(toasts.current).toBeNull();
  });

  it('counts every toast so that the same text shows again', () => {
    toast('same');
    const first = toasts.current!.n;
    toast('same');
    expect(toasts.current!.n).toBe(first + 1);
  });

  it('an error replaced by a plain toast lasts 4 s', () => {
    errorToast('bad');
    toast('ok');
    vi.advanceTimersByTime(4000);
    expect(toasts.current).toBeNull();
  });
});
