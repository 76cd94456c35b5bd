// Upload of the store's queued bills in one request, with the server's answer
// per bill written back into the queue, voids of bills voided before upload,
// and the register's queue health.
import type { CatalogProduct, CompletedSale } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import type { SaleRowUpdate, SyncSession, SyncStore, SyncTenantApi } from "./ports";
import { mergeQueuedSales, type RowChange } from "./queueWriter";
import { isClientTimeout, isTenantSessionError } from "./tenantErrors";
import { toSyncSalePayload, type SyncSalePayload } from "./salePayload";
import type {
  FailedSaleItem,
  SalesSyncResponse,
  SkippedSaleItem,
  SyncHealth,
  SyncedSaleItem,
  VoidedInvoice,
} from "./serverTypes";
import {
  MSG_ALL_SYNCED,
  MSG_NEED_SCOPE,
  MSG_OTHER_STORE,
  MSG_STATUS_UNREACHABLE,
  MSG_SYNCED_AND_VOIDED,
  MSG_UNREACHABLE,
  MSG_UPLOAD_FAILED,
  MSG_VOID_FAILED,
  buildNote,
  cleanItem,
  connectionAfterSyncError,
  emptyResult,
  errorMessageOr,
  result,
  type SyncRunResult,
} from "./syncResult";

export interface SyncRunContext {
  db: SyncStore;
  tenantSession: SyncTenantApi;
  session: SyncSession | null;
  operationalScope: string | null;
  selectedStoreId: number | null;
  selectedStoreName: string | null;
}

export interface SyncRunState {
  catalog: readonly CatalogProduct[];
}

export interface SerialConflict {
  reportedAt: string;
  message: string;
  conflicts: unknown[];
}

interface SyncOutcome {
  saleId?: unknown;
  invoiceNo?: unknown;
  syncedAt: string | null;
  error: string | null;
  conflict: SerialConflict | null;
}

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const count = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.max(0, Math.round(n)) : 0;
};
const nowIso = (): string => new Date().toISOString();

/** The bill's last serial correction: one made while an upload ran is newer than what that upload sent. */
function correctionsOf(record: PendingSaleRecord): string {
  const list = record.payload?.serialConflictResolutions;
  return `${Array.isArray(list) ? list.length : 0}|${record.payload?.serialCorrectedAt ?? ""}`;
}

/**
 * The bill as the server took it. A serial correction saved while the upload
 * ran was never sent: the server holds the lines that went out, so those stay.
 */
function asAccepted(stored: PendingSaleRecord, sent: PendingSaleRecord): CompletedSale {
  if (correctionsOf(stored) === correctionsOf(sent)) return stored.payload;
  console.warn("Desktop sync: a serial correction saved during the upload was not needed; the server took the bill as sent.", stored.saleRef);
  return {
    ...stored.payload,
    lines: sent.payload.lines,
    serialConflictResolutions: sent.payload.serialConflictResolutions,
    serialCorrectedAt: sent.payload.serialCorrectedAt,
  };
}

export function withSyncOutcome(payload: CompletedSale, outcome: SyncOutcome): CompletedSale {
  const saleId = count(outcome.saleId);
  const invoiceNo = trimmed(outcome.invoiceNo);
  return {
    ...payload,
    syncedInvoiceId: saleId > 0 ? saleId : payload.syncedInvoiceId ?? null,
    syncedInvoiceNo: invoiceNo || payload.syncedInvoiceNo || null,
    syncedAt: outcome.syncedAt,
    syncError: outcome.error ?? null,
    serialConflict: outcome.conflict ?? null,
    uploadUnansweredAt: null,
  };
}

export function isPendingRecord(record: PendingSaleRecord): boolean {
  return record.status !== "synced" || Boolean(record.payload?.voidRequested);
}

