// A stand-in for the desktop host: records every invocation, answers from a
// table (a function that throws makes the call fail with what it threw), and
// lets a test emit events.
type Answer = (args: any, headers?: Record<string, string>) => unknown;

export interface Call { name: string; args: any; headers?: Record<string, string> }

export function installHost(answers: Record<string, Answer> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  class Channel {
    constructor(public handler: (m: unknown) => void) {}
  }
  const host: any = {
    async invoke(name: string, args: any, headers?: Record<string, string>) {
      calls.push(headers ? { name, args, headers } : { name, args });
      const a = answers[name];
      return a ? a(args, headers) : null;
    },
    listen(event: string, handler: (e: { event: string; payload: unknown }) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    Channel,
    onDragDrop(handler: (e: unknown) => void) {
      const wrapped = (e: { payload: unknown }) => handler(e.payload);
      return host.listen('drag-drop', wrapped);
    },
  };
  const win = Object.assign(new EventTarget(), { __zentaHost: host });
  (globalThis as any).window = win;
  return {
    host,
    calls,
    answers,
    names: () => calls.map((c) => c.name),
    emit(event: string, payload: unknown) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

// Lets every pending promise callback run.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// A local storage in memory; `broken` makes every access throw, as a full or
// disabled storage does.
export function installStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  const state = { broken: false };
  const check = () => { if (state.broken) throw new Error('storage unavailable'); };
  (globalThis as any).localStorage = {
    getItem: (k: string) => { check(); return data.has(k) ? data.get(k)! : null; },
    setItem: (k: string, v: string) => { check(); data.set(k, String(v)); },
    removeItem: (k: string) => { check(); data.delete(k); },
  };
  return { data, state };
}
