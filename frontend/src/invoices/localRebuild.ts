// A queued sale rebuilt into the server's invoice form, so the billing screen
// and the detail pane can show it while it exists only on this device.
import { normalizeStateCode } from "../state/gstStates";
import { toFiniteNumber } from "../state/money";
import type { PostedInvoice, PostedInvoiceItem } from "../state/postedInvoice";
import type { CompletedSaleLine } from "../state/types";
import { tenantDateOf, WALK_IN } from "./entries";
import type { InvoiceListEntry, LocalInvoiceEntry } from "./types";

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const num = (value: unknown): number => toFiniteNumber(value);
const orNull = (value: unknown): string | null => trimmed(value) || null;

export interface RebuildContext {
  /** The store's own GST state code. */
  supplierStateCode: string;
  /** The tenant's time zone: the sale date is its calendar day. */
  timeZone: string | null | undefined;
}

/** CGST and SGST halves in paise, the odd paisa to SGST; across states all of it is IGST. */
export function gstSplit(gstAmount: number, supplier: string, place: string) {
  const paise = Math.max(0, Math.round(gstAmount * 100));
  const inter = supplier !== "" && place !== "" && supplier !== place;
  if (inter) return { inter, cgst: 0, sgst: 0, igst: paise / 100 };
  const half = Math.floor(paise / 2);
  return { inter, cgst: half / 100, sgst: (paise - half) / 100, igst: 0 };
}

function rebuildItem(line: CompletedSaleLine & { lineId?: unknown }, k: number): PostedInvoiceItem {
  const serials = Array.isArray(line.serialNumbers) ? line.serialNumbers.map(trimmed).filter(Boolean) : [];
  const item: PostedInvoiceItem = {
    id: -(k + 1),
    row_id: trimmed(line.lineId) || String(k + 1),
    product_id: num(line.productId),
    product_name: trimmed(line.productName),
    product_sku: orNull(line.productSku),
    generic_name: orNull(line.productGenericName),
    composition: orNull(line.productComposition),
    rack_no: orNull(line.rackNo),
    pack_qty: num(line.packQty) || 1,
    unit: trimmed(line.unitLabel) || "Unit",
    is_loose: Boolean(line.isLoose),
    rx_required: Boolean(line.rxRequired),
    use_manual_batch: line.allocationMode !== "fifo",
    is_fifo_split: Boolean(line.isFifoSplit),
    fifo_group_id: orNull(line.fifoGroupId),
    fifo_locked: false,
    inventory_id: null,
    batch_no: trimmed(line.batchNo),
    expiry_date: orNull(line.expiryDate),
    quantity: num(line.quantity),
    quantity_confirmed: true,
    mrp: num(line.mrp),
    purchase_price: 0,
    sale_discount_percent: 0,
    item_discount_type: line.itemDiscountType === "amount" ? "amount" : "percent",
    item_discount_value: num(line.itemDiscountValue),
    manual_discount_amount: num(line.manualDiscountAmount),
    overall_discount_share: num(line.overallDiscountShare),
    loyalty_discount_share: num(line.loyaltyDiscountShare),
    total_discount_amount: num(line.totalDiscountAmount),
    line_subtotal: num(line.lineSubtotal),
    price: num(line.rate),
    gst_percent: num(line.gstRate),
    taxable_amount: num(line.taxableAmount),
    gst_amount: num(line.gstAmount),
    line_total: num(line.lineTotal),
    effective_unit_price: num(line.effectiveUnitPrice) || num(line.rate),
  };
  if (serials.length) item.serial_numbers = serials;
  return item;
}

