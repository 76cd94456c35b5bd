// Plugs voids, discards, invoice edits and serial corrections into the shell:
// their context over the invoice workspace's, the upload runner, the master
// data refresh and the billing tools, and their handlers and dialog.
import {
  applyBillSnapshot,
  createEmptyBillSnapshot,
  currentReservedSerialIds,
  ensureIdleBillTab,
  validateCartSerials,
  type BillingContext,
} from "../../billing";
import { resetProductPicker } from "../../billing/search/picker";
import { clampLineDiscount } from "../../checkout";
import {
  applySerialConflictResolution,
  cancelLocalVoid,
  cancelPostedInvoiceEdit,
  closeSerialConflictResolution,
  createEditStock,
  discardLocalInvoice,
  isEditingShownInvoice,
  openSerialConflictResolution,
  reapplyEditStock,
  reconcileServerVoid,
  releaseInvoiceEditStock,
  renderSerialConflictModal,
  startPostedInvoiceEdit,
  toggleSerialConflictUnit,
  updatePostedInvoice,
  voidLocalInvoice,
  voidPostedInvoice,
  type CorrectionStore,
  type CorrectionTenantApi,
  type InvoiceContext,
  type InvoiceCorrectionContext,
} from "../../invoices";
import type { PostedInvoice } from "../../state/postedInvoice";
import { resetCustomerFormVars, resetPaymentEntryVars } from "../../state/scope";
import { refreshPendingSyncCounts, syncMasterData, syncNow, type DesktopSalesSyncRunner, type SyncApp } from "../../sync";
import { newIdempotencyKey } from "../../tenant/pathIds";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";
import { restoreStashedBill, stashActiveBill } from "../workspace";

