// The desktop shell injects `window.__zentaHost` at document start. This file is
// the only place that reaches for it; everything else goes through api.ts.

export type Unlisten = () => void;

export interface HostChannel { readonly __channel?: true }

export interface Host {
  invoke(name: string, args: unknown, headers?: Record<string, string>): Promise<unknown>;
  listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Unlisten | Promise<Unlisten>;
  Channel: new (handler: (message: unknown) => void) => HostChannel;
  // Shell operations; each may be missing in a host that does not offer it.
  window?: {
    minimize?(): unknown;
    toggleMaximize?(): unknown;
    close?(): unknown;
    startDragging?(): unknown;
    // The handler may return a promise; the window closes once it settles,
    // unless the handler called preventDefault on the event it got.
    onCloseRequested?(handler: (e: { preventDefault(): void }) => unknown): Unlisten | Promise<Unlisten>;
  };
  // Files dragged over and dropped on the window; positions in device pixels.
  onDragDrop?(handler: (e: { type: string; paths: string[]; position: { x: number; y: number } }) => void): Unlisten;
  dialog?: {
    message?(text: string, options: Record<string, unknown>): Promise<boolean>;
    open?(options: { directory?: boolean; title?: string; defaultPath?: string }): Promise<string | null>;
  };
  app?: { version?(): Promise<string> | string; glRenderer?(): Promise<string> | string };
}

declare global {
  interface Window { __zentaHost?: Host }
}

export function host(): Host {
  const h = typeof window === 'undefined' ? undefined : window.__zentaHost;
  if (!h) throw new Error('the desktop host is not available');
  return h;
}

// The page's first state, asked by public/first-state.js (the one other
// script that reaches for the host) while the page's own script still loads
// and compiles; taken once, by the page as it starts.
export function takeFirstState(): Promise<unknown> | null {
  const w = typeof window === 'undefined' ? undefined : (window as { __zentaFirstState?: Promise<unknown> });
  const first = w?.__zentaFirstState ?? null;
  if (w) delete w.__zentaFirstState;
  return first;
}
