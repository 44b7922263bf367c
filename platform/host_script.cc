// The object the page talks to, `window.__zentaHost`, injected at document
// start into the top frame of the app's own origin only.
//
//   invoke(name, argsOrBytes, headers?) -> Promise of the JSON result; rejects
//       with the error text. Bytes (ArrayBuffer or a typed array) make a
//       raw-body call with the given headers.
//   listen(event, handler) -> unlisten; handler({event, payload})
//   new Channel(handler): pass as an argument value; messages arrive in order,
//       JSON values as themselves, bytes as Uint8Array.
//   window.minimize() / toggleMaximize() / isMaximized() / close() / destroy()
//       / startDragging() / onCloseRequested(handler) -> unlisten, where
//       handler(event) may call event.preventDefault() to keep the window open
//   onDragDrop(handler) -> unlisten; handler({type: "over"|"drop"|"leave",
//       paths, position: {x, y}}) with the position in device pixels
//   dialog.message(text, {title, kind, okLabel, cancelLabel}) -> Promise<bool>
//   dialog.open({directory, title, defaultPath}) -> Promise<path or null>
//   app.version() -> Promise<text>
//   app.glRenderer() -> Promise<text>: the OpenGL renderer of this machine,
//       empty when there is none (see platform/gl.h)
#include <string>

#include "platform/wire.h"

namespace zenta::platform {

namespace {

constexpr std::string_view script = R"js((function () {
  'use strict';
  if (window.top !== window || window.__zentaHost) return;
  const token = '@TOKEN@';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zenta;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse, stringify = JSON.stringify;

  function unwrap(r) {
    if (typeof r !== 'string' || r.length === 0) return Promise.reject('bridge gave no reply');
    if (r[0] === '1') return parse(r.slice(1));
    return Promise.reject(r.slice(1));
  }
  function send(env, bytes) {
    env.t = token;
    const text = stringify(env);
    return post(bytes ? [text, bytes] : text).then(unwrap);
  }

  let nextChannel = 1;
  const channels = new Map();
  class Channel {
    constructor(onmessage) {
      Object.defineProperty(this, 'id', { value: nextChannel++ });
      this.onmessage = onmessage || function () {};
      channels.set(this.id, this);
    }
    toJSON() { return '__zentaChannel:' + this.id; }
  }

  const toBase64 = Uint8Array.prototype.toBase64 ? function (b) { return b.toBase64(); } : function (b) {
    let s = '';
    for (let i = 0; i < b.length; i += 32768) s += String.fromCharCode.apply(null, b.subarray(i, i + 32768));
    return btoa(s);
  };
  function asBytes(v) {
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return null;
  }
  function invoke(name, args, headers) {
    const bytes = asBytes(args);
    if (bytes) {
      const h = {};
      if (headers) for (const k of Object.keys(headers)) h[k.toLowerCase()] = String(headers[k]);
      return send({ k: 'invoke', name: String(name), raw: true, headers: h }, toBase64(bytes));
    }
    return send({ k: 'invoke', name: String(name), args: stringify(args === undefined ? {} : args) });
  }
  function op(service, name, args) {
    return send({ k: 'op', service: service, name: name, args: stringify(args || {}) });
  }

  const listeners = new Map();
  function on(map, name, fn) {
    let set = map.get(name);
    if (!set) map.set(name, set = new Set());
    const entry = { fn: fn };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  function rethrow(e) { setTimeout(function () { throw e; }); }
  const notices = new Map();

  const fromBase64 = Uint8Array.fromBase64 ? function (s) { return Uint8Array.fromBase64(s); } : function (s) {
    const bin = atob(s), out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  };

  function recv(batch) {
    for (const m of batch) {
      try {
        if (m[0] === 1 || m[0] === 2) {
          const c = channels.get(m[1]);
          if (!c) continue;
          c.onmessage(m[0] === 1 ? parse(m[2]) : fromBase64(m[2]));
        } else {
          const set = (m[0] === 0 ? listeners : notices).get(m[1]);
          if (!set || set.size === 0) continue;
          const payload = parse(m[2]);
          for (const entry of [...set]) {
            try { entry.fn(m[0] === 0 ? { event: m[1], payload: payload } : payload); } catch (e) { rethrow(e); }
          }
        }
      } catch (e) { rethrow(e); }
    }
  }
  Object.defineProperty(window, '__zentaRecv', { value: recv });

  // A close request goes to the page's handlers; the window closes unless one
  // of them prevents it. With no handler the shell closes at once.
  let closeWatchers = 0;
  on(notices, 'close-requested', async function () {
    let prevented = false;
    const ev = { preventDefault: function () { prevented = true; } };
    const set = notices.get('page-close') || new Set();
    for (const entry of [...set]) {
      try { await entry.fn(ev); } catch (e) { rethrow(e); }
    }
    if (!prevented) op('window', 'destroy');
  });

  const win = {
    minimize: function () { return op('window', 'minimize'); },
    toggleMaximize: function () { return op('window', 'toggle_maximize'); },
    isMaximized: function () { return op('window', 'is_maximized'); },
    close: function () { return op('window', 'close'); },
    destroy: function () { return op('window', 'destroy'); },
    startDragging: function () { return op('window', 'start_dragging'); },
    onCloseRequested: function (fn) {
      const off = on(notices, 'page-close', fn);
      if (closeWatchers++ === 0) op('window', 'watch_close', { on: true });
      let done = false;
      return function () {
        if (done) return;
        done = true;
        off();
        if (--closeWatchers === 0) op('window', 'watch_close', { on: false });
      };
    },
  };

  const host = {
    invoke: invoke,
    listen: function (event, fn) { return on(listeners, String(event), fn); },
    Channel: Channel,
    window: Object.freeze(win),
    onDragDrop: function (fn) { return on(notices, 'drag-drop', fn); },
    dialog: Object.freeze({
      message: function (text, o) {
        o = o || {};
        return op('dialog', 'message', { message: String(text), title: o.title || '', kind: o.kind || 'info',
          okLabel: o.okLabel || '', cancelLabel: o.cancelLabel || '' });
      },
      open: function (o) {
        o = o || {};
        return op('dialog', 'open', { directory: !!o.directory, title: o.title || '', defaultPath: o.defaultPath || '' });
      },
    }),
    app: Object.freeze({
      version: function () { return op('app', 'version'); },
      glRenderer: function () { return op('app', 'gl_renderer'); },
    }),
  };
  Object.defineProperty(window, '__zentaHost', { value: Object.freeze(host), enumerable: false });
})();)js";

}  // namespace

std::string host_script(std::string_view token) {
  std::string out(script);
  out.replace(out.find("@TOKEN@"), 7, token);
  return out;
}

}  // namespace zenta::platform
