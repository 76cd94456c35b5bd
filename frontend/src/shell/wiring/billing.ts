// Plugs the billing workspace's logic (tabs, drafts, cart) into the shell's
// handler registry. The discount clamps are the checkout's.
import {
  addBatchToBill,
  addProductWithFifo,
  addSerialUnitToBill,
  applyBillSnapshot,
  captureBillSnapshot,
  clearActiveDraft,
  closeBillTab,
  createAutosave,
  createEmptyBillSnapshot,
  findCatalogProduct,
  isActiveBillComplete,
  matchSerialNumber,
  removeCartLine,
  removeLineSerial,
  restoreDraftTabs,
  saveActiveDraft,
  saveDraftNow,
  setLineDiscountType,
  setLineDiscountValue,
  setLineQuantity,
  startNewBill,
  switchBillTab,
  type BillingContext,
  type DraftStore,
  type QueuedSale,
} from "../../billing";
import { clampLineDiscount } from "../../checkout";
import { tenantToday } from "../../state/batches";
import type { DiscountType } from "../../state/types";
import { resetCustomerFormVars, resetCustomerTransactions, resetPaymentEntryVars } from "../../state/scope";
import type { FocusTarget, ShellContext } from "../context";
import { registerHandlers } from "../handlers";
import { closePostedInvoice, ensureNotEditingInvoice, isEditingPostedInvoice } from "../workspace";

const finite = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.max(0, n) : 0;
};

function resetPicker(shell: ShellContext): void {
  const s = shell.state;
  s.showProductPicker = false;
  s.pickerMode = "search";
  s.pickerSourceProductId = null;
  s.productPickerSearch = "";
  s.expandedBatchProductIds = [];
  s.batchSearchByProductId = {};
}

export interface BillingWiringOptions {
  /** Extra reason to hold the draft autosave (a bill being finalised). */
  autosaveSuspended?(): boolean;
}

export function createBillingContext(shell: ShellContext, store: DraftStore, options: BillingWiringOptions = {}): BillingContext {
  const { state, vars } = shell;
  const h = () => shell.registries.handlers;
  const ctx: BillingContext = {
    state,
    billDrafts: vars.billDrafts,
    vars,
    store,
    autosave: { schedule: () => undefined, cancel: () => undefined, flush: async () => undefined },
    localSaleQueue: () => vars.localSaleQueue as QueuedSale[],
    selectedStoreId: () => {
      const id = vars.bootstrapPayload?.selected_store?.id;
      return id === undefined || id === null ? null : Number(id);
    },
    operationalScope: () => vars.operationalScope,
    today: () => tenantToday(vars.tenantTimeZone),
    newId: () => shell.newId(),
    hooks: {
      render: () => shell.render(),
      scheduleRender: () => shell.scheduleRender(),
      showToast: (text, tone) => shell.showToast(text, tone),
      setPendingFocus: (target) => shell.setPendingFocus(target as FocusTarget),
      closeProductPicker: () => {
        const close = h().closeProductPicker;
        if (close) {
          void close();
          return;
        }
        resetPicker(shell);
        shell.setPendingFocus(vars.pickerReturnFocus);
        shell.scheduleAutosave();
        shell.render();
      },
      resetProductPicker: () => resetPicker(shell),
      isEditingPostedInvoice: () => isEditingPostedInvoice(shell),
      ensureNotEditingInvoice: (text) => ensureNotEditingInvoice(shell, text),
      closePostedInvoice: () => closePostedInvoice(shell),
      clampLineDiscount: (value: unknown, type: DiscountType, lineAmount?: number) => clampLineDiscount(shell, value, type, lineAmount),
      clampBillDiscount: (value) => h().clampBillDiscount?.(value) ?? finite(value),
      clampRedeemPoints: (value) => h().clampRedeemPoints?.(value) ?? Math.trunc(finite(value)),
      resetPaymentEntry: () => resetPaymentEntryVars(vars),
      resetCustomerForm: () => resetCustomerFormVars(vars),
      resetCustomerTransactions: () => resetCustomerTransactions(vars),
    },
  };
  const suspended = (): boolean => isEditingPostedInvoice(shell) || (options.autosaveSuspended?.() ?? false);
  // Checked again when the timer fires: a save armed just before a confirm
  // must not write the half-finished bill over the one being stored.
  const autosave = createAutosave({
    save: () => (suspended() ? Promise.resolve() : saveActiveDraft(ctx, false)),
    isSuspended: suspended,
  });
  ctx.autosave = autosave;
  // The shell's autosave is this one from now on.
  shell.scheduleAutosave = () => autosave.schedule();
  shell.cancelAutosave = () => autosave.cancel();
  return ctx;
}

export function registerBillingHandlers(shell: ShellContext, ctx: BillingContext): void {
  registerHandlers(shell.registries, {
    startNewBill: () => startNewBill(ctx),
    switchBillTab: (id) => switchBillTab(ctx, id),
    closeBillTab: (id) => closeBillTab(ctx, id),
    saveDraftNow: () => saveDraftNow(ctx),
    clearActiveDraft: () => clearActiveDraft(ctx),
    saveActiveDraft: (announce) => saveActiveDraft(ctx, announce),
    captureBillSnapshot: () => captureBillSnapshot(ctx),
    applyBillSnapshot: (snapshot) => applyBillSnapshot(ctx, snapshot ?? createEmptyBillSnapshot(ctx)),
    isActiveBillComplete: () => isActiveBillComplete(ctx),
    addProductWithFifo: (id) => addProductWithFifo(ctx, id),
    addBatchToBill: (productId, batchId) => {
      const product = findCatalogProduct(ctx, productId);
      if (product) addBatchToBill(ctx, product, batchId);
    },
    addSerialUnitToBill: (productId, unitId) => addSerialUnitToBill(ctx, productId, unitId),
    removeLineSerial: (lineId, unitId) => removeLineSerial(ctx, lineId, unitId),
    removeCartLine: (lineId) => removeCartLine(ctx, lineId),
    setLineQuantity: (lineId, value) => setLineQuantity(ctx, lineId, value),
    setLineDiscountValue: (lineId, value) => setLineDiscountValue(ctx, lineId, value),
    setLineDiscountType: (lineId, value) => setLineDiscountType(ctx, lineId, value),
    matchSerialNumber: (value) => {
      const match = matchSerialNumber(ctx, value) as { product?: { id: number } } | null;
      return match?.product ? { productId: match.product.id } : null;
    },
  });
}

export { restoreDraftTabs };
