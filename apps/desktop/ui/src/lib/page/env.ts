// What the page needs of the document; the default is the real one, tests
// give a stand-in.
export interface PageEnv {
  hidden(): boolean;
  windowWidth(): number;
  windowHeight(): number;
  // Focus the input of a pane's terminal, when it has not got it already.
  focusTerminal(paneId: string): void;
  nextFrame(fn: () => void): void;
  pixelRatio(): number;
  reducedMotion(): boolean;
  // The pane under a point of the window, by its id.
  paneAt(x: number, y: number): string | null;
  // An element with the dialog role inside the dialog backdrop.
  dialogOpen(): boolean;
  on(target: 'window' | 'document', type: string, handler: (e: Event) => void, capture?: boolean): () => void;
}

export const browserEnv: PageEnv = {
  hidden: () => document.visibilityState === 'hidden',
  windowWidth: () => window.innerWidth,
  windowHeight: () => window.innerHeight,
  focusTerminal: (paneId) => {
    const pane = document.querySelector(`[data-pane-id="${CSS.escape(paneId)}"]`);
    const input = pane?.querySelector<HTMLElement>('.xterm-helper-textarea, [data-terminal-input]');
    if (input && document.activeElement !== input) input.focus();
  },
  nextFrame: (fn) => { requestAnimationFrame(() => fn()); },
  pixelRatio: () => window.devicePixelRatio || 1,
  reducedMotion: () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
  paneAt: (x, y) => {
    const el = document.elementFromPoint(x, y)?.closest('[data-pane-id]');
    return el ? el.getAttribute('data-pane-id') : null;
  },
  dialogOpen: () => document.querySelector('.modal-backdrop [role="dialog"]') !== null,
  on: (target, type, handler, capture = false) => {
    const t = target === 'window' ? window : document;
    t.addEventListener(type, handler, capture);
    return () => t.removeEventListener(type, handler, capture);
  },
};