/** The invoice of a local entry; `list` is the local list newest first (its neighbours are Previous and Next). */
export function postedInvoiceFromLocalEntry(
  rc: RebuildContext,
  entry: InvoiceListEntry,
  list: readonly InvoiceListEntry[],
): PostedInvoice | null {
  const p = (entry as Partial<LocalInvoiceEntry>).localPayload;
  if (!p || typeof p !== "object") return null;
  const pos = list.findIndex((e) => e.id === entry.id);
  const previous = pos >= 0 ? list[pos + 1] ?? null : null;
  const next = pos > 0 ? list[pos - 1] ?? null : null;
  const posted = trimmed(p.syncedAt) || trimmed(p.completedAt) || trimmed(entry.postedAt) || null;
  const totals = (p.totals ?? {}) as Partial<typeof p.totals>;
  const gst = num(totals.gstAmount);
  const supplier = normalizeStateCode(rc.supplierStateCode);
  const place = normalizeStateCode(p.placeOfSupply) || supplier;
  const split = gstSplit(gst, supplier, place);
  const lines = Array.isArray(p.lines) ? p.lines : [];
  const discount = (p.discountContext ?? {}) as Partial<typeof p.discountContext>;
  const voided = trimmed(p.voidedAt) !== "";
  const customerId = num(p.customerId);
  const snapshot = p.customer && typeof p.customer === "object" ? p.customer : null;
  return {
    id: entry.id,
    invoice_no: entry.invoiceNo,
    posted_at: posted,
    posted_at_label: entry.postedAtLabel,
    sale_date: posted ? tenantDateOf(posted, rc.timeZone) ?? "" : "",
    payment_method: trimmed(p.paymentMode),
    payment_mode_label: trimmed(p.paymentMode) || "-",
    item_summary: entry.itemSummary,
    item_count: lines.length,
    subtotal: num(totals.subtotal),
    discount_amount: num(totals.discountAmount),
    taxable_amount: num(totals.taxableValue),
    gst_amount: gst,
    supplier_state_code: supplier || null,
    place_of_supply: place || null,
    tax_supply_type: split.inter ? "inter_state" : "intra_state",
    cgst_amount: split.cgst,
    sgst_amount: split.sgst,
    igst_amount: split.igst,
    round_off: 0,
    total: totals.total === undefined ? entry.total : num(totals.total),
    paid_amount: num(p.paidAmount),
    tendered_amount: num(p.paidAmount),
    balance_amount: num(p.remainingAmount),
    change_due: num(p.changeDue),
    loyalty_points_redeemed: num(discount.loyaltyRedeemPoints),
    loyalty_discount_amount: num(discount.loyaltyDiscountAmount),
    loyalty_points_earned: 0,
    patient_name: orNull(p.patientName),
    doctor_name: orNull(p.doctorName),
    doctor_id: p.doctorId ?? null,
    payment_notes: p.paymentNotes ?? null,
    customer: customerId
      ? {
          id: customerId,
          name: trimmed(p.customerName) || WALK_IN,
          phone: trimmed(p.customerPhone),
          gst_no: snapshot?.gstNo ?? null,
          state: snapshot?.state ?? null,
          address: snapshot?.address ?? null,
        }
      : null,
    status: voided ? "voided" : "posted",
    voided_at: orNull(p.voidedAt),
    void_reason: orNull(p.voidReason),
    can_void: false,
    can_edit: false,
    edit_tooltip: "Reconnect to edit this locally cached invoice.",
    edit_path: null,
    discount_context: {
      overall_discount_type: discount.overallDiscountType === "amount" ? "amount" : "percent",
      overall_discount_value: num(discount.overallDiscountValue),
      loyalty_redeem_points: num(discount.loyaltyRedeemPoints),
      loyalty_discount_amount: num(discount.loyaltyDiscountAmount),
    },
    items: lines.map(rebuildItem),
    navigation: {
      previous_id: previous?.id ?? null,
      previous_invoice_no: previous?.invoiceNo ?? null,
      next_id: next?.id ?? null,
      next_invoice_no: next?.invoiceNo ?? null,
    },
    sales_return: {
      show_action: !voided,
      can_create: false,
      tooltip: "Reconnect to validate return eligibility and create a sales return.",
      create_path: null,
      count: 0,
      latest_return_no: null,
    },
  };
}