export function syncHealthCounts(records: readonly PendingSaleRecord[]): SyncHealth {
  return {
    pendingCount: records.filter(isPendingRecord).length,
    failedCount: records.filter((record) => record.status === "failed").length,
  };
}

function validResponse(response: SalesSyncResponse | null | undefined): SalesSyncResponse {
  if (
    !response ||
    !Array.isArray(response.synced) ||
    !Array.isArray(response.failed) ||
    !Array.isArray(response.skipped)
  ) {
    throw new Error("The server's sync answer is missing its synced, failed or skipped list.");
  }
  return response;
}

/** How long a run asked for behind another waits for it before it starts anyway (uploads time out well before). */
export const RUN_WAIT_LIMIT_MS = 200_000;

/** Whether the promise settled within ms (false: the time ran out first). */
function settlesWithin(promise: Promise<unknown>, ms: number): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    void promise
      .catch(() => undefined)
      .then(() => {
        clearTimeout(timer);
        resolve(true);
      });
  });
}

const MSG_STILL_RUNNING = "Desktop sales upload is still running; the next one starts beside it.";

export class DesktopSalesSyncRunner {
  private current: Promise<SyncRunResult> | null = null;
  private next: Promise<SyncRunResult> | null = null;
  private nextArgs: [SyncRunState, SyncRunContext] | null = null;
  /** A change of the queue that no upload may overlap (see `exclusive`). */
  private held: Promise<unknown> | null = null;

  constructor(private readonly waitLimitMs: number = RUN_WAIT_LIMIT_MS) {}

  /**
   * One upload at a time: a run asked for while one is in flight waits for it
   * and then runs once more (callers that ask meanwhile share that one run).
   * The wait is bounded, so a run that never ends cannot hold every later bill;
   * an overlap is safe because every bill goes out under its own reference.
   */
  run(state: SyncRunState, context: SyncRunContext): Promise<SyncRunResult> {
    if (!this.current && !this.held) return this.start(state, context);
    this.nextArgs = [state, context];
    if (!this.next) {
      this.next = this.whenIdle().then(() => {
        const [s, c] = this.nextArgs as [SyncRunState, SyncRunContext];
        this.nextArgs = null;
        this.next = null;
        return this.start(s, c);
      });
    }
    return this.next;
  }

  /** Whether an upload is running now. */
  get busy(): boolean {
    return this.current !== null;
  }

  /**
   * Resolves once no upload and no exclusive change runs; a run or change that
   * outlasts the wait limit is no longer waited for.
   */
  async whenIdle(): Promise<void> {
    while (this.current || this.held) {
      const ahead = (this.current ?? this.held) as Promise<unknown>;
      if (!(await settlesWithin(ahead, this.waitLimitMs))) {
        console.warn(MSG_STILL_RUNNING);
        return;
      }
    }
  }

  /**
   * Runs a change of the queue that must not meet an upload halfway (a discard,
   * a void or a cancelled void decide on the row as the upload left it): it
   * starts once the upload in flight has ended, and an upload asked for
   * meanwhile starts after it.
   */
  exclusive<T>(task: () => Promise<T>): Promise<T> {
    // Claimed at once, so a second change or an upload asked for before this
    // one starts queues behind it instead of beside it.
    const ahead = this.held ?? this.current;
    const running = (ahead ? this.waitFor(ahead) : Promise.resolve()).then(task);
    this.held = running;
    return running.finally(() => {
      if (this.held === running) this.held = null;
    });
  }

  private async waitFor(ahead: Promise<unknown>): Promise<void> {
    if (!(await settlesWithin(ahead, this.waitLimitMs))) console.warn(MSG_STILL_RUNNING);
  }

  private start(state: SyncRunState, context: SyncRunContext): Promise<SyncRunResult> {
    const running = runOnce(state, context).finally(() => {
      if (this.current === running) this.current = null;
    });
    this.current = running;
    return running;
  }
}

type AnswerItem = SyncedSaleItem | FailedSaleItem | SkippedSaleItem;