export interface CorrectionWiring {
  store: CorrectionStore;
  client: CorrectionTenantApi;
  runner: DesktopSalesSyncRunner;
  sync: SyncApp;
  billing(): BillingContext;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** One master-data refresh at a time: a running one is waited for, and this one is waited for by the others. */
function refreshMasterData(sync: SyncApp): Promise<void> {
  const running = sync.vars.masterRefreshInFlight;
  if (running) return running;
  const run = syncMasterData(sync);
  const tracked: Promise<void> = run.then(
    () => undefined,
    () => undefined,
  );
  sync.vars.masterRefreshInFlight = tracked;
  void tracked.then(() => {
    if (sync.vars.masterRefreshInFlight === tracked) sync.vars.masterRefreshInFlight = null;
  });
  return run;
}

export function createCorrectionContext(shell: ShellContext, base: InvoiceContext, w: CorrectionWiring): InvoiceCorrectionContext {
  const { state, vars } = shell;
  const runner = w.runner;
  const upload = () => syncNow(w.sync, runner);
  return {
    ...base,
    store: w.store,
    client: w.client,
    keys: { voids: new Map(), update: null },
    editStock: createEditStock(),
    conflictNotice: null,
    fix: {
      prompt: (text) => shell.win.prompt(text),
      confirm: (text) => shell.win.confirm(text),
      newKey: () => newIdempotencyKey(),
      uploads: {
        exclusive: (task) => runner.exclusive(task),
        whenIdle: () => runner.whenIdle(),
        get busy() {
          return runner.busy;
        },
      },
      syncNow: upload,
      startSync: async () => {
        if (state.connection !== "syncing" && !runner.busy) {
          await upload();
          return true;
        }
        // The upload in flight finishes first; then this one goes.
        void (async () => {
          await runner.whenIdle();
          for (let i = 0; i < 200 && state.connection === "syncing"; i += 1) await pause(25);
          await upload();
        })().catch((error: unknown) => console.error("Desktop sync after the running upload failed", error));
        return false;
      },
      refreshPendingSyncCounts: () => refreshPendingSyncCounts(w.sync),
      syncMasterData: () => refreshMasterData(w.sync),
      ensureIdleBillTab: () => ensureIdleBillTab(w.billing()),
      stashActiveBill: () => stashActiveBill(shell),
      restoreStashedBill: () => restoreStashedBill(shell),
      applyEmptyBill: () => applyBillSnapshot(w.billing(), createEmptyBillSnapshot(w.billing())),
      validateCartSerials: () => validateCartSerials(w.billing()),
      clampLineDiscount: (value, type, lineAmount) => clampLineDiscount(shell, value, type, lineAmount),
      clampBillDiscount: (value) => {
        const clamp = shell.registries.handlers.clampBillDiscount;
        const n = Number(value);
        return clamp ? clamp(value) : Number.isFinite(n) ? Math.max(0, n) : 0;
      },
      reservedSerialIds: (includeCart, exceptReference) => currentReservedSerialIds(w.billing(), includeCart, exceptReference),
      closeMenus: () => {
        vars.profileMenuOpen = false;
        vars.alertPanelOpen = false;
        vars.invoiceFilterMenuOpen = false;
      },
      resetBillScreen: () => {
        state.showInvoiceSearch = false;
        state.rowSearchTerm = "";
        resetPaymentEntryVars(vars);
        resetProductPicker({ state, vars });
        vars.customerTransactionsOpen = false;
        vars.customerCreateOpen = false;
        resetCustomerFormVars(vars);
      },
      selectedStoreId: () => {
        const id = Number(vars.bootstrapPayload?.selected_store?.id);
        return Number.isSafeInteger(id) && id > 0 ? id : null;
      },
    },
  };
}

export interface CorrectionHookTargets {
  /** The workspace's own hooks: a server void completes a pending local one. */
  invoices: InvoiceContext["hooks"];
  /** The synchronisation hooks: every catalog built during an edit gets the edit's stock. */
  sync: SyncApp["hooks"];
  /** The checkout's hooks: points the edited invoice redeemed are the customer's again. */
  checkout: { editedInvoiceRedeemedPoints?(customerId: number): number };
}

export function registerInvoiceCorrections(shell: ShellContext, ctx: InvoiceCorrectionContext, targets: CorrectionHookTargets): void {
  registerHandlers(shell.registries, {
    voidPostedInvoice: () => voidPostedInvoice(ctx),
    voidLocalInvoice: (reference) => voidLocalInvoice(ctx, reference),
    cancelLocalVoid: (reference) => cancelLocalVoid(ctx, reference),
    discardLocalInvoice: (reference) => discardLocalInvoice(ctx, reference),
    startPostedInvoiceEdit: () => startPostedInvoiceEdit(ctx),
    cancelPostedInvoiceEdit: () => cancelPostedInvoiceEdit(ctx),
    updatePostedInvoice: () => updatePostedInvoice(ctx),
    releaseInvoiceEditStock: () => releaseInvoiceEditStock(ctx),
    openSerialConflictResolution: (reference) => openSerialConflictResolution(ctx, reference),
    applySerialConflictResolution: () => applySerialConflictResolution(ctx),
    closeSerialConflictResolution: () => closeSerialConflictResolution(ctx),
    toggleSerialConflictUnit: (lineIndex, unitId, checked) => toggleSerialConflictUnit(ctx, lineIndex, unitId, checked),
  });
  registerViews(shell.registries, { serialConflict: () => renderSerialConflictModal(ctx) });
  targets.invoices.reconcileServerVoid = (invoice) => reconcileServerVoid(ctx, invoice);
  const rebind = targets.sync.refreshCartLinesFromCatalog;
  targets.sync.refreshCartLinesFromCatalog = () => {
    reapplyEditStock(ctx);
    rebind?.();
  };
  targets.checkout.editedInvoiceRedeemedPoints = (customerId) => {
    const invoice = shell.vars.activeInvoice as PostedInvoice | null;
    if (!invoice || !isEditingShownInvoice(ctx) || invoice.customer?.id !== customerId) return 0;
    return Math.max(invoice.loyalty_points_redeemed, invoice.discount_context.loyalty_redeem_points);
  };
}
