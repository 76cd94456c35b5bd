import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { boot, signIn, sale, HASH } from './helpers.mjs';

let ctx;
before(async () => { ctx = await boot(); });
after(async () => { await ctx.server.close(); });

test('sign-in gives a token and the bootstrap context; other tokens get 401', async () => {
  const { call } = ctx;
  const bad = await call('POST', '/desktop/auth/login', { body: { email: 'demo@pharmacy.test', password: 'nope', device_id: 'x' } });
  assert.equal(bad.status, 422);
  assert.ok(bad.json.errors.email[0]);
  const { token, login } = await signIn(call, { approve: false });
  assert.equal(login.json.tenant.industry_type, 'pharmacy');
  assert.equal(login.json.selected_store.id, 1);
  assert.equal(login.json.desktop_register, null);
  assert.match(login.json.financial_year, /^\d{4}-\d{2}$/);
  assert.equal((await call('GET', '/desktop/bootstrap', { token: 'forged' })).status, 401);
  assert.equal((await call('GET', '/desktop/bootstrap')).status, 401);

  const claim = await call('POST', '/desktop/register-claims', { token, body: { device_id: 'test-device-1' } });
  assert.equal(claim.json.register_claim.status, 'pending');
  assert.match(claim.json.register_claim.pairing_code, /^\d{6}$/);
  await call('POST', '/__control/register-claims/approve', { body: { device_id: 'test-device-1' } });
  const status = await call('GET', '/desktop/register-claims/status?device_id=test-device-1', { token });
  assert.equal(status.json.desktop_register.status, 'active');
  assert.equal(status.json.desktop_register.invoice_prefix, 'IND1');
  const st = await call('GET', '/desktop/status', { token });
  assert.equal(st.json.selected_store_id, 1);
  assert.equal(st.json.desktop_register.id, status.json.desktop_register.id);

  const inactive = await call('POST', '/desktop/store', { token, body: { store_id: 9 } });
  assert.equal(inactive.status, 422);
  const other = await call('POST', '/desktop/store', { token, body: { store_id: 2 } });
  assert.equal(other.json.selected_store.id, 2);
  assert.equal(other.json.desktop_register, null);
  await call('POST', '/desktop/store', { token, body: { store_id: 1 } });
  await call('POST', '/desktop/auth/logout', { token });
  assert.equal((await call('GET', '/desktop/status', { token })).status, 401);
});

test('master bootstrap pages walk all records with one token and checkpoint', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-pages' });
  const after = { customers: 0, doctors: 0, catalog: 0 };
  let bt = null;
  const seen = { customers: 0, catalog: 0 };
  let first = null;
  for (let i = 0; i < 10; i += 1) {
    const q = new URLSearchParams({ per_page: '3', after_customers: after.customers, after_doctors: after.doctors, after_catalog: after.catalog, ...(bt ? { bootstrap_token: bt } : {}) });
    const page = (await call('GET', `/desktop/master-data/bootstrap?${q}`, { token })).json.master_data;
    first ??= page;
    assert.match(page.sync.context_hash, HASH);
    assert.equal(page.sync.store_id, 1);
    assert.deepEqual(page.sync.checkpoint, first.sync.checkpoint);
    bt = page.sync.bootstrap_token;
    seen.customers += page.customers.length;
    seen.catalog += page.catalog.length;
    Object.assign(after, page.sync.next_after);
    if (!Object.values(page.sync.has_more).some(Boolean)) break;
  }
  assert.equal(seen.customers, 8);
  assert.equal(seen.catalog, 8);
  assert.ok(first.permissions.sales_void);
  const expired = first.catalog[0].batches.find((b) => b.batch_no === 'PCM2301');
  assert.ok(expired.expiry_date < new Date().toISOString().slice(0, 10));
  const stale = await call('GET', '/desktop/master-data/bootstrap?per_page=3&after_customers=3&after_doctors=0&after_catalog=0&bootstrap_token=unknown', { token });
  assert.equal(stale.status, 422);
});

