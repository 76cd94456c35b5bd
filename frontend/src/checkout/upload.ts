// The upload right after a bill is stored, and routing its answer to that bill
// alone: the summary carrying its reference, on screen or in its tab's draft.
import { isOfflineConnection } from "../state/display";
import { isActiveScope, markInvoiceListsStale } from "../state/scope";
import type { CheckoutSummary, DraftBillSnapshot } from "../state/types";
import type { SyncRunResult } from "../sync/syncResult";
import { type CheckoutContext, setNotice } from "./context";
import { postedCheckoutSummary } from "./completedSale";
import type { FinishedBill } from "./finalize";

function selectedStore(ctx: CheckoutContext): { id: number; name: string } | null {
  return ctx.vars.bootstrapPayload?.selected_store ?? null;
}

function storeLabel(ctx: CheckoutContext): string {
  return selectedStore(ctx)?.name || ctx.state.storeName;
}

function onScreen(ctx: CheckoutContext, reference: string): boolean {
  return ctx.state.checkoutSummary?.reference === reference;
}

/** The tab whose stored bill is this one, when it is not the bill on screen. */
function tabHolding(ctx: CheckoutContext, reference: string): [string, DraftBillSnapshot] | null {
  for (const [tabId, snapshot] of ctx.vars.billDrafts) {
    if (tabId === ctx.state.activeTabId) continue;
    if (snapshot?.checkoutSummary?.reference === reference) return [tabId, snapshot];
  }
  return null;
}

function changeOffScreen(ctx: CheckoutContext, reference: string, change: (summary: CheckoutSummary) => CheckoutSummary): string | null {
  const held = tabHolding(ctx, reference);
  if (!held) return null;
  const [tabId, snapshot] = held;
  const summary = change(snapshot.checkoutSummary as CheckoutSummary);
  const lastInvoiceRef = summary.status === "posted" ? summary.invoiceNumber : snapshot.lastInvoiceRef;
  ctx.vars.billDrafts.set(tabId, { ...snapshot, checkoutSummary: summary, lastInvoiceRef });
  return tabId;
}

async function saveBillDraft(ctx: CheckoutContext, reference: string, offScreenTab: string | null): Promise<void> {
  try {
    if (onScreen(ctx, reference)) {
      await ctx.hooks.saveActiveDraft();
      return;
    }
    const tabId = offScreenTab ?? tabHolding(ctx, reference)?.[0] ?? null;
    const snapshot = tabId ? ctx.vars.billDrafts.get(tabId) : undefined;
    if (tabId && snapshot) await ctx.store.saveDraft(tabId, snapshot, snapshot.cart.length);
  } catch (error) {
    console.error("Desktop checkout draft save after sync failed", error);
  }
}

/**
 * Hands an upload's answers to the other finished bills it names: a bill kept
 * in another tab gets its posted summary or its error in that tab's draft, and
 * (when `onScreen`) the bill on screen is marked as well. One upload carries
 * every pending bill, so the answer for an earlier bill often comes with a later one's.
 */
export async function routeSyncResult(ctx: CheckoutContext, result: SyncRunResult, options: { except?: string | null; onScreen: boolean }): Promise<void> {
  const { state, hooks } = ctx;
  const scope = ctx.vars.operationalScope;
  const problems = [...result.failedItems, ...result.skippedItems];
  const references = new Set([...result.syncedItems, ...problems].map((item) => String(item.reference ?? "")));
  for (const reference of references) {
    if (!reference || reference === options.except) continue;
    const synced = result.syncedItems.find((item) => item.reference === reference);
    const problem = problems.find((item) => item.reference === reference);
    const message = (typeof problem?.message === "string" && problem.message.trim()) || null;
    if (onScreen(ctx, reference)) {
      if (!options.onScreen || state.checkoutSummary?.status === "posted") continue;
      if (synced) hooks.markCheckoutPosted(synced);
      else if (state.checkoutSummary) state.checkoutSummary = { ...state.checkoutSummary, syncError: message };
      await saveBillDraft(ctx, reference, null);
    } else {
      const tabId = changeOffScreen(ctx, reference, (summary) => {
        if (summary.status === "posted") return summary;
        return synced ? postedCheckoutSummary(summary, synced, hooks.now()) : { ...summary, syncError: message };
      });
      if (tabId) await saveBillDraft(ctx, reference, tabId);
    }
    if (!isActiveScope(ctx.vars, scope)) return;
  }
}

