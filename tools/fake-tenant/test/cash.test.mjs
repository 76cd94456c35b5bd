import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boot, sale, signIn } from './helpers.mjs';
import { dayOffset } from '../lib/util.mjs';

test('a day of the drawer: open, a cash bill, cash in, the count; repeats and other sessions are refused', async () => {
  const { server, call } = await boot();
  try {
    const { token } = await signIn(call, { deviceId: 'cash-day' });
    const key = (k) => ({ 'Idempotency-Key': k });
    const opened = await call('POST', '/desktop/cash-sessions', { token, body: { opening_cash: 100, opening_note: null }, headers: key('open-1') });
    assert.equal(opened.status, 201);
    const id = opened.json.session.id;
    assert.equal((await call('POST', '/desktop/cash-sessions', { token, body: { opening_cash: 5, opening_note: null } })).status, 422);

    await call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('cash-60')] } });
    const move = { session_id: id, type: 'in', amount: 50, note: 'Float' };
    const first = await call('POST', '/desktop/cash-sessions/movements', { token, body: move, headers: key('move-1') });
    const again = await call('POST', '/desktop/cash-sessions/movements', { token, body: move, headers: key('move-1') });
    assert.deepEqual(again.json, first.json);
    const wrong = await call('POST', '/desktop/cash-sessions/movements', { token, body: { ...move, session_id: id + 1 }, headers: key('move-2') });
    assert.equal(wrong.status, 409);

    const list = (await call('GET', '/desktop/cash-sessions', { token })).json;
    assert.equal(list.current.id, id);
    assert.equal(list.current.movements.length, 1);
    assert.deepEqual(list.current.metrics, { total_sales: 60, invoice_count: 1, cash_sales: 60, cash_in: 50, cash_out: 0, expected_cash: 210 });

    const count = { session_id: id, denominations: { 200: 1, 10: 1 }, online_totals: { card: 0, upi: 0 }, closing_note: null };
    assert.equal((await call('POST', '/desktop/cash-sessions/close', { token, body: { ...count, session_id: 1 }, headers: key('close-0') })).status, 409);
    const closed = await call('POST', '/desktop/cash-sessions/close', { token, body: count, headers: key('close-1') });
    assert.equal(closed.status, 200);
    assert.equal(closed.json.session.counted_closing_cash, 210);
    assert.equal(closed.json.session.discrepancy_amount, 0);
    const replay = await call('POST', '/desktop/cash-sessions/close', { token, body: count, headers: key('close-1') });
    assert.deepEqual(replay.json, closed.json);
    assert.equal((await call('GET', '/desktop/cash-sessions', { token })).json.current, null);
  } finally {
    await server.close();
  }
});

test('the control interface creates a session dated yesterday and back-dates another', async () => {
  const { server, call } = await boot();
  try {
    const { token } = await signIn(call, { deviceId: 'cash-yesterday' });
    const made = await call('POST', '/__control/cash-sessions', { body: { device_id: 'cash-yesterday', days_ago: 1, opening_cash: 40 } });
    assert.equal(made.status, 201);
    const list = (await call('GET', '/desktop/cash-sessions', { token })).json;
    assert.equal(list.current.id, made.json.session.id);
    assert.equal(list.current.session_date, dayOffset(-1));
    assert.equal((await call('POST', '/desktop/cash-sessions', { token, body: { opening_cash: 0 } })).status, 422);
    const moved = await call('POST', '/__control/cash-sessions', { body: { id: made.json.session.id, session_date: '2024-03-01' } });
    assert.equal(moved.json.session.session_date, '2024-03-01');
    assert.equal((await call('POST', '/__control/cash-sessions', { body: { id: 1, days_ago: 1 } })).status, 404);
    assert.equal((await call('POST', '/__control/cash-sessions', { body: { device_id: 'cash-yesterday', session_date: 'yesterday' } })).status, 422);
  } finally {
    await server.close();
  }
});
