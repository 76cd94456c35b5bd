// Rebuilding the bill tabs from the drafts stored for the operational scope.
import type { DraftBillSnapshot } from "../state/types";
import type { DraftRecord } from "../store/records";
import { type BillingContext, maxBillTabs } from "./context";
import { applyBillSnapshot, createEmptyBillSnapshot } from "./snapshots";
import { isStoredOrder, pruneIdleBillTabs, renumberBillTabs, saveTabOrder } from "./tabs";

function isSnapshot(value: unknown): value is DraftBillSnapshot {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/**
 * Never more tabs than the limit: the active tab and the most recently saved
 * others stay open. The rest stay stored untouched, so nothing is lost.
 */
function capOpenTabs(ctx: BillingContext, oldestFirst: readonly DraftRecord[]): void {
  const { state } = ctx;
  let excess = state.tabs.length - maxBillTabs;
  if (excess <= 0) return;
  const open = new Set(state.tabs.map((tab) => tab.id));
  const dropped = new Set<string>();
  for (const { draftKey } of oldestFirst) {
    if (excess <= 0) break;
    if (draftKey === state.activeTabId || !open.has(draftKey)) continue;
    dropped.add(draftKey);
    excess -= 1;
  }
  state.tabs = state.tabs.filter((tab) => !dropped.has(tab.id));
  for (const id of dropped) ctx.billDrafts.delete(id);
  console.warn(`Only ${maxBillTabs} stored drafts were opened; ${dropped.size} stay stored.`);
}

/** The drafts in the order of the cashier's tabs; drafts the order does not name follow in stored order. */
function inTabOrder(drafts: DraftRecord[], order: readonly string[] | undefined): DraftRecord[] {
  if (!order || order.length === 0) return drafts;
  const position = new Map(order.map((key, index) => [key, index]));
  const rank = (draft: DraftRecord) => position.get(draft.draftKey) ?? order.length;
  return drafts
    .map((draft, index) => ({ draft, index }))
    .sort((a, b) => rank(a.draft) - rank(b.draft) || a.index - b.index)
    .map((entry) => entry.draft);
}

export async function restoreDraftTabs(ctx: BillingContext): Promise<void> {
  const scope = ctx.operationalScope();
  const loaded = await ctx.store.loadDrafts();
  if (scope === null || ctx.operationalScope() !== scope) return;
  ctx.billDrafts.clear();
  const seen = new Set<string>();
  const stored: DraftRecord[] = [];
  // A key stored twice counts once, at its latest save.
  for (const draft of [...loaded.drafts].reverse()) {
    if (!draft || typeof draft.draftKey !== "string" || !isSnapshot(draft.payload) || seen.has(draft.draftKey)) continue;
    seen.add(draft.draftKey);
    stored.unshift(draft);
  }
  const drafts = inTabOrder(stored, loaded.tabOrder);
  const { state } = ctx;
  if (drafts.length === 0) {
    applyBillSnapshot(ctx, createEmptyBillSnapshot(ctx));
    state.queuedDraftCount = 0;
    return;
  }
  for (const draft of drafts) ctx.billDrafts.set(draft.draftKey, draft.payload);
  state.tabs = drafts.map((draft) => ({ id: draft.draftKey, label: "" }));
  renumberBillTabs(ctx);
  const activeKey = loaded.activeDraftKey;
  state.activeTabId =
    activeKey !== null && seen.has(activeKey) ? activeKey : (stored[stored.length - 1] as DraftRecord).draftKey;
  state.queuedDraftCount = ctx.billDrafts.size;
  applyBillSnapshot(ctx, ctx.billDrafts.get(state.activeTabId) as DraftBillSnapshot);
  // The order just read is not written back unchanged: each write waits for the disk.
  await pruneIdleBillTabs(ctx, loaded.tabOrder);
  if (ctx.operationalScope() !== scope) return;
  capOpenTabs(ctx, stored);
  renumberBillTabs(ctx);
  state.queuedDraftCount = ctx.billDrafts.size;
  if (!isStoredOrder(ctx, loaded.tabOrder)) await saveTabOrder(ctx);
}
