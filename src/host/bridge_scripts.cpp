#include "host/bridge_scripts.h"

#include <QFile>

namespace talvex {

QString bridge_main_world_script() {
  return QStringLiteral(R"JS(
(function () {
  if (window.top !== window || location.protocol !== 'talvex:' || window.talvexDesktop) return;
  var pending = new Map();
  var callbacks = new Map();
  var nextId = 1;
  var nextCallback = 1;
  window.addEventListener('message', function (e) {
    if (e.source !== window) return;
    var d = e.data;
    if (!d || d.talvexMessage !== 'res') return;
    if (d.kind === 'reply') {
      var p = pending.get(d.id);
      if (!p) return;
      pending.delete(d.id);
      if (d.ok) p.resolve(d.payload); else p.reject(d.payload);
    } else if (d.kind === 'event') {
      var cb = callbacks.get(Number(d.id));
      if (cb) { try { cb(d.payload); } catch (err) { console.error('[bridge] callback failed', err); } }
    }
  });
  var bridge = {
    desktop: true,
    // Resolves with the reply's JSON text; rejects with the error's JSON text.
    invoke: function (name, argsJson) {
      return new Promise(function (resolve, reject) {
        var id = String(nextId++);
        pending.set(id, { resolve: resolve, reject: reject });
        window.postMessage({ talvexMessage: 'req', id: id, name: String(name), args: String(argsJson) }, '*');
      });
    },
    registerCallback: function (fn) { var id = nextCallback++; callbacks.set(id, fn); return id; },
    unregisterCallback: function (id) { callbacks.delete(Number(id)); }
  };
  Object.freeze(bridge);
  Object.defineProperty(window, 'talvexDesktop', { value: bridge, writable: false, configurable: false });
})();
)JS");
}

QString bridge_isolated_world_script() {
  QString channel;
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (f.open(QIODevice::ReadOnly)) channel = QString::fromUtf8(f.readAll());
  return channel + QStringLiteral(R"JS(
;(function () {
  if (window.top !== window || location.protocol !== 'talvex:') return;
  var host = null;
  var queue = [];
  function post(m) { m.talvexMessage = 'res'; window.postMessage(m, '*'); }
  function send(m) { host.invoke(m.id, m.name, m.args); }
  new QWebChannel(qt.webChannelTransport, function (ch) {
    host = ch.objects.talvexBridge;
    host.reply.connect(function (id, ok, payload) { post({ kind: 'reply', id: id, ok: ok, payload: payload }); });
    host.channelEvent.connect(function (id, payload) { post({ kind: 'event', id: id, payload: payload }); });
    queue.splice(0).forEach(send);
  });
  window.addEventListener('message', function (e) {
    // Only the top page itself may ask; frames post with themselves as source.
    if (e.source !== window) return;
    var d = e.data;
    if (!d || d.talvexMessage !== 'req') return;
    if (host) send(d); else queue.push(d);
  });
})();
)JS");
}

}  // namespace talvex
