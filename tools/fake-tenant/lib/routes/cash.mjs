// Cash-drawer sessions of the signed-in register.
import { fail, invalid } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { nextId, registerForDevice } from '../state.mjs';
import { DENOMINATIONS } from '../seed.mjs';
import { num, nowIso, roundMoney, tenantDate, text } from '../util.mjs';

const PAGE = 20;

function registerOf(ctx) {
  const storeId = requireStore(ctx);
  const reg = registerForDevice(ctx.session.tenant, storeId, ctx.session.device_id);
  if (!reg || reg.status !== 'active') throw fail(403, 'This device is not an approved desktop register for the selected store.', { code: 'register_not_approved' });
  return reg;
}

function invoicesOf(tenant, session) {
  return tenant.invoices.filter((i) => i.cash_session_id === session.id && i.status === 'posted');
}

function view(tenant, s) {
  const invoices = invoicesOf(tenant, s);
  const byMode = new Map();
  for (const inv of invoices) for (const p of inv.payments) byMode.set(p.payment_mode, num(byMode.get(p.payment_mode)) + num(p.amount));
  const modeTotal = (name) => roundMoney([...byMode].filter(([k]) => k.toLowerCase() === name).reduce((a, [, v]) => a + v, 0));
  const cashIn = s.movements.filter((m) => m.type === 'in').reduce((a, m) => a + m.amount, 0);
  const cashOut = s.movements.filter((m) => m.type === 'out').reduce((a, m) => a + m.amount, 0);
  const expected = roundMoney(s.opening_cash + modeTotal('cash') + cashIn - cashOut);
  const open = s.status === 'open';
  return {
    id: s.id, session_no: s.session_no, session_date: s.session_date, status: s.status, user_name: s.user_name,
    opened_at: s.opened_at, closed_at: s.closed_at, opening_cash: s.opening_cash,
    counted_closing_cash: s.counted_closing_cash,
    discrepancy_amount: open ? 0 : roundMoney(s.counted_closing_cash - expected),
    online_totals: open ? { card: modeTotal('card'), upi: modeTotal('upi') } : { ...s.online_totals },
    closing_denominations: s.closing_denominations,
    metrics: {
      total_sales: roundMoney(invoices.reduce((a, i) => a + num(i.sale.totals?.total), 0)),
      invoice_count: invoices.length, cash_sales: modeTotal('cash'), cash_in: roundMoney(cashIn),
      cash_out: roundMoney(cashOut), expected_cash: expected,
    },
    payment_summary: [...byMode].map(([label, amount]) => ({ label, amount: roundMoney(amount) })),
    movements: s.movements.map((m) => ({ ...m })),
  };
}

function current(tenant, reg) {
  return tenant.cash_sessions.find((s) => s.register_id === reg.id && s.status === 'open') || null;
}

// A movement or count meant for one session never lands on another: the
// register names the session it shows, and a different open one is refused.
function openSessionNamed(ctx, reg, noneMessage) {
  const s = current(ctx.session.tenant, reg);
  const named = ctx.body?.session_id;
  if (named !== undefined && named !== null && Number(named) !== s?.id) {
    throw fail(409, 'This cash session is no longer open on this register. Refresh the cash sessions and try again.', { code: 'cash_session_mismatch' });
  }
  if (!s) throw fail(422, noneMessage);
  return s;
}

function list(ctx) {
  const reg = registerOf(ctx);
  const { tenant } = ctx.session;
  const open = current(tenant, reg);
  const sessions = tenant.cash_sessions.filter((s) => s.register_id === reg.id).sort((a, b) => b.id - a.id);
  return { status: 200, body: { current: open ? view(tenant, open) : null, sessions: sessions.map((s) => view(tenant, s)), denominations: [...DENOMINATIONS] } };
}

