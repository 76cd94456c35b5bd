// Test-only control interface: faults, approvals, data changes, the request log, reset.
import { fail } from './errors.mjs';
import {
  approveClaim, catalogOf, recordChange, rejectClaim, tenantByKey, tenantOfStore, publicClaim, publicRegister,
} from './state.mjs';
import { clone, newToken } from './util.mjs';
import { controlCashSession } from './routes/cash.mjs';

function pickTenant(app, body) {
  const s = app.state;
  const t = body?.tenant ? tenantByKey(s, body.tenant) : (body?.store_id ? tenantOfStore(s, body.store_id) : s.tenants[0]);
  if (!t) throw fail(404, 'Unknown tenant or store.');
  return t;
}

function decide(app, body, approve) {
  const claims = app.state.tenants.flatMap((t) => t.claims.map((c) => ({ t, c })));
  const pick = claims.filter(({ c }) => (body?.claim_id ? c.id === Number(body.claim_id) : c.status === 'pending')
    && (!body?.device_id || c.device_id === body.device_id)).at(-1);
  if (!pick) throw fail(404, 'No matching register claim.');
  if (approve) {
    const reg = approveClaim(app.state, pick.t, pick.c);
    return { claim: publicClaim(pick.c), register: publicRegister(reg) };
  }
  rejectClaim(pick.c);
  return { claim: publicClaim(pick.c) };
}

/** `{lines: [index...], reference?}`: the upload refuses those lines of a sale with "serial_conflict". */
function serialConflictFault(value) {
  if (value === undefined || value === null) return null;
  const lines = Array.isArray(value.lines) ? value.lines.map(Number).filter((n) => Number.isInteger(n) && n >= 0) : [];
  if (!lines.length) throw fail(422, 'A serial_conflict fault needs the line indexes to refuse.');
  return { lines, reference: typeof value.reference === 'string' && value.reference ? value.reference : null };
}

const LIST_KINDS = ['customers', 'doctors', 'catalog'];

function changeData(app, body) {
  const tenant = pickTenant(app, body);
  const kind = body?.kind;
  if (!LIST_KINDS.includes(kind)) throw fail(422, 'kind must be customers, doctors or catalog.');
  const storeId = kind === 'catalog' ? Number(body.store_id || tenant.stores[0].id) : null;
  const list = kind === 'catalog' ? catalogOf(tenant, storeId) : tenant[kind];
  const cursors = [];
  for (const patch of [].concat(body.upsert || [])) {
    const id = Number(patch.id);
    if (!Number.isSafeInteger(id) || id <= 0) throw fail(422, 'Every upsert needs a positive id.');
    const existing = list.find((r) => r.id === id);
    if (existing) Object.assign(existing, clone(patch));
    else list.push(clone(patch));
    cursors.push(recordChange(tenant, kind, 'upsert', id, storeId));
  }
  for (const raw of [].concat(body.delete || [])) {
    const id = Number(raw);
    const idx = list.findIndex((r) => r.id === id);
    if (idx >= 0) list.splice(idx, 1);
    cursors.push(recordChange(tenant, kind, 'delete', id, storeId));
  }
  return { cursors, global_cursor: tenant.streams.global.cursor, store_cursor: storeId ? tenant.streams.stores[storeId]?.cursor : null };
}

function changeContext(app, body) {
  const tenant = pickTenant(app, body);
  if (body?.settings) Object.assign(tenant.settings, clone(body.settings));
  if (body?.permissions) {
    for (const user of tenant.users) {
      if (!body.user_id || user.id === Number(body.user_id)) {
        tenant.permissionOverrides[user.id] = { ...(tenant.permissionOverrides[user.id] || {}), ...body.permissions };
      }
    }
  }
  return { global_cursor: recordChange(tenant, 'context', 'upsert', 0) };
}

function summary(app) {
  return {
    epoch: app.state.epoch,
    financial_year: app.state.financial_year,
    sessions: app.state.sessions.size,
    tenants: app.state.tenants.map((t) => ({
      key: t.key, suspended: t.suspended,
      cursors: { global: t.streams.global.cursor, stores: Object.fromEntries(Object.entries(t.streams.stores).map(([k, v]) => [k, v.cursor])) },
      registers: t.registers.map((r) => ({ ...publicRegister(r), store_id: r.store_id, sync_health: r.sync_health ?? null })),
      claims: t.claims.map((c) => ({ ...publicClaim(c), store_id: c.store_id })),
      invoices: t.invoices.map((i) => ({
        id: i.id, reference: i.reference, invoice_no: i.invoice_no, store_id: i.store_id, status: i.status, voided_at: i.voided_at,
        total: i.sale.totals?.total ?? 0,
        payments: (i.sale.payment_entries || []).map((e) => ({ payment_mode: e.payment_mode, amount: e.amount, reference_no: e.reference_no ?? null })),
      })),
      sales_returns: t.sales_returns.map((r) => ({
        id: r.id, return_no: r.return_no, sale_id: r.sale_id, intent: r.intent, total: r.total, reason: r.reason ?? null,
        credit_spent: r.credit_spent ?? 0, exchange_invoice_ids: r.exchange_invoice_ids ?? [],
      })),
      cash_sessions: t.cash_sessions.map((c) => ({
        id: c.id, register_id: c.register_id, session_date: c.session_date, status: c.status, opening_cash: c.opening_cash,
        counted_closing_cash: c.counted_closing_cash, movements: c.movements.length,
        invoices: t.invoices.filter((i) => i.cash_session_id === c.id).map((i) => i.reference),
      })),
    })),
  };
}

