// Customer and doctor creation: the GSTIN rules, a create whose answer was
// lost, and a bill's local profile adopted on upload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boot, sale, signIn } from './helpers.mjs';

const customer = (fields) => ({ name: 'Ravi Kumar', phone: '9876500999', email: null, gst_no: null, state: null, address: null, ...fields });

test('the GSTIN and state checks', async () => {
  const { server, call } = await boot();
  try {
    const { token } = await signIn(call);
    const cases = [
      [{ gst_no: '29abcde1234f1z5', state: '29' }, 201, null],
      [{ gst_no: '29ABCDE1234F1Z5X' }, 422, 'Enter a valid 15-character GSTIN.'],
      [{ gst_no: '29ABCDE1234F0Z5' }, 422, 'Enter a valid 15-character GSTIN.'],
      [{ gst_no: '99ABCDE1234F1Z5' }, 422, 'The GSTIN must begin with a valid Indian state code.'],
      [{ gst_no: '32ABCDE1234F1Z5', state: '29' }, 422, 'The selected state must match the state code in the GSTIN.'],
      [{ state: '25' }, 422, 'Select a valid state or union territory.'],
    ];
    let phone = 9876500900;
    for (const [fields, status, message] of cases) {
      phone += 1;
      const res = await call('POST', '/desktop/customers', { token, body: customer({ ...fields, phone: String(phone) }) });
      assert.equal(res.status, status, JSON.stringify(fields));
      if (message) assert.equal(res.json.message, message);
    }
  } finally {
    await server.close();
  }
});

test('a create whose answer was lost, sent again under its key, makes one customer', async () => {
  const { server, call } = await boot();
  try {
    const { token } = await signIn(call);
    await call('POST', '/__control/faults', { body: { path: '/desktop/customers', method: 'POST', drop_after_commit: true, times: 1 } });
    const headers = { 'Idempotency-Key': 'lost-1' };
    await assert.rejects(call('POST', '/desktop/customers', { token, body: customer(), headers }));
    const again = await call('POST', '/desktop/customers', { token, body: customer(), headers });
    assert.equal(again.status, 201);
    const doctor = await call('POST', '/desktop/doctors', { token, body: { name: 'Dr. New', phone: null, email: null, address: null }, headers });
    assert.equal(doctor.status, 201, 'a key is kept per path');
    const page = await call('GET', '/desktop/master-data/bootstrap?per_page=5000&after_customers=0&after_doctors=0&after_catalog=0', { token });
    assert.equal(page.json.master_data.customers.filter((c) => c.phone === '9876500999').length, 1);
  } finally {
    await server.close();
  }
});

test("an uploaded bill's local profile becomes one server customer, found again by its phone", async () => {
  const { server, call } = await boot();
  try {
    const { token } = await signIn(call);
    await call('POST', '/desktop/store', { token, body: { store_id: 1 } });
    const local = { id: 1_000_000_000_777, name: 'Sita Local', phone: '9876500444', state: '29', address: 'Created locally in the desktop POS shell' };
    const sales = ['LOCAL-A', 'LOCAL-B'].map((ref) => sale(ref, { customer_id: local.id, customer_name: local.name, customer_phone: local.phone, customer: local }));
    const res = await call('POST', '/desktop/sales/sync', { token, body: { sales } });
    assert.equal(res.json.result.synced.length, 2, JSON.stringify(res.json));
    const page = await call('GET', '/desktop/master-data/bootstrap?per_page=5000&after_customers=0&after_doctors=0&after_catalog=0', { token });
    const adopted = page.json.master_data.customers.filter((c) => c.phone === local.phone);
    assert.equal(adopted.length, 1);
    assert.ok(adopted[0].id < 1_000_000_000_000);
    const list = await call('GET', `/desktop/invoices?customer_id=${adopted[0].id}`, { token });
    assert.equal(list.json.invoices.length, 2);
  } finally {
    await server.close();
  }
});