/**
 * Keeps the answers about bills this run sent, each named once. An answer for a
 * bill it did not send, or a bill named more than once, tells nothing reliable
 * about that bill: it is left as it was and goes out again next time.
 */
function ownAnswers(
  lists: { synced: SyncedSaleItem[]; failed: FailedSaleItem[]; skipped: SkippedSaleItem[] },
  bySent: Map<string, PendingSaleRecord>,
): { synced: SyncedSaleItem[]; failed: FailedSaleItem[]; skipped: SkippedSaleItem[] } {
  const times = new Map<string, number>();
  const all: AnswerItem[] = [...lists.synced, ...lists.failed, ...lists.skipped];
  for (const item of all) {
    const record = bySent.get(String(item.reference ?? ""));
    if (!record) {
      console.warn("Desktop sync answer names a bill this register did not send; ignored.", item.reference ?? null);
      continue;
    }
    times.set(record.saleRef, (times.get(record.saleRef) ?? 0) + 1);
  }
  for (const [saleRef, n] of times) {
    if (n > 1) console.warn("Desktop sync answer names one bill more than once; ignored for that bill.", saleRef);
  }
  const keep = <U extends AnswerItem>(items: U[]): U[] =>
    items.filter((item) => {
      const record = bySent.get(String(item.reference ?? ""));
      return record !== undefined && times.get(record.saleRef) === 1;
    });
  // A refusal carries no invoice number; a numbered bill is named by its own
  // number rather than by the transaction id it was sent under.
  const named = <U extends AnswerItem>(items: U[]): U[] =>
    keep(items).map((item) => {
      const billNo = trimmed(bySent.get(String(item.reference ?? ""))?.payload?.billNo);
      return item.invoice_no || !billNo ? item : { ...item, invoice_no: billNo };
    });
  return { synced: keep(lists.synced), failed: named(lists.failed), skipped: named(lists.skipped) };
}

async function reportOnly(context: SyncRunContext, session: SyncSession, health: SyncHealth): Promise<void> {
  await context.tenantSession.syncSales(session, [], health);
}

/** The server answered the whole upload with a refusal: it took none of the bills. */
function refusedWhole(error: unknown): boolean {
  return isTenantSessionError(error) && error.status >= 400 && error.status < 500 && !isClientTimeout(error);
}

/**
 * The bills went out and no answer came back: the server may hold them, so
 * nothing may take them for bills that never left the register (a discard)
 * until an answer about them arrives.
 */
async function markUnanswered(db: SyncStore, scope: string, sent: readonly PendingSaleRecord[]): Promise<void> {
  const at = nowIso();
  try {
    await mergeQueuedSales(
      db,
      scope,
      new Map(sent.map((record) => [record.saleRef, (stored: PendingSaleRecord): SaleRowUpdate => ({
        payload: { ...stored.payload, uploadUnansweredAt: at },
        status: stored.status,
        syncedAt: stored.syncedAt,
      })])),
    );
  } catch (error) {
    console.error("Desktop sales upload could not note the bills it sent without an answer", error);
  }
}

