// Bill tabs: up to eight open bills, each kept as a draft in the local store.
import type { DraftBillSnapshot } from "../state/types";
import { type BillingContext, maxBillTabs, setNotice } from "./context";
import {
  applyBillSnapshot,
  billSnapshotHasWork,
  captureBillSnapshot,
  createEmptyBillSnapshot,
  isBillSnapshotEmpty,
} from "./snapshots";

function updateDraftCount(ctx: BillingContext): void {
  ctx.state.queuedDraftCount = ctx.billDrafts.size;
}

/** Store writes of tab moves are logged, not fatal: memory stays right and the next save rewrites. */
async function persist(task: () => Promise<void>): Promise<void> {
  try {
    await task();
  } catch (error) {
    console.error("Draft storage failed", error);
  }
}

/** Saves the tabs' order; each draft's save time moves with every edit and cannot keep it. */
export async function saveTabOrder(ctx: BillingContext): Promise<void> {
  await persist(() => ctx.store.setDraftOrder(ctx.state.tabs.map((tab) => tab.id)));
}

export function isActiveBillComplete(ctx: BillingContext): boolean {
  if (ctx.hooks.isEditingPostedInvoice()) return false;
  const s = ctx.state;
  return Boolean(s.checkoutSummary) || (Boolean(s.lastInvoiceRef) && !isBillSnapshotEmpty(s));
}

export function renumberBillTabs(ctx: BillingContext): void {
  ctx.state.tabs.forEach((tab, index) => {
    tab.label = `Bill ${index + 1}`;
  });
}

export function loadBillTab(ctx: BillingContext, tabId: string): void {
  applyBillSnapshot(ctx, ctx.billDrafts.get(tabId) ?? createEmptyBillSnapshot(ctx));
}

/** The tab's current work: the live bill for the active tab, else its latest draft. */
function tabSnapshot(ctx: BillingContext, tabId: string): DraftBillSnapshot {
  if (tabId === ctx.state.activeTabId) return captureBillSnapshot(ctx);
  return ctx.billDrafts.get(tabId) ?? createEmptyBillSnapshot(ctx);
}

function isIdleTab(ctx: BillingContext, tabId: string): boolean {
  return !billSnapshotHasWork(ctx, tabSnapshot(ctx, tabId));
}

export async function saveActiveDraft(ctx: BillingContext, announce = false): Promise<void> {
  if (ctx.hooks.isEditingPostedInvoice()) return;
  const tabId = ctx.state.activeTabId;
  if (!tabId) return;
  const snapshot = captureBillSnapshot(ctx);
  ctx.billDrafts.set(tabId, snapshot);
  await ctx.store.saveDraft(tabId, snapshot, snapshot.cart.length);
  // A tab move during the write has already stored its own active key.
  if (ctx.state.activeTabId === tabId) await ctx.store.setActiveDraftKey(tabId);
  updateDraftCount(ctx);
  if (announce) setNotice(ctx, "Draft snapshot saved locally.");
}

async function activateTab(ctx: BillingContext, tabId: string): Promise<void> {
  ctx.state.activeTabId = tabId;
  loadBillTab(ctx, tabId);
  await persist(() => ctx.store.setActiveDraftKey(tabId));
}

/** `stored`: the tab order as stored, when the caller has just read it; an equal order is not written again. */
export async function pruneIdleBillTabs(ctx: BillingContext, stored?: readonly string[]): Promise<void> {
  const idle = ctx.state.tabs.filter((tab) => isIdleTab(ctx, tab.id));
  if (idle.length === 0) return;
  const removed = idle.slice(0, Math.min(idle.length, ctx.state.tabs.length - 1));
  const removedIds = new Set(removed.map((tab) => tab.id));
  const activeRemoved = removedIds.has(ctx.state.activeTabId);
  ctx.state.tabs = ctx.state.tabs.filter((tab) => !removedIds.has(tab.id));
  for (const id of removedIds) ctx.billDrafts.delete(id);
  for (const id of removedIds) await persist(() => ctx.store.removeDraft(id));
  if (activeRemoved) {
    const last = ctx.state.tabs[ctx.state.tabs.length - 1];
    if (last) await activateTab(ctx, last.id);
    else await persist(() => ctx.store.setActiveDraftKey(null));
  }
  renumberBillTabs(ctx);
  updateDraftCount(ctx);
  if (!isStoredOrder(ctx, stored)) await saveTabOrder(ctx);
}

/** True when the tabs stand in the order given (as it is stored). */
export function isStoredOrder(ctx: BillingContext, stored: readonly string[] | undefined): boolean {
  const { tabs } = ctx.state;
  return stored !== undefined && stored.length === tabs.length && tabs.every((tab, index) => tab.id === stored[index]);
}

async function saveActiveDraftLogged(ctx: BillingContext): Promise<void> {
  await persist(() => saveActiveDraft(ctx));
}

function openNewTab(ctx: BillingContext): string {
  const id = ctx.newId();
  ctx.state.tabs.push({ id, label: "" });
  renumberBillTabs(ctx);
  const empty = createEmptyBillSnapshot(ctx);
  ctx.billDrafts.set(id, empty);
  ctx.state.activeTabId = id;
  applyBillSnapshot(ctx, empty);
  return id;
}

/** A new empty bill at the end of the tabs, on screen and remembered as the active draft. */
export async function openEmptyBillTab(ctx: BillingContext): Promise<void> {
  const id = openNewTab(ctx);
  updateDraftCount(ctx);
  await persist(() => ctx.store.setActiveDraftKey(id));
}

function tabLabel(ctx: BillingContext, tabId: string): string | null {
  return ctx.state.tabs.find((tab) => tab.id === tabId)?.label ?? null;
}