export const controlRoutes = [
  { method: 'GET', path: '/__control/state', handler: ({ app }) => ({ body: summary(app) }) },
  { method: 'GET', path: '/__control/log', handler: ({ app, query }) => ({
    body: { requests: app.log.filter((e) => (!query.get('path') || e.path === query.get('path')) && (!query.get('method') || e.method === query.get('method').toUpperCase())) },
  }) },
  { method: 'DELETE', path: '/__control/log', handler: ({ app }) => { app.log.length = 0; return { body: { ok: true } }; } },
  { method: 'GET', path: '/__control/faults', handler: ({ app }) => ({ body: { faults: app.faults } }) },
  { method: 'POST', path: '/__control/faults', handler: ({ app, body }) => {
    if (!body || typeof body.path !== 'string' || !body.path.startsWith('/')) throw fail(422, 'A fault needs a path beginning with "/".');
    const fault = {
      id: ++app.faultSeq, path: body.path, method: body.method || null,
      status: Number(body.status) || 0, body: body.body ?? null, delay_ms: Math.max(0, Number(body.delay_ms) || 0),
      hang: Boolean(body.hang), drop: Boolean(body.drop), drop_after_commit: Boolean(body.drop_after_commit),
      malformed: body.malformed ? (body.malformed === 'json' ? 'json' : 'page') : null,
      times: body.times ? Math.max(1, Number(body.times)) : null, hits: 0,
      redirect: typeof body.redirect === 'string' && body.redirect !== '' ? body.redirect : null,
      serial_conflict: serialConflictFault(body.serial_conflict),
    };
    if (fault.redirect && !fault.status) fault.status = 307;
    if (body.suspended) { fault.status = fault.status || 403; fault.body = { message: 'Access to this tenant has been suspended. Contact your administrator.', code: 'tenant_suspended' }; }
    app.faults.push(fault);
    return { status: 201, body: { fault } };
  } },
  { method: 'DELETE', path: '/__control/faults', handler: ({ app }) => { app.faults.length = 0; return { body: { ok: true } }; } },
  { method: 'POST', path: '/__control/register-claims/approve', handler: ({ app, body }) => ({ body: decide(app, body, true) }) },
  { method: 'POST', path: '/__control/register-claims/reject', handler: ({ app, body }) => ({ body: decide(app, body, false) }) },
  { method: 'POST', path: '/__control/registers/:id', handler: ({ app, params, body }) => {
    const reg = app.state.tenants.flatMap((t) => t.registers).find((r) => r.id === Number(params.id));
    if (!reg) throw fail(404, 'Register not found.');
    const { id: _id, store_id: _store, ...fields } = body || {};
    Object.assign(reg, fields);
    return { body: { register: { ...publicRegister(reg), store_id: reg.store_id } } };
  } },
  { method: 'POST', path: '/__control/tenant', handler: ({ app, body }) => {
    const tenant = pickTenant(app, body);
    if ('suspended' in (body || {})) tenant.suspended = Boolean(body.suspended);
    return { body: { tenant: tenant.key, suspended: tenant.suspended } };
  } },
  { method: 'POST', path: '/__control/cash-sessions', handler: ({ app, body }) => ({ status: 201, body: controlCashSession(app.state, body || {}) }) },
  { method: 'POST', path: '/__control/data', handler: ({ app, body }) => ({ body: changeData(app, body) }) },
  { method: 'POST', path: '/__control/context', handler: ({ app, body }) => ({ body: changeContext(app, body) }) },
  { method: 'POST', path: '/__control/master/restart', handler: ({ app }) => {
    app.state.epoch = newToken().slice(0, 12);
    app.state.bootstrapRuns.clear();
    return { body: { epoch: app.state.epoch } };
  } },
  { method: 'POST', path: '/__control/sessions/revoke', handler: ({ app }) => {
    const n = app.state.sessions.size;
    app.state.sessions.clear();
    return { body: { revoked: n } };
  } },
  { method: 'POST', path: '/__control/reset', handler: ({ app }) => { app.reset(); return { body: { ok: true, epoch: app.state.epoch } }; } },
];
