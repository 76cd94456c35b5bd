// Posted invoices: stock effects, serial checks and the answer forms.
import { catalogOf, findBatch, nextId, permissionsFor, recordChange, storeById } from './state.mjs';
import { clone, dateTimeLabel, num, nowIso, roundMoney, tenantDate, tenantZone, text } from './util.mjs';

export const LOCAL_PROFILE_MIN_ID = 1e12;

export function storeInvoices(tenant, storeId) {
  return tenant.invoices.filter((i) => i.store_id === Number(storeId)).sort((a, b) => a.id - b.id);
}

export function findInvoice(tenant, storeId, id) {
  return tenant.invoices.find((i) => i.id === Number(id) && i.store_id === Number(storeId)) || null;
}

function locateBatch(tenant, storeId, line) {
  const inventoryId = Number(line.inventory_id) || 0;
  if (inventoryId > 0) {
    const hit = findBatch(tenant, storeId, inventoryId);
    if (hit) return hit;
  }
  const product = catalogOf(tenant, storeId).find((p) => p.id === Number(line.product_id));
  const wanted = text(line.batch_no).toLowerCase();
  if (!product || !wanted) return null;
  const found = (product.batches || []).find((b) => String(b.batch_no).trim().toLowerCase() === wanted);
  return found ? { product, batch: found } : null;
}

/** Serial units a sale asks for that the store cannot give; empty when all are free. */
export function serialConflicts(tenant, storeId, lines) {
  const conflicts = [];
  lines.forEach((line, index) => {
    const product = catalogOf(tenant, storeId).find((p) => p.id === Number(line.product_id));
    if (!product || product.stock_tracking_mode !== 'serial') return;
    const free = product.musical?.available_serial_units || [];
    const required = Math.max(1, Math.floor(num(line.quantity)) * Math.max(1, num(line.pack_qty, 1)));
    const ids = Array.isArray(line.serial_unit_ids) ? line.serial_unit_ids.map(Number) : [];
    const numbers = Array.isArray(line.serial_numbers) ? line.serial_numbers : [];
    const base = {
      line_index: index, product_id: product.id, product_name: product.name,
      inventory_id: Number(line.inventory_id) || null, required_serial_count: required,
    };
    ids.forEach((id, i) => {
      if (!free.some((u) => u.id === id && u.status === 'available')) {
        conflicts.push({ ...base, serial_number: String(numbers[i] ?? ''), status: 'not_available',
          reason: 'This serial unit was sold or moved before the bill reached the server.' });
      }
    });
    if (ids.length < required) {
      conflicts.push({ ...base, serial_number: '', status: 'serial_missing',
        reason: `Choose ${required} serial unit(s) for this line.` });
    }
  });
  return conflicts;
}

/** Conflict items a control fault asks for: the chosen lines refused as if their units were gone. */
export function forcedSerialConflicts(tenant, storeId, lines, chosen) {
  return chosen.filter((index) => lines[index]).map((index) => {
    const line = lines[index];
    const product = catalogOf(tenant, storeId).find((p) => p.id === Number(line.product_id));
    const numbers = Array.isArray(line.serial_numbers) ? line.serial_numbers : [];
    return {
      line_index: index, product_id: Number(line.product_id) || 0, product_name: product?.name || text(line.product_name),
      inventory_id: Number(line.inventory_id) || null,
      required_serial_count: Math.max(1, Math.floor(num(line.quantity)) * Math.max(1, num(line.pack_qty, 1))),
      serial_number: String(numbers[0] ?? ''), status: 'not_available',
      reason: 'This serial unit was sold or moved before the bill reached the server.',
    };
  });
}

