// What voids, discards, edits and serial corrections need beyond the
// workspace's reads: writes to the queue, the two write endpoints, the upload,
// the billing tools an edit uses, and the window's prompt and confirmation.
import type { PostedInvoice } from "../state/postedInvoice";
import type { DiscountType, DraftBillSnapshot } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import type { SaleRowUpdate } from "../sync/ports";
import type { InvoiceContext, InvoiceSession, InvoiceStore, InvoiceTenantApi } from "./context";
import type { EditStock } from "./editStock";

export interface CorrectionStore extends InvoiceStore {
  /** Reads the queued sale and writes what `change` makes of it, as one task of the serial queue. */
  mergeCompletedSale(saleRef: string, scope: string, change: (stored: PendingSaleRecord) => SaleRowUpdate | null): Promise<boolean>;
  /** Deletes the queued sale unless `keep` gives a reason not to, decided on the row as stored then. */
  removeCompletedSaleUnless<R extends string>(
    saleRef: string,
    scope: string,
    keep: (stored: PendingSaleRecord) => R | null,
  ): Promise<R | "removed" | "missing">;
}

export interface CorrectionTenantApi extends InvoiceTenantApi {
  voidInvoice(session: InvoiceSession, invoiceId: number, reason: string, idempotencyKey?: string): Promise<PostedInvoice>;
  updateInvoice(session: InvoiceSession, invoiceId: number, body: unknown, idempotencyKey: string): Promise<PostedInvoice>;
}

/** The upload runner as corrections see it. */
export interface UploadLane {
  /** Runs the task once no upload is in flight; an upload asked for meanwhile starts after it. */
  exclusive<T>(task: () => Promise<T>): Promise<T>;
  /** Resolves once no upload runs. */
  whenIdle(): Promise<void>;
  readonly busy: boolean;
}

export interface CorrectionHooks {
  /** The window's prompt; null when cancelled. */
  prompt(text: string): string | null;
  confirm(text: string): boolean;
  newKey(): string;
  uploads: UploadLane;
  syncNow(): Promise<unknown>;
  /** Starts an upload now, or right after the one in flight; true when it started now. */
  startSync(): Promise<boolean>;
  refreshPendingSyncCounts(): Promise<void>;
  /** Waits for the master-data refresh that runs, else runs one; rejects when it fails. */
  syncMasterData(): Promise<void>;
  // Billing tools of an edit
  ensureIdleBillTab(): Promise<boolean>;
  stashActiveBill(): void;
  restoreStashedBill(): void;
  /** Loads an empty bill into the active tab. */
  applyEmptyBill(): void;
  validateCartSerials(): string | null;
  clampLineDiscount(value: unknown, type: DiscountType, lineAmount: number): number;
  clampBillDiscount(value: unknown): number;
  /** Units held by the active cart (when asked), the other tabs and the queue, leaving out one queued sale. */
  reservedSerialIds(includeCart: boolean, exceptReference: string | null): Set<number>;
  /** Closes the profile menu, the alert panel and the invoice filter menu. */
  closeMenus(): void;
  /** Header search, row search, party searches, payment entry, picker, customer history and form back to rest. */
  resetBillScreen(): void;
  selectedStoreId(): number | null;
}

/** Keys of writes that may be retried: the same write goes again with the same key. */
export interface RetryKeys {
  /** By scope and invoice id. */
  voids: Map<string, string>;
  update: { scope: string; invoiceId: number; body: string; key: string } | null;
}

export interface InvoiceCorrectionContext extends InvoiceContext {
  store: CorrectionStore;
  client: CorrectionTenantApi;
  fix: CorrectionHooks;
  keys: RetryKeys;
  editStock: EditStock;
  /** The last refused choice in the serial-conflict dialog, shown at its line. */
  conflictNotice: { lineIndex: number; text: string } | null;
}

export type { DraftBillSnapshot };
