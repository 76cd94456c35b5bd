// Sales returns: preview, recording, the list, and the exchange credit an
// uploaded bill spends.
import { fail, invalid } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { nextId } from '../state.mjs';
import { findInvoice, postedInvoice, restoreItems } from '../invoices.mjs';
import { dateLabel, formatInr, num, nowIso, pad5, roundMoney, tenantDate, text } from '../util.mjs';

const MAX_REASON = 500;

function pricesIncludeGst(tenant) {
  return tenant.settings?.pos_prices_include_gst !== false;
}

/** GST of one amount, the register's own rule, so its form and the recorded total agree. */
function lineTax(amount, rate, include) {
  const c = roundMoney(Math.max(0, num(amount)));
  const r = roundMoney(Math.max(0, num(rate)));
  if (c <= 0 || r <= 0) return { taxable: c, gst: 0, total: c };
  if (include) {
    const gst = roundMoney(c - (c * 100) / (100 + r));
    return { taxable: roundMoney(c - gst), gst, total: c };
  }
  const gst = roundMoney((c * r) / 100);
  return { taxable: c, gst, total: roundMoney(c + gst) };
}

// One unit's price for the return: with prices that include GST the paid
// amount per unit, else the taxable amount per unit (GST goes on top).
function unitPrice(tenant, item) {
  const qty = num(item.line.quantity);
  if (!(qty > 0)) return 0;
  const base = pricesIncludeGst(tenant) ? num(item.line.line_total) : num(item.line.taxable_amount);
  return roundMoney(base / qty);
}

const remainingOf = (item) => Math.max(0, Math.floor(num(item.line.quantity) - item.returned_quantity));

function loadInvoice(ctx) {
  const storeId = requireStore(ctx);
  const invoice = findInvoice(ctx.session.tenant, storeId, ctx.params.id);
  if (!invoice) throw fail(404, 'Invoice not found.');
  return invoice;
}

function previewOf(tenant, invoice) {
  const posted = invoice.status === 'posted';
  const items = invoice.items.map((item) => {
    const sold = num(item.line.quantity);
    const remaining = remainingOf(item);
    const price = unitPrice(tenant, item);
    return {
      sale_item_id: item.id, product_name: String(item.line.product_name ?? ''),
      gst_label: `${num(item.line.gst_percent)}%`, batch_label: String(item.line.batch_no ?? '') || '-',
      expiry_label: item.line.expiry_date ? String(item.line.expiry_date) : '-',
      sold_quantity: sold, returned_quantity: item.returned_quantity, remaining_quantity: remaining,
      unit_price: price, unit_price_label: formatInr(price), gst_percent: num(item.line.gst_percent),
      max_quantity: posted ? remaining : 0, disabled: !posted || remaining <= 0,
    };
  });
  const latest = invoice.returns.length ? tenant.sales_returns.find((r) => r.id === invoice.returns.at(-1)) : null;
  const customer = invoice.sale.customer || null;
  return {
    sale_id: invoice.id, invoice_no: invoice.invoice_no, sale_date: dateLabel(tenantDate(invoice.posted_at)),
    return_date_default: tenantDate(),
    customer: customer ? { name: String(customer.name ?? ''), phone: String(customer.phone ?? '') } : null,
    patient_name: text(invoice.sale.patient_name) || null, doctor_name: text(invoice.sale.doctor_name) || null,
    summary: {
      latest_return_no: latest?.return_no ?? null,
      available_item_count: items.filter((i) => !i.disabled).length,
      available_quantity: items.reduce((s, i) => s + i.max_quantity, 0),
      sale_total_label: formatInr(invoice.sale.totals?.total), return_count: invoice.returns.length,
    },
    items,
  };
}

