// Sales upload, invoice list, lookup, detail, update and void.
import { fail, invalid, HttpError } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { nextId, permissionsFor, recordChange, registerForDevice, storeById } from '../state.mjs';
import {
  adoptParty, applyLines, findInvoice, forcedSerialConflicts, listRow, paymentsOf, postedInvoice, restoreItems,
  serialConflicts, storeInvoices, voidInvoice,
} from '../invoices.mjs';
import { clone, dayOffset, escapeRegExp, num, nowIso, pad5, roundMoney, tenantDate, text } from '../util.mjs';
import { bookExchangeSpends, exchangeSpends } from './returns.mjs';

function activeRegister(ctx, storeId) {
  const reg = registerForDevice(ctx.session.tenant, storeId, ctx.session.device_id);
  if (!reg || reg.status !== 'active') {
    throw fail(403, 'This device is not an approved desktop register for the selected store.', { code: 'register_not_approved' });
  }
  return reg;
}

function numberTaken(tenant, invoiceNo) {
  const wanted = invoiceNo.toLowerCase();
  return tenant.invoices.some((i) => i.invoice_no.toLowerCase() === wanted);
}

function issueNumber(ctx, reg, store) {
  const { tenant } = ctx.session;
  const fy = ctx.state.financial_year;
  const prefix = text(reg.invoice_prefix).toUpperCase();
  for (;;) {
    let candidate;
    if (prefix) {
      const n = Math.max(1, Math.floor(num(reg.invoice_next_number, 1)));
      reg.invoice_next_number = n + 1;
      candidate = `${prefix}/${fy}/${pad5(n)}`;
    } else {
      store.invoice_next = Math.max(1, num(store.invoice_next, 1));
      candidate = `${store.invoice_series || 'INV'}/${fy}/${pad5(store.invoice_next)}`;
      store.invoice_next += 1;
    }
    if (!numberTaken(tenant, candidate)) return candidate;
  }
}

/** A number the register issued itself moves its server sequence past it. */
function followRegisterNumber(ctx, reg, invoiceNo) {
  const prefix = text(reg.invoice_prefix).toUpperCase();
  if (!prefix) return;
  const pattern = new RegExp(`^${escapeRegExp(prefix)}/${escapeRegExp(ctx.state.financial_year)}/(\\d+)$`, 'i');
  const m = pattern.exec(invoiceNo);
  if (m) reg.invoice_next_number = Math.max(num(reg.invoice_next_number, 1), Number(m[1]) + 1);
}

function currentCashSession(tenant, storeId, registerId) {
  return tenant.cash_sessions.find((s) => s.store_id === storeId && s.register_id === registerId && s.status === 'open') || null;
}

function earnLoyalty(tenant, customerId, sale) {
  const settings = tenant.settings;
  const customer = customerId ? tenant.customers.find((c) => c.id === customerId) : null;
  if (!customer || !settings.loyalty_enabled) return 0;
  const total = num(sale.totals?.total);
  const earned = total >= num(settings.loyalty_minimum_bill_amount)
    ? Math.floor(total / Math.max(0.01, num(settings.loyalty_earn_amount_per_point, 100))) : 0;
  const redeemed = num(sale.discount_context?.loyalty_redeem_points);
  if (earned || redeemed) {
    customer.loyalty_points_balance = Math.max(0, num(customer.loyalty_points_balance) + earned - redeemed);
    recordChange(tenant, 'customers', 'upsert', customer.id);
  }
  return earned;
}

/** The lines a control fault refuses for this sale, or null. */
function faultedLines(ctx, reference) {
  const forced = ctx.fault?.serial_conflict;
  if (!forced || (forced.reference && forced.reference !== reference)) return null;
  return forced.lines;
}

