// The invoice list's view model of one invoice, from the server or from this
// device's queue of sales.
import type { PendingSaleStatus, CompletedSale } from "../state/types";

export interface InvoiceListEntry {
  /** Server invoice id; for a local sale without one, a negative number folded from its reference. */
  id: number;
  invoiceNo: string;
  postedAt: string | null;
  postedAtLabel: string;
  customerName: string;
  customerPhone: string;
  paymentModeLabel: string;
  itemSummary: string;
  total: number;
  paidAmount: number;
  balanceAmount: number;
  statusLabel: string;
  statusTone: string;
  /** Local entries only: the queued sale's reference. An entry is local exactly when this is set. */
  localReference?: string;
  localSyncError?: string | null;
  localPayload?: CompletedSale;
  /** Local entries only: the queue status of the sale. */
  localStatus?: PendingSaleStatus;
  localQueuedAt?: string | null;
}

export type LocalInvoiceEntry = InvoiceListEntry & { localReference: string; localPayload: CompletedSale };

export function isLocalEntry(entry: unknown): entry is LocalInvoiceEntry {
  const ref = (entry as { localReference?: unknown } | null)?.localReference;
  return typeof ref === "string" && ref !== "";
}
