// Printable HTML and PDF documents of invoices and sales returns: the desktop
// forms (/desktop/invoices/{id}/print) and the web forms the answers hand out
// as print_path and pdf_path (/sales/{id}/invoice?print=1, .../invoice/pdf),
// with or without a leading /dashboard. All need the bearer token.
import { fail } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { storeById } from '../state.mjs';
import { findInvoice } from '../invoices.mjs';
import { dateLabel, dateTimeLabel, escapeHtml, formatInr, num, roundMoney, tenantZone, text } from '../util.mjs';
import { documentPdf } from '../pdf.mjs';

function contentDisposition(fileName) {
  const ascii = fileName.replace(/[^A-Za-z0-9._-]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
}

function letterhead(store) {
  const licences = [store?.drug_license_no_1, store?.drug_license_no_2].map(text).filter(Boolean).join('; ');
  return [
    text(store?.address),
    [text(store?.phone) && `Phone: ${store.phone}`, text(store?.email)].filter(Boolean).join('  ·  '),
    [text(store?.gst_no) && `GSTIN: ${store.gst_no}`, licences && `DL No: ${licences}`].filter(Boolean).join('  ·  '),
  ].filter(Boolean);
}

function taxRows(invoice, store) {
  const gst = num(invoice.sale.totals?.gst_amount);
  if (!(gst > 0)) return [];
  const supplier = text(store?.state);
  const place = text(invoice.sale.place_of_supply) || supplier;
  if (place && supplier && place !== supplier) return [['IGST', formatInr(gst)]];
  const half = Math.floor(Math.round(gst * 100) / 2) / 100;
  return [['CGST', formatInr(half)], ['SGST', formatInr(roundMoney(gst - half))]];
}

function invoiceDoc(ctx) {
  const storeId = requireStore(ctx);
  const { tenant } = ctx.session;
  const invoice = findInvoice(tenant, storeId, ctx.params.id);
  if (!invoice) throw fail(404, 'Invoice not found.');
  const store = storeById(tenant, storeId);
  const sale = invoice.sale;
  const totals = sale.totals || {};
  const appearance = tenant.settings?.invoice_appearance || {};
  const items = invoice.items.map((i) => {
    const line = i.line;
    const serials = i.serial_units.map((u) => u.serial_number);
    const detail = serials.length
      ? `Serial: ${serials.join(', ')}`
      : [text(line.batch_no) && `Batch ${line.batch_no}`, text(line.expiry_date) && `Exp ${line.expiry_date}`].filter(Boolean).join('  ');
    return { name: text(line.product_name), detail, qty: String(num(line.quantity)), rate: formatInr(line.price), amount: formatInr(line.line_total) };
  });
  const meta = [
    ['Customer', [text(sale.customer_name) || 'Walk-in Customer', text(sale.customer_phone)].filter(Boolean).join('  ')],
    ['Patient', text(sale.patient_name)],
    ['Doctor', text(sale.doctor_name)],
    ['Payment', text(sale.payment_mode) || 'Cash'],
  ].filter(([, v]) => v);
  return {
    store,
    heading: `Invoice ${invoice.invoice_no}${invoice.status === 'voided' ? ' (VOID)' : ''} - ${dateTimeLabel(invoice.posted_at, tenantZone(tenant))}`,
    meta,
    items,
    totals: [
      ['Sub Total', formatInr(totals.subtotal)],
      ['Discount', formatInr(totals.discount_amount)],
      ...taxRows(invoice, store),
      ['Total', formatInr(totals.total)],
      ['Paid', formatInr(sale.paid_amount)],
      ['Balance', formatInr(invoice.status === 'voided' ? 0 : sale.remaining_amount)],
    ],
    footer: [appearance.footer_note_enabled && text(appearance.footer_note_text), appearance.footer_wish_enabled && text(appearance.footer_wish_text)].filter(Boolean),
    file: `${invoice.invoice_no.replaceAll('/', '-')}.pdf`,
  };
}

function returnDoc(ctx) {
  const storeId = requireStore(ctx);
  const record = ctx.session.tenant.sales_returns.find((r) => r.id === Number(ctx.params.id) && r.store_id === storeId);
  if (!record) throw fail(404, 'Sales return not found.');
  return {
    store: storeById(ctx.session.tenant, storeId),
    heading: `Sales Return ${record.return_no} for ${record.invoice_no} - ${record.return_date_label || dateLabel(record.return_date)}`,
    meta: [['Customer', text(record.customer_name) || 'Walk-in Customer'], ['Reason', text(record.reason)]].filter(([, v]) => v),
    items: record.items.map((i) => ({
      name: text(i.product_name), detail: text(i.batch_no) && `Batch ${i.batch_no}`, qty: String(num(i.quantity)), rate: formatInr(i.rate), amount: formatInr(i.total),
    })),
    totals: [['Taxable', formatInr(record.subtotal)], ['GST', formatInr(record.gst_amount)], ['Refund Total', formatInr(record.total)]],
    footer: [],
    file: `${record.return_no.replaceAll('/', '-')}.pdf`,
  };
}

function html(doc) {
  const e = escapeHtml;
  const rows = doc.items.map((i) => `<tr><td><strong>${e(i.name)}</strong>${i.detail ? `<small>${e(i.detail)}</small>` : ''}</td>`
    + `<td class="n">${e(i.qty)}</td><td class="n">${e(i.rate)}</td><td class="n">${e(i.amount)}</td></tr>`).join('');
  const totals = doc.totals.map(([k, v]) => `<tr${k === 'Total' || k === 'Refund Total' ? ' class="total"' : ''}><th>${e(k)}</th><td class="n">${e(v)}</td></tr>`).join('');
  return '<!doctype html><html><head><meta charset="utf-8">'
    + `<title>${e(doc.heading)}</title><style>`
    + '@page{size:A4;margin:12mm}body{font-family:"DejaVu Sans",Arial,sans-serif;color:#1a1a1a;margin:16px;font-size:13px}'
    + 'h1{margin:0;font-size:20px}.head p{margin:2px 0;color:#555}h2{font-size:15px;margin:14px 0 6px}'
    + '.meta{margin:0 0 10px;padding:0;list-style:none;display:flex;flex-wrap:wrap;gap:4px 18px}'
    + 'table{width:100%;border-collapse:collapse}th,td{text-align:left;padding:5px 6px;border-bottom:1px solid #ddd;vertical-align:top}'
    + 'td small{display:block;color:#666;font-size:11px}.n{text-align:right;white-space:nowrap}'
    + '.totals{width:auto;margin:10px 0 0 auto}.totals th{font-weight:normal;padding-right:24px}.total th,.total td{font-weight:bold;border-top:2px solid #333}'
    + 'footer{margin-top:18px;text-align:center;color:#555}'
    + `</style></head><body><header class="head"><h1>${e(doc.store?.name || '')}</h1>${letterhead(doc.store).map((l) => `<p>${e(l)}</p>`).join('')}</header>`
    + `<h2>${e(doc.heading)}</h2><ul class="meta">${doc.meta.map(([k, v]) => `<li><strong>${e(k)}:</strong> ${e(v)}</li>`).join('')}</ul>`
    + `<table><thead><tr><th>Item</th><th class="n">Qty</th><th class="n">Rate</th><th class="n">Amount</th></tr></thead><tbody>${rows}</tbody></table>`
    + `<table class="totals">${totals}</table>${doc.footer.map((f) => `<footer>${e(f)}</footer>`).join('')}</body></html>`;
}

// Columns in points from the left margin of an A4 page (515 pt wide).
const QTY = 330;
const RATE = 420;
const AMOUNT = 515;

function pdf(doc) {
  const rows = [
    { cells: [{ text: doc.store?.name || '', size: 16 }] },
    ...letterhead(doc.store).map((l) => ({ cells: [{ text: l, size: 9 }] })),
    { rule: true },
    { cells: [{ text: doc.heading, size: 12 }], gap: 2 },
    ...doc.meta.map(([k, v]) => ({ cells: [{ text: `${k}: ${v}`, size: 10 }] })),
    { rule: true },
    { cells: [{ text: 'Item' }, { text: 'Qty', x: QTY, align: 'right' }, { text: 'Rate', x: RATE, align: 'right' }, { text: 'Amount', x: AMOUNT, align: 'right' }] },
    ...doc.items.flatMap((i) => [
      { cells: [{ text: i.name }, { text: i.qty, x: QTY, align: 'right' }, { text: i.rate, x: RATE, align: 'right' }, { text: i.amount, x: AMOUNT, align: 'right' }], gap: 2 },
      ...(i.detail ? [{ cells: [{ text: i.detail, size: 8, x: 8 }] }] : []),
    ]),
    { rule: true },
    ...doc.totals.map(([k, v]) => ({ cells: [{ text: k, x: RATE, align: 'right' }, { text: v, x: AMOUNT, align: 'right' }] })),
    ...doc.footer.map((f) => ({ cells: [{ text: f, size: 9 }], gap: 6 })),
  ];
  return documentPdf(rows);
}

const printOf = (build) => (ctx) => ({ status: 200, raw: html(build(ctx)), headers: { 'Content-Type': 'text/html; charset=utf-8' } });

const pdfOf = (build) => (ctx) => {
  const doc = build(ctx);
  return { status: 200, raw: pdf(doc), headers: { 'Content-Type': 'application/pdf', 'Content-Disposition': contentDisposition(doc.file) } };
};

const webForms = (path, handler) => [
  { method: 'GET', path, handler },
  { method: 'GET', path: `/dashboard${path}`, handler },
];

export const documentRoutes = [
  { method: 'GET', path: '/desktop/invoices/:id/print', handler: printOf(invoiceDoc) },
  { method: 'GET', path: '/desktop/invoices/:id/pdf', handler: pdfOf(invoiceDoc) },
  { method: 'GET', path: '/desktop/sales-returns/:id/print', handler: printOf(returnDoc) },
  { method: 'GET', path: '/desktop/sales-returns/:id/pdf', handler: pdfOf(returnDoc) },
  ...webForms('/sales/:id/invoice', printOf(invoiceDoc)),
  ...webForms('/sales/:id/invoice/pdf', pdfOf(invoiceDoc)),
  ...webForms('/sales-returns/:id/invoice', printOf(returnDoc)),
  ...webForms('/sales-returns/:id/invoice/pdf', pdfOf(returnDoc)),
];
