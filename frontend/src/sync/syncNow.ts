// The register's upload action and what it shows: counts, alerts, the notice,
// and the checkout summary of a bill the server has just accepted.
import { formatDateTime } from "../state/dates";
import { isSyncFailedSale } from "../state/saleStatus";
import type { CheckoutSummary } from "../state/types";
import { refreshMasterDataInBackground } from "./masterSync";
import type { SyncApp } from "./ports";
import type { DesktopSalesSyncRunner } from "./salesSyncRunner";
import { isPendingRecord } from "./salesSyncRunner";
import { syncItemLabel, type SyncRunResult } from "./syncResult";

export interface PostedItem {
  reference?: unknown;
  saleId?: unknown;
  sale_id?: unknown;
  invoiceNo?: unknown;
  invoice_no?: unknown;
  syncedAt?: unknown;
  synced_at?: unknown;
}

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

export async function refreshPendingSyncCounts(app: SyncApp): Promise<void> {
  const scope = app.operationalScope();
  try {
    const records = await app.store.loadCompletedSales(scope);
    if (scope !== app.operationalScope()) return;
    app.vars.localSaleQueue = records.map((record) => ({ status: record.status, payload: record.payload }));
    app.state.pendingSyncCount = records.filter(isPendingRecord).length;
    app.state.failedSyncCount = records.filter((record) => isSyncFailedSale(record.status, record.payload)).length;
  } catch (error) {
    console.error("Failed to refresh pending desktop sync count", error);
  }
}

export function alertSyncProblems(app: SyncApp, result: SyncRunResult): void {
  for (const item of [...result.failedItems, ...result.skippedItems]) {
    app.hooks.recordAlert?.(`${syncItemLabel(item)}: ${trimmed(item.message)}`, "warning");
  }
}

export function markCheckoutPosted(app: SyncApp, item: PostedItem): void {
  const summary = app.state.checkoutSummary;
  if (!summary) return;
  const id = Number(item.saleId ?? item.sale_id);
  const invoiceId = Number.isFinite(id) && id !== 0 ? id : null;
  const number =
    trimmed(item.invoiceNo ?? item.invoice_no) || trimmed(summary.invoiceNumber) || summary.reference;
  const time = trimmed(item.syncedAt ?? item.synced_at);
  const credit = summary.remainingAmount > 0;
  const format = app.hooks.formatDateTime ?? formatDateTime;
  const posted: CheckoutSummary = {
    ...summary,
    status: "posted",
    title: credit ? "Billed Successfully" : "Paid Successfully",
    subtitle: credit ? "Credit invoice saved successfully." : "Payment captured successfully.",
    invoiceId,
    invoiceNumber: number,
    postedAtLabel: format(time || (app.hooks.now?.() ?? new Date()).toISOString()),
    infoNote: "The billed items remain visible on the left and are now locked for editing.",
    syncError: null,
  };
  app.state.checkoutSummary = posted;
  app.state.lastInvoiceRef = number;
  app.hooks.scheduleAutoPrint?.(number, invoiceId);
  if (invoiceId !== null && (app.hooks.isBillingWorkspace?.() ?? false)) {
    void app.hooks.preloadPostedInvoiceContext?.(invoiceId);
  }
}

/** Applies an upload's outcome for the open checkout summary. */
function updateCheckoutSummary(app: SyncApp, result: SyncRunResult): void {
  const summary = app.state.checkoutSummary;
  if (!summary || summary.status === "posted") return;
  const problem =
    result.failedItems.find((item) => item.reference === summary.reference) ??
    result.skippedItems.find((item) => item.reference === summary.reference);
  summary.syncError = problem ? trimmed(problem.message) || null : null;
  const synced = result.syncedItems.find((item) => item.reference === summary.reference);
  if (synced) markCheckoutPosted(app, synced);
}

/** Returns the run's result, or null when no run was made or its scope went away. */
export async function syncNow(app: SyncApp, runner: DesktopSalesSyncRunner): Promise<SyncRunResult | null> {
  const state = app.state;
  if (state.connection === "syncing") return null;
  if (state.connection === "suspended") {
    state.notice = "Checking whether tenant access has been restored...";
    app.hooks.render?.();
    await app.hooks.runHeartbeat?.();
    return null;
  }
  state.connection = "syncing";
  state.notice = "Trying to sync pending invoices and master data...";
  const scope = app.operationalScope();
  await refreshPendingSyncCounts(app);
  if (scope !== app.operationalScope()) return null;
  app.hooks.render?.();
  const store = app.selectedStore();
  const result = await runner.run(state, {
    db: app.store,
    tenantSession: app.tenant,
    session: app.currentSession(),
    operationalScope: scope,
    selectedStoreId: store?.id ?? null,
    selectedStoreName: store?.name ?? null,
  });
  if (scope !== app.operationalScope()) return null;
  state.connection = result.connection;
  await refreshPendingSyncCounts(app);
  if (scope !== app.operationalScope()) return null;
  state.lastSyncAt = new Date().toISOString();
  alertSyncProblems(app, result);
  if (result.syncedCount > 0 || result.failedCount > 0 || result.skippedCount > 0) app.hooks.markInvoiceListsStale?.();
  updateCheckoutSummary(app, result);
  await app.hooks.routeSyncResult?.(result);
  state.notice = result.note;
  const current = app.selectedStore();
  if (app.currentSession() && current && (result.connection === "online" || result.connection === "conflict")) {
    refreshMasterDataInBackground(
      app,
      `Invoice sync completed, but refreshing ${current.name ?? "the selected store"} desktop cache failed. Cached desktop data is still in use.`,
    );
  }
  try {
    await app.hooks.saveActiveDraft?.();
    await app.hooks.reloadInvoiceWorkspace?.();
  } catch (error) {
    console.error("Desktop sync follow-up failed", error);
  }
  if (scope !== app.operationalScope()) return null;
  const conn = state.connection;
  if (conn === "suspended" || conn === "conflict" || result.failedCount > 0 || result.skippedCount > 0) {
    app.hooks.showToast?.(result.note, "warning");
  } else if (result.syncedCount > 0) {
    app.hooks.showToast?.(result.note, "info");
  }
  app.hooks.render?.();
  return result;
}
