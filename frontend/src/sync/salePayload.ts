// The server form of a queued sale, and finding a stored line's product again.
import type { CatalogProduct, CompletedSale, CompletedSaleLine } from "../state/types";

export interface SyncSaleLine {
  product_id: number;
  product_name: string;
  product_sku: string;
  generic_name: string;
  composition: string;
  rack_no: string;
  unit_label: string;
  pack_qty: number;
  is_loose: boolean;
  inventory_id: number;
  batch_no: string;
  expiry_date: string;
  quantity: number;
  mrp: number;
  price: number;
  gst_percent: number;
  item_discount_type: "amount" | "percent";
  item_discount_value: number;
  allocation_mode: "fifo" | "manual";
  fifo_group_id: string | null;
  is_fifo_split: boolean;
  serial_unit_ids: number[];
  serial_numbers: string[];
  line_subtotal: number;
  manual_discount_amount: number;
  overall_discount_share: number;
  loyalty_discount_share: number;
  total_discount_amount: number;
  taxable_amount: number;
  gst_amount: number;
  line_total: number;
  effective_unit_price: number;
}

export type SyncSalePayload = Record<string, unknown> & {
  reference: string;
  local_transaction_id: string;
  store_id: unknown;
  lines: SyncSaleLine[];
};

/** The part of a queued record the payload is built from. */
export interface QueuedSaleInput {
  saleRef: string;
  queuedAt: string;
  payload: CompletedSale;
}

type Loose = Record<string, unknown>;

const finite = (value: unknown): number => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const count = (value: unknown): number => Math.max(0, Math.round(finite(value)));
const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const textOrNull = (value: unknown): string | null => text(value) || null;
const key = (value: unknown): string => text(value).toLocaleLowerCase();

function only<T>(list: T[]): T | null {
  return list.length === 1 ? list[0] : null;
}

export function matchCatalogProduct(
  line: Partial<CompletedSaleLine>,
  catalog: readonly CatalogProduct[],
): CatalogProduct | null {
  const id = count(line.productId);
  if (id > 0) {
    const byId = catalog.find((product) => product.id === id);
    if (byId) return byId;
  }
  const name = key(line.productName);
  const sku = key(line.productSku);
  if (sku) {
    const bySku = catalog.filter((product) => key(product.sku) === sku);
    const one = only(bySku);
    if (one) return one;
    if (bySku.length > 1 && name) {
      const named = only(bySku.filter((product) => key(product.name) === name));
      if (named) return named;
    }
  }
  if (!name) return null;
  const byName = catalog.filter((product) => key(product.name) === name);
  if (byName.length === 1) return byName[0];
  const generic = key(line.productGenericName);
  if (byName.length > 1 && generic) {
    const byGeneric = byName.filter((product) => key(product.genericName) === generic);
    if (byGeneric.length === 1) return byGeneric[0];
    const composition = key(line.productComposition);
    if (byGeneric.length > 1 && composition) {
      return only(byGeneric.filter((product) => key(product.composition) === composition));
    }
  }
  return null;
}

function uniqueIn<T>(values: T[]): T[] {
  const seen = new Set<T>();
  return values.filter((value) => (seen.has(value) ? false : (seen.add(value), true)));
}

function toSyncLine(raw: CompletedSaleLine, catalog: readonly CatalogProduct[]): SyncSaleLine {
  const line = raw as unknown as Loose;
  const match = matchCatalogProduct(raw, catalog);
  const fallback = (value: unknown, own: string | undefined): string => text(value) || own || "";
  const pack = count(line.packQty);
  return {
    product_id: match ? match.id : count(line.productId),
    product_name: fallback(line.productName, match?.name),
    product_sku: fallback(line.productSku, match?.sku),
    generic_name: fallback(line.productGenericName, match?.genericName),
    composition: fallback(line.productComposition, match?.composition),
    rack_no: fallback(line.rackNo, match?.rackNo),
    unit_label: fallback(line.unitLabel, match?.unitLabel),
    pack_qty: pack > 0 ? pack : match?.packQty || 1,
    is_loose: typeof line.isLoose === "boolean" ? line.isLoose : match ? Boolean(match.isLoose) : false,
    inventory_id: count(line.inventoryId),
    batch_no: text(line.batchNo),
    expiry_date: text(line.expiryDate),
    quantity: finite(line.quantity),
    mrp: finite(line.mrp),
    price: line.price !== undefined ? finite(line.price) : finite(line.rate),
    gst_percent: finite(line.gstRate),
    item_discount_type: line.itemDiscountType === "amount" ? "amount" : "percent",
    item_discount_value: finite(line.itemDiscountValue),
    allocation_mode: line.allocationMode === "fifo" ? "fifo" : "manual",
    fifo_group_id: textOrNull(line.fifoGroupId),
    is_fifo_split: Boolean(line.isFifoSplit),
    serial_unit_ids: uniqueIn((Array.isArray(line.serialUnitIds) ? line.serialUnitIds : []).map(count).filter((n) => n > 0)),
    serial_numbers: uniqueIn((Array.isArray(line.serialNumbers) ? line.serialNumbers : []).map(text).filter(Boolean)),
    line_subtotal: finite(line.lineSubtotal),
    manual_discount_amount: finite(line.manualDiscountAmount),
    overall_discount_share: finite(line.overallDiscountShare),
    loyalty_discount_share: finite(line.loyaltyDiscountShare),
    total_discount_amount: finite(line.totalDiscountAmount),
    taxable_amount: finite(line.taxableAmount),
    gst_amount: finite(line.gstAmount),
    line_total: finite(line.lineTotal),
    effective_unit_price: finite(line.effectiveUnitPrice),
  };
}

