// List entries: from a server row, from a loaded invoice and from a queued
// sale, with the local search and date tests and the merge of two lists.
import { tenantToday } from "../state/batches";
import { formatDateTime, parseDateValue } from "../state/dates";
import { toFiniteNumber } from "../state/money";
import type { InvoiceListRow, PostedInvoice } from "../state/postedInvoice";
import { isSyncFailedSale } from "../state/saleStatus";
import { normalizeSearchText } from "../state/search";
import type { CompletedSale } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import type { InvoiceStore } from "./context";
import { isLocalEntry, type InvoiceListEntry, type LocalInvoiceEntry } from "./types";
import { localStoreRead } from "../tenant/timeout";

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const num = (value: unknown): number => toFiniteNumber(value);

export const WALK_IN = "Walk-in Customer";
export const SYNC_FAILED = "Sync Failed";

export function invoiceListEntryFromRow(row: InvoiceListRow): InvoiceListEntry {
  return {
    id: row.id,
    invoiceNo: row.invoice_no,
    postedAt: row.posted_at,
    postedAtLabel: row.posted_at_label,
    customerName: row.customer_name,
    customerPhone: row.customer_phone,
    paymentModeLabel: row.payment_mode_label,
    itemSummary: row.item_summary,
    total: row.total,
    paidAmount: row.paid_amount,
    balanceAmount: row.balance_amount,
    statusLabel: row.status_label,
    statusTone: row.status_tone,
  };
}

export function invoiceListEntryFromInvoice(invoice: PostedInvoice): InvoiceListEntry {
  const voided = invoice.status === "voided";
  const due = invoice.balance_amount > 0;
  return {
    id: invoice.id,
    invoiceNo: invoice.invoice_no,
    postedAt: invoice.posted_at,
    postedAtLabel: invoice.posted_at_label,
    customerName: trimmed(invoice.customer?.name) || WALK_IN,
    customerPhone: trimmed(invoice.customer?.phone),
    paymentModeLabel: invoice.payment_mode_label,
    itemSummary: invoice.item_summary,
    total: invoice.total,
    paidAmount: invoice.paid_amount,
    balanceAmount: invoice.balance_amount,
    statusLabel: voided ? "Void" : due ? "Due" : "Paid",
    statusTone: voided ? "danger" : due ? "warning" : "success",
  };
}

/**
 * The reference folded to a negative 32-bit number: the same on every load
 * and every device. A character outside the basic plane counts once, by its
 * high surrogate.
 */
export function foldReference(reference: string): number {
  let h = 7;
  for (const ch of reference) h = (Math.imul(h, 31) + ch.charCodeAt(0)) | 0;
  return h === -2147483648 ? h : 0 - Math.abs(h);
}

function statusOf(record: PendingSaleRecord, syncedId: number): { label: string; tone: string } {
  const p = record.payload;
  const remaining = num(p.remainingAmount);
  if (trimmed(p.voidedAt)) return { label: "Void", tone: "danger" };
  if (isSyncFailedSale(record.status, p)) return { label: SYNC_FAILED, tone: "warning" };
  if (p.voidRequested) return { label: "Void Pending", tone: "warning" };
  if (syncedId > 0) return remaining > 0 ? { label: "Due", tone: "warning" } : { label: "Paid", tone: "success" };
  return { label: "Pending Sync", tone: "warning" };
}

/** The entry of one queued sale, or null when it has no label to show. Its id may still clash (see localInvoiceEntries). */
export function invoiceListEntryFromQueuedSale(record: PendingSaleRecord): LocalInvoiceEntry | null {
  const p = record?.payload as CompletedSale | undefined;
  if (!p || typeof p !== "object") return null;
  const syncedId = num(p.syncedInvoiceId);
  const ref = trimmed(record.saleRef);
  const label = trimmed(p.syncedInvoiceNo) || trimmed(p.billNo) || ref;
  if (label === "" || ref === "") return null;
  const postedAt = trimmed(p.syncedAt) || trimmed(p.completedAt) || trimmed(record.queuedAt) || null;
  const lines = Array.isArray(p.lines) ? p.lines : [];
  const status = statusOf(record, syncedId);
  return {
    id: syncedId !== 0 ? syncedId : foldReference(ref),
    invoiceNo: label,
    postedAt,
    postedAtLabel: formatDateTime(postedAt),
    customerName: trimmed(p.customerName) || WALK_IN,
    customerPhone: trimmed(p.customerPhone),
    paymentModeLabel: trimmed(p.paymentMode) || "-",
    itemSummary: lines
      .slice(0, 2)
      .map((line) => trimmed(line?.productName))
      .filter(Boolean)
      .join(", "),
    total: num(p.totals?.total),
    paidAmount: num(p.paidAmount),
    balanceAmount: num(p.remainingAmount),
    statusLabel: status.label,
    statusTone: status.tone,
    localReference: ref,
    localSyncError: trimmed(p.syncError) || null,
    localPayload: p,
    localStatus: record.status,
    localQueuedAt: trimmed(record.queuedAt) || null,
  };
}

