// In-memory tenant data and the change stream that master-data deltas read.
import { buildDemoSeed } from './seed.mjs';
import { clone, nowIso, sha256Hex, newToken } from './util.mjs';

const GLOBAL_CURSOR_START = 1000;
const STORE_CURSOR_START = 500;

export function createState(seed = buildDemoSeed()) {
  const data = clone(seed);
  const state = {
    epoch: newToken().slice(0, 12),
    financial_year: data.financial_year,
    tenants: data.tenants.map((t) => ({
      ...t,
      catalogs: Object.fromEntries(Object.entries(t.catalogs).map(([k, v]) => [Number(k), v])),
      claims: [],
      invoices: [],
      sales_returns: [],
      cash_sessions: [],
      permissionOverrides: {},
      streams: {
        global: { cursor: GLOBAL_CURSOR_START, entries: [] },
        stores: Object.fromEntries(t.stores.map((s) => [s.id, { cursor: STORE_CURSOR_START, entries: [] }])),
      },
    })),
    sessions: new Map(),
    bootstrapRuns: new Map(),
    counters: { invoice: 70000, sale_item: 800000, sales_return: 40000, claim: 0, cash_session: 600, customer: 5000, doctor: 5500, register: 900 },
  };
  return state;
}

export function nextId(state, counter) {
  state.counters[counter] += 1;
  return state.counters[counter];
}

export function tenantByKey(state, key) {
  return state.tenants.find((t) => t.key === key) || null;
}

export function tenantOfStore(state, storeId) {
  return state.tenants.find((t) => t.stores.some((s) => s.id === Number(storeId))) || null;
}

export function findUserByEmail(state, email) {
  const wanted = String(email || '').trim().toLowerCase();
  for (const tenant of state.tenants) {
    const user = tenant.users.find((u) => u.email.toLowerCase() === wanted);
    if (user) return { tenant, user };
  }
  return null;
}

export function storeById(tenant, storeId) {
  return tenant.stores.find((s) => s.id === Number(storeId)) || null;
}

export function userStores(tenant, user) {
  return tenant.stores.filter((s) => user.store_ids.includes(s.id));
}

export function permissionsFor(tenant, user) {
  return { ...user.permissions, ...(tenant.permissionOverrides[user.id] || {}) };
}

/** Identifies the context a cache was built in; changes when the server's data is rebuilt. */
export function contextHash(state, tenant, storeId, userId) {
  return sha256Hex(`${state.epoch}|${tenant.key}|store:${storeId}|user:${userId}`);
}

// Change stream ---------------------------------------------------------

export function storeStream(tenant, storeId) {
  const id = Number(storeId);
  if (!tenant.streams.stores[id]) tenant.streams.stores[id] = { cursor: STORE_CURSOR_START, entries: [] };
  return tenant.streams.stores[id];
}

/** kind: customers | doctors | context (global stream), catalog (store stream). */
export function recordChange(tenant, kind, op, id, storeId = null) {
  const stream = kind === 'catalog' ? storeStream(tenant, storeId) : tenant.streams.global;
  stream.cursor += 1;
  stream.entries.push({ cursor: stream.cursor, kind, op, id: Number(id), at: nowIso() });
  return stream.cursor;
}

export function catalogOf(tenant, storeId) {
  const id = Number(storeId);
  if (!tenant.catalogs[id]) tenant.catalogs[id] = [];
  return tenant.catalogs[id];
}

export function findBatch(tenant, storeId, inventoryId) {
  for (const product of catalogOf(tenant, storeId)) {
    const found = (product.batches || []).find((b) => Number(b.id) === Number(inventoryId));
    if (found) return { product, batch: found };
  }
  return null;
}

// Registers and claims ------------------------------------------------------

export function registerForDevice(tenant, storeId, deviceId) {
  if (!deviceId) return null;
  return tenant.registers.find((r) => r.store_id === Number(storeId) && r.device_id === deviceId) || null;
}

export function latestClaim(tenant, storeId, deviceId) {
  const claims = tenant.claims.filter((c) => c.store_id === Number(storeId) && c.device_id === deviceId);
  return claims.length ? claims[claims.length - 1] : null;
}

/** Gives the device a register of the store: a free seeded one, else a new one. */
export function approveClaim(state, tenant, claim) {
  claim.status = 'approved';
  claim.decided_at = nowIso();
  let reg = registerForDevice(tenant, claim.store_id, claim.device_id);
  if (!reg) {
    reg = tenant.registers.find((r) => r.store_id === claim.store_id && !r.device_id);
    if (!reg) {
      const id = nextId(state, 'register');
      reg = {
        id, store_id: claim.store_id, name: `Register ${id}`, status: 'active', device_id: '',
        invoice_prefix: `R${id}`, invoice_next_number: 1, offline_billing_allowed: true,
        maximum_offline_duration_days: 3,
      };
      tenant.registers.push(reg);
    }
    reg.device_id = claim.device_id;
  }
  reg.status = 'active';
  return reg;
}

export function rejectClaim(claim) {
  claim.status = 'rejected';
  claim.decided_at = nowIso();
}

export function publicRegister(reg) {
  if (!reg) return null;
  const { store_id: _store, ...rest } = reg;
  return clone(rest);
}

export function publicClaim(claim) {
  if (!claim) return null;
  return { id: claim.id, status: claim.status, pairing_code: claim.pairing_code, device_id: claim.device_id, created_at: claim.created_at };
}

// Payloads ------------------------------------------------------------------

function publicStore(store) {
  const { invoice_series: _series, active: _active, code: _code, ...rest } = store;
  return clone(rest);
}

export function bootstrapPayload(state, session, extra = {}) {
  const { tenant, user } = session;
  const store = session.store_id ? storeById(tenant, session.store_id) : null;
  const reg = store ? registerForDevice(tenant, store.id, session.device_id) : null;
  const claim = store ? latestClaim(tenant, store.id, session.device_id) : null;
  return {
    tenant: { domain: tenant.domain, industry_type: tenant.industry_type },
    user: { id: user.id, name: user.name },
    stores: userStores(tenant, user).map((s) => ({ id: s.id, name: s.name, code: s.code, active: s.active })),
    selected_store: store ? publicStore(store) : null,
    desktop_register: publicRegister(reg),
    register_claim: publicClaim(claim),
    financial_year: state.financial_year,
    settings: clone(tenant.settings),
    server_verified_at: nowIso(),
    auth: { user_id: user.id, token_type: 'Bearer', expires_at: null, ...extra.auth },
  };
}

export function statusPayload(state, session) {
  const { tenant } = session;
  const reg = session.store_id ? registerForDevice(tenant, session.store_id, session.device_id) : null;
  return {
    selected_store_id: session.store_id || null,
    desktop_register: publicRegister(reg),
    server_verified_at: nowIso(),
    auth: { user_id: session.user.id, token_type: 'Bearer', expires_at: null },
  };
}