function validDate(value) {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(value)) return false;
  const d = new Date(`${value}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === value;
}

/** The quantities to return by sale item, or the field errors of the request. */
function readQuantities(invoice, rows) {
  const errors = {};
  const quantities = new Map();
  rows.forEach((row, i) => {
    const item = invoice.items.find((it) => it.id === Number(row?.sale_item_id));
    if (!item) { errors[`items.${i}.sale_item_id`] = ['This item is not on the invoice.']; return; }
    const qty = row?.quantity;
    const left = remainingOf(item) - num(quantities.get(item.id));
    const name = String(item.line.product_name ?? 'this item');
    if (typeof qty !== 'number' || !Number.isSafeInteger(qty) || qty <= 0) {
      errors[`items.${i}.quantity`] = [`Return a whole number of units of ${name}.`];
    } else if (qty > left) {
      errors[`items.${i}.quantity`] = [left > 0 ? `Only ${left} of ${name} can still be returned.` : `${name} has already been returned in full.`];
    } else {
      quantities.set(item.id, num(quantities.get(item.id)) + qty);
    }
  });
  return { errors, quantities };
}

function createReturn(ctx) {
  const invoice = loadInvoice(ctx);
  const { tenant, user } = ctx.session;
  const body = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
  if (invoice.status !== 'posted') throw invalid({ items: ['Voided invoices cannot be returned.'] });
  const errors = {};
  if (!['return', 'exchange'].includes(body.intent)) errors.intent = ['The intent must be return or exchange.'];
  const returnDate = String(body.return_date ?? '');
  if (!validDate(returnDate)) errors.return_date = ['The return date must be a date.'];
  else if (returnDate > tenantDate()) errors.return_date = ['The return date cannot be in the future.'];
  if (body.reason !== null && body.reason !== undefined && typeof body.reason !== 'string') errors.reason = ['The reason must be text.'];
  else if (text(body.reason).length > MAX_REASON) errors.reason = [`The reason may not be longer than ${MAX_REASON} characters.`];
  const rows = Array.isArray(body.items) ? body.items : [];
  if (!rows.length) errors.items = ['Choose at least one item to return.'];
  const read = readQuantities(invoice, rows);
  Object.assign(errors, read.errors);
  if (Object.keys(errors).length) throw invalid(errors);
  const { quantities } = read;

  const include = pricesIncludeGst(tenant);
  restoreItems(tenant, invoice.store_id, invoice.items, quantities);
  const id = nextId(ctx.state, 'sales_return');
  const recorded = [];
  let total = 0; let taxable = 0; let gst = 0; let qtyTotal = 0;
  for (const item of invoice.items) {
    const qty = num(quantities.get(item.id));
    if (!qty) continue;
    const sold = num(item.line.quantity);
    const rate = unitPrice(tenant, item);
    const tax = lineTax(roundMoney(rate * qty), item.line.gst_percent, include);
    item.returned_quantity += qty;
    total += tax.total; gst += tax.gst; taxable += tax.taxable; qtyTotal += qty;
    recorded.push({
      product_name: String(item.line.product_name ?? ''), batch_no: String(item.line.batch_no ?? ''),
      expiry_date: item.line.expiry_date || '', sold_quantity: sold, returned_quantity: item.returned_quantity,
      available_quantity: sold - item.returned_quantity, quantity: qty, mrp: num(item.line.mrp),
      discount_type: item.line.item_discount_type === 'amount' ? 'amount' : 'percent',
      discount_value: num(item.line.item_discount_value), rate,
      gst_percent: num(item.line.gst_percent), total: tax.total,
    });
  }
  const record = {
    id, store_id: invoice.store_id, return_no: `SR/${ctx.state.financial_year}/${pad5(id - 40000)}`,
    return_date: returnDate, return_date_label: dateLabel(returnDate), sale_id: invoice.id,
    invoice_no: invoice.invoice_no,
    customer_name: text(invoice.sale.customer_name) || text(invoice.sale.customer?.name) || 'Walk-in Customer',
    reason: text(body.reason) || null, total: roundMoney(total), item_count: recorded.length,
    return_quantity: qtyTotal, subtotal: roundMoney(taxable), gst_amount: roundMoney(gst),
    print_path: `/sales-returns/${id}/invoice?print=1`, pdf_path: `/sales-returns/${id}/invoice/pdf`,
    items: recorded, intent: body.intent, created_at: nowIso(), credit_spent: 0, exchange_invoice_ids: [],
  };
  tenant.sales_returns.push(record);
  invoice.returns.push(id);
  return {
    status: 201,
    body: {
      invoice: postedInvoice(tenant, user, invoice),
      sales_return: { id, return_no: record.return_no, total: record.total, invoice_path: `/sales-returns/${id}/invoice`, print_path: record.print_path, pdf_path: record.pdf_path },
      message: body.intent === 'exchange' ? `Return ${record.return_no} recorded. Continue with the exchange bill.` : `Return ${record.return_no} recorded.`,
    },
  };
}

const INTERNAL_FIELDS = ['store_id', 'intent', 'created_at', 'credit_spent', 'exchange_invoice_ids'];

function publicRecord(record) {
  const out = { ...record };
  for (const field of INTERNAL_FIELDS) delete out[field];
  return out;
}

function listReturns(ctx) {
  const storeId = requireStore(ctx);
  const q = ctx.query;
  const search = text(q.get('search')).toLowerCase();
  const page = Math.max(1, Math.floor(Number(q.get('page')) || 1));
  const perPage = Math.min(100, Math.max(1, Math.floor(Number(q.get('per_page')) || 20)));
  const rows = ctx.session.tenant.sales_returns
    .filter((r) => r.store_id === storeId)
    .sort((a, b) => (b.return_date.localeCompare(a.return_date)) || b.id - a.id)
    .filter((r) => !search || [r.return_no, r.invoice_no, r.customer_name, ...r.items.map((i) => i.product_name)].join(' ').toLowerCase().includes(search));
  const slice = rows.slice((page - 1) * perPage, page * perPage).map(publicRecord);
  return { status: 200, body: { sales_returns: slice, meta: { current_page: page, per_page: perPage, total: rows.length, has_more: page * perPage < rows.length } } };
}

/** What is left of a return's credit: a plain return was settled when it was recorded. */
export function remainingCredit(record) {
  return record.intent === 'exchange' ? roundMoney(num(record.total) - num(record.credit_spent)) : 0;
}

/**
 * The exchange credit an uploaded bill spends: every "Exchange" payment must
 * name a sales return of this store by its number and stay within what is
 * left of its credit. Gives the refusal text, or the spends to book.
 */
export function exchangeSpends(tenant, storeId, sale) {
  const entries = Array.isArray(sale.payment_entries) ? sale.payment_entries : [];
  const wanted = new Map();
  for (const entry of entries) {
    if (text(entry?.payment_mode).toLowerCase() !== 'exchange') continue;
    const returnNo = text(entry.reference_no);
    const amount = roundMoney(num(entry.amount));
    const record = returnNo ? tenant.sales_returns.find((r) => r.store_id === storeId && r.return_no.toLowerCase() === returnNo.toLowerCase()) : null;
    if (!record) return { error: returnNo ? `Exchange credit names sales return ${returnNo}, which this store has not recorded.` : 'Exchange credit must name the sales return it comes from.' };
    if (!(amount > 0)) return { error: `Exchange credit from ${record.return_no} must be above zero.` };
    wanted.set(record, roundMoney(num(wanted.get(record)) + amount));
  }
  for (const [record, amount] of wanted) {
    const left = remainingCredit(record);
    if (amount > left + 0.001) {
      return { error: left > 0 ? `Exchange credit from ${record.return_no} exceeds what is left of it (${formatInr(left)}).` : `Sales return ${record.return_no} has no exchange credit left.` };
    }
  }
  return { spends: [...wanted] };
}

export function bookExchangeSpends(spends, invoiceId) {
  for (const [record, amount] of spends) {
    record.credit_spent = roundMoney(num(record.credit_spent) + amount);
    record.exchange_invoice_ids = [...(record.exchange_invoice_ids || []), invoiceId];
  }
}

export const returnRoutes = [
  { method: 'GET', path: '/desktop/invoices/:id/sales-return', handler: (ctx) => ({ status: 200, body: { preview: previewOf(ctx.session.tenant, loadInvoice(ctx)) } }) },
  { method: 'POST', path: '/desktop/invoices/:id/sales-return', handler: createReturn },
  { method: 'GET', path: '/desktop/sales-returns', handler: listReturns },
];
