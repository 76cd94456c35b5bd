import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { boot, signIn, sale } from './helpers.mjs';

let ctx;
before(async () => { ctx = await boot(); });
after(async () => { await ctx.server.close(); });

const LIST_FIELDS = ['id', 'invoice_no', 'posted_at', 'posted_at_label', 'customer_name', 'customer_phone', 'payment_mode_label',
  'item_summary', 'total', 'paid_amount', 'balance_amount', 'status_label', 'status_tone'];

test('the invoice list pages newest first, searches, filters by date and answers lookups and loads', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-invoices' });
  const yesterday = new Date(Date.now() - 86400000).toISOString();
  const sales = Array.from({ length: 12 }, (_, i) => sale(`inv-${i}`, {
    completed_at: i === 0 ? yesterday : new Date().toISOString(),
    customer_name: i === 5 ? 'Meera Iyer' : 'Walk-in Customer',
    remaining_amount: i === 6 ? 20 : 0,
  }));
  const result = (await call('POST', '/desktop/sales/sync', { token, body: { sales } })).json.result;
  assert.equal(result.synced.length, 12);

  const page1 = (await call('GET', '/desktop/invoices?page=1&per_page=10', { token })).json;
  assert.equal(page1.invoices.length, 10);
  assert.deepEqual(Object.keys(page1.invoices[0]).sort(), [...LIST_FIELDS].sort());
  assert.ok(page1.invoices[0].id > page1.invoices[1].id, 'newest first');
  assert.deepEqual({ ...page1.meta, total: undefined }, { current_page: 1, per_page: 10, total: undefined, has_more: true });
  const page2 = (await call('GET', '/desktop/invoices?page=2&per_page=10', { token })).json;
  assert.equal(page2.meta.has_more, false);
  assert.ok(page2.invoices.every((r) => !page1.invoices.some((p) => p.id === r.id)));

  const due = page1.invoices.find((r) => r.status_label === 'Due');
  assert.equal(due.status_tone, 'warning');
  const byName = (await call('GET', '/desktop/invoices?search=meera', { token })).json.invoices;
  assert.deepEqual(byName.map((r) => r.customer_name), ['Meera Iyer']);
  const today = (await call('GET', '/desktop/invoices?date_filter=today&per_page=100', { token })).json.invoices;
  const older = (await call('GET', '/desktop/invoices?date_filter=yesterday&per_page=100', { token })).json.invoices;
  const firstNo = result.synced[0].invoice_no;
  assert.ok(older.some((r) => r.invoice_no === firstNo));
  assert.ok(!today.some((r) => r.invoice_no === firstNo));
  const day = older.find((r) => r.invoice_no === firstNo).posted_at;
  const custom = (await call('GET', `/desktop/invoices?date_filter=custom&filter_date=${new Date(day).toLocaleDateString('en-CA', { timeZone: 'Asia/Kolkata' })}`, { token })).json;
  assert.ok(custom.invoices.some((r) => r.invoice_no === firstNo));

  const middle = result.synced[5];
  const invoice = (await call('GET', `/desktop/invoices/${middle.sale_id}`, { token })).json.invoice;
  assert.equal(invoice.navigation.previous_id, result.synced[4].sale_id);
  assert.equal(invoice.navigation.next_invoice_no, result.synced[6].invoice_no);
  const looked = (await call('GET', `/desktop/invoices/lookup?invoice_no=${encodeURIComponent(` ${middle.invoice_no.toLowerCase()} `)}`, { token })).json.invoice;
  assert.equal(looked.id, middle.sale_id);
  const missing = await call('GET', '/desktop/invoices/lookup?invoice_no=NOPE%2F1', { token });
  assert.equal(missing.status, 404);
  assert.equal(missing.json.message, 'Invoice not found.');
  assert.equal((await call('GET', '/desktop/invoices/999999', { token })).status, 404);
});

test('the GST split of an invoice gives the odd paisa to SGST, or all of it to IGST across states', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-gst' });
  const odd = { ...sale('x').totals, gst_amount: 10.01 };
  const result = (await call('POST', '/desktop/sales/sync', {
    token,
    body: { sales: [sale('gst-intra', { totals: odd, place_of_supply: '29' }), sale('gst-inter', { totals: odd, place_of_supply: '27' })] },
  })).json.result;
  const [intra, inter] = await Promise.all(result.synced.map(async (s) => (await call('GET', `/desktop/invoices/${s.sale_id}`, { token })).json.invoice));
  assert.deepEqual([intra.tax_supply_type, intra.cgst_amount, intra.sgst_amount, intra.igst_amount], ['intra_state', 5, 5.01, 0]);
  assert.deepEqual([inter.tax_supply_type, inter.cgst_amount, inter.sgst_amount, inter.igst_amount], ['inter_state', 0, 0, 10.01]);
});
