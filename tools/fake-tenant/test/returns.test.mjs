import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { boot, signIn, sale } from './helpers.mjs';

let ctx;
before(async () => { ctx = await boot(); });
after(async () => { await ctx.server.close(); });

// Two units at 112.00 the pair's taxable 200.00 and GST 24.00 at 12 %.
const pair = (reference) => sale(reference, {
  totals: { ...sale('x').totals, subtotal: 224, taxable_amount: 200, gst_amount: 24, total: 224 },
  payment_entries: [{ payment_mode: 'Cash', amount: 224, reference_no: null, notes: null }],
  paid_amount: 224, cash_tendered: 224, change_due: 0,
  lines: [{ ...sale('x').lines[0], quantity: 2, price: 112, mrp: 120, line_subtotal: 224, taxable_amount: 200, gst_amount: 24, line_total: 224, effective_unit_price: 112 }],
});

async function postPair(call, token, reference) {
  const result = (await call('POST', '/desktop/sales/sync', { token, body: { sales: [pair(reference)] } })).json.result;
  return result.synced[0].sale_id;
}

const body = (preview, quantity, extra = {}) => ({
  intent: 'return', return_date: preview.return_date_default, reason: null,
  items: [{ sale_item_id: preview.items[0].sale_item_id, quantity }], ...extra,
});

test('the return price follows the price mode, so the form and the recorded total agree in both', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-return-modes' });
  for (const [include, unit] of [[true, 112], [false, 100]]) {
    await call('POST', '/__control/context', { body: { tenant: 'pharmacy', settings: { pos_prices_include_gst: include } } });
    const id = await postPair(call, token, `modes-${include}`);
    const preview = (await call('GET', `/desktop/invoices/${id}/sales-return`, { token })).json.preview;
    assert.equal(preview.items[0].unit_price, unit);
    assert.equal(preview.items[0].max_quantity, 2);
    const made = await call('POST', `/desktop/invoices/${id}/sales-return`, { token, body: body(preview, 1) });
    assert.equal(made.status, 201);
    assert.equal(made.json.sales_return.total, 112, `prices include GST: ${include}`);
    const listed = (await call('GET', `/desktop/sales-returns?search=${encodeURIComponent(made.json.sales_return.return_no)}`, { token })).json.sales_returns[0];
    assert.deepEqual([listed.subtotal, listed.gst_amount, listed.total], [100, 12, 112]);
    assert.equal(listed.intent, undefined, 'internal fields stay on the server');
  }
  await call('POST', '/__control/context', { body: { tenant: 'pharmacy', settings: { pos_prices_include_gst: true } } });
});

test('quantities must be whole units within what is left, and a refusal records nothing', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-return-bad' });
  const id = await postPair(call, token, 'bad-qty');
  const preview = (await call('GET', `/desktop/invoices/${id}/sales-return`, { token })).json.preview;
  const cases = [
    [1.5, 'Return a whole number of units of Paracetamol 650mg.'],
    ['1', 'Return a whole number of units of Paracetamol 650mg.'],
    [0, 'Return a whole number of units of Paracetamol 650mg.'],
    [3, 'Only 2 of Paracetamol 650mg can still be returned.'],
  ];
  for (const [quantity, message] of cases) {
    const answer = await call('POST', `/desktop/invoices/${id}/sales-return`, { token, body: body(preview, quantity) });
    assert.equal(answer.status, 422, `quantity ${quantity}`);
    assert.equal(answer.json.message, message);
  }
  const future = await call('POST', `/desktop/invoices/${id}/sales-return`, { token, body: body(preview, 1, { return_date: '2999-01-01' }) });
  assert.equal(future.json.message, 'The return date cannot be in the future.');
  assert.equal((await call('POST', '/desktop/invoices/999999/sales-return', { token, body: body(preview, 1) })).status, 404);
  const after = (await call('GET', `/desktop/invoices/${id}/sales-return`, { token })).json.preview;
  assert.equal(after.summary.return_count, 0);
  assert.equal(after.items[0].remaining_quantity, 2);
});

test('a repeated Idempotency-Key answers with the first return and records nothing more', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-return-key' });
  const id = await postPair(call, token, 'key-twice');
  const preview = (await call('GET', `/desktop/invoices/${id}/sales-return`, { token })).json.preview;
  const send = (key) => call('POST', `/desktop/invoices/${id}/sales-return`, { token, body: body(preview, 1), headers: { 'Idempotency-Key': key } });
  const first = await send('form-1');
  const again = await send('form-1');
  assert.equal(again.status, 201);
  assert.equal(again.json.sales_return.return_no, first.json.sales_return.return_no);
  assert.equal((await call('GET', `/desktop/invoices/${id}/sales-return`, { token })).json.preview.summary.return_count, 1);
  const second = await send('form-2');
  assert.notEqual(second.json.sales_return.return_no, first.json.sales_return.return_no);
});

test('an Exchange payment must name a return of the store and stay within its remaining credit', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-return-exchange' });
  const id = await postPair(call, token, 'exchange-source');
  const preview = (await call('GET', `/desktop/invoices/${id}/sales-return`, { token })).json.preview;
  const exchange = (await call('POST', `/desktop/invoices/${id}/sales-return`, { token, body: body(preview, 1, { intent: 'exchange' }) })).json.sales_return;
  const plain = (await call('POST', `/desktop/invoices/${id}/sales-return`, { token, body: body(preview, 1) })).json.sales_return;
  const spending = (reference, returnNo, amount) => sale(reference, {
    payment_entries: [
      { payment_mode: 'Exchange', amount, reference_no: returnNo, notes: 'Auto applied from exchange credit' },
      { payment_mode: 'Cash', amount: 60 - amount, reference_no: null, notes: null },
    ],
  });
  const upload = async (s) => (await call('POST', '/desktop/sales/sync', { token, body: { sales: [s] } })).json.result;

  const spent = await upload(spending('spend-60', exchange.return_no, 60));
  assert.equal(spent.synced.length, 1);
  const cases = [
    [spending('spend-over', exchange.return_no, 60), `Exchange credit from ${exchange.return_no} exceeds what is left of it (₹52.00).`],
    [spending('spend-plain', plain.return_no, 10), `Sales return ${plain.return_no} has no exchange credit left.`],
    [spending('spend-unknown', 'SR/NOPE/1', 10), 'Exchange credit names sales return SR/NOPE/1, which this store has not recorded.'],
  ];
  for (const [s, message] of cases) {
    const result = await upload(s);
    assert.deepEqual([result.synced.length, result.failed[0]?.message], [0, message]);
  }
  assert.equal((await upload(spending('spend-rest', exchange.return_no, 52))).synced.length, 1);
  // The same bill uploaded again is already synced and spends nothing more.
  assert.equal((await upload(spending('spend-rest', exchange.return_no, 52))).synced[0].message, 'Invoice was already synced.');
  const state = (await call('GET', '/__control/state')).json.tenants[0];
  assert.equal(state.sales_returns.find((r) => r.id === exchange.id).credit_spent, 112);
});
