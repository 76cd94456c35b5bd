// The body of an invoice update: the edited bill in the server's snake_case
// form, with the payment as the server recorded it. What was paid stays; what
// is still due is the rest of the new total.
import { lineDisplayAmount, roundMoney } from "../state/money";
import type { PosState } from "../state/posState";
import type { PostedInvoice } from "../state/postedInvoice";
import { allowsBillDiscount, allowsItemDiscount } from "../state/totals";
import type { CartLine, CartTotals, CatalogProduct } from "../state/types";

export type UpdateBillState = Pick<
  PosState,
  | "cart"
  | "catalog"
  | "customers"
  | "doctors"
  | "selectedCustomerId"
  | "customerName"
  | "placeOfSupply"
  | "patientName"
  | "selectedDoctorId"
  | "doctorName"
  | "overallDiscountType"
  | "overallDiscountValue"
  | "loyaltyRedeemPoints"
  | "posDiscountMode"
  | "posPricesIncludeGst"
>;

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/**
 * The sentence that refuses an edit whose new total is below what the
 * customer has already paid, or null. Money goes back through a return.
 */
export function paidAboveTotalRefusal(invoice: PostedInvoice, totals: Pick<CartTotals, "total">): string | null {
  const paid = roundMoney(invoice.paid_amount);
  if (roundMoney(totals.total) >= paid) return null;
  return `The new total of ${invoice.invoice_no} is below the amount already paid. Record a sales return to give money back instead of lowering the invoice.`;
}

function lineOf(line: CartLine, product: CatalogProduct | undefined, totals: CartTotals, itemDiscounts: boolean, pricesIncludeGst: boolean) {
  const b = totals.lineBreakdownById[line.lineId];
  const lineTotal = b?.lineTotal ?? roundMoney(line.quantity * line.rate);
  const taxable = b?.taxableAmount ?? 0;
  const inventoryId = Number(line.batchId);
  const ids = [...new Set((line.serialUnitIds ?? []).map(Number).filter((id) => Number.isSafeInteger(id) && id > 0))];
  const numbers = [...new Set((line.serialNumbers ?? []).map(text).filter(Boolean))];
  return {
    product_id: line.productId,
    product_name: line.productName,
    product_sku: product?.sku || null,
    generic_name: product?.genericName || null,
    composition: product?.composition || null,
    rack_no: line.rackNo || product?.rackNo || null,
    pack_qty: Math.max(1, Number(line.packQty) || Number(product?.packQty) || 1),
    unit_label: line.unitLabel || product?.unitLabel || "Unit",
    is_loose: typeof line.isLoose === "boolean" ? line.isLoose : Boolean(product?.isLoose),
    rx_required: typeof line.rxRequired === "boolean" ? line.rxRequired : Boolean(product?.rxRequired),
    inventory_id: Number.isSafeInteger(inventoryId) && inventoryId > 0 ? inventoryId : null,
    batch_no: line.batchNo || null,
    expiry_date: line.expiryDate || null,
    quantity: line.quantity,
    price: line.rate,
    gst_percent: line.gstRate,
    mrp: line.mrp || 0,
    item_discount_type: line.itemDiscountType,
    item_discount_value: itemDiscounts ? line.itemDiscountValue : 0,
    allocation_mode: line.allocationMode,
    fifo_group_id: line.fifoGroupId,
    is_fifo_split: line.isFifoSplit,
    // The units the edited line sells: the server checks and moves them.
    serial_unit_ids: ids,
    serial_numbers: numbers,
    line_subtotal: b?.lineSubtotal ?? roundMoney(line.quantity * line.rate),
    manual_discount_amount: b?.manualDiscountAmount ?? 0,
    overall_discount_share: b?.overallDiscountShare ?? 0,
    loyalty_discount_share: b?.loyaltyDiscountShare ?? 0,
    total_discount_amount: b?.totalDiscountAmount ?? 0,
    taxable_amount: taxable,
    gst_amount: b?.gstAmount ?? 0,
    line_total: lineTotal,
    effective_unit_price: line.quantity > 0 ? roundMoney(lineDisplayAmount(taxable, lineTotal, pricesIncludeGst) / line.quantity) : 0,
  };
}

export function buildPostedInvoiceUpdate(
  invoice: PostedInvoice,
  totals: CartTotals,
  bill: UpdateBillState,
  options: { storeId: number | null; now: Date },
) {
  const customer = bill.customers.find((c) => c.id === bill.selectedCustomerId) ?? null;
  const doctor = bill.doctors.find((d) => d.id === bill.selectedDoctorId) ?? null;
  const typed = text(bill.customerName);
  const paid = roundMoney(invoice.paid_amount);
  const byId = new Map(bill.catalog.map((p) => [p.id, p]));
  const itemDiscounts = allowsItemDiscount(bill);
  return {
    reference: invoice.invoice_no,
    store_id: options.storeId,
    place_of_supply: bill.placeOfSupply,
    completed_at: invoice.posted_at || options.now.toISOString(),
    payment_mode: invoice.payment_mode_label,
    payment_notes: invoice.payment_notes,
    cash_tendered: invoice.tendered_amount,
    change_due: invoice.change_due,
    paid_amount: paid,
    // The rest of the new total, so paid and remaining always make up the total.
    remaining_amount: roundMoney(Math.max(0, totals.total - paid)),
    customer_id: bill.selectedCustomerId,
    customer_name: customer?.name || typed || "Walk-in Customer",
    customer_phone: customer?.phone || "",
    customer_search: typed,
    customer: customer
      ? {
          id: customer.id,
          name: customer.name,
          phone: customer.phone,
          email: customer.email ?? null,
          gst_no: customer.gstNo ?? null,
          state: customer.state,
          address: customer.address,
          is_default: customer.isDefault,
        }
      : null,
    patient_name: text(bill.patientName),
    doctor_id: bill.selectedDoctorId,
    doctor_name: doctor?.name || text(bill.doctorName),
    doctor: doctor
      ? { id: doctor.id, name: doctor.name, phone: doctor.phone, address: doctor.address, specialty: doctor.specialty, is_default: doctor.isDefault }
      : null,
    totals: {
      subtotal: totals.subtotal,
      item_discount_amount: totals.itemDiscountAmount,
      bill_discount: totals.billDiscount,
      bill_discount_amount: totals.billDiscountAmount,
      loyalty_discount: totals.loyaltyDiscount,
      discount_amount: totals.discountAmount,
      taxable_amount: totals.taxableValue,
      gst_amount: totals.gstAmount,
      total: totals.total,
      summary_item_count: totals.summaryItemCount,
      summary_quantity: totals.summaryQuantity,
    },
    discount_context: {
      overall_discount_type: bill.overallDiscountType,
      overall_discount_value: allowsBillDiscount(bill) ? bill.overallDiscountValue : 0,
      loyalty_redeem_points: bill.loyaltyRedeemPoints,
      loyalty_discount_amount: totals.loyaltyDiscount,
    },
    lines: bill.cart.map((line) => lineOf(line, byId.get(line.productId), totals, itemDiscounts, bill.posPricesIncludeGst)),
  };
}

export type PostedInvoiceUpdate = ReturnType<typeof buildPostedInvoiceUpdate>;