/** Takes stock (and serial units) for the lines; returns the stored items. */
export function applyLines(state, tenant, storeId, lines) {
  const touched = new Set();
  const items = lines.map((line, index) => {
    const hit = locateBatch(tenant, storeId, line);
    const units = hit ? (hit.product.is_loose ? num(line.quantity) : num(line.quantity) * Math.max(1, num(hit.batch.pack_qty, 1))) : 0;
    let deducted = 0;
    let serialUnits = [];
    if (hit) {
      deducted = Math.min(Math.max(0, units), num(hit.batch.available_qty));
      hit.batch.available_qty = roundMoney(num(hit.batch.available_qty) - deducted);
      const ids = (line.serial_unit_ids || []).map(Number);
      if (hit.product.musical && ids.length) {
        const list = hit.product.musical.available_serial_units;
        // In the line's order, so the invoice names its units as the bill did.
        serialUnits = ids.map((id) => list.find((u) => u.id === id)).filter(Boolean);
        hit.product.musical.available_serial_units = list.filter((u) => !ids.includes(u.id));
      }
      touched.add(hit.product.id);
    }
    return {
      id: nextId(state, 'sale_item'), row_index: index, line: clone(line),
      inventory_id: hit ? hit.batch.id : (Number(line.inventory_id) || null),
      product_id: hit ? hit.product.id : Number(line.product_id) || 0,
      deducted_units: deducted, serial_units: serialUnits, returned_quantity: 0,
    };
  });
  for (const id of touched) recordChange(tenant, 'catalog', 'upsert', id, storeId);
  return items;
}

/** Gives back stock for part (quantity) or all of each item. */
export function restoreItems(tenant, storeId, items, quantities = null) {
  const touched = new Set();
  for (const item of items) {
    const hit = findBatch(tenant, storeId, item.inventory_id);
    if (!hit) continue;
    const qty = quantities ? num(quantities.get(item.id)) : num(item.line.quantity) - item.returned_quantity;
    if (qty <= 0) continue;
    const full = num(item.line.quantity);
    const share = full > 0 ? Math.min(1, qty / full) : 1;
    hit.batch.available_qty = roundMoney(num(hit.batch.available_qty) + item.deducted_units * share);
    if (hit.product.musical && item.serial_units.length && !quantities) {
      hit.product.musical.available_serial_units.push(...item.serial_units);
      item.serial_units = [];
    }
    touched.add(hit.product.id);
  }
  for (const id of touched) recordChange(tenant, 'catalog', 'upsert', id, storeId);
}

/** A bill naming a profile made offline on the register gets a server record. */
export function adoptParty(state, tenant, kind, id, snapshot) {
  const numericId = Number(id) || 0;
  if (numericId < LOCAL_PROFILE_MIN_ID) return numericId || null;
  if (!snapshot || !text(snapshot.name)) return null;
  const list = tenant[kind];
  const phone = text(snapshot.phone);
  const existing = phone ? list.find((r) => text(r.phone) === phone) : null;
  if (existing) return existing.id;
  const record = kind === 'customers'
    ? { id: nextId(state, 'customer'), customer_code: '', name: text(snapshot.name), phone, email: snapshot.email || null,
      gst_no: snapshot.gst_no || null, state: snapshot.state || '', loyalty_points_balance: 0, address: snapshot.address || '', is_default: false }
    : { id: nextId(state, 'doctor'), name: text(snapshot.name), phone, address: snapshot.address || '', specialty: snapshot.specialty || '', is_default: false };
  list.push(record);
  recordChange(tenant, kind, 'upsert', record.id);
  return record.id;
}

function returnedFully(invoice) {
  return invoice.items.every((i) => i.returned_quantity >= num(i.line.quantity));
}

export function statusOf(invoice) {
  if (invoice.status === 'voided') return { label: 'Void', tone: 'danger' };
  if (invoice.returns.length) return { label: returnedFully(invoice) ? 'Returned' : 'Partly Returned', tone: 'warning' };
  if (num(invoice.sale.remaining_amount) > 0) return { label: 'Due', tone: 'warning' };
  return { label: 'Paid', tone: 'success' };
}

function itemSummary(invoice) {
  const names = invoice.items.map((i) => text(i.line.product_name)).filter(Boolean);
  const head = names.slice(0, 2).join(', ');
  return names.length > 2 ? `${head} +${names.length - 2} more` : head;
}

function customerOf(tenant, invoice) {
  const sale = invoice.sale;
  const record = invoice.customer_id ? tenant.customers.find((c) => c.id === invoice.customer_id) : null;
  const snap = record || sale.customer;
  if (!snap) return null;
  return {
    id: record ? record.id : Number(snap.id) || null, name: text(snap.name) || text(sale.customer_name),
    phone: text(snap.phone), gst_no: snap.gst_no || null, state: snap.state || null, address: snap.address || null,
  };
}

