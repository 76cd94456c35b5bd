import { startFakeTenant } from '../server.mjs';

export async function boot(options = {}) {
  const server = await startFakeTenant({ port: 0, control: true, ...options });
  const call = async (method, path, { token, body, headers = {} } = {}) => {
    const res = await fetch(server.baseUrl + path, {
      method,
      headers: {
        Accept: 'application/json',
        ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
        ...(token ? { Authorization: `Bearer ${token}`, 'X-Desktop-App-Version': '0.1.25' } : {}),
        ...headers,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let json = null;
    try { json = text ? JSON.parse(text) : null; } catch { /* not JSON */ }
    return { status: res.status, json, text, headers: res.headers };
  };
  return { server, call };
}

export async function signIn(call, { email = 'demo@pharmacy.test', deviceId = 'test-device-1', approve = true } = {}) {
  const login = await call('POST', '/desktop/auth/login', {
    body: { email, password: 'demo-pass-123', device_name: 'Talvex Desktop POS', device_id: deviceId, platform: 'Linux', app_version: '0.1.25' },
  });
  const token = login.json.auth.token;
  if (approve) {
    await call('POST', '/desktop/register-claims', { token, body: { device_id: deviceId, device_name: 'Talvex Desktop POS', platform: 'Linux', app_version: '0.1.25' } });
    await call('POST', '/__control/register-claims/approve', { body: { device_id: deviceId } });
  }
  return { token, login };
}

export function sale(reference, overrides = {}) {
  return {
    reference, local_transaction_id: reference, store_id: 1, completed_at: new Date().toISOString(),
    payment_mode: 'Cash', payment_entries: [{ payment_mode: 'Cash', amount: 60, reference_no: null, notes: null }],
    payment_notes: null, cash_tendered: 100, change_due: 40, paid_amount: 60, remaining_amount: 0,
    customer_id: null, customer_name: 'Walk-in Customer', customer_phone: '', customer_search: '', customer: null,
    patient_name: '', doctor_id: null, doctor_name: '', doctor: null,
    totals: { subtotal: 60, item_discount_amount: 0, bill_discount: 0, bill_discount_amount: 0, loyalty_discount: 0, discount_amount: 0, taxable_amount: 53.57, gst_amount: 6.43, total: 60, summary_item_count: 1, summary_quantity: 2 },
    discount_context: { overall_discount_type: 'percent', overall_discount_value: 0, loyalty_redeem_points: 0, loyalty_discount_amount: 0 },
    serial_conflict_resolutions: [],
    lines: [{
      product_id: 1001, product_name: 'Paracetamol 650mg', product_sku: 'PCM-650', generic_name: 'Paracetamol', composition: '', rack_no: 'A1', unit_label: 'Strip',
      pack_qty: 10, is_loose: false, inventory_id: 5002, batch_no: 'PCM2402', expiry_date: '', quantity: 2, mrp: 32, price: 30, gst_percent: 12,
      item_discount_type: 'percent', item_discount_value: 0, allocation_mode: 'fifo', fifo_group_id: null, is_fifo_split: false,
      serial_unit_ids: [], serial_numbers: [], line_subtotal: 60, manual_discount_amount: 0, overall_discount_share: 0, loyalty_discount_share: 0,
      total_discount_amount: 0, taxable_amount: 53.57, gst_amount: 6.43, line_total: 60, effective_unit_price: 30,
    }],
    ...overrides,
  };
}

export const HASH = /^[0-9a-f]{64}$/;