async function runOnce(state: SyncRunState, context: SyncRunContext): Promise<SyncRunResult> {
  const { session, operationalScope: scope, selectedStoreId: storeId, db, tenantSession: tenant } = context;
  if (!session || !scope || storeId === null || storeId === undefined) return emptyResult(MSG_NEED_SCOPE, "conflict");

  const queue = await db.loadCompletedSales(scope);
  const pending = queue.filter(isPendingRecord);
  if (pending.length === 0) {
    try {
      await reportOnly(context, session, { pendingCount: 0, failedCount: 0 });
      return emptyResult(MSG_ALL_SYNCED, "online");
    } catch (error) {
      return emptyResult(errorMessageOr(error, MSG_UNREACHABLE), connectionAfterSyncError(error));
    }
  }

  const mine = pending.filter((record) => record.payload?.storeId === storeId);
  const others: SkippedSaleItem[] = pending
    .filter((record) => record.payload?.storeId !== null && record.payload?.storeId !== undefined && record.payload.storeId !== storeId)
    .map((record) => ({ reference: record.saleRef, message: MSG_OTHER_STORE }));
  const health = syncHealthCounts(pending);

  if (mine.length === 0) {
    try {
      await reportOnly(context, session, health);
    } catch (error) {
      return result([], [], others, errorMessageOr(error, MSG_STATUS_UNREACHABLE), connectionAfterSyncError(error));
    }
    const note =
      others.length === 1
        ? "1 queued invoice belongs to a different store, so nothing was synced from this screen."
        : `${others.length} queued invoices belong to different stores, so nothing was synced from this screen.`;
    return result([], [], others, note, "online");
  }

  // The reference sent is the bill's idempotency key: the same bill always goes out under the same one.
  const payloads: SyncSalePayload[] = mine.map((record) => toSyncSalePayload(record, state.catalog));
  const bySent = new Map<string, PendingSaleRecord>();
  mine.forEach((record, index) => {
    bySent.set(record.saleRef, record);
    bySent.set(payloads[index].reference, record);
  });

  try {
    const response = validResponse(await tenant.syncSales(session, payloads, health));
    const arrivedAt = nowIso();
    const { synced, failed, skipped } = ownAnswers(
      {
        synced: response.synced.map((item) => cleanItem(item, "Invoice synced.")),
        failed: response.failed.map((item) => cleanItem(item, "This invoice still needs attention.")),
        skipped: response.skipped.map((item) => cleanItem(item, "This invoice was skipped during sync.")),
      },
      bySent,
    );

    const changes = new Map<string, RowChange>();
    for (const item of synced) {
      const record = bySent.get(item.reference);
      if (!record) continue;
      const time = trimmed(item.synced_at) || nowIso();
      changes.set(record.saleRef, (stored) => ({
        payload: withSyncOutcome(asAccepted(stored, record), { saleId: item.sale_id, invoiceNo: item.invoice_no, syncedAt: time, error: null, conflict: null }),
        status: "synced",
        syncedAt: time,
      }));
    }
    const refusal = (item: FailedSaleItem | SkippedSaleItem, status: "failed" | "skipped", conflict: SerialConflict | null) =>
      (stored: PendingSaleRecord, record: PendingSaleRecord): SaleRowUpdate | null => {
        // Re-queued or corrected while the upload ran: the newer bill goes out next time.
        if (stored.queuedAt !== record.queuedAt || correctionsOf(stored) !== correctionsOf(record)) return null;
        return {
          payload: withSyncOutcome(stored.payload, { syncedAt: stored.syncedAt, error: item.message ?? null, conflict }),
          status,
          syncedAt: stored.syncedAt,
        };
      };
    for (const item of failed) {
      const record = bySent.get(item.reference);
      if (!record) continue;
      const conflict: SerialConflict | null =
        item.error_code === "serial_conflict"
          ? { reportedAt: arrivedAt, message: item.message ?? "", conflicts: Array.isArray(item.serial_conflicts) ? item.serial_conflicts : [] }
          : null;
      const change = refusal(item, "failed", conflict);
      changes.set(record.saleRef, (stored) => change(stored, record));
    }
    for (const item of skipped) {
      const record = bySent.get(item.reference);
      if (!record) continue;
      const change = refusal(item, "skipped", null);
      changes.set(record.saleRef, (stored) => change(stored, record));
    }
    await mergeQueuedSales(db, scope, changes);

    await runVoids(context, session, scope, synced, failed, bySent);

    try {
      const after = (await db.loadCompletedSales(scope)).filter((record) => record.status !== "synced");
      await reportOnly(context, session, {
        pendingCount: after.length,
        failedCount: after.filter((record) => record.status === "failed").length,
      });
    } catch (error) {
      console.warn("Desktop invoices synced, but register health reporting will retry later.", error);
    }

    const allSkipped = [...skipped, ...others];
    return result(
      synced,
      failed,
      allSkipped,
      buildNote(synced, failed, allSkipped, context.selectedStoreName),
      failed.length > 0 ? "conflict" : "online",
    );
  } catch (error) {
    if (!refusedWhole(error)) await markUnanswered(db, scope, mine);
    const message = errorMessageOr(error, MSG_UPLOAD_FAILED);
    const failedItems: FailedSaleItem[] = mine.map((record, index) => ({ reference: payloads[index].reference, message }));
    return result([], failedItems, others, message, connectionAfterSyncError(error));
  }
}