export function listRow(tenant, invoice) {
  const status = statusOf(invoice);
  const customer = customerOf(tenant, invoice);
  return {
    id: invoice.id, invoice_no: invoice.invoice_no, posted_at: invoice.posted_at,
    posted_at_label: dateTimeLabel(invoice.posted_at, tenantZone(tenant)),
    customer_name: customer?.name || text(invoice.sale.customer_name) || 'Walk-in Customer',
    customer_phone: customer?.phone || text(invoice.sale.customer_phone),
    payment_mode_label: text(invoice.sale.payment_mode) || 'Cash', item_summary: itemSummary(invoice),
    total: num(invoice.sale.totals?.total), paid_amount: num(invoice.sale.paid_amount),
    balance_amount: invoice.status === 'voided' ? 0 : num(invoice.sale.remaining_amount),
    status_label: status.label, status_tone: status.tone,
  };
}

function postedItem(tenant, storeId, item) {
  const line = item.line;
  const product = catalogOf(tenant, storeId).find((p) => p.id === item.product_id);
  return {
    id: item.id, row_id: `row-${item.id}`, product_id: item.product_id, product_name: text(line.product_name),
    product_sku: text(line.product_sku), generic_name: text(line.generic_name), composition: text(line.composition),
    rack_no: text(line.rack_no), pack_qty: Math.max(1, num(line.pack_qty, 1)), unit: text(line.unit_label) || 'Unit',
    is_loose: Boolean(line.is_loose), rx_required: Boolean(product?.rx_required),
    use_manual_batch: line.allocation_mode !== 'fifo', is_fifo_split: Boolean(line.is_fifo_split),
    fifo_group_id: line.fifo_group_id ?? null, fifo_locked: Boolean(line.is_fifo_split),
    inventory_id: item.inventory_id, batch_no: text(line.batch_no), expiry_date: text(line.expiry_date) || null,
    quantity: num(line.quantity), quantity_confirmed: true, mrp: num(line.mrp),
    purchase_price: num(findBatch(tenant, storeId, item.inventory_id)?.batch.purchase_price),
    sale_discount_percent: line.item_discount_type === 'amount' ? 0 : num(line.item_discount_value),
    item_discount_type: line.item_discount_type === 'amount' ? 'amount' : 'percent',
    item_discount_value: num(line.item_discount_value), manual_discount_amount: num(line.manual_discount_amount),
    overall_discount_share: num(line.overall_discount_share), loyalty_discount_share: num(line.loyalty_discount_share),
    total_discount_amount: num(line.total_discount_amount), line_subtotal: num(line.line_subtotal),
    price: num(line.price), gst_percent: num(line.gst_percent), taxable_amount: num(line.taxable_amount),
    gst_amount: num(line.gst_amount), line_total: num(line.line_total), effective_unit_price: num(line.effective_unit_price),
    serial_numbers: item.serial_units.map((u) => u.serial_number),
    serial_unit_ids: item.serial_units.map((u) => u.id),
  };
}

