// HTTP front: CORS, bearer tokens, routing, the request log and injected faults.
import { createServer } from 'node:http';
import { HttpError, suspendedBody } from './errors.mjs';
import { createState } from './state.mjs';
import { buildDemoSeed } from './seed.mjs';
import { controlRoutes } from './control.mjs';
import { sessionRoutes } from './routes/session.mjs';
import { masterRoutes } from './routes/master.mjs';
import { salesRoutes } from './routes/sales.mjs';
import { returnRoutes } from './routes/returns.mjs';
import { partyRoutes } from './routes/parties.mjs';
import { cashRoutes } from './routes/cash.mjs';
import { documentRoutes } from './routes/documents.mjs';
import { nowIso } from './util.mjs';
import { openStateStore } from './persist.mjs';
import { resumeAutoApprovals } from './routes/session.mjs';

const MAX_BODY = 8 * 1024 * 1024;

function compile(routes) {
  return routes.map((r) => {
    const names = [];
    const source = r.path.replace(/:([a-z_]+)/g, (_, n) => { names.push(n); return n === 'id' ? '(\\d+)' : '([^/]+)'; });
    return { ...r, auth: r.auth !== false, regex: new RegExp(`^${source}$`), names };
  });
}

const desktopRoutes = compile([
  ...sessionRoutes, ...masterRoutes, ...documentRoutes, ...returnRoutes, ...salesRoutes, ...partyRoutes, ...cashRoutes,
]);
const adminRoutes = compile(controlRoutes);

function matchRoute(routes, method, path) {
  let pathMatched = false;
  for (const r of routes) {
    const m = r.regex.exec(path);
    if (!m) continue;
    pathMatched = true;
    if (r.method !== method) continue;
    return { route: r, params: Object.fromEntries(r.names.map((n, i) => [n, m[i + 1]])) };
  }
  return { route: null, pathMatched };
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  const headers = {
    'Access-Control-Allow-Origin': origin || '*',
    'Access-Control-Expose-Headers': 'Content-Disposition',
  };
  if (origin) headers.Vary = 'Origin';
  return headers;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) { reject(new HttpError(413, { message: 'The request body is too large.' })); req.destroy(); return; }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function redact(body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) return body;
  return 'password' in body ? { ...body, password: '[redacted]' } : body;
}

function faultMatches(f, method, path) {
  if (f.method && f.method.toUpperCase() !== method) return false;
  return f.path.endsWith('*') ? path.startsWith(f.path.slice(0, -1)) : path === f.path;
}

/** Breaks a JSON answer: master-data pages get rule-breaking content, others truncated text. */
function malform(kind, result) {
  const md = result.body?.master_data;
  if (kind !== 'json' && md && md.sync) {
    md.sync.context_hash = 'not-a-context-hash';
    md.catalog = [...(md.catalog || []), { id: 999999, name: 'Broken', musical: null }];
    return result;
  }
  const textBody = JSON.stringify(result.body ?? {});
  return { ...result, body: undefined, raw: textBody.slice(0, Math.max(1, Math.floor(textBody.length / 2))), headers: { 'Content-Type': 'application/json' } };
}

// A write repeated with the same Idempotency-Key (same user, method and path)
// gets the first answer again and changes nothing. Server errors are not kept,
// so a retry after one runs the write for real.
function idempotencyEntryKey(session, method, path, req) {
  const key = String(req.headers['idempotency-key'] || '').trim();
  if (!key || method === 'GET' || !session) return null;
  return `${session.user?.id ?? ''}|${method}|${path}|${key}`;
}

function idempotentReplay(state, session, method, path, req) {
  const key = idempotencyEntryKey(session, method, path, req);
  if (!key) return null;
  state.idempotency ??= {};
  const kept = state.idempotency[key];
  return kept ? { result: structuredClone(kept) } : null;
}

function rememberIdempotent(state, session, method, path, req, result) {
  const key = idempotencyEntryKey(session, method, path, req);
  if (!key || !result || result.status >= 500) return;
  state.idempotency ??= {};
  state.idempotency[key] = structuredClone({ status: result.status, body: result.body, ...(result.headers ? { headers: result.headers } : {}) });
}

/**
 * `dataDir`: keep the state in a file there and carry on from it at the next
 * start (`fresh` starts over). Without one the state lives in memory only.
 */
