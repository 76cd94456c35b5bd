import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { decodeState, encodeState } from '../lib/persist.mjs';
import { startFakeTenant } from '../server.mjs';
import { boot, sale, signIn } from './helpers.mjs';

test('the encoding keeps Maps, Sets, dates, shared objects and cycles, and any field added later', () => {
  const tenant = { key: 't', users: [{ id: 1 }], $odd: 'kept as data' };
  const state = {
    tenants: [tenant],
    sessions: new Map([['tok', { tenant, user: tenant.users[0], at: new Date('2025-04-01T10:00:00.000Z') }]]),
    seen: new Set(['a', 2]),
    counters: { n: 3, missing: undefined, wide: Number.POSITIVE_INFINITY },
    list: [1, undefined, null],
  };
  tenant.self = tenant;
  state.added = { byId: new Map([[7, { ref: tenant.users[0] }]]) };

  const back = decodeState(encodeState(state));
  assert.deepEqual(back, state);
  const session = back.sessions.get('tok');
  assert.equal(session.tenant, back.tenants[0]);
  assert.equal(session.user, back.tenants[0].users[0]);
  assert.equal(back.tenants[0].self, back.tenants[0]);
  assert.equal(back.added.byId.get(7).ref, back.tenants[0].users[0]);
  assert.ok(session.at instanceof Date);
  assert.ok('missing' in back.counters);
  assert.throws(() => encodeState({ timer: setTimeout(() => {}, 0).unref() }), /state\.timer holds a Timeout/);
  assert.throws(() => encodeState({ f: () => 1 }), /state\.f holds a function/);
});

test('a restart from the data folder keeps the invoices, the register and the signed-in session; --fresh starts over', async (t) => {
  const dataDir = mkdtempSync(join(tmpdir(), 'fake-tenant-state-'));
  t.after(() => rmSync(dataDir, { recursive: true, force: true }));

  const first = await boot({ dataDir });
  const { token } = await signIn(first.call, { deviceId: 'restart-device' });
  const posted = await first.call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('restart-ref-1')] } });
  const synced = posted.json.result.synced[0];
  assert.equal(synced.invoice_no.split('/')[0], 'IND1');
  const register = (await first.call('GET', '/desktop/status', { token })).json.desktop_register;
  await first.server.close();
  assert.deepEqual(readdirSync(dataDir), ['state.json']);

  const second = await boot({ dataDir });
  t.after(() => second.server.close());
  const status = await second.call('GET', '/desktop/status', { token });
  assert.equal(status.status, 200);
  assert.deepEqual(status.json.desktop_register, register);
  const list = await second.call('GET', '/desktop/invoices', { token });
  assert.deepEqual(list.json.invoices.map((row) => row.invoice_no), [synced.invoice_no]);
  const print = await second.call('GET', `/desktop/invoices/${synced.sale_id}/print`, { token });
  assert.equal(print.status, 200);
  // The same upload again is recognised, and the next bill takes the next number.
  const again = await second.call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('restart-ref-1'), sale('restart-ref-2')] } });
  assert.equal(again.json.result.synced[0].sale_id, synced.sale_id);
  const next = again.json.result.synced[1].invoice_no;
  assert.equal(Number(next.split('/')[2]), Number(synced.invoice_no.split('/')[2]) + 1);
  await second.server.close();

  const fresh = await boot({ dataDir, fresh: true });
  t.after(() => fresh.server.close());
  assert.equal((await fresh.call('GET', '/desktop/status', { token })).status, 401);
});

test('a state file that cannot be read stops the start and is left as it was', async (t) => {
  const dataDir = mkdtempSync(join(tmpdir(), 'fake-tenant-state-'));
  t.after(() => rmSync(dataDir, { recursive: true, force: true }));
  writeFileSync(join(dataDir, 'state.json'), '{"format":"talvex-fake-tenant-state","version":1,"state":');
  await assert.rejects(startFakeTenant({ dataDir }), /state\.json cannot be read .*--fresh/);
  assert.equal(readFileSync(join(dataDir, 'state.json'), 'utf8'), '{"format":"talvex-fake-tenant-state","version":1,"state":');
});
