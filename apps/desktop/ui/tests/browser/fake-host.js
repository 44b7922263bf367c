// Installed before the page's own scripts: a stand-in for the desktop host that
// records every call, answers from fixtures and lets the test emit events.
// `fixtures` maps a command name to {value} or {error}.
export function installFakeHost({ fixtures = {}, storage = null }) {
  if (storage && !sessionStorage.getItem('zenta-test-seeded')) {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    sessionStorage.setItem('zenta-test-seeded', '1');
  }
  const calls = [];
  const listens = [];
  // Commands held by `hold(name)`: each call waits until the test settles it
  // through `held[name][i].ok(value)` or `.fail(error)`.
  const held = {};
  const listeners = new Map();
  class Channel {
    constructor(handler) { this.handler = handler; }
  }
  const clone = (v) => (v instanceof Uint8Array ? { bytes: [...v] } : JSON.parse(JSON.stringify(v ?? null,
    (k, x) => (x instanceof Channel ? '[channel]' : x))));
  window.__zentaHost = {
    invoke(name, args, headers) {
      calls.push(headers ? { name, args: clone(args), headers } : { name, args: clone(args) });
      if (held[name]) return new Promise((ok, fail) => held[name].push({ ok, fail, args: clone(args) }));
      const f = fixtures[name];
      if (f && 'error' in f) return Promise.reject(f.error);
      return Promise.resolve(f ? f.value : null);
    },
    listen(event, handler) {
      listens.push(event);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    Channel,
    // Window operations are recorded; the message dialog answers with
    // `window.__test.answer` (false when unset).
    window: Object.fromEntries(['minimize', 'toggleMaximize', 'close', 'startDragging']
      .map((op) => [op, () => { calls.push({ name: `window.${op}`, args: null }); }])),
    dialog: {
      message(text, options) {
        calls.push({ name: 'dialog.message', args: { text, ...options } });
        return Promise.resolve(window.__test.answer === true);
      },
    },
    onDragDrop(handler) {
      return window.__zentaHost.listen('drag-drop', (e) => handler(e.payload));
    },
  };
  window.__test = {
    answer: false,
    calls,
    listens,
    // Answers can change while the page runs.
    fixtures,
    held,
    hold(name) { held[name] ??= []; },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}