test('a re-sent sale answers synced with the same invoice; unnumbered bills get a number', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-sync' });
  const body = { sales: [sale('ref-a'), sale('ref-b', { invoice_no: 'IND2/2099-00/00007' })], sync_health: { pending_count: 2, failed_count: 0 } };
  const one = (await call('POST', '/desktop/sales/sync', { token, body })).json.result;
  assert.equal(one.synced.length, 2);
  assert.match(one.synced[0].invoice_no, /^[A-Z0-9]+\/\d{4}-\d{2}\/\d{5}$/);
  assert.equal(one.synced[1].invoice_no, 'IND2/2099-00/00007');
  const two = (await call('POST', '/desktop/sales/sync', { token, body })).json.result;
  assert.deepEqual(two.synced.map((s) => [s.sale_id, s.invoice_no]), one.synced.map((s) => [s.sale_id, s.invoice_no]));
  const list = (await call('GET', '/desktop/invoices?search=ref&page=1&per_page=10', { token })).json;
  assert.ok(list.meta);
  const all = (await call('GET', '/__control/state')).json.tenants[0].invoices;
  assert.equal(all.filter((i) => i.reference === 'ref-a').length, 1);
  const detail = (await call('GET', `/desktop/invoices/${one.synced[0].sale_id}`, { token })).json.invoice;
  assert.equal(detail.status, 'posted');
  assert.equal(detail.items[0].inventory_id, 5002);
  const looked = (await call('GET', `/desktop/invoices/lookup?invoice_no=${encodeURIComponent(detail.invoice_no)}`, { token })).json.invoice;
  assert.equal(looked.id, detail.id);

  const v1 = await call('POST', `/desktop/invoices/${detail.id}/void`, { token, body: { reason: 'Customer cancelled' } });
  assert.equal(v1.json.invoice.status, 'voided');
  const v2 = await call('POST', `/desktop/invoices/${detail.id}/void`, { token, body: { reason: 'again please' } });
  assert.equal(v2.json.invoice.voided_at, v1.json.invoice.voided_at);
  assert.equal(v2.json.invoice.void_reason, 'Customer cancelled');
  assert.equal((await call('POST', `/desktop/invoices/${one.synced[1].sale_id}/void`, { token, body: { reason: 'no' } })).status, 422);

  const pdf = await call('GET', `/desktop/invoices/${detail.id}/pdf`, { token });
  assert.match(pdf.headers.get('content-disposition'), /filename\*=UTF-8''/);
  assert.ok(pdf.text.startsWith('%PDF-'));
});

test('serial units already sold give a serial_conflict failure', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { email: 'demo@music.test', deviceId: 'dev-music' });
  const line = { ...sale('x').lines[0], product_id: 3001, inventory_id: 7001, pack_qty: 1, quantity: 1, serial_unit_ids: [9001], serial_numbers: ['FW-ST-0001'] };
  const first = (await call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('m-1', { store_id: 3, lines: [line] })] } })).json.result;
  assert.equal(first.synced.length, 1);
  const second = (await call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('m-2', { store_id: 3, lines: [line] })] } })).json.result;
  assert.equal(second.failed[0].error_code, 'serial_conflict');
  assert.equal(second.failed[0].serial_conflicts[0].serial_number, 'FW-ST-0001');
});

test('the change stream advances when data changes', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'dev-delta' });
  const page = (await call('GET', '/desktop/master-data/bootstrap?per_page=5000&after_customers=0&after_doctors=0&after_catalog=0', { token })).json.master_data;
  const cp = page.sync.checkpoint;
  const q = (c) => `/desktop/master-data/changes?global_after=${c.global_cursor}&store_after=${c.store_cursor}&per_page=200&context_hash=${page.sync.context_hash}`;
  const quiet = (await call('GET', q(cp), { token })).json.master_data;
  assert.equal(quiet.sync.reset_required, false);
  await call('POST', '/__control/data', { body: { kind: 'catalog', store_id: 1, upsert: [{ id: 1002, name: 'Amoxicillin 500mg (new pack)' }], delete: [1007] } });
  await call('POST', '/__control/data', { body: { kind: 'customers', delete: [303] } });
  await call('POST', '/desktop/customers', { token, body: { name: 'New Person', phone: '9000000001', email: null, gst_no: null, state: null, address: null } });
  const delta = (await call('GET', q(quiet.sync.checkpoint), { token })).json.master_data;
  assert.ok(delta.sync.checkpoint.store_cursor > quiet.sync.checkpoint.store_cursor);
  assert.ok(delta.sync.checkpoint.global_cursor > quiet.sync.checkpoint.global_cursor);
  assert.ok(delta.catalog.some((p) => p.id === 1002 && p.name.includes('new pack')));
  assert.deepEqual(delta.deletes.catalog, [1007]);
  assert.deepEqual(delta.deletes.customers, [303]);
  assert.ok(delta.customers.some((c) => c.name === 'New Person'));
  assert.equal(delta.settings, null);
  await call('POST', '/__control/master/restart');
  const reset = (await call('GET', q(delta.sync.checkpoint), { token })).json.master_data;
  assert.equal(reset.sync.reset_required, true);
});