export function createApp({ control = false, seed = null, autoApproveMs = 0, dataDir = null, fresh = false } = {}) {
  const buildSeed = () => (typeof seed === 'function' ? seed() : (seed || buildDemoSeed()));
  const store = dataDir ? openStateStore(dataDir) : null;
  const saved = store && !fresh ? store.load() : null;
  const app = {
    state: saved ?? createState(buildSeed()),
    log: [],
    faults: [],
    seq: 0,
    faultSeq: 0,
    hanging: new Set(),
    options: { control, autoApproveMs, changed: () => app.save() },
    stateFile: store?.file ?? null,
    reset() {
      this.state = createState(buildSeed());
      this.log.length = 0;
      this.faults.length = 0;
      this.save();
    },
    /** Writes the state when it changed; a failure is reported and the server goes on in memory. */
    save() {
      if (!store) return;
      try {
        store.save(this.state);
      } catch (e) {
        console.error(`fake-tenant: the state could not be saved to ${store.file}: ${e.message}`);
      }
    },
  };
  app.save();
  resumeAutoApprovals(app.state, app.options);

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const path = url.pathname.replace(/\/+$/, '') || '/';
    const method = req.method.toUpperCase();
    const cors = corsHeaders(req);
    const send = (status, body, headers = {}) => {
      if (res.destroyed || res.headersSent) return;
      const isRaw = Buffer.isBuffer(body) || typeof body === 'string';
      const payload = isRaw ? body : JSON.stringify(body ?? null);
      res.writeHead(status, { ...cors, 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers });
      res.end(payload);
    };

    if (method === 'OPTIONS') {
      const pre = {
        'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
        'Access-Control-Allow-Headers': 'Authorization, X-Desktop-App-Version, Content-Type, Accept, Idempotency-Key',
        'Access-Control-Max-Age': '600',
      };
      if (req.headers['access-control-request-private-network']) pre['Access-Control-Allow-Private-Network'] = 'true';
      res.writeHead(204, { ...cors, ...pre });
      res.end();
      return;
    }

    let rawBody = '';
    try { rawBody = await readBody(req); } catch (e) { send(e.status || 400, e.body || { message: 'Bad request.' }); return; }
    let body = null;
    let badJson = false;
    if (rawBody.trim()) {
      try { body = JSON.parse(rawBody); } catch { badJson = true; }
    }

    if (path.startsWith('/__control')) {
      if (!app.options.control) { send(404, { message: 'Not found.' }); return; }
      const { route, params } = matchRoute(adminRoutes, method, path);
      if (!route) { send(404, { message: 'Unknown control path.' }); return; }
      try {
        const out = await route.handler({ app, params, query: url.searchParams, body });
        app.save();
        send(out.status || 200, out.body ?? { ok: true });
      } catch (e) {
        send(e.status || 500, e.body || { message: String(e.message || e) });
      }
      return;
    }

    const auth = String(req.headers.authorization || '');
    const token = /^Bearer\s+(.+)$/i.exec(auth)?.[1]?.trim() || '';
    const session = token ? app.state.sessions.get(token) || null : null;
    const entry = {
      seq: ++app.seq, at: nowIso(), method, path, query: Object.fromEntries(url.searchParams),
      app_version: req.headers['x-desktop-app-version'] ?? null, origin: req.headers.origin ?? null,
      bearer: token ? (session ? 'valid' : 'unknown') : 'none', body: redact(body), status: null,
    };
    app.log.push(entry);

    const fault = app.faults.find((f) => faultMatches(f, method, path));
    if (fault) {
      fault.hits += 1;
      if (fault.times !== null && fault.hits >= fault.times) app.faults.splice(app.faults.indexOf(fault), 1);
      entry.fault = fault.id;
      if (fault.delay_ms > 0) await new Promise((r) => setTimeout(r, fault.delay_ms));
      if (fault.hang) { entry.status = 'hang'; app.hanging.add(res); res.on('close', () => app.hanging.delete(res)); return; }
      if (fault.drop) { entry.status = 'dropped'; req.socket.destroy(); return; }
      if (fault.redirect) { entry.status = fault.status; send(fault.status, '', { Location: fault.redirect }); return; }
      if (fault.status) { entry.status = fault.status; send(fault.status, fault.body ?? { message: `Injected ${fault.status}.` }); return; }
    }

    let result;
    try {
      if (badJson) throw new HttpError(400, { message: 'The request body is not valid JSON.' });
      const { route, params, pathMatched } = matchRoute(desktopRoutes, method, path);
      if (!route) throw new HttpError(pathMatched ? 405 : 404, { message: pathMatched ? 'Method not allowed.' : 'Not found.' });
      if (route.auth) {
        if (!session) throw new HttpError(401, { message: 'Unauthenticated.' });
        if (session.tenant.suspended) throw new HttpError(403, suspendedBody());
      }
      const replay = idempotentReplay(app.state, session, method, path, req);
      if (replay) { entry.idempotent_replay = true; result = replay.result; }
      else {
        try {
          result = await route.handler({ state: app.state, options: app.options, req, url, query: url.searchParams, body, params, session, fault: fault ?? null });
        } catch (e) {
          if (!(e instanceof HttpError)) throw e;
          result = { status: e.status, body: e.body };
        }
        rememberIdempotent(app.state, session, method, path, req, result);
      }
    } catch (e) {
      if (!(e instanceof HttpError)) console.error('fake-tenant: handler failed', e);
      result = e instanceof HttpError ? { status: e.status, body: e.body } : { status: 500, body: { message: 'Server Error' } };
    }
    // Kept before the answer leaves, so an answered write survives a restart.
    app.save();
    if (fault?.drop_after_commit) { entry.status = 'dropped-after-commit'; req.socket.destroy(); return; }
    if (fault?.malformed) result = malform(fault.malformed, result);
    entry.status = result.status;
    send(result.status, result.raw ?? result.body, result.headers);
  }

  app.handle = (req, res) => {
    handle(req, res).catch((e) => {
      console.error('fake-tenant: request failed', e);
      if (!res.headersSent) { res.writeHead(500, { 'Content-Type': 'application/json' }); res.end('{"message":"Server Error"}'); }
    });
  };
  return app;
}

export function listen(app, port = 0) {
  const server = createServer(app.handle);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server);
    });
  });
}
