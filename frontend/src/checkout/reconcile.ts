// At start, the finished bills of the restored tabs follow the queue: a crash
// can fall between the queue row turning synced and the tab's draft being
// saved, and a later upload may have posted a bill whose tab was not on screen.
import { cloneCheckoutSummary } from "../state/cartRepair";
import { isActiveScope } from "../state/scope";
import type { CheckoutSummary } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import { postedCheckoutSummary } from "./completedSale";
import type { CheckoutContext } from "./context";

function followQueue(summary: CheckoutSummary | null | undefined, record: PendingSaleRecord | undefined, now: Date): CheckoutSummary | null {
  if (!summary || summary.status === "posted" || !record) return null;
  const sale = record.payload;
  if (record.status === "synced") {
    return postedCheckoutSummary(summary, { saleId: sale.syncedInvoiceId, invoiceNo: sale.syncedInvoiceNo, syncedAt: sale.syncedAt ?? record.syncedAt }, now);
  }
  const error = record.status === "failed" || record.status === "skipped" ? sale.syncError ?? null : null;
  return error !== (summary.syncError ?? null) ? { ...summary, syncError: error } : null;
}

/** Updates the restored tabs in memory; a tab's draft takes the change at its next save. */
export async function reconcileBillTabs(ctx: CheckoutContext): Promise<number> {
  const { state, vars } = ctx;
  const scope = vars.operationalScope;
  if (!scope || vars.billDrafts.size === 0) return 0;
  const records = await ctx.store.loadCompletedSales(scope);
  if (!isActiveScope(vars, scope)) return 0;
  const byRef = new Map(records.map((record) => [record.saleRef, record]));
  let changed = 0;
  for (const [tabId, snapshot] of vars.billDrafts) {
    const summary = snapshot.checkoutSummary;
    const next = followQueue(summary, summary ? byRef.get(summary.reference) : undefined, ctx.hooks.now());
    if (!next) continue;
    const lastInvoiceRef = next.status === "posted" ? next.invoiceNumber ?? snapshot.lastInvoiceRef : snapshot.lastInvoiceRef;
    vars.billDrafts.set(tabId, { ...snapshot, checkoutSummary: next, lastInvoiceRef });
    if (tabId === state.activeTabId && state.checkoutSummary?.reference === next.reference) {
      state.checkoutSummary = cloneCheckoutSummary(next);
      state.lastInvoiceRef = lastInvoiceRef;
    }
    changed += 1;
  }
  return changed;
}
