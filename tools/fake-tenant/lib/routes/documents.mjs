// Printable HTML and PDF documents of invoices and sales returns.
import { fail } from '../errors.mjs';
import { requireStore } from './session.mjs';
import { storeById } from '../state.mjs';
import { findInvoice } from '../invoices.mjs';
import { dateTimeLabel, escapeHtml, formatInr, num } from '../util.mjs';
import { minimalPdf } from '../pdf.mjs';

function html(title, store, rows, totalLabel) {
  const body = rows.map((r) => `<tr><td>${escapeHtml(r[0])}</td><td>${escapeHtml(r[1])}</td><td>${escapeHtml(r[2])}</td></tr>`).join('');
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>`
    + '<style>body{font-family:sans-serif;margin:16px}table{width:100%;border-collapse:collapse}td{border-bottom:1px solid #ddd;padding:4px}</style>'
    + `</head><body><h1>${escapeHtml(store?.name || '')}</h1><h2>${escapeHtml(title)}</h2>`
    + `<table>${body}</table><p><strong>Total: ${escapeHtml(totalLabel)}</strong></p></body></html>`;
}

function contentDisposition(fileName) {
  const ascii = fileName.replace(/[^A-Za-z0-9._-]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
}

function invoiceDoc(ctx) {
  const storeId = requireStore(ctx);
  const invoice = findInvoice(ctx.session.tenant, storeId, ctx.params.id);
  if (!invoice) throw fail(404, 'Invoice not found.');
  const store = storeById(ctx.session.tenant, storeId);
  const rows = invoice.items.map((i) => [i.line.product_name, `x ${i.line.quantity}`, formatInr(i.line.line_total)]);
  const title = `Invoice ${invoice.invoice_no}${invoice.status === 'voided' ? ' (VOID)' : ''} - ${dateTimeLabel(invoice.posted_at)}`;
  return { title, store, rows, total: formatInr(invoice.sale.totals?.total), file: `${invoice.invoice_no.replaceAll('/', '-')}.pdf` };
}

function returnDoc(ctx) {
  const storeId = requireStore(ctx);
  const record = ctx.session.tenant.sales_returns.find((r) => r.id === Number(ctx.params.id) && r.store_id === storeId);
  if (!record) throw fail(404, 'Sales return not found.');
  const store = storeById(ctx.session.tenant, storeId);
  const rows = record.items.map((i) => [i.product_name, `x ${i.quantity}`, formatInr(i.total)]);
  return { title: `Sales Return ${record.return_no} for ${record.invoice_no}`, store, rows, total: formatInr(num(record.total)), file: `${record.return_no.replaceAll('/', '-')}.pdf` };
}

const printOf = (build) => (ctx) => {
  const doc = build(ctx);
  return { status: 200, raw: html(doc.title, doc.store, doc.rows, doc.total), headers: { 'Content-Type': 'text/html; charset=utf-8' } };
};

const pdfOf = (build) => (ctx) => {
  const doc = build(ctx);
  return {
    status: 200,
    raw: minimalPdf([doc.store?.name || '', doc.title, ...doc.rows.map((r) => r.join('  ')), `Total: ${doc.total}`]),
    headers: { 'Content-Type': 'application/pdf', 'Content-Disposition': contentDisposition(doc.file) },
  };
};

export const documentRoutes = [
  { method: 'GET', path: '/desktop/invoices/:id/print', handler: printOf(invoiceDoc) },
  { method: 'GET', path: '/desktop/invoices/:id/pdf', handler: pdfOf(invoiceDoc) },
  { method: 'GET', path: '/desktop/sales-returns/:id/print', handler: printOf(returnDoc) },
  { method: 'GET', path: '/desktop/sales-returns/:id/pdf', handler: pdfOf(returnDoc) },
];
