// One entry of a customer's transaction history, from a server invoice row or
// from a sale queued on this register, and the rules for which queued sales
// belong to a customer.
import { formatDateTime } from "../state/dates";
import { toFiniteNumber } from "../state/money";
import { readInvoiceListRow } from "../state/postedInvoice";
import { normalizeSearchText } from "../state/search";
import type { CompletedSale, Customer } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import { positiveSafeId } from "../tenant/pathIds";

export interface CustomerTransaction {
  invoiceId: number | null;
  saleRef: string;
  queuedAt: string;
  postedAtLabel: string;
  paymentMode: string;
  totalAmount: number;
  paidAmount: number;
  discountAmount: number;
  itemCount: number;
  quantityTotal: number;
  patientName: string;
  doctorName: string;
  itemSummary: string;
  linePreview: string[];
  statusLabel: string;
  statusTone: string;
  canOpenDetail: boolean;
}

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const num = (value: unknown): number => toFiniteNumber(value);

export function customerTransactionFromInvoiceRow(value: unknown): CustomerTransaction | null {
  const id = positiveSafeId((value as { id?: unknown } | null)?.id);
  if (id === null) return null;
  const numbered = trimmed((value as { invoice_no?: unknown }).invoice_no) !== "";
  const row = readInvoiceListRow(numbered ? value : { ...(value as object), invoice_no: `Transaction #${id}` });
  if (!row) return null;
  return {
    invoiceId: row.id,
    saleRef: row.invoice_no,
    queuedAt: row.posted_at ?? "",
    postedAtLabel: row.posted_at_label,
    paymentMode: row.payment_mode_label || "Unknown",
    totalAmount: row.total,
    paidAmount: row.paid_amount,
    discountAmount: 0,
    itemCount: 0,
    quantityTotal: 0,
    patientName: "",
    doctorName: "",
    itemSummary: row.item_summary,
    linePreview: row.item_summary ? [row.item_summary] : [],
    statusLabel: row.status_label,
    statusTone: row.status_tone,
    canOpenDetail: row.id > 0,
  };
}

function queuedStatus(p: CompletedSale): { label: string; tone: string } {
  if (trimmed(p.voidedAt)) return { label: "Void", tone: "danger" };
  if (p.voidRequested) return { label: "Void Pending", tone: "warning" };
  return num(p.remainingAmount) > 0 ? { label: "Due", tone: "warning" } : { label: "Paid", tone: "success" };
}

export function customerTransactionFromQueuedSale(record: PendingSaleRecord): CustomerTransaction | null {
  const p = record?.payload as CompletedSale | undefined;
  if (!p || typeof p !== "object" || Array.isArray(p)) return null;
  const invoiceId = positiveSafeId(p.syncedInvoiceId);
  const queuedAt = trimmed(p.syncedAt) || trimmed(record.syncedAt) || trimmed(record.queuedAt);
  const lines = Array.isArray(p.lines) ? p.lines : [];
  const names = lines.map((line) => trimmed(line?.productName)).filter(Boolean);
  const status = queuedStatus(p);
  return {
    invoiceId,
    saleRef: trimmed(p.syncedInvoiceNo) || trimmed(p.billNo) || trimmed(record.saleRef),
    queuedAt,
    postedAtLabel: formatDateTime(queuedAt),
    paymentMode: trimmed(p.paymentMode) || "Unknown",
    totalAmount: num(p.totals?.total),
    paidAmount: num(p.paidAmount),
    discountAmount: num(p.totals?.discountAmount),
    itemCount: num(p.totals?.summaryItemCount),
    quantityTotal: num(p.totals?.summaryQuantity),
    patientName: trimmed(p.patientName),
    doctorName: trimmed(p.doctorName),
    itemSummary: names.slice(0, 2).join(", "),
    linePreview: lines
      .filter((line) => trimmed(line?.productName) !== "")
      .slice(0, 3)
      .map((line) => (num(line.quantity) > 0 ? `${trimmed(line.productName)} x${num(line.quantity)}` : trimmed(line.productName))),
    statusLabel: status.label,
    statusTone: status.tone,
    canOpenDetail: invoiceId !== null,
  };
}

export function transactionKey(entry: CustomerTransaction): string {
  return [entry.invoiceId ?? "local", entry.saleRef, entry.queuedAt].join(":");
}

/** The list keeps its entries and order; new entries whose key is not there yet are appended. */
export function mergeCustomerTransactions(list: readonly CustomerTransaction[], entries: readonly CustomerTransaction[]): CustomerTransaction[] {
  const seen = new Set(list.map(transactionKey));
  const out = [...list];
  for (const entry of entries) {
    const key = transactionKey(entry);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(entry);
  }
  return out;
}

/**
 * The queued sale is the customer's when it names the customer's id; a sale
 * without a customer id (a walk-in name) when its name is the customer's.
 */
export function isCustomersSale(record: PendingSaleRecord, customer: Pick<Customer, "id" | "name">): boolean {
  const p = record?.payload as CompletedSale | undefined;
  if (!p || typeof p !== "object") return false;
  const id = Number(p.customerId);
  if (Number.isFinite(id) && id > 0) return id === customer.id;
  const name = normalizeSearchText(customer.name);
  return name !== "" && normalizeSearchText(p.customerName) === name;
}

/** The customer's queued sales as entries, in the queue's order (newest first). */
export function localCustomerTransactions(records: readonly PendingSaleRecord[], customer: Pick<Customer, "id" | "name">): CustomerTransaction[] {
  const out: CustomerTransaction[] = [];
  for (const record of records) {
    if (!isCustomersSale(record, customer)) continue;
    const entry = customerTransactionFromQueuedSale(record);
    if (entry) out.push(entry);
  }
  return out;
}
