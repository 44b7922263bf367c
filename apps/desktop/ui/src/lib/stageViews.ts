// The lanes and canvas views (and the canvas's layer of cards and links), in
// chunks of their own: the tabs are the view most pages open on.
import { Later } from './later.svelte';
import type { ViewMode } from './storage';

export const LanesView = new Later(() => import('../components/views/LanesView.svelte'));
export const CanvasView = new Later(() => import('../components/canvas/CanvasView.svelte'));
export const CanvasLayer = new Later(() => import('../components/canvas/CanvasLayer.svelte'));

// The script of the view the page opens on, when that is not the tabs (with
// the lanes' board): asked with the first state, so that the first frame
// already shows the view.
export function loadView(mode: ViewMode): Promise<unknown> {
  if (mode === 'lanes') return Promise.all([LanesView.fetch(), import('../components/board/Board.svelte')]);
  if (mode === 'canvas') return Promise.all([CanvasView.fetch(), CanvasLayer.fetch()]);
  return Promise.resolve();
}
