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

test('an update keeps paid plus remaining equal to the total, replays a repeated key and carries serial units', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { email: 'demo@music.test', deviceId: 'dev-edit' });
  const guitar = (ids, numbers) => ({
    ...sale('x').lines[0], product_id: 3001, product_name: 'Electric Guitar ST Sunburst', inventory_id: 7001, batch_no: 'LOT-3001',
    pack_qty: 1, quantity: ids.length, price: 45000, serial_unit_ids: ids, serial_numbers: numbers,
  });
  const posted = (await call('POST', '/desktop/sales/sync', {
    token, body: { sales: [sale('edit-1', { store_id: 3, paid_amount: 45000, lines: [guitar([9002], ['FW-ST-0002'])], totals: { ...sale('x').totals, total: 45000 } })] },
  })).json.result.synced[0];
  const before = (await call('GET', `/desktop/invoices/${posted.sale_id}`, { token })).json.invoice;
  assert.deepEqual([before.items[0].serial_unit_ids, before.items[0].serial_numbers], [[9002], ['FW-ST-0002']]);

  const body = (total, paid, remaining, ids, numbers) => ({
    ...sale('edit-1', { store_id: 3, paid_amount: paid, remaining_amount: remaining, lines: [guitar(ids, numbers)] }),
    totals: { ...sale('x').totals, total },
  });
  const refused = await call('PUT', `/desktop/invoices/${posted.sale_id}`, { token, body: body(90000, 45000, 0, [9002, 9003], ['FW-ST-0002', 'FW-ST-0003']) });
  assert.equal(refused.status, 422);
  assert.match(refused.json.message, /add up to the invoice total/);

  const raised = body(90000, 45000, 45000, [9002, 9003], ['FW-ST-0002', 'FW-ST-0003']);
  const headers = { 'Idempotency-Key': 'edit-key-1' };
  const first = await call('PUT', `/desktop/invoices/${posted.sale_id}`, { token, body: raised, headers });
  assert.equal(first.status, 200);
  assert.deepEqual(first.json.invoice.items[0].serial_unit_ids, [9002, 9003]);
  assert.equal(first.json.invoice.balance_amount, 45000);
  // A retry of the same write (its answer was lost) changes nothing and answers the same.
  const again = await call('PUT', `/desktop/invoices/${posted.sale_id}`, { token, body: raised, headers });
  assert.deepEqual(again.json, first.json);
  const stock = (await call('GET', '/desktop/master-data/bootstrap?per_page=5000&after_customers=0&after_doctors=0&after_catalog=0', { token })).json.master_data;
  const units = stock.catalog.find((p) => p.id === 3001).musical.available_serial_units.map((u) => u.id);
  assert.ok(!units.includes(9002) && !units.includes(9003));
});

test('a control fault refuses the chosen lines of an upload with serial_conflict, once', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { email: 'demo@music.test', deviceId: 'dev-fault' });
  const line = { ...sale('x').lines[0], product_id: 3002, inventory_id: 7002, pack_qty: 1, quantity: 1, serial_unit_ids: [9011], serial_numbers: ['DR10-A-771'] };
  await call('POST', '/__control/faults', { body: { path: '/desktop/sales/sync', times: 1, serial_conflict: { lines: [0], reference: 'fault-1' } } });
  const refused = (await call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('fault-1', { store_id: 3, lines: [line] })] } })).json.result;
  assert.equal(refused.failed[0].error_code, 'serial_conflict');
  assert.deepEqual(
    (({ line_index, product_id, inventory_id, required_serial_count, serial_number, status }) => ({ line_index, product_id, inventory_id, required_serial_count, serial_number, status }))(refused.failed[0].serial_conflicts[0]),
    { line_index: 0, product_id: 3002, inventory_id: 7002, required_serial_count: 1, serial_number: 'DR10-A-771', status: 'not_available' },
  );
  const accepted = (await call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('fault-1', { store_id: 3, lines: [line] })] } })).json.result;
  assert.equal(accepted.synced.length, 1);
  assert.equal((await call('POST', '/__control/faults', { body: { path: '/desktop/sales/sync', serial_conflict: { lines: [] } } })).status, 422);
});
