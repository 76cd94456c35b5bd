// Freezing the active bill into its CompletedSale and its CheckoutSummary.
import { formatDateTime, nowIsoText } from "../state/dates";
import { isOfflineConnection } from "../state/display";
import { lineDisplayAmount, roundMoney, toFiniteNumber } from "../state/money";
import { allowsBillDiscount, allowsItemDiscount, loyaltyPointsEarned, toSaleTotals } from "../state/totals";
import type {
  CartLine,
  CartTotals,
  CheckoutSummary,
  CompletedSale,
  CompletedSaleLine,
  CustomerSnapshot,
  DoctorSnapshot,
} from "../state/types";
import { getSelectedCustomer, getSelectedDoctor, isLoyaltyActive } from "./clamps";
import type { PaymentContext } from "./context";
import { buildInvoiceProfile } from "./invoiceProfile";
import { appliedExchangeCredit, remainingExchangeCredit, type PaymentSummary } from "./paymentQueries";
import type { PostedItem } from "../sync/syncNow";

export interface SaleContext extends Pick<PaymentContext, "state" | "vars"> {
  hooks: { now(): Date };
}

const walkIn = "Walk-in Customer";

function present(value: unknown): string {
  return typeof value === "string" && value !== "" ? value : "";
}

export function buildQueuedCheckoutSummary(
  ctx: SaleContext,
  reference: string,
  billNumber: string | null,
  payment: PaymentSummary,
  totals: CartTotals,
): CheckoutSummary {
  const s = ctx.state;
  const customer = getSelectedCustomer(ctx);
  const doctor = getSelectedDoctor(ctx);
  const offline = isOfflineConnection(s.connection);
  return {
    status: "queued",
    title: payment.balanceAmount > 0 ? "Bill Saved Locally" : "Payment Saved Locally",
    subtitle: offline
      ? "This invoice is waiting for the device to reconnect before sync."
      : "This invoice is saved locally first and will sync automatically in the background.",
    reference,
    invoiceId: null,
    invoiceNumber: billNumber,
    postedAtLabel: billNumber ? formatDateTime(ctx.hooks.now()) : null,
    paymentMethod: payment.displayMode,
    totalAmount: totals.total,
    paidAmount: payment.paidAmount,
    billDiscountAmount: totals.billDiscountAmount,
    loyaltyDiscountAmount: totals.loyaltyDiscount,
    loyaltyPointsRedeemed: s.loyaltyRedeemPoints,
    loyaltyPointsEarned: isLoyaltyActive(ctx) ? loyaltyPointsEarned(totals.total, s) : 0,
    tenderedAmount: payment.cashTendered,
    changeDue: payment.changeDue,
    remainingAmount: payment.balanceAmount,
    customerName: customer?.name || s.customerName.trim() || walkIn,
    customerPhone: customer?.phone ?? "",
    patientName: s.patientName.trim(),
    doctorName: doctor?.name || s.doctorName.trim(),
    itemCount: totals.summaryItemCount,
    quantityTotal: totals.summaryQuantity,
    paymentBreakdown: payment.entries.map((entry) => ({
      paymentMode: entry.paymentMode,
      amount: entry.amount,
      referenceNo: entry.referenceNo,
    })),
    paymentNotes: ctx.vars.paymentNotes.trim(),
    exchangeCreditAmount: appliedExchangeCredit(ctx, totals.total),
    exchangeSalesReturnNo: s.exchangeContext?.salesReturnNo ?? null,
    refundDueAmount: remainingExchangeCredit(ctx, totals.total),
    infoNote: offline
      ? "The invoice is stored locally and will sync automatically once the device reconnects."
      : "The invoice is saved locally first and will sync automatically in the background.",
  };
}

function lineSerials(line: CartLine): { ids: number[]; numbers: string[] } {
  const ids = Array.isArray(line.serialUnitIds) && line.serialUnitIds.length > 0
    ? [...line.serialUnitIds]
    : line.serialUnitId !== null && line.serialUnitId !== undefined ? [line.serialUnitId] : [];
  const numbers = Array.isArray(line.serialNumbers) && line.serialNumbers.length > 0
    ? [...line.serialNumbers]
    : line.serialNumber ? [line.serialNumber] : [];
  return { ids, numbers };
}

function inventoryIdOf(batchId: unknown): number | null {
  const n = Number(batchId);
  return Number.isFinite(n) && n !== 0 && batchId !== "" && batchId !== null ? n : null;
}