export async function startNewBill(ctx: BillingContext): Promise<void> {
  const { hooks } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before opening a new bill.")) return;
  hooks.closePostedInvoice();
  ctx.autosave.cancel();
  if (isActiveBillComplete(ctx)) {
    // The finished bill's tab is reused for the next one.
    applyBillSnapshot(ctx, createEmptyBillSnapshot(ctx));
    await saveActiveDraftLogged(ctx);
    setNotice(ctx, "Ready for the next bill.");
    hooks.setPendingFocus("row-search");
    hooks.render();
    return;
  }
  await saveActiveDraftLogged(ctx);
  const active = ctx.state.activeTabId;
  const target = isIdleTab(ctx, active) ? active : ctx.state.tabs.find((tab) => isIdleTab(ctx, tab.id))?.id;
  if (target) {
    if (target !== active) await activateTab(ctx, target);
    hooks.setPendingFocus("row-search");
    setNotice(ctx, `${tabLabel(ctx, target) ?? "Bill"} is ready for a new bill.`);
    hooks.render();
    return;
  }
  await pruneIdleBillTabs(ctx);
  if (ctx.state.tabs.length >= maxBillTabs) {
    setNotice(ctx, `You can open only ${maxBillTabs} bills at a time. Please close an existing bill.`);
    hooks.render();
    return;
  }
  const id = openNewTab(ctx);
  hooks.setPendingFocus("row-search");
  await saveActiveDraftLogged(ctx);
  await saveTabOrder(ctx);
  setNotice(ctx, `Opened ${tabLabel(ctx, id) ?? "new bill"}.`);
  hooks.render();
}

export async function switchBillTab(ctx: BillingContext, tabId: string): Promise<void> {
  const { hooks } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before switching bill tabs.")) return;
  if (tabId === ctx.state.activeTabId) return;
  hooks.closePostedInvoice();
  ctx.autosave.cancel();
  await saveActiveDraftLogged(ctx);
  await pruneIdleBillTabs(ctx);
  if (!ctx.state.tabs.some((tab) => tab.id === tabId)) {
    hooks.render();
    return;
  }
  await activateTab(ctx, tabId);
  hooks.render();
}

export async function closeBillTab(ctx: BillingContext, tabId: string): Promise<void> {
  const { hooks, state } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before closing bill tabs.")) return;
  if (state.tabs.length <= 1) {
    setNotice(ctx, "At least one bill tab must stay open.");
    hooks.render();
    return;
  }
  hooks.closePostedInvoice();
  const index = state.tabs.findIndex((tab) => tab.id === tabId);
  if (index < 0) {
    ctx.autosave.cancel();
    return;
  }
  const wasActive = tabId === state.activeTabId;
  ctx.autosave.cancel();
  // The bill that stays on screen keeps the edit made just before the close.
  if (!wasActive) await saveActiveDraftLogged(ctx);
  state.tabs = state.tabs.filter((tab) => tab.id !== tabId);
  ctx.billDrafts.delete(tabId);
  await persist(() => ctx.store.removeDraft(tabId));
  if (wasActive) {
    const next = state.tabs[Math.max(0, index - 1)];
    if (next) await activateTab(ctx, next.id);
  }
  renumberBillTabs(ctx);
  updateDraftCount(ctx);
  await saveTabOrder(ctx);
  setNotice(ctx, "Bill tab closed.");
  hooks.render();
}

export async function saveDraftNow(ctx: BillingContext): Promise<void> {
  if (!ctx.hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before saving a draft.")) return;
  ctx.autosave.cancel();
  try {
    await saveActiveDraft(ctx, true);
  } catch (error) {
    console.error("Draft save failed", error);
    setNotice(ctx, "The draft could not be saved locally.", "warning");
  }
  ctx.hooks.render();
}

export async function clearActiveDraft(ctx: BillingContext): Promise<void> {
  if (!ctx.hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before clearing the draft.")) return;
  const tabId = ctx.state.activeTabId;
  if (!tabId) return;
  ctx.autosave.cancel();
  const empty = createEmptyBillSnapshot(ctx);
  applyBillSnapshot(ctx, empty);
  ctx.billDrafts.set(tabId, empty);
  await persist(async () => {
    await ctx.store.saveDraft(tabId, empty, 0);
    await ctx.store.setActiveDraftKey(tabId);
  });
  updateDraftCount(ctx);
  setNotice(ctx, "Active draft cleared.");
  ctx.hooks.setPendingFocus("row-search");
  ctx.hooks.render();
}

/** Before a posted invoice is loaded for editing: an idle tab to hold it, or false. */
export async function ensureIdleBillTab(ctx: BillingContext): Promise<boolean> {
  ctx.autosave.cancel();
  await saveActiveDraftLogged(ctx);
  await pruneIdleBillTabs(ctx);
  const active = ctx.state.activeTabId;
  if (isIdleTab(ctx, active)) {
    await activateTab(ctx, active);
    return true;
  }
  const other = ctx.state.tabs.find((tab) => tab.id !== active && isIdleTab(ctx, tab.id));
  if (other) {
    await activateTab(ctx, other.id);
    return true;
  }
  if (ctx.state.tabs.length >= maxBillTabs) {
    setNotice(
      ctx,
      `All ${maxBillTabs} bill tabs already have work. Clear or close one bill before editing this invoice.`,
      "warning",
    );
    ctx.hooks.render();
    return false;
  }
  openNewTab(ctx);
  await saveActiveDraftLogged(ctx);
  await saveTabOrder(ctx);
  return true;
}

/** Writes a pending autosave at once; the shell calls it before signing out. */
export async function flushPendingAutosave(ctx: BillingContext): Promise<void> {
  await ctx.autosave.flush();
}