function openSession(ctx) {
  const reg = registerOf(ctx);
  const { tenant, user } = ctx.session;
  if (current(tenant, reg)) throw fail(422, 'A cash session is already open for this register.');
  const opening = Number(ctx.body?.opening_cash);
  if (!Number.isFinite(opening) || opening < 0) throw invalid({ opening_cash: ['The opening cash must be a number of at least 0.'] });
  const id = nextId(ctx.state, 'cash_session');
  const s = {
    id, store_id: reg.store_id, register_id: reg.id, session_no: `CS-${reg.id}-${id}`, session_date: tenantDate(),
    status: 'open', user_name: user.name, opened_at: nowIso(), closed_at: null, opening_cash: roundMoney(opening),
    opening_note: ctx.body?.opening_note ?? null, counted_closing_cash: null, online_totals: null,
    closing_denominations: null, closing_note: null, movements: [],
  };
  tenant.cash_sessions.push(s);
  return { status: 201, body: { session: view(tenant, s) } };
}

function movement(ctx) {
  const reg = registerOf(ctx);
  const { tenant } = ctx.session;
  const s = openSessionNamed(ctx, reg, 'Open a cash session first.');
  const type = ctx.body?.type;
  const amount = Number(ctx.body?.amount);
  const errors = {};
  if (type !== 'in' && type !== 'out') errors.type = ['The type must be in or out.'];
  if (!Number.isFinite(amount) || amount <= 0) errors.amount = ['The amount must be greater than 0.'];
  if (Object.keys(errors).length) throw invalid(errors);
  s.movements.push({ type, amount: roundMoney(amount), note: text(ctx.body?.note), created_at: nowIso() });
  return { status: 201, body: { session: view(tenant, s) } };
}

function close(ctx) {
  const reg = registerOf(ctx);
  const { tenant } = ctx.session;
  const s = openSessionNamed(ctx, reg, 'There is no open cash session to close.');
  const body = ctx.body || {};
  const counts = body.denominations && typeof body.denominations === 'object' ? body.denominations : null;
  const errors = {};
  if (!counts) errors.denominations = ['Count the drawer before closing.'];
  else if (Object.entries(counts).some(([k, v]) => !DENOMINATIONS.includes(Number(k)) || !Number.isInteger(Number(v)) || Number(v) < 0)) {
    errors.denominations = ['Every denomination count must be a whole number of at least 0.'];
  }
  const card = Number(body.online_totals?.card);
  const upi = Number(body.online_totals?.upi);
  if (!(card >= 0) || !(upi >= 0)) errors.online_totals = ['Card and UPI totals must be numbers of at least 0.'];
  if (Object.keys(errors).length) throw invalid(errors);
  s.counted_closing_cash = roundMoney(Object.entries(counts).reduce((a, [k, v]) => a + Number(k) * Number(v), 0));
  s.closing_denominations = Object.fromEntries(Object.entries(counts).map(([k, v]) => [String(Number(k)), Number(v)]));
  s.online_totals = { card: roundMoney(card), upi: roundMoney(upi) };
  s.closing_note = body.closing_note ?? null;
  s.status = 'closed';
  s.closed_at = nowIso();
  return { status: 200, body: { session: view(tenant, s) } };
}

function page(ctx, build) {
  const reg = registerOf(ctx);
  const { tenant } = ctx.session;
  const s = tenant.cash_sessions.find((c) => c.id === Number(ctx.params.id) && c.register_id === reg.id);
  if (!s) throw fail(404, 'Cash session not found.');
  const n = Math.max(1, Math.floor(Number(ctx.query.get('page')) || 1));
  const all = build(invoicesOf(tenant, s));
  return { status: 200, body: { items: all.slice((n - 1) * PAGE, n * PAGE), page: n, has_more: n * PAGE < all.length } };
}

const invoiceItems = (invoices) => invoices.slice().reverse().map((i) => ({
  invoice_no: i.invoice_no, posted_at: i.posted_at, customer_name: String(i.sale.customer_name || 'Walk-in Customer'),
  payment_mode: String(i.sale.payment_mode || 'Cash'), paid_amount: num(i.sale.paid_amount),
  balance_amount: num(i.sale.remaining_amount), total: num(i.sale.totals?.total),
}));

