// The single toast line. A new toast replaces the shown one and restarts the
// timer; `n` grows with every toast so the same text shows again.

export interface Toast { text: string; bad: boolean; n: number }

export const TOAST_MS = 4000;
export const ERROR_TOAST_MS = 9000;

export const toasts = $state<{ current: Toast | null }>({ current: null });

let counter = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

export function toast(text: string, bad = false): void {
  counter += 1;
  toasts.current = { text, bad, n: counter };
  clearTimeout(timer);
  timer = setTimeout(() => { toasts.current = null; }, bad ? ERROR_TOAST_MS : TOAST_MS);
}

export function errorToast(text: string): void {
  toast(text, true);
}

export function clearToast(): void {
  clearTimeout(timer);
  toasts.current = null;
}