function postSale(ctx, reg, store, sale) {
  const { tenant, user } = ctx.session;
  const reference = text(sale.reference);
  const existing = tenant.invoices.find((i) => i.reference === reference);
  if (existing) {
    return { synced: { reference, sale_id: existing.id, invoice_no: existing.invoice_no, synced_at: existing.synced_at, message: 'Invoice was already synced.' } };
  }
  if (sale.store_id !== null && sale.store_id !== undefined && Number(sale.store_id) !== store.id) {
    return { skipped: { reference, message: 'This invoice belongs to another store.' } };
  }
  const lines = Array.isArray(sale.lines) ? sale.lines : [];
  if (!lines.length) return { failed: { reference, message: 'The invoice has no items.', error_code: 'validation', serial_conflicts: [] } };
  const forced = faultedLines(ctx, reference);
  const conflicts = forced ? forcedSerialConflicts(tenant, store.id, lines, forced) : serialConflicts(tenant, store.id, lines);
  if (conflicts.length) {
    return { failed: { reference, message: 'Some serial numbers on this invoice are no longer available.', error_code: 'serial_conflict', serial_conflicts: conflicts } };
  }
  const exchange = exchangeSpends(tenant, store.id, sale);
  if (exchange.error) return { failed: { reference, message: exchange.error, error_code: 'validation', serial_conflicts: [] } };
  let invoiceNo = text(sale.invoice_no);
  if (invoiceNo) {
    if (numberTaken(tenant, invoiceNo)) {
      return { failed: { reference, message: `Invoice number ${invoiceNo} is already used by another invoice.`, error_code: 'duplicate_invoice_no', serial_conflicts: [] } };
    }
    followRegisterNumber(ctx, reg, invoiceNo);
  } else {
    invoiceNo = issueNumber(ctx, reg, store);
  }
  const at = nowIso();
  const customerId = adoptParty(ctx.state, tenant, 'customers', sale.customer_id, sale.customer);
  const doctorId = adoptParty(ctx.state, tenant, 'doctors', sale.doctor_id, sale.doctor);
  const postedAt = text(sale.completed_at) || at;
  const invoice = {
    id: nextId(ctx.state, 'invoice'), store_id: store.id, register_id: reg.id, user_id: user.id,
    reference, local_transaction_id: text(sale.local_transaction_id), invoice_no: invoiceNo,
    financial_year: text(sale.financial_year) || ctx.state.financial_year,
    posted_at: postedAt, synced_at: at, status: 'posted', voided_at: null, void_reason: null,
    customer_id: customerId, doctor_id: doctorId, sale: clone(sale),
    items: applyLines(ctx.state, tenant, store.id, lines), payments: paymentsOf(sale, postedAt), returns: [],
    cash_session_id: currentCashSession(tenant, store.id, reg.id)?.id ?? null, loyalty_points_earned: 0,
  };
  invoice.loyalty_points_earned = earnLoyalty(tenant, customerId, sale);
  tenant.invoices.push(invoice);
  bookExchangeSpends(exchange.spends, invoice.id);
  return { synced: { reference, sale_id: invoice.id, invoice_no: invoice.invoice_no, synced_at: at, message: 'Invoice synced.' } };
}

function syncSales(ctx) {
  const storeId = requireStore(ctx);
  const reg = activeRegister(ctx, storeId);
  const store = storeById(ctx.session.tenant, storeId);
  const body = ctx.body || {};
  if (!Array.isArray(body.sales)) throw invalid({ sales: ['The sales field must be a list.'] });
  if (body.sync_health && typeof body.sync_health === 'object') {
    reg.sync_health = { pending_count: num(body.sync_health.pending_count), failed_count: num(body.sync_health.failed_count), reported_at: nowIso() };
  }
  const result = { synced: [], failed: [], skipped: [] };
  for (const sale of body.sales) {
    const outcome = postSale(ctx, reg, store, sale && typeof sale === 'object' ? sale : {});
    if (outcome.synced) result.synced.push(outcome.synced);
    if (outcome.failed) result.failed.push(outcome.failed);
    if (outcome.skipped) result.skipped.push(outcome.skipped);
  }
  return { status: 200, body: { result } };
}

function loadOwn(ctx) {
  const storeId = requireStore(ctx);
  const invoice = findInvoice(ctx.session.tenant, storeId, ctx.params.id);
  if (!invoice) throw fail(404, 'Invoice not found.');
  return invoice;
}

const answer = (ctx, invoice) => ({ status: 200, body: { invoice: postedInvoice(ctx.session.tenant, ctx.session.user, invoice) } });

function voidRoute(ctx) {
  const invoice = loadOwn(ctx);
  if (invoice.status === 'voided') return answer(ctx, invoice);
  if (!permissionsFor(ctx.session.tenant, ctx.session.user).sales_void) throw fail(403, 'You are not allowed to void invoices.', { code: 'forbidden' });
  const reason = text(ctx.body?.reason);
  if (reason.length < 5) throw invalid({ reason: ['The void reason must be at least 5 characters.'] });
  voidInvoice(ctx.session.tenant, invoice, reason);
  return answer(ctx, invoice);
}