function putText(target: Loose, name: string, value: unknown): void {
  const t = text(value);
  if (t) target[name] = t;
}

function customerOf(sale: Loose): Loose | null {
  const c = sale.customer as Loose | null | undefined;
  if (!c || typeof c !== "object") return null;
  const out: Loose = { id: count(c.id), name: text(c.name), phone: text(c.phone) };
  putText(out, "email", c.email);
  putText(out, "gst_no", c.gstNo);
  putText(out, "state", c.state);
  putText(out, "address", c.address);
  out.is_default = Boolean(c.isDefault);
  return out;
}

function doctorOf(sale: Loose): Loose | null {
  const d = sale.doctor as Loose | null | undefined;
  if (!d || typeof d !== "object") return null;
  const out: Loose = { id: count(d.id), name: text(d.name), phone: text(d.phone) };
  putText(out, "address", d.address);
  putText(out, "specialty", d.specialty);
  out.is_default = Boolean(d.isDefault);
  return out;
}

function resolutionsOf(sale: Loose): Loose[] {
  const list = Array.isArray(sale.serialConflictResolutions) ? (sale.serialConflictResolutions as Loose[]) : [];
  return list.map((r) => {
    const previous = count(r?.previousSerialUnitId);
    return {
      resolved_at: r?.resolvedAt,
      line_index: count(r?.lineIndex),
      product_id: count(r?.productId),
      product_name: text(r?.productName),
      previous_serial_unit_id: previous === 0 ? null : previous,
      previous_serial_number: text(r?.previousSerialNumber),
      replacement_serial_unit_id: count(r?.replacementSerialUnitId),
      replacement_serial_number: text(r?.replacementSerialNumber),
    };
  });
}

export function toSyncSalePayload(record: QueuedSaleInput, catalog: readonly CatalogProduct[]): SyncSalePayload {
  const sale = (record.payload ?? {}) as unknown as Loose;
  const totals = (sale.totals ?? {}) as Loose;
  const discount = (sale.discountContext ?? {}) as Loose;
  const out: Loose = {
    reference: text(sale.reference) || record.saleRef,
    local_transaction_id: text(sale.localTransactionId) || record.saleRef,
  };
  putText(out, "invoice_no", sale.billNo);
  putText(out, "financial_year", sale.financialYear);
  out.store_id = sale.storeId === undefined ? null : sale.storeId;
  putText(out, "place_of_supply", sale.placeOfSupply);
  out.completed_at = text(sale.completedAt) || record.queuedAt;
  out.payment_mode = text(sale.paymentMode) || "Cash";
  out.payment_entries = (Array.isArray(sale.paymentEntries) ? (sale.paymentEntries as Loose[]) : []).map((e) => ({
    payment_mode: text(e?.paymentMode) || "Cash",
    amount: finite(e?.amount),
    reference_no: textOrNull(e?.referenceNo),
    notes: textOrNull(e?.notes),
  }));
  out.payment_notes = textOrNull(sale.paymentNotes);
  out.cash_tendered = finite(sale.cashTendered);
  out.change_due = finite(sale.changeDue);
  out.paid_amount = finite(sale.paidAmount);
  out.remaining_amount = finite(sale.remainingAmount);
  out.customer_id = sale.customerId === undefined ? null : sale.customerId;
  out.customer_name = text(sale.customerName);
  out.customer_phone = text(sale.customerPhone);
  out.customer_search = text(sale.customerSearch);
  out.customer = customerOf(sale);
  out.patient_name = text(sale.patientName);
  out.doctor_id = sale.doctorId === undefined ? null : sale.doctorId;
  out.doctor_name = text(sale.doctorName);
  out.doctor = doctorOf(sale);
  out.totals = {
    subtotal: finite(totals.subtotal),
    item_discount_amount: finite(totals.itemDiscountAmount),
    bill_discount: finite(totals.billDiscount),
    bill_discount_amount: finite(totals.billDiscountAmount),
    loyalty_discount: finite(totals.loyaltyDiscount),
    discount_amount: finite(totals.discountAmount),
    taxable_amount: finite(totals.taxableValue),
    gst_amount: finite(totals.gstAmount),
    total: finite(totals.total),
    summary_item_count: count(totals.summaryItemCount),
    summary_quantity: finite(totals.summaryQuantity),
  };
  out.discount_context = {
    overall_discount_type: discount.overallDiscountType === "amount" ? "amount" : "percent",
    overall_discount_value: finite(discount.overallDiscountValue),
    loyalty_redeem_points: count(discount.loyaltyRedeemPoints),
    loyalty_discount_amount: finite(discount.loyaltyDiscountAmount),
  };
  out.serial_conflict_resolutions = resolutionsOf(sale);
  out.lines = (Array.isArray(sale.lines) ? (sale.lines as CompletedSaleLine[]) : []).map((line) =>
    toSyncLine(line, catalog),
  );
  return out as SyncSalePayload;
}