/** Every queued sale of the scope as a local entry. */
export async function loadLocalEntries(ctx: { store: InvoiceStore }, scope: string): Promise<LocalInvoiceEntry[]> {
  return localInvoiceEntries(await localStoreRead(ctx.store.loadCompletedSales(scope)));
}

const timeOf = (value: string | null | undefined): number => parseDateValue(value)?.getTime() ?? Number.NEGATIVE_INFINITY;

/**
 * Every queued sale as a local entry, with distinct ids: when two references
 * fold to the same number, the sale queued first keeps it and each later one
 * is folded again with a counter until its number is free. The result depends
 * on the queue alone, so it is the same on every load.
 */
export function localInvoiceEntries(records: readonly PendingSaleRecord[]): LocalInvoiceEntry[] {
  const entries = records.map(invoiceListEntryFromQueuedSale).filter((e): e is LocalInvoiceEntry => e !== null);
  const used = new Set(entries.filter((e) => e.id > 0).map((e) => e.id));
  const folded = entries
    .filter((e) => e.id <= 0)
    .sort((a, b) => timeOf(a.localQueuedAt) - timeOf(b.localQueuedAt) || (a.localReference < b.localReference ? -1 : a.localReference > b.localReference ? 1 : 0));
  for (const entry of folded) {
    let id = entry.id;
    for (let n = 1; used.has(id); n += 1) id = foldReference(`${entry.localReference}#${n}`);
    entry.id = id;
    used.add(id);
  }
  return entries;
}

/** Newest first by posting time; entries without a readable time go last, in their order. */
export function sortNewestFirst<T extends InvoiceListEntry>(entries: readonly T[]): T[] {
  return entries
    .map((entry, index) => ({ entry, index, time: timeOf(entry.postedAt) }))
    .sort((a, b) => (b.time === a.time ? a.index - b.index : b.time > a.time ? 1 : -1))
    .map((x) => x.entry);
}

/** The first list, then the entries of the second whose id is in neither the first nor among those already added. */
export function mergeInvoiceEntries(first: readonly InvoiceListEntry[], second: readonly InvoiceListEntry[]): InvoiceListEntry[] {
  const seen = new Set<number>();
  const out: InvoiceListEntry[] = [];
  for (const entry of first) {
    seen.add(entry.id);
    out.push(entry);
  }
  for (const entry of second) {
    if (seen.has(entry.id)) continue;
    seen.add(entry.id);
    out.push(entry);
  }
  return out;
}

export const serverEntries = (list: readonly InvoiceListEntry[]): InvoiceListEntry[] => list.filter((e) => !isLocalEntry(e));

/**
 * The local search: number, party, items and status. A sale whose upload
 * failed also answers to "Sync Failed", the text of the window's failure badge.
 */
export function matchesLocalSearch(entry: InvoiceListEntry, search: string): boolean {
  const term = normalizeSearchText(search);
  if (term === "") return true;
  const parts = [entry.invoiceNo, entry.customerName, entry.customerPhone, entry.itemSummary, entry.statusLabel];
  if (entry.localStatus === "failed" && entry.statusLabel !== SYNC_FAILED) parts.push(SYNC_FAILED);
  return normalizeSearchText(parts.join(" ")).includes(term);
}

// ---- Dates: the tenant's calendar day, the same rule as expiry ----

export type DateFilterMode = "none" | "today" | "yesterday" | "custom";

/** The calendar day of an instant in the tenant's zone; a plain "YYYY-MM-DD" is that day. */
export function tenantDateOf(value: unknown, timeZone: string | null | undefined): string | null {
  if (typeof value === "string" && /^\d{4}-\d{2}-\d{2}$/.test(value.trim())) return value.trim();
  const d = parseDateValue(value);
  return d ? tenantToday(timeZone, d) : null;
}

/** A "YYYY-MM-DD" day moved by whole calendar days. */
export function shiftDay(day: string, days: number): string {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

export function invoiceDateFilterIso(mode: DateFilterMode, customDate: string, timeZone: string | null | undefined, now: Date): string | null {
  if (mode === "today") return tenantToday(timeZone, now);
  if (mode === "yesterday") return shiftDay(tenantToday(timeZone, now), -1);
  if (mode === "custom") return customDate.trim() || null;
  return null;
}

export function matchesInvoiceDateFilter(timestamp: unknown, filterDay: string | null, timeZone: string | null | undefined): boolean {
  return filterDay === null || tenantDateOf(timestamp, timeZone) === filterDay;
}