const paymentItems = (invoices) => invoices.slice().reverse().flatMap((i) => i.payments.map((p) => ({
  invoice_no: i.invoice_no, received_at: p.received_at, payment_mode: p.payment_mode, source: p.source, amount: p.amount,
})));

export const cashRoutes = [
  { method: 'GET', path: '/desktop/cash-sessions', handler: list },
  { method: 'POST', path: '/desktop/cash-sessions', handler: openSession },
  { method: 'POST', path: '/desktop/cash-sessions/movements', handler: movement },
  { method: 'POST', path: '/desktop/cash-sessions/close', handler: close },
  { method: 'GET', path: '/desktop/cash-sessions/:id/invoices', handler: (ctx) => page(ctx, invoiceItems) },
  { method: 'GET', path: '/desktop/cash-sessions/:id/payments', handler: (ctx) => page(ctx, paymentItems) },
];

const PLAIN_DAY = /^\d{4}-\d{2}-\d{2}$/;

function controlDate(body) {
  if (body.session_date !== undefined) {
    if (!PLAIN_DAY.test(String(body.session_date))) throw fail(422, 'session_date must be YYYY-MM-DD.');
    return String(body.session_date);
  }
  const days = Number(body.days_ago ?? 0);
  if (!Number.isInteger(days) || days < 0) throw fail(422, 'days_ago must be a whole number of at least 0.');
  return days === 0 ? tenantDate() : tenantDate(new Date(Date.now() - days * 86400000));
}

/**
 * Test control: back-dates an existing session ({ id, session_date | days_ago })
 * or creates one for a register ({ register_id | device_id, status, opening_cash,
 * session_date | days_ago }), so a road can start from "yesterday's session".
 */
export function controlCashSession(state, body = {}) {
  const tenants = state.tenants;
  if (body.id !== undefined) {
    const found = tenants.map((t) => ({ t, s: t.cash_sessions.find((c) => c.id === Number(body.id)) })).find((x) => x.s);
    if (!found) throw fail(404, 'Cash session not found.');
    const day = controlDate(body);
    found.s.session_date = day;
    found.s.opened_at = new Date(`${day}T03:30:00.000Z`).toISOString();
    return { session: view(found.t, found.s) };
  }
  const regs = tenants.flatMap((t) => t.registers.map((r) => ({ t, r })));
  const pick = regs.filter(({ r }) => (body.register_id ? r.id === Number(body.register_id) : !body.device_id || r.device_id === body.device_id)).at(-1);
  if (!pick) throw fail(404, 'No matching register.');
  const { t: tenant, r: reg } = pick;
  const status = body.status === 'closed' ? 'closed' : 'open';
  if (status === 'open' && current(tenant, reg)) throw fail(422, 'A cash session is already open for this register.');
  const day = controlDate(body);
  const opening = roundMoney(num(body.opening_cash));
  const id = nextId(state, 'cash_session');
  const openedAt = new Date(`${day}T03:30:00.000Z`).toISOString();
  const s = {
    id, store_id: reg.store_id, register_id: reg.id, session_no: `CS-${reg.id}-${id}`, session_date: day,
    status, user_name: text(body.user_name) || tenant.users[0]?.name || null, opened_at: openedAt,
    closed_at: status === 'closed' ? new Date(`${day}T15:30:00.000Z`).toISOString() : null, opening_cash: opening,
    opening_note: null, counted_closing_cash: status === 'closed' ? roundMoney(num(body.counted_closing_cash, opening)) : null,
    online_totals: status === 'closed' ? { card: 0, upi: 0 } : null,
    closing_denominations: status === 'closed' ? { ...(body.closing_denominations || {}) } : null,
    closing_note: null, movements: [],
  };
  tenant.cash_sessions.push(s);
  return { session: view(tenant, s) };
}