function completedLine(ctx: SaleContext, line: CartLine, totals: CartTotals): CompletedSaleLine {
  const s = ctx.state;
  const product = s.catalog.find((p) => p.id === line.productId);
  const b = totals.lineBreakdownById[line.lineId];
  const quantity = toFiniteNumber(line.quantity);
  const plain = roundMoney(quantity * toFiniteNumber(line.rate));
  const lineTotal = b ? b.lineTotal : plain;
  const taxableAmount = b ? b.taxableAmount : 0;
  const serials = lineSerials(line);
  const packQty = toFiniteNumber(line.packQty) || toFiniteNumber(product?.packQty) || 1;
  return {
    productId: line.productId,
    productName: line.productName,
    productSku: present(product?.sku),
    productGenericName: present(product?.genericName),
    productComposition: present(product?.composition),
    rackNo: present(line.rackNo) || present(product?.rackNo),
    packQty: Math.max(1, packQty),
    unitLabel: present(line.unitLabel) || present(product?.unitLabel) || "Unit",
    isLoose: typeof line.isLoose === "boolean" ? line.isLoose : Boolean(product?.isLoose),
    rxRequired: typeof line.rxRequired === "boolean" ? line.rxRequired : Boolean(product?.rxRequired),
    inventoryId: inventoryIdOf(line.batchId),
    batchNo: line.batchNo,
    expiryDate: line.expiryDate,
    quantity: line.quantity,
    mrp: toFiniteNumber(line.mrp),
    rate: line.rate,
    gstRate: line.gstRate,
    itemDiscountType: line.itemDiscountType,
    itemDiscountValue: allowsItemDiscount(s) ? line.itemDiscountValue : 0,
    allocationMode: line.allocationMode,
    fifoGroupId: line.fifoGroupId ?? null,
    isFifoSplit: Boolean(line.isFifoSplit),
    serialUnitIds: serials.ids,
    serialNumbers: serials.numbers,
    lineSubtotal: b ? b.lineSubtotal : plain,
    manualDiscountAmount: b ? b.manualDiscountAmount : 0,
    overallDiscountShare: b ? b.overallDiscountShare : 0,
    loyaltyDiscountShare: b ? b.loyaltyDiscountShare : 0,
    totalDiscountAmount: b ? b.totalDiscountAmount : 0,
    taxableAmount,
    gstAmount: b ? b.gstAmount : 0,
    lineTotal,
    effectiveUnitPrice:
      quantity > 0 ? roundMoney(lineDisplayAmount(taxableAmount, lineTotal, s.posPricesIncludeGst) / quantity) : 0,
  };
}

function customerSnapshot(ctx: SaleContext): CustomerSnapshot | null {
  const c = getSelectedCustomer(ctx);
  if (!c) return null;
  return { id: c.id, name: c.name, phone: c.phone, email: c.email, gstNo: c.gstNo, state: c.state, address: c.address, isDefault: c.isDefault };
}

function doctorSnapshot(ctx: SaleContext): DoctorSnapshot | null {
  const d = getSelectedDoctor(ctx);
  if (!d) return null;
  return { id: d.id, name: d.name, phone: d.phone, address: d.address, specialty: d.specialty, isDefault: d.isDefault };
}

export function buildCompletedSale(
  ctx: SaleContext,
  reference: string,
  localTransactionId: string,
  billNumber: string | null,
  financialYear: string | null,
  payment: PaymentSummary,
  totals: CartTotals,
  summary: CheckoutSummary,
): CompletedSale {
  const s = ctx.state;
  const store = ctx.vars.bootstrapPayload?.selected_store ?? null;
  const profile = buildInvoiceProfile(ctx);
  const sale: Record<string, unknown> = { reference, localTransactionId };
  if (billNumber) sale.billNo = billNumber;
  if (financialYear) sale.financialYear = financialYear;
  sale.storeId = store ? store.id : null;
  sale.storeName = store?.name || s.storeName;
  sale.placeOfSupply = s.placeOfSupply;
  sale.completedAt = nowIsoText(ctx.hooks.now());
  if (profile) sale.invoiceProfile = profile;
  Object.assign(sale, {
    paymentMode: payment.displayMode,
    paymentEntries: payment.entries.map((entry) => ({
      paymentMode: entry.paymentMode,
      amount: entry.amount,
      referenceNo: entry.referenceNo,
      notes: entry.notes,
    })),
    paymentNotes: ctx.vars.paymentNotes.trim() || null,
    cashTendered: payment.cashTendered,
    changeDue: payment.changeDue,
    paidAmount: payment.paidAmount,
    remainingAmount: payment.balanceAmount,
    customerId: s.selectedCustomerId,
    customerName: summary.customerName,
    customerPhone: summary.customerPhone,
    customerSearch: s.customerName.trim(),
    customer: customerSnapshot(ctx),
    patientName: summary.patientName,
    doctorId: s.selectedDoctorId,
    doctorName: summary.doctorName,
    doctor: doctorSnapshot(ctx),
    exchangeContext: s.exchangeContext ? { ...s.exchangeContext } : null,
    totals: toSaleTotals(totals),
    discountContext: {
      overallDiscountType: s.overallDiscountType,
      overallDiscountValue: allowsBillDiscount(s) ? s.overallDiscountValue : 0,
      loyaltyRedeemPoints: s.loyaltyRedeemPoints,
      loyaltyDiscountAmount: totals.loyaltyDiscount,
    },
    lines: s.cart.map((line) => completedLine(ctx, line, totals)),
  });
  return sale as unknown as CompletedSale;
}

/** The server's answer for one synced bill, in either key style. */
export type PostedAnswer = Omit<PostedItem, "reference">;

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/** The "posted" form of a queued summary once the server reports the bill synced. */
export function postedCheckoutSummary(summary: CheckoutSummary, item: PostedAnswer, now: Date): CheckoutSummary {
  const id = Number(item.saleId ?? item.sale_id);
  const credit = summary.remainingAmount > 0;
  const time = trimmed(item.syncedAt ?? item.synced_at);
  return {
    ...summary,
    status: "posted",
    title: credit ? "Billed Successfully" : "Paid Successfully",
    subtitle: credit ? "Credit invoice saved successfully." : "Payment captured successfully.",
    invoiceId: Number.isFinite(id) && id !== 0 ? id : null,
    invoiceNumber: trimmed(item.invoiceNo ?? item.invoice_no) || trimmed(summary.invoiceNumber) || summary.reference,
    postedAtLabel: formatDateTime(time || now.toISOString()),
    infoNote: "The billed items remain visible on the left and are now locked for editing.",
    syncError: null,
  };
}
