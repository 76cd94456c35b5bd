// Paged master-data bootstrap and the incremental change stream.
import { HttpError, invalid } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { catalogOf, contextHash, permissionsFor, storeStream } from '../state.mjs';
import { clone, newToken, nowIso, nonNegativeInt } from '../util.mjs';

const BOOTSTRAP_MAX_PAGE = 5000;
const CHANGES_MAX_PAGE = 400;

function pageSize(raw, fallback, max) {
  const n = Number(raw);
  if (raw === null || raw === '' || !Number.isFinite(n) || n <= 0) return fallback;
  return Math.min(max, Math.floor(n));
}

function expired() {
  return new HttpError(422, {
    message: 'This master-data download is no longer valid. Start it again.',
    code: 'bootstrap_expired',
  });
}

function listsOf(tenant, storeId) {
  const byId = (a, b) => a.id - b.id;
  return {
    customers: [...tenant.customers].sort(byId),
    doctors: [...tenant.doctors].sort(byId),
    catalog: [...catalogOf(tenant, storeId)].sort(byId),
  };
}

function bootstrapPage(ctx) {
  const storeId = requireStore(ctx);
  const { tenant, user } = ctx.session;
  const q = ctx.query;
  const perPage = pageSize(q.get('per_page'), BOOTSTRAP_MAX_PAGE, BOOTSTRAP_MAX_PAGE);
  const after = {
    customers: nonNegativeInt(q.get('after_customers')),
    doctors: nonNegativeInt(q.get('after_doctors')),
    catalog: nonNegativeInt(q.get('after_catalog')),
  };
  const bad = Object.entries(after).filter(([, v]) => v < 0).map(([k]) => k);
  if (bad.length) throw invalid(Object.fromEntries(bad.map((k) => [`after_${k}`, [`The after ${k} must be a whole number.`]])));

  const token = (q.get('bootstrap_token') || '').trim();
  let run;
  if (token) {
    run = ctx.state.bootstrapRuns.get(token);
    if (!run || run.store_id !== storeId || run.user_id !== user.id || run.epoch !== ctx.state.epoch) throw expired();
  } else {
    if (after.customers || after.doctors || after.catalog) throw expired();
    run = {
      token: newToken(), store_id: storeId, user_id: user.id, epoch: ctx.state.epoch, created_at: nowIso(),
      checkpoint: { global_cursor: tenant.streams.global.cursor, store_cursor: storeStream(tenant, storeId).cursor },
    };
    ctx.state.bootstrapRuns.set(run.token, run);
  }

  const lists = listsOf(tenant, storeId);
  const out = {};
  const nextAfter = {};
  const hasMore = {};
  for (const key of ['customers', 'doctors', 'catalog']) {
    const rest = lists[key].filter((r) => r.id > after[key]);
    const page = rest.slice(0, perPage);
    out[key] = clone(page);
    nextAfter[key] = page.length ? page[page.length - 1].id : after[key];
    hasMore[key] = rest.length > page.length;
  }
  return {
    status: 200,
    body: {
      master_data: {
        ...out,
        loaded_at: nowIso(),
        settings: clone(tenant.settings),
        permissions: permissionsFor(tenant, user),
        sync: {
          store_id: storeId,
          bootstrap_token: run.token,
          context_hash: contextHash(ctx.state, tenant, storeId, user.id),
          next_after: nextAfter,
          has_more: hasMore,
          checkpoint: { ...run.checkpoint },
        },
      },
    },
  };
}

function windowOf(stream, after, perPage) {
  const rest = stream.entries.filter((e) => e.cursor > after);
  const taken = rest.slice(0, perPage);
  return {
    entries: taken,
    cursor: taken.length ? taken[taken.length - 1].cursor : after,
    hasMore: rest.length > taken.length,
  };
}

/** Latest operation per id inside a window, split into records to upsert and ids to delete. */
function collapse(entries, kind, records) {
  const last = new Map();
  for (const e of entries) if (e.kind === kind) last.set(e.id, e.op);
  const upserts = [];
  const deletes = [];
  for (const [id, op] of last) {
    const record = records.find((r) => r.id === id);
    if (op === 'delete' || !record) deletes.push(id);
    else upserts.push(clone(record));
  }
  return { upserts, deletes };
}

function changes(ctx) {
  const storeId = requireStore(ctx);
  const { tenant, user } = ctx.session;
  const q = ctx.query;
  const globalAfter = nonNegativeInt(q.get('global_after'), -1);
  const storeAfter = nonNegativeInt(q.get('store_after'), -1);
  const errors = {};
  if (globalAfter < 0) errors.global_after = ['The global after field must be a whole number.'];
  if (storeAfter < 0) errors.store_after = ['The store after field must be a whole number.'];
  if (Object.keys(errors).length) throw invalid(errors);
  const perPage = pageSize(q.get('per_page'), 200, CHANGES_MAX_PAGE);
  const hash = contextHash(ctx.state, tenant, storeId, user.id);
  const sent = (q.get('context_hash') || '').trim();
  const gStream = tenant.streams.global;
  const sStream = storeStream(tenant, storeId);
  const reset = (sent && sent !== hash) || globalAfter > gStream.cursor || storeAfter > sStream.cursor;

  const base = {
    customers: [], doctors: [], catalog: [],
    deletes: { customers: [], doctors: [], catalog: [] },
    settings: null, permissions: null, loaded_at: nowIso(),
  };
  if (reset) {
    return {
      status: 200,
      body: { master_data: { ...base, sync: {
        store_id: storeId, reset_required: true, context_hash: hash,
        checkpoint: { global_cursor: globalAfter, store_cursor: storeAfter },
        has_more: { global: false, store: false },
      } } },
    };
  }
  const g = windowOf(gStream, globalAfter, perPage);
  const s = windowOf(sStream, storeAfter, perPage);
  const customers = collapse(g.entries, 'customers', tenant.customers);
  const doctors = collapse(g.entries, 'doctors', tenant.doctors);
  const catalog = collapse(s.entries, 'catalog', catalogOf(tenant, storeId));
  const contextChanged = g.entries.some((e) => e.kind === 'context');
  return {
    status: 200,
    body: { master_data: {
      ...base,
      customers: customers.upserts, doctors: doctors.upserts, catalog: catalog.upserts,
      deletes: { customers: customers.deletes, doctors: doctors.deletes, catalog: catalog.deletes },
      settings: contextChanged ? clone(tenant.settings) : null,
      permissions: contextChanged ? permissionsFor(tenant, user) : null,
      sync: {
        store_id: storeId, reset_required: false, context_hash: hash,
        checkpoint: { global_cursor: g.cursor, store_cursor: s.cursor },
        has_more: { global: g.hasMore, store: s.hasMore },
      },
    } },
  };
}

export const masterRoutes = [
  { method: 'GET', path: '/desktop/master-data/bootstrap', handler: bootstrapPage },
  { method: 'GET', path: '/desktop/master-data/changes', handler: changes },
];