export async function uploadFinishedBill(ctx: CheckoutContext, bill: FinishedBill): Promise<void> {
  const { state, vars, hooks } = ctx;
  const reference = bill.reference;
  // A numbered bill's reference is its transaction id; the cashier knows it by its number.
  const label = bill.sale.billNo || reference;
  const store = selectedStore(ctx);
  if (!hooks.currentSession() || !store || isOfflineConnection(state.connection)) {
    await hooks.refreshPendingSyncCounts();
    if (!isActiveScope(vars, bill.scope)) return;
    setNotice(ctx, `Payment saved locally as ${label}. Sync will continue automatically when the device is online.`, "info");
    hooks.render();
    return;
  }
  // The footer counts this bill as pending for as long as the upload runs.
  await hooks.refreshPendingSyncCounts();
  if (!isActiveScope(vars, bill.scope)) return;
  const before = state.connection;
  state.connection = "syncing";
  state.notice = `Posting ${label} and syncing it to ${storeLabel(ctx)}...`;
  hooks.render();
  const started = performance.now();
  let result: SyncRunResult;
  try {
    result = await hooks.runSalesSync();
  } catch (error) {
    // The bill is stored; the regular sync carries it later.
    console.error("Desktop checkout sync failed", error);
    if (!isActiveScope(vars, bill.scope)) return;
    if (state.connection === "syncing") state.connection = before;
    await hooks.refreshPendingSyncCounts();
    if (!isActiveScope(vars, bill.scope)) return;
    setNotice(ctx, `Payment saved locally as ${label}. Sync is still in progress.`);
    hooks.render();
    return;
  }
  if (!isActiveScope(vars, bill.scope)) return;
  console.info("Desktop checkout sync finished.", reference, Math.round(performance.now() - started), result.syncedCount, result.failedCount, result.skippedCount);
  state.connection = result.connection;
  state.lastSyncAt = hooks.now().toISOString();
  hooks.alertSyncProblems(result);
  // An invoice list read while this upload ran may hold neither the queued
  // copy nor the server's row of a bill it settled.
  const settled = result.syncedCount > 0 || result.failedCount > 0 || result.skippedCount > 0;
  if (settled) markInvoiceListsStale(vars);

  const synced = result.syncedItems.find((item) => item.reference === reference);
  let offScreenTab: string | null = null;
  let number = label;
  if (synced) {
    if (onScreen(ctx, reference)) {
      hooks.markCheckoutPosted(synced);
      number = state.lastInvoiceRef || reference;
    } else {
      offScreenTab = changeOffScreen(ctx, reference, (summary) => postedCheckoutSummary(summary, synced, hooks.now()));
      const posted = offScreenTab ? vars.billDrafts.get(offScreenTab)?.checkoutSummary : null;
      number = posted?.invoiceNumber || (typeof synced.invoice_no === "string" && synced.invoice_no.trim()) || reference;
    }
    state.notice = `Invoice ${number} posted successfully.`;
  } else if (result.failedCount > 0 || result.skippedCount > 0) {
    const problem =
      result.failedItems.find((item) => item.reference === reference) ??
      result.skippedItems.find((item) => item.reference === reference);
    const message = (typeof problem?.message === "string" && problem.message.trim()) || result.note;
    const withError = (summary: CheckoutSummary): CheckoutSummary => (summary.status === "posted" ? summary : { ...summary, syncError: message });
    if (onScreen(ctx, reference)) state.checkoutSummary = withError(state.checkoutSummary as CheckoutSummary);
    else offScreenTab = changeOffScreen(ctx, reference, withError);
    state.notice = result.note;
  } else {
    state.notice = `Payment saved locally as ${label}. Sync is still in progress.`;
  }

  await hooks.refreshPendingSyncCounts();
  if (!isActiveScope(vars, bill.scope)) return;
  await saveBillDraft(ctx, reference, offScreenTab);
  if (!isActiveScope(vars, bill.scope)) return;
  await routeSyncResult(ctx, result, { except: reference, onScreen: true });
  if (!isActiveScope(vars, bill.scope)) return;
  if (synced) hooks.showToast(state.notice, "info");
  else if (result.failedCount > 0 || result.skippedCount > 0) hooks.showToast(result.note, "warning");
  hooks.render();
  if (settled) hooks.reloadInvoiceWorkspace?.();
  if (hooks.currentSession() && selectedStore(ctx) && result.connection === "online") {
    hooks.refreshMasterDataInBackground(
      `Invoice ${number} synced, but refreshing ${storeLabel(ctx)} desktop cache failed. Cached desktop data is still in use.`,
    );
  }
}
