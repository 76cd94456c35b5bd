// Rebuilding the bill tabs from the drafts stored for the operational scope.
import type { DraftBillSnapshot } from "../state/types";
import type { DraftRecord } from "../store/records";
import { type BillingContext, maxBillTabs } from "./context";
import { applyBillSnapshot, createEmptyBillSnapshot } from "./snapshots";
import { pruneIdleBillTabs, renumberBillTabs } from "./tabs";

function isSnapshot(value: unknown): value is DraftBillSnapshot {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/**
 * Never more tabs than the limit: the active tab and the most recently saved
 * others stay open. The rest stay stored untouched, so nothing is lost.
 */
function capOpenTabs(ctx: BillingContext): void {
  const { state } = ctx;
  let excess = state.tabs.length - maxBillTabs;
  if (excess <= 0) return;
  const dropped = new Set<string>();
  for (const tab of state.tabs) {
    if (excess <= 0) break;
    if (tab.id === state.activeTabId) continue;
    dropped.add(tab.id);
    excess -= 1;
  }
  state.tabs = state.tabs.filter((tab) => !dropped.has(tab.id));
  for (const id of dropped) ctx.billDrafts.delete(id);
  console.warn(`Only ${maxBillTabs} stored drafts were opened; ${dropped.size} stay stored.`);
}

export async function restoreDraftTabs(ctx: BillingContext): Promise<void> {
  const scope = ctx.operationalScope();
  const loaded = await ctx.store.loadDrafts();
  if (scope === null || ctx.operationalScope() !== scope) return;
  ctx.billDrafts.clear();
  const seen = new Set<string>();
  const drafts: DraftRecord[] = [];
  // A key stored twice counts once, at its latest save.
  for (const draft of [...loaded.drafts].reverse()) {
    if (!draft || typeof draft.draftKey !== "string" || !isSnapshot(draft.payload) || seen.has(draft.draftKey)) continue;
    seen.add(draft.draftKey);
    drafts.unshift(draft);
  }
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
    activeKey !== null && seen.has(activeKey) ? activeKey : (drafts[drafts.length - 1] as DraftRecord).draftKey;
  state.queuedDraftCount = ctx.billDrafts.size;
  applyBillSnapshot(ctx, ctx.billDrafts.get(state.activeTabId) as DraftBillSnapshot);
  await pruneIdleBillTabs(ctx);
  if (ctx.operationalScope() !== scope) return;
  capOpenTabs(ctx);
  renumberBillTabs(ctx);
  state.queuedDraftCount = ctx.billDrafts.size;
}
