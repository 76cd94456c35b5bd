import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { boot, signIn, sale } from './helpers.mjs';
import { startFakeTenant } from '../server.mjs';

let ctx;
before(async () => { ctx = await boot(); });
after(async () => { await ctx.server.close(); });

test('injected statuses and bodies, once or until cleared', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'c-1' });
  await call('POST', '/__control/faults', { body: { path: '/desktop/status', suspended: true, times: 1 } });
  const suspended = await call('GET', '/desktop/status', { token });
  assert.equal(suspended.status, 403);
  assert.equal(suspended.json.code, 'tenant_suspended');
  assert.equal((await call('GET', '/desktop/status', { token })).status, 200);
  for (const status of [401, 404, 422, 500]) {
    await call('POST', '/__control/faults', { body: { path: '/desktop/bootstrap', status, body: { message: `boom ${status}` }, times: 1 } });
    const r = await call('GET', '/desktop/bootstrap', { token });
    assert.deepEqual([r.status, r.json.message], [status, `boom ${status}`]);
  }
  await call('POST', '/__control/tenant', { body: { tenant: 'pharmacy', suspended: true } });
  assert.equal((await call('GET', '/desktop/invoices', { token })).json.code, 'tenant_suspended');
  await call('POST', '/__control/tenant', { body: { tenant: 'pharmacy', suspended: false } });
});

test('redirect faults answer with the status and Location given', async () => {
  const { call, server } = ctx;
  await call('POST', '/__control/faults', { body: { path: '/desktop/status', redirect: '/desktop/status?hop=1', times: 1 } });
  await call('POST', '/__control/faults', { body: { path: '/desktop/bootstrap', redirect: 'http://127.0.0.2:9/x', status: 302, times: 1 } });
  const same = await fetch(`${server.baseUrl}/desktop/status`, { redirect: 'manual' });
  assert.deepEqual([same.status, same.headers.get('location')], [307, '/desktop/status?hop=1']);
  const other = await fetch(`${server.baseUrl}/desktop/bootstrap`, { redirect: 'manual' });
  assert.deepEqual([other.status, other.headers.get('location')], [302, 'http://127.0.0.2:9/x']);
  assert.equal((await call('GET', '/desktop/bootstrap')).status, 401);
});

test('delay and never-answer faults', async () => {
  const { call, server } = ctx;
  const { token } = await signIn(call, { deviceId: 'c-2' });
  await call('POST', '/__control/faults', { body: { path: '/desktop/status', delay_ms: 150, times: 1 } });
  const t0 = Date.now();
  assert.equal((await call('GET', '/desktop/status', { token })).status, 200);
  assert.ok(Date.now() - t0 >= 140);
  await call('POST', '/__control/faults', { body: { path: '/desktop/bootstrap', hang: true } });
  await assert.rejects(fetch(`${server.baseUrl}/desktop/bootstrap`, { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(200) }));
  await call('DELETE', '/__control/faults');
});

test('a connection dropped after commit: the retry answers with the same invoice', async () => {
  const { call, server } = ctx;
  const { token } = await signIn(call, { deviceId: 'c-3' });
  await call('POST', '/__control/faults', { body: { path: '/desktop/sales/sync', drop_after_commit: true, times: 1 } });
  const body = { sales: [sale('drop-1')], sync_health: { pending_count: 1, failed_count: 0 } };
  await assert.rejects(call('POST', '/desktop/sales/sync', { token, body }));
  const stored = (await call('GET', '/__control/state')).json.tenants[0].invoices.filter((i) => i.reference === 'drop-1');
  assert.equal(stored.length, 1);
  const retry = (await call('POST', '/desktop/sales/sync', { token, body })).json.result;
  assert.equal(retry.synced[0].sale_id, stored[0].id);
  const log = (await call('GET', '/__control/log?path=/desktop/sales/sync')).json.requests;
  assert.deepEqual(log.map((e) => e.status), ['dropped-after-commit', 200]);
  assert.equal(log[0].app_version, '0.1.25');
  assert.equal(log[0].bearer, 'valid');
  void server;
});

test('malformed pages break the page rules or the JSON itself', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'c-4' });
  await call('POST', '/__control/faults', { body: { path: '/desktop/master-data/bootstrap', malformed: true, times: 1 } });
  const q = '/desktop/master-data/bootstrap?per_page=5000&after_customers=0&after_doctors=0&after_catalog=0';
  const bad = (await call('GET', q, { token })).json.master_data;
  assert.doesNotMatch(bad.sync.context_hash, /^[0-9a-f]{64}$/);
  assert.ok(bad.catalog.some((p) => p.musical === null));
  await call('POST', '/__control/faults', { body: { path: '/desktop/status', malformed: 'json', times: 1 } });
  const broken = await call('GET', '/desktop/status', { token });
  assert.equal(broken.status, 200);
  assert.equal(broken.json, null);
});

test('a rejected claim, then a new claim, then reset', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'c-5', approve: false });
  await call('POST', '/desktop/register-claims', { token, body: { device_id: 'c-5' } });
  await call('POST', '/__control/register-claims/reject', { body: { device_id: 'c-5' } });
  const st = (await call('GET', '/desktop/register-claims/status?device_id=c-5', { token })).json;
  assert.equal(st.register_claim.status, 'rejected');
  assert.equal(st.desktop_register, null);
  const again = (await call('POST', '/desktop/register-claims', { token, body: { device_id: 'c-5' } })).json;
  assert.equal(again.register_claim.status, 'pending');
  await call('POST', '/__control/reset');
  assert.equal((await call('GET', '/desktop/status', { token })).status, 401);
  assert.equal((await call('GET', '/__control/log')).json.requests.length, 1);
});

test('without the control flag the control paths do not exist; CORS preflight allows the headers', async () => {
  const plain = await startFakeTenant({ port: 0 });
  try {
    assert.equal((await fetch(`${plain.baseUrl}/__control/state`)).status, 404);
    const pre = await fetch(`${plain.baseUrl}/desktop/bootstrap`, { method: 'OPTIONS', headers: { Origin: 'talvex://app', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization,x-desktop-app-version' } });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), 'talvex://app');
    assert.match(pre.headers.get('access-control-allow-headers'), /X-Desktop-App-Version/);
    const get = await fetch(`${plain.baseUrl}/desktop/bootstrap`, { headers: { Origin: 'http://localhost:5173' } });
    assert.equal(get.status, 401);
    assert.equal(get.headers.get('access-control-expose-headers'), 'Content-Disposition');
  } finally { await plain.close(); }
});

test('a write repeated with the same Idempotency-Key gets the first answer and changes nothing', async () => {
  const { server, call } = await boot();
  try {
    const { token } = await signIn(call);
    const body = { name: 'Asha Verma', phone: '9876500011' };
    const first = await call('POST', '/desktop/customers', { token, body, headers: { 'Idempotency-Key': 'k-1' } });
    const again = await call('POST', '/desktop/customers', { token, body, headers: { 'Idempotency-Key': 'k-1' } });
    const other = await call('POST', '/desktop/customers', { token, body: { ...body, phone: '9876500012' }, headers: { 'Idempotency-Key': 'k-2' } });
    assert.equal(first.status, again.status);
    assert.deepEqual(again.json, first.json);
    assert.notDeepEqual(other.json, first.json);
    const log = (await call('GET', '/__control/log')).json.requests;
    assert.equal(log.filter((e) => e.idempotent_replay).length, 1);
  } finally {
    await server.close();
  }
});
