/*
 * Builds three JavaScript texts that carry calls between a page and the host. A call gets an id
 * and waits in a map while a window message, or a DOM event for large arguments, takes it to the
 * isolated world, which passes it over the web channel. The answer returns as window messages with
 * the same id: whole, as a list of part paths, or as parts named one by one and closed by an end
 * message. The worker script or the page itself fetches the parts, and the page joins them. Both
 * worlds hear every window message, so the tags 'req' and 'res' tell each which ones to take.
 */
#include "host/bridge_scripts.h"

#include <QFile>

namespace talvex {

// A call stays in pending until a reply with its id removes it, so a part arriving later is
// dropped. Streamed parts are joined in arrival order, which must therefore be the reply's order.
// Example: {"items":[1,2,3],"n":2} can come as the text {"items":[ then the runs [1,2] and [3],
// then the text ],"n":2}. For invokeJson the two texts are joined and parsed with items empty, and
// the runs are concatenated into it. For invoke each run loses its brackets, and the second, whose
// layout entry sets lead, gains a comma in front.
QString bridge_main_world_script() {
  // Arguments under 262144 characters, and those of a plugin: command at any size, travel in the
  // message itself; the isolated world refuses a parked plugin: command, so the two tests must
  // agree. Parked text is taken through talvexTakeParked, with parts numbered from 0 and the same
  // part count in each request. Ten characters in three parts are cut at 3 and 6; if a low
  // surrogate sits at 3, both neighbours move that cut to 4, so nothing is lost or repeated.
  // Taking the last part deletes the entry, so it must be asked for last; after that the token
  // yields null.
  QString script = QStringLiteral(R"JS(
(function () {
  if (window.top !== window || location.protocol !== 'talvex:' || window.talvexDesktop) return;
  var pending = new Map();
  var callbacks = new Map();
  var nextId = 1;
  var nextCallback = 1;
  // Taken before any page script runs, so nothing can stand in for it.
  var Request = window.XMLHttpRequest;
  // A part's bytes are received and decoded on a worker of the bridge's own:
  // the page's thread then only takes the finished text, which for a large
  // cache saves it more than a tenth of a second. Until the worker has said it
  // runs, and without it (it failed, or its request never reached the host),
  // the page reads the part itself: nothing ever waits on a worker that never started.
  // The first one starts with the page, for the start-up's cache; an idle one
  // is let go, and the next large reply starts another.
  var Worker = window.Worker;
  var reader = null;
  var readerRuns = false;
  var readerFailed = false;
  var reads = new Map();
  var nextRead = 1;
  var idleTimer = 0;
  var READER_IDLE_MS = 3000;
  function dropReader(failed) {
    clearTimeout(idleTimer);
    if (reader) reader.terminate();
    reader = null;
    readerRuns = false;
    if (failed) readerFailed = true;
    var waiting = Array.from(reads.values());
    reads.clear();
    waiting.forEach(function (r) { r.fallback(); });
  }
  function startReader() {
    if (reader || readerFailed) return;
    try {
      reader = new Worker(PART_READER_PATH);
    } catch (err) {
      reader = null;
      readerFailed = true;
      return;
    }
    reader.onmessage = function (e) {
      var d = e.data;
      if (d && d.runs === true) { readerRuns = true; return; }
      var r = d && reads.get(d.id);
      if (!r) return;
      reads.delete(d.id);
      if (!reads.size) idleTimer = setTimeout(function () { if (!reads.size) dropReader(false); }, READER_IDLE_MS);
      if (d.ok) r.resolve(d.text);
      else if (d.unsent) r.fallback();
      else r.reject(new Error(String(d.error)));
    };
    reader.onerror = function (e) { e.preventDefault(); dropReader(true); };
  }
  startReader();
  function fetchPart(url) {
    startReader();
    if (!readerRuns) return fetchPartHere(url);
    clearTimeout(idleTimer);
    return new Promise(function (resolve, reject) {
      var id = nextRead++;
      reads.set(id, { resolve: resolve, reject: reject, fallback: function () { fetchPartHere(url).then(resolve, reject); } });
      reader.postMessage({ id: id, url: String(url) });
    });
  }
  function fetchPartHere(url) {
    return new Promise(function (resolve, reject) {
      var xhr = new Request();
      xhr.open('GET', url);
      // Text, then the engine's own JSON reader: the request's JSON response type is several times slower.
      xhr.responseType = 'text';
      xhr.onload = function () {
        if (xhr.status !== 200 && xhr.status !== 0) { reject(new Error('status ' + xhr.status)); return; }
        resolve(xhr.response);
      };
      xhr.onerror = function () { reject(new Error('not available')); };
      xhr.send();
    });
  }
  // One part of a large reply, fetched as soon as the host names it. A run
  // of an array's elements is read as soon as it is here, while later parts
  // still arrive; the other parts together are the reply with those arrays empty.
  function readPart(p, url, run) {
    var part = fetchPart(url).then(function (text) {
      // A run comes as an array of its own; as text it goes back to the reply's bytes.
      if (!run) return text;
      return p.parsed ? JSON.parse(text) : (run.lead ? ',' : '') + text.slice(1, -1);
    });
    // A call that failed meanwhile no longer waits for it.
    part.catch(function () {});
    return { run: run, value: part };
  }
  function assemble(p, list) {
    return Promise.all(list.map(function (part) { return part.value; })).then(function (parts) {
      if (!p.parsed) return parts.join('');
      var frame = '';
      for (var i = 0; i < parts.length; i++) if (!list[i].run) frame += parts[i];
      var value = JSON.parse(frame);
      // Each array's runs in order, joined at once rather than element by element.
      var runs = new Map();
      for (var j = 0; j < parts.length; j++) {
        if (!list[j].run) continue;
        var key = list[j].run.into;
        if (!runs.has(key)) runs.set(key, []);
        runs.get(key).push(parts[j]);
      }
      runs.forEach(function (list, key) { value[key] = value[key].concat.apply(value[key], list); });
      return value;
    });
  }
  function readParts(p, d) {
    var layout = JSON.parse(d.layout);
    return assemble(p, d.urls.map(function (url, i) { return readPart(p, url, layout[i]); }));
  }
  // A large reply's texts are garbage once read, but the engine's own idle
  // collection of them can come half a minute later. One full collection
  // follows the last large reply, when the cashier has given no input for a moment.
  var collect = typeof window.gc === 'function' ? window.gc : null;
  // Kept for the bridge alone: page scripts have no use for it (the engine's
  // property can be overwritten but not deleted).
  if (collect) window.gc = undefined;
  var lastInput = 0;
  var collectTimer = 0;
  ['keydown', 'pointerdown', 'input', 'wheel'].forEach(function (type) {
    window.addEventListener(type, function () { lastInput = Date.now(); }, { capture: true, passive: true });
  });
  function collectSoon() {
    if (!collect) return;
    clearTimeout(collectTimer);
    collectTimer = setTimeout(function run() {
      var quiet = Date.now() - lastInput;
      if (quiet < 1000) { collectTimer = setTimeout(run, 1000 - quiet); return; }
      collectTimer = 0;
      collect();
    }, 1500);
  }
  function settleWith(p, read) {
    new Promise(function (resolve) { resolve(read()); }).then(p.resolve, function (err) {
      p.reject(JSON.stringify('The reply of ' + p.name + ' could not be read: ' + String(err && err.message || err)));
    }).then(collectSoon);
  }
  function settle(p, d) {
    if (!d.ok) { p.reject(d.payload); return; }
    if (d.streamed) { settleWith(p, function () { return assemble(p, p.parts || []); }); return; }
    if (!Array.isArray(d.urls)) { p.resolve(p.parsed ? JSON.parse(d.payload) : d.payload); return; }
    settleWith(p, function () { return readParts(p, d); });
  }
  window.addEventListener('message', function (e) {
    if (e.source !== window) return;
    var d = e.data;
    if (!d || d.talvexMessage !== 'res') return;
    if (d.kind === 'reply') {
      var p = pending.get(d.id);
      if (!p) return;
      pending.delete(d.id);
      settle(p, d);
    } else if (d.kind === 'part') {
      var q = pending.get(d.id);
      if (!q) return;
      var part;
      try {
        part = readPart(q, String(d.url), JSON.parse(d.layout));
      } catch (err) {
        part = { run: 0, value: Promise.reject(err) };
        part.value.catch(function () {});
      }
      (q.parts = q.parts || []).push(part);
    } else if (d.kind === 'event') {
      var cb = callbacks.get(Number(d.id));
      if (cb) { try { cb(d.payload); } catch (err) { console.error('[bridge] callback failed', err); } }
    }
  });
  // Arguments this large wait here, under a one-time token, until the host
  // takes them in parts; a message to the bridge's world would copy them twice.
  var PARKED = 256 * 1024;
  var parked = new Map();
  var random = crypto.getRandomValues.bind(crypto);
  var Custom = window.CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  function token() {
    var bytes = random(new Uint8Array(16)), t = '';
    for (var i = 0; i < 16; i++) t += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return t;
  }
  // A cut never falls between the two halves of a surrogate pair.
  Object.defineProperty(window, 'talvexTakeParked', {
    value: function (t, part, parts) {
      var a = parked.get(String(t));
      if (a === undefined) return null;
      var n = Math.max(1, parts | 0), k = part | 0;
      function cut(i) {
        if (i <= 0) return 0;
        if (i >= n) return a.length;
        var at = Math.floor((a.length * i) / n), c = a.charCodeAt(at);
        return c >= 0xdc00 && c <= 0xdfff ? at + 1 : at;
      }
      if (k + 1 >= n) parked.delete(String(t));
      return a.slice(cut(k), cut(k + 1));
    },
    writable: false, configurable: false
  });
  function call(name, argsJson, parsed) {
    return new Promise(function (resolve, reject) {
      var id = String(nextId++);
      var args = String(argsJson);
      pending.set(id, { resolve: resolve, reject: reject, parsed: parsed, name: String(name) });
      if (args.length < PARKED || String(name).indexOf('plugin:') === 0) {
        window.postMessage({ talvexMessage: 'req', id: id, name: String(name), args: args }, '*');
        return;
      }
      var t = token();
      parked.set(t, args);
      // Told to the bridge's world at once: a posted message waits behind whatever the page's thread does next.
      dispatch.call(document, new Custom('talvex-parked', {
        detail: JSON.stringify({ id: id, name: String(name), parked: t, length: args.length })
      }));
    });
  }
  var bridge = {
    desktop: true,
    // Resolves with the reply's JSON text; rejects with the error's JSON text.
    invoke: function (name, argsJson) { return call(name, argsJson, false); },
    // Resolves with the reply's value; rejects with the error's JSON text.
    invokeJson: function (name, argsJson) { return call(name, argsJson, true); },
    registerCallback: function (fn) { var id = nextCallback++; callbacks.set(id, fn); return id; },
    unregisterCallback: function (id) { callbacks.delete(Number(id)); }
  };
  Object.freeze(bridge);
  Object.defineProperty(window, 'talvexDesktop', { value: bridge, writable: false, configurable: false });
})();
)JS");
  // The script names the worker's path by a bare placeholder, which becomes a quoted JavaScript
  // string here. The quotes come from this line, so the path must not contain a single quote or a
  // backslash. Every occurrence is replaced, so the placeholder's text must not be used for
  // anything else in the script. Left in place it would throw inside startReader, whose catch
  // marks the reader as failed and leaves the parts to the page's own requests.
  script.replace(QStringLiteral("PART_READER_PATH"), QStringLiteral("'%1'").arg(QLatin1String(kPartReaderPath)));
  return script;
}

// The id in each answer lets the page match parts that finish out of order, as every message gets
// a request of its own. A status of 200 or 0 sends the text. Another status, or a path that does
// not start with /__reply/, sends an error that rejects the read, while a request that fails
// outright is marked unsent and makes the page fetch the same path itself. A change to the reply
// paths must keep that prefix, or parts given to the worker fail without this second try.
QString bridge_part_reader_script() {
  // The runs message comes last, once the message handler is in place, because the page hands over
  // no part before it has seen it. After a text is posted, the request variable is cleared before
  // the collection is asked for; otherwise it would still hold the response and the collection
  // could not free it.
  return QStringLiteral(R"JS(
'use strict';
// Reads one part of a large reply for the page's bridge and hands over its text.
var collect = typeof self.gc === 'function' ? self.gc : null;
self.onmessage = function (e) {
  var d = e.data;
  if (!d || typeof d.url !== 'string' || d.url.indexOf('/__reply/') !== 0) {
    self.postMessage({ id: d && d.id, ok: false, error: 'not a reply part' });
    return;
  }
  var xhr = new XMLHttpRequest();
  xhr.open('GET', d.url);
  xhr.responseType = 'text';
  xhr.onload = function () {
    if (xhr.status !== 200 && xhr.status !== 0) { self.postMessage({ id: d.id, ok: false, error: 'status ' + xhr.status }); return; }
    self.postMessage({ id: d.id, ok: true, text: xhr.response });
    xhr = null;
    // The text has been copied to the page: this worker's copy goes at once.
    if (collect) collect();
  };
  // Say, this engine's workers cannot reach the host: the page reads the part itself
  // (a part the host has served already is refused then as before).
  xhr.onerror = function () { self.postMessage({ id: d.id, ok: false, unsent: true }); };
  xhr.send();
};
self.postMessage({ runs: true });
)JS");
}

// Relays between window messages and the host's channel object. The channel opens asynchronously,
// so requests made before then wait in a queue, which is sent in order only after the reply
// signals are connected; otherwise an early answer could be missed. A parked request must carry a
// token of 32 lowercase hex digits, which is 16 bytes at two digits each, and a non-negative
// integer length. A request with neither a valid token nor text arguments is answered at once with
// a failure, so the page's promise does not stay pending.
QString bridge_isolated_world_script() {
  QString channel;
  // Qt's own client library for the web channel, read from the application's resources. It defines
  // QWebChannel, which the script after it constructs as soon as it runs, so this text has to come
  // first.
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (f.open(QIODevice::ReadOnly)) channel = QString::fromUtf8(f.readAll());
  // The semicolon before the opening bracket ends whatever statement the library text finishes
  // with. Without it, a library ending in an expression would be joined to the bracket and parsed
  // as a function call.
  return channel + QStringLiteral(R"JS(
;(function () {
  if (window.top !== window || location.protocol !== 'talvex:') return;
  var host = null;
  var queue = [];
  function post(m) { m.talvexMessage = 'res'; window.postMessage(m, '*'); }
  function send(m) {
    if (m.parked) host.invokeParked(m.id, m.name, m.parked, m.length);
    else host.invoke(m.id, m.name, m.args);
  }
  new QWebChannel(qt.webChannelTransport, function (ch) {
    host = ch.objects.talvexBridge;
    host.reply.connect(function (id, ok, payload) { post({ kind: 'reply', id: id, ok: ok, payload: payload }); });
    host.largeReply.connect(function (id, paths, layout) {
      post({ kind: 'reply', id: id, ok: true, urls: Array.from(paths, String), layout: String(layout) });
    });
    host.replyPart.connect(function (id, path, layout) {
      post({ kind: 'part', id: id, url: String(path), layout: String(layout) });
    });
    host.replyEnd.connect(function (id) { post({ kind: 'reply', id: id, ok: true, streamed: true }); });
    host.channelEvent.connect(function (id, payload) { post({ kind: 'event', id: id, payload: payload }); });
    queue.splice(0).forEach(send);
  });
  window.addEventListener('message', function (e) {
    // Only the top page itself may ask; frames post with themselves as source.
    if (e.source !== window) return;
    var d = e.data;
    if (!d || d.talvexMessage !== 'req') return;
    request(d);
  });
  // Large arguments, named by the page's bridge on the top document (no frame of another origin reaches it).
  document.addEventListener('talvex-parked', function (e) {
    if (typeof e.detail !== 'string') return;
    var d;
    try { d = JSON.parse(e.detail); } catch (err) { return; }
    if (d && typeof d === 'object' && typeof d.parked === 'string') request(d);
  });
  function request(d) {
    var m = { id: String(d.id), name: String(d.name), args: d.args, parked: null, length: 0 };
    if (typeof d.parked === 'string' && /^[0-9a-f]{32}$/.test(d.parked) && m.name.indexOf('plugin:') !== 0 &&
        Number.isSafeInteger(d.length) && d.length >= 0) {
      m.parked = d.parked;
      m.length = d.length;
    } else if (typeof m.args !== 'string') {
      post({ kind: 'reply', id: m.id, ok: false, payload: JSON.stringify('the arguments of command ' + m.name + ' could not be read') });
      return;
    }
    if (host) send(m); else queue.push(m);
  }
})();
)JS");
}

}  // namespace talvex
