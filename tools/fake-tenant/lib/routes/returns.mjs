// Sales returns: preview, recording and the list.
import { fail, invalid } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { nextId } from '../state.mjs';
import { findInvoice, postedInvoice, restoreItems } from '../invoices.mjs';
import { dateLabel, formatInr, num, nowIso, pad5, roundMoney, tenantDate, text } from '../util.mjs';

function unitPrice(item) {
  const qty = num(item.line.quantity);
  return qty > 0 ? roundMoney(num(item.line.line_total) / qty) : 0;
}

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
    const remaining = Math.max(0, sold - item.returned_quantity);
    const price = unitPrice(item);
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

function createReturn(ctx) {
  const invoice = loadInvoice(ctx);
  const { tenant, user } = ctx.session;
  const body = ctx.body || {};
  const errors = {};
  if (!['return', 'exchange'].includes(body.intent)) errors.intent = ['The intent must be return or exchange.'];
  if (!/^\d{4}-\d{2}-\d{2}$/.test(String(body.return_date ?? ''))) errors.return_date = ['The return date must be a date.'];
  const rows = Array.isArray(body.items) ? body.items : [];
  if (!rows.length) errors.items = ['Choose at least one item to return.'];
  if (invoice.status !== 'posted') errors.items = ['Voided invoices cannot be returned.'];
  const quantities = new Map();
  rows.forEach((row, i) => {
    const item = invoice.items.find((it) => it.id === Number(row?.sale_item_id));
    const qty = num(row?.quantity);
    if (!item) { errors[`items.${i}.sale_item_id`] = ['This item is not on the invoice.']; return; }
    const remaining = num(item.line.quantity) - item.returned_quantity - num(quantities.get(item.id));
    if (!(qty > 0) || qty > remaining) errors[`items.${i}.quantity`] = [`Return between 0 and ${remaining} of ${item.line.product_name}.`];
    else quantities.set(item.id, num(quantities.get(item.id)) + qty);
  });
  if (Object.keys(errors).length) throw invalid(errors);

  restoreItems(tenant, invoice.store_id, invoice.items, quantities);
  const id = nextId(ctx.state, 'sales_return');
  const recorded = [];
  let total = 0; let taxable = 0; let gst = 0; let qtyTotal = 0;
  for (const item of invoice.items) {
    const qty = num(quantities.get(item.id));
    if (!qty) continue;
    const sold = num(item.line.quantity);
    const lineTotal = roundMoney(unitPrice(item) * qty);
    const lineGst = sold > 0 ? roundMoney(num(item.line.gst_amount) * qty / sold) : 0;
    item.returned_quantity += qty;
    total += lineTotal; gst += lineGst; taxable += lineTotal - lineGst; qtyTotal += qty;
    recorded.push({
      product_name: String(item.line.product_name ?? ''), batch_no: String(item.line.batch_no ?? ''),
      expiry_date: item.line.expiry_date || '', sold_quantity: sold, returned_quantity: item.returned_quantity,
      available_quantity: sold - item.returned_quantity, quantity: qty, mrp: num(item.line.mrp),
      discount_type: item.line.item_discount_type === 'amount' ? 'amount' : 'percent',
      discount_value: num(item.line.item_discount_value), rate: unitPrice(item),
      gst_percent: num(item.line.gst_percent), total: lineTotal,
    });
  }
  const record = {
    id, store_id: invoice.store_id, return_no: `SR/${ctx.state.financial_year}/${pad5(id - 40000)}`,
    return_date: body.return_date, return_date_label: dateLabel(body.return_date), sale_id: invoice.id,
    invoice_no: invoice.invoice_no,
    customer_name: text(invoice.sale.customer_name) || text(invoice.sale.customer?.name) || 'Walk-in Customer',
    reason: text(body.reason) || null, total: roundMoney(total), item_count: recorded.length,
    return_quantity: qtyTotal, subtotal: roundMoney(taxable), gst_amount: roundMoney(gst),
    print_path: `/sales-returns/${id}/invoice?print=1`, pdf_path: `/sales-returns/${id}/invoice/pdf`,
    items: recorded, intent: body.intent, created_at: nowIso(),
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
  const slice = rows.slice((page - 1) * perPage, page * perPage).map(({ store_id: _s, intent: _i, created_at: _c, ...rest }) => rest);
  return { status: 200, body: { sales_returns: slice, meta: { current_page: page, per_page: perPage, total: rows.length, has_more: page * perPage < rows.length } } };
}

export const returnRoutes = [
  { method: 'GET', path: '/desktop/invoices/:id/sales-return', handler: (ctx) => ({ status: 200, body: { preview: previewOf(ctx.session.tenant, loadInvoice(ctx)) } }) },
  { method: 'POST', path: '/desktop/invoices/:id/sales-return', handler: createReturn },
  { method: 'GET', path: '/desktop/sales-returns', handler: listReturns },
];