/** Whether the server answered the void with a refusal (it then holds no void). */
function voidRefused(error: unknown): boolean {
  return isTenantSessionError(error) && error.status >= 400 && error.status < 500;
}

async function runVoids(
  context: SyncRunContext,
  session: SyncSession,
  scope: string,
  synced: SyncedSaleItem[],
  failed: FailedSaleItem[],
  bySent: Map<string, PendingSaleRecord>,
): Promise<void> {
  const merge = (saleRef: string, change: RowChange) => mergeQueuedSales(context.db, scope, new Map([[saleRef, change]]));
  for (const item of [...synced]) {
    const record = bySent.get(item.reference);
    if (!record?.payload?.voidRequested) continue;
    const id = count(item.sale_id) || count(record.payload.syncedInvoiceId);
    if (id <= 0) continue;
    // Marked before it goes out: a void the server may already hold can no
    // longer be cancelled, and every try of it carries the same key.
    let key = "";
    let reason = "";
    const marked = await merge(record.saleRef, (stored) => {
      if (!stored.payload?.voidRequested || stored.payload.voidedAt) return null;
      key = trimmed(stored.payload.voidRequestKey) || `void:${stored.saleRef}:${trimmed(stored.payload.localTransactionId)}`;
      reason = trimmed(stored.payload.voidReason);
      return { payload: { ...stored.payload, voidRequestKey: key, voidSentAt: nowIso() }, status: stored.status, syncedAt: stored.syncedAt };
    });
    if (!marked.has(record.saleRef)) continue;
    let invoice: VoidedInvoice | null = null;
    let voidError: unknown = null;
    try {
      invoice = await context.tenantSession.voidInvoice(session, id, reason, key);
    } catch (error) {
      voidError = error ?? new Error(MSG_VOID_FAILED);
    }
    // A failed local write below is an upload failure of the run, not a failed void.
    if (voidError === null) {
      const time = trimmed(item.synced_at) || record.syncedAt || nowIso();
      const voidedAt = trimmed(invoice?.voided_at) || nowIso();
      await merge(record.saleRef, (stored) => ({
        payload: {
          ...stored.payload,
          syncedInvoiceId: count(invoice?.id) || id,
          syncedInvoiceNo: trimmed(invoice?.invoice_no) || stored.payload.syncedInvoiceNo || null,
          syncedAt: time,
          syncError: null,
          voidRequested: false,
          voidSentAt: null,
          voidedAt,
        },
        status: "synced",
        syncedAt: time,
      }));
      item.message = MSG_SYNCED_AND_VOIDED;
    } else {
      const message = errorMessageOr(voidError, MSG_VOID_FAILED);
      // Without an answer the server may hold the void: it stays marked as sent.
      const refused = voidRefused(voidError);
      await merge(record.saleRef, (stored) => ({
        payload: { ...stored.payload, syncedInvoiceId: id, syncError: message, ...(refused ? { voidSentAt: null } : {}) },
        status: "failed",
        syncedAt: stored.syncedAt,
      }));
      synced.splice(synced.indexOf(item), 1);
      failed.push({ ...item, message });
    }
  }
}