export function postedInvoice(tenant, user, invoice) {
  const sale = invoice.sale;
  const totals = sale.totals || {};
  const store = storeById(tenant, invoice.store_id);
  const supplier = store?.state || null;
  const place = text(sale.place_of_supply) || supplier;
  const inter = Boolean(place && supplier && place !== supplier);
  const gst = num(totals.gst_amount);
  // Halves in paise; the odd paisa goes to SGST.
  const paise = Math.max(0, Math.round(gst * 100));
  const half = Math.floor(paise / 2) / 100;
  const list = storeInvoices(tenant, invoice.store_id);
  const idx = list.findIndex((i) => i.id === invoice.id);
  const prev = idx > 0 ? list[idx - 1] : null;
  const next = idx >= 0 && idx < list.length - 1 ? list[idx + 1] : null;
  const posted = invoice.status === 'posted';
  const remaining = invoice.items.some((i) => num(i.line.quantity) - i.returned_quantity > 0);
  const perms = permissionsFor(tenant, user);
  const canEdit = posted && invoice.returns.length === 0;
  const latestReturn = invoice.returns.length
    ? tenant.sales_returns.find((r) => r.id === invoice.returns[invoice.returns.length - 1]) : null;
  return {
    id: invoice.id, invoice_no: invoice.invoice_no, posted_at: invoice.posted_at,
    posted_at_label: dateTimeLabel(invoice.posted_at, tenantZone(tenant)), sale_date: tenantDate(invoice.posted_at),
    payment_method: (text(sale.payment_mode) || 'Cash').toLowerCase(), payment_mode_label: text(sale.payment_mode) || 'Cash',
    item_summary: itemSummary(invoice), item_count: invoice.items.length,
    subtotal: num(totals.subtotal), discount_amount: num(totals.discount_amount),
    taxable_amount: num(totals.taxable_amount), gst_amount: gst,
    supplier_state_code: supplier, place_of_supply: place, tax_supply_type: inter ? 'inter_state' : 'intra_state',
    cgst_amount: inter ? 0 : half, sgst_amount: inter ? 0 : (paise - Math.floor(paise / 2)) / 100, igst_amount: inter ? paise / 100 : 0,
    round_off: roundMoney(num(totals.total) - num(totals.taxable_amount) - gst),
    total: num(totals.total), paid_amount: num(sale.paid_amount),
    balance_amount: posted ? num(sale.remaining_amount) : 0,
    tendered_amount: num(sale.cash_tendered), change_due: num(sale.change_due),
    loyalty_points_redeemed: num(sale.discount_context?.loyalty_redeem_points),
    loyalty_discount_amount: num(sale.discount_context?.loyalty_discount_amount),
    loyalty_points_earned: invoice.loyalty_points_earned,
    patient_name: text(sale.patient_name) || null, doctor_name: text(sale.doctor_name) || null,
    doctor_id: invoice.doctor_id, payment_notes: sale.payment_notes ?? null,
    customer: customerOf(tenant, invoice),
    status: invoice.status, voided_at: invoice.voided_at, void_reason: invoice.void_reason,
    can_void: posted && Boolean(perms.sales_void), can_edit: canEdit,
    edit_tooltip: canEdit ? 'Edit this invoice.' : (posted ? 'Invoices with returns cannot be edited.' : 'Voided invoices cannot be edited.'),
    edit_path: canEdit ? `/sales/${invoice.id}/edit` : null,
    discount_context: {
      overall_discount_type: sale.discount_context?.overall_discount_type === 'amount' ? 'amount' : 'percent',
      overall_discount_value: num(sale.discount_context?.overall_discount_value),
      loyalty_redeem_points: num(sale.discount_context?.loyalty_redeem_points),
      loyalty_discount_amount: num(sale.discount_context?.loyalty_discount_amount),
    },
    items: invoice.items.map((i) => postedItem(tenant, invoice.store_id, i)),
    payments: invoice.payments.map((p) => ({ ...p })),
    navigation: {
      previous_id: prev?.id ?? null, previous_invoice_no: prev?.invoice_no ?? null,
      next_id: next?.id ?? null, next_invoice_no: next?.invoice_no ?? null,
    },
    sales_return: {
      show_action: posted, can_create: posted && remaining,
      tooltip: !posted ? 'Voided invoices cannot be returned.' : (remaining ? 'Record a return or exchange.' : 'Every item has been returned.'),
      create_path: posted && remaining ? `/sales/${invoice.id}/sales-return` : null,
      count: invoice.returns.length, latest_return_no: latestReturn?.return_no ?? null,
    },
    print_path: `/sales/${invoice.id}/invoice?print=1`, pdf_path: `/sales/${invoice.id}/invoice/pdf`,
  };
}

export function paymentsOf(sale, at) {
  const entries = Array.isArray(sale.payment_entries) && sale.payment_entries.length
    ? sale.payment_entries
    : [{ payment_mode: sale.payment_mode || 'Cash', amount: num(sale.paid_amount), reference_no: null }];
  return entries.map((e, i) => ({
    source: 'checkout', payment_mode: text(e.payment_mode) || 'Cash', amount: num(e.amount),
    tendered_amount: i === 0 ? num(sale.cash_tendered) : 0, change_amount: i === 0 ? num(sale.change_due) : 0,
    received_at: at, reference_no: e.reference_no ?? null,
  }));
}

export function voidInvoice(tenant, invoice, reason) {
  if (invoice.status === 'voided') return false;
  restoreItems(tenant, invoice.store_id, invoice.items);
  invoice.status = 'voided';
  invoice.voided_at = nowIso();
  invoice.void_reason = reason;
  return true;
}