function matchesDate(invoice, q) {
  const filter = q.get('date_filter');
  let wanted = null;
  if (filter === 'today') wanted = tenantDate();
  else if (filter === 'yesterday') wanted = dayOffset(-1);
  else if (filter === 'custom') wanted = text(q.get('filter_date')) || null;
  return !wanted || tenantDate(invoice.posted_at) === wanted;
}

function listRoute(ctx) {
  const storeId = requireStore(ctx);
  const { tenant } = ctx.session;
  const q = ctx.query;
  const search = text(q.get('search')).toLowerCase();
  const customerId = Number(q.get('customer_id')) || 0;
  const page = Math.max(1, Math.floor(Number(q.get('page')) || 1));
  const perPage = Math.min(100, Math.max(1, Math.floor(Number(q.get('per_page')) || 10)));
  const rows = storeInvoices(tenant, storeId).reverse()
    .filter((i) => !customerId || i.customer_id === customerId)
    .filter((i) => matchesDate(i, q))
    .map((i) => listRow(tenant, i))
    .filter((r) => !search || [r.invoice_no, r.customer_name, r.customer_phone, r.item_summary, r.status_label]
      .join(' ').toLowerCase().includes(search));
  const slice = rows.slice((page - 1) * perPage, page * perPage);
  return { status: 200, body: { invoices: slice, meta: { current_page: page, per_page: perPage, total: rows.length, has_more: page * perPage < rows.length } } };
}

function lookupRoute(ctx) {
  const storeId = requireStore(ctx);
  const wanted = text(ctx.query.get('invoice_no')).toLowerCase();
  if (!wanted) throw invalid({ invoice_no: ['The invoice number field is required.'] });
  const invoice = storeInvoices(ctx.session.tenant, storeId).find((i) => i.invoice_no.toLowerCase() === wanted);
  if (!invoice) throw fail(404, 'Invoice not found.');
  return answer(ctx, invoice);
}

function updateRoute(ctx) {
  const invoice = loadOwn(ctx);
  const { tenant } = ctx.session;
  const body = ctx.body || {};
  if (invoice.status !== 'posted' || invoice.returns.length) throw fail(422, 'This invoice can no longer be edited.');
  const lines = Array.isArray(body.lines) ? body.lines : [];
  if (!lines.length) throw invalid({ lines: ['The invoice needs at least one item.'] });
  // What was paid stays as it is; what is still due must make up the rest of the new total.
  const total = roundMoney(num(body.totals?.total));
  const paid = roundMoney(num(body.paid_amount));
  const remaining = roundMoney(num(body.remaining_amount));
  if (paid < 0 || remaining < 0 || roundMoney(paid + remaining) !== total) {
    throw invalid({ remaining_amount: ['The paid and remaining amounts must add up to the invoice total.'] });
  }
  const oldLines = invoice.items.map((i) => i.line);
  restoreItems(tenant, invoice.store_id, invoice.items);
  const conflicts = serialConflicts(tenant, invoice.store_id, lines);
  if (conflicts.length) {
    invoice.items = applyLines(ctx.state, tenant, invoice.store_id, oldLines);
    throw new HttpError(422, { message: 'Some serial numbers are no longer available.', code: 'serial_conflict', serial_conflicts: conflicts });
  }
  invoice.items = applyLines(ctx.state, tenant, invoice.store_id, lines);
  const keep = { reference: invoice.reference, invoice_no: invoice.invoice_no, payment_entries: invoice.sale.payment_entries };
  invoice.sale = { ...clone(body), ...keep };
  invoice.customer_id = adoptParty(ctx.state, tenant, 'customers', body.customer_id, body.customer);
  invoice.doctor_id = adoptParty(ctx.state, tenant, 'doctors', body.doctor_id, body.doctor);
  invoice.edited_at = nowIso();
  return answer(ctx, invoice);
}

export const salesRoutes = [
  { method: 'POST', path: '/desktop/sales/sync', handler: syncSales },
  { method: 'GET', path: '/desktop/invoices', handler: listRoute },
  { method: 'GET', path: '/desktop/invoices/lookup', handler: lookupRoute },
  { method: 'GET', path: '/desktop/invoices/:id', handler: (ctx) => answer(ctx, loadOwn(ctx)) },
  { method: 'PUT', path: '/desktop/invoices/:id', handler: updateRoute },
  { method: 'POST', path: '/desktop/invoices/:id/void', handler: voidRoute },
];
