// The bill tabs as a neighbouring subsystem works them (the exchange bill of
// a sales return): the same routines the billing screen uses, bound to one context.
import type { DraftBillSnapshot } from "../state/types";
import type { BillingContext } from "./context";
import { applyBillSnapshot, billSnapshotHasWork, captureBillSnapshot, createEmptyBillSnapshot } from "./snapshots";
import { clearActiveDraft, closeBillTab, openEmptyBillTab, pruneIdleBillTabs, saveActiveDraft } from "./tabs";

export function billTabsPort(ctx: BillingContext) {
  return {
    captureBillSnapshot: (): DraftBillSnapshot => captureBillSnapshot(ctx),
    billSnapshotHasWork: (snapshot: DraftBillSnapshot): boolean => billSnapshotHasWork(ctx, snapshot),
    draftOf: (tabId: string): DraftBillSnapshot | null => ctx.billDrafts.get(tabId) ?? null,
    saveActiveDraft: (): Promise<void> => saveActiveDraft(ctx, false),
    pruneIdleBillTabs: (): Promise<void> => pruneIdleBillTabs(ctx),
    openEmptyTab: (): Promise<void> => openEmptyBillTab(ctx),
    applyEmptyBill: (): void => applyBillSnapshot(ctx, createEmptyBillSnapshot(ctx)),
    clearActiveDraft: (): Promise<void> => clearActiveDraft(ctx),
    closeBillTab: (tabId: string): Promise<void> => closeBillTab(ctx, tabId),
  };
}
