// One sale as the upload sends it, for seeding the fake tenant with invoices.
export function saleBody(reference: string, overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    reference, local_transaction_id: reference, store_id: 1, completed_at: new Date().toISOString(),
    payment_mode: "Cash", payment_entries: [{ payment_mode: "Cash", amount: 60, reference_no: null, notes: null }],
    payment_notes: null, cash_tendered: 100, change_due: 40, paid_amount: 60, remaining_amount: 0,
    customer_id: null, customer_name: "Walk-in Customer", customer_phone: "", customer_search: "", customer: null,
    patient_name: "", doctor_id: null, doctor_name: "", doctor: null,
    totals: { subtotal: 60, item_discount_amount: 0, bill_discount: 0, bill_discount_amount: 0, loyalty_discount: 0, discount_amount: 0, taxable_amount: 53.57, gst_amount: 6.43, total: 60, summary_item_count: 1, summary_quantity: 2 },
    discount_context: { overall_discount_type: "percent", overall_discount_value: 0, loyalty_redeem_points: 0, loyalty_discount_amount: 0 },
    serial_conflict_resolutions: [],
    lines: [{
      product_id: 1001, product_name: "Paracetamol 650mg", product_sku: "PCM-650", generic_name: "Paracetamol", composition: "", rack_no: "A1", unit_label: "Strip",
      pack_qty: 10, is_loose: false, inventory_id: 5002, batch_no: "PCM2402", expiry_date: "", quantity: 2, mrp: 32, price: 30, gst_percent: 12,
      item_discount_type: "percent", item_discount_value: 0, allocation_mode: "fifo", fifo_group_id: null, is_fifo_split: false,
      serial_unit_ids: [], serial_numbers: [], line_subtotal: 60, manual_discount_amount: 0, overall_discount_share: 0, loyalty_discount_share: 0,
      total_discount_amount: 0, taxable_amount: 53.57, gst_amount: 6.43, line_total: 60, effective_unit_price: 30,
    }],
    ...overrides,
  };
}
