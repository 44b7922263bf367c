// The page's side of updates: what the core offered, the phase of a check or an
// install, and the timers of the automatic checks.
import { api, errorText, shell } from './api';
import { settings } from './settings.svelte';

export type UpdatePhase = 'idle' | 'checking' | 'uptodate' | 'error' | 'downloading' | 'installing';

export const updates = $state({
  current: '',
  available: null as { version: string; notes: string } | null,
  phase: 'idle' as UpdatePhase,
  progress: 0,
  error: '',
  dismissed: false,
  store: false,
});

export const FIRST_CHECK_MS = 4000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

export async function checkUpdates(byHand: boolean): Promise<void> {
  if (updates.phase === 'downloading' || updates.phase === 'installing') return;
  if ((!byHand && !settings.auto_update) || updates.store) return;
  updates.phase = 'checking';
  updates.error = '';
  try {
    const offer = await api.updateCheck();
    if (offer) {
      updates.available = { version: offer.version, notes: offer.notes };
      updates.dismissed = false;
      updates.phase = 'idle';
    } else {
      updates.available = null;
      updates.phase = byHand ? 'uptodate' : 'idle';
    }
  } catch (e) {
    updates.phase = byHand ? 'error' : 'idle';
    updates.error = errorText(e);
  }
}

export async function installUpdate(): Promise<void> {
  if (!updates.available) return;
  updates.phase = 'downloading';
  updates.progress = 0;
  try {
    await api.updateInstall((m) => {
      if (m && m.finished === true) {
        updates.phase = 'installing';
      } else if (m && typeof m.total === 'number' && m.total !== 0) {
        updates.progress = Math.min(1, (typeof m.got === 'number' ? m.got : 0) / m.total);
      }
    });
  } catch (e) {
    updates.phase = 'error';
    updates.error = errorText(e);
  }
}

// Returns the stop function for the page root's teardown.
export function startUpdateChecks(): () => void {
  let stopped = false;
  let interval: ReturnType<typeof setInterval> | undefined;
  shell.version().then((v) => { if (!stopped && v) updates.current = v; });
  const first = setTimeout(() => {
    checkUpdates(false);
    interval = setInterval(() => checkUpdates(false), CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
  return () => {
    stopped = true;
    clearTimeout(first);
    clearInterval(interval);
  };
}
