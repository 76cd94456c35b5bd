// Plugs checkout (payment entry, clamps, finalising a bill) into the shell:
// its context over the shared state, store and sync, and its handlers under
// the names of the shell's tables.
import { saveActiveDraft, validateCartSerials, type BillingContext } from "../../billing";
import {
  addPaymentRow,
  beginCheckout,
  checkoutSyncHooks,
  clampBillDiscount,
  clampRedeemPoints,
  closePaymentEntry,
  finalizeCheckout,
  finishPaymentRowEdit,
  markPaymentRowEditing,
  removePaymentRow,
  setPaymentRowAmount,
  setPaymentRowMode,
  setPaymentRowReference,
  type CheckoutContext,
  type CheckoutHooks,
} from "../../checkout";
import { allowsBillDiscount } from "../../state/totals";
import type { PaymentMode } from "../../state/types";
import type { DesktopLocalStore } from "../../store";
import type { DesktopSalesSyncRunner, SyncApp } from "../../sync";
import { billingBlockerMessage, type TenantApp } from "../../tenant";
import type { FocusTarget, ShellContext } from "../context";
import { activeFocusKey } from "../focus";
import { registerHandlers } from "../handlers";
import { ensureNotEditingInvoice } from "../workspace";

export interface CheckoutWiring {
  shell: ShellContext;
  tenant: TenantApp;
  sync: SyncApp;
  runner: Pick<DesktopSalesSyncRunner, "run">;
  store: DesktopLocalStore;
  /** The billing context; set once it exists (it is built after this one). */
  billing(): BillingContext;
  /** The cash-session gate: true when billing may go on. */
  ensureCashSessionForBilling(): Promise<boolean>;
}

export function createCheckoutContext(w: CheckoutWiring): CheckoutContext {
  const { shell } = w;
  const hooks: CheckoutHooks = {
    render: () => shell.render(),
    newId: () => shell.newId(),
    setPendingFocus: (target) => shell.setPendingFocus(target as FocusTarget),
    showToast: (text, tone) => shell.showToast(text, tone),
    activeFocusKey: () => activeFocusKey(shell),
    ensureNotEditingInvoice: (text) => ensureNotEditingInvoice(shell, text),
    billingBlockerMessage: () => billingBlockerMessage(w.tenant),
    validateCartSerials: () => validateCartSerials(w.billing()),
    ensureCashSessionForBilling: () => w.ensureCashSessionForBilling(),
    captureBillSnapshot: () => {
      const capture = shell.registries.handlers.captureBillSnapshot;
      if (!capture) throw new Error("The billing workspace is not ready.");
      return capture();
    },
    cancelAutosave: () => shell.cancelAutosave(),
    saveActiveDraft: () => saveActiveDraft(w.billing(), false),
    now: () => shell.now(),
    ...checkoutSyncHooks(w.sync, w.runner),
  };
  return { state: shell.state, vars: shell.vars, store: w.store, hooks };
}

export function registerCheckoutHandlers(shell: ShellContext, ctx: CheckoutContext): void {
  registerHandlers(shell.registries, {
    beginCheckout: (mode: PaymentMode) => beginCheckout(ctx, mode),
    finalizeCheckout: () => finalizeCheckout(ctx),
    closePaymentEntry: () => closePaymentEntry(ctx),
    addPaymentRow: () => addPaymentRow(ctx),
    removePaymentRow: (entryKey) => removePaymentRow(ctx, entryKey),
    setPaymentRowMode: (entryKey, value) => setPaymentRowMode(ctx, entryKey, value),
    setPaymentRowAmount: (entryKey, value) => setPaymentRowAmount(ctx, entryKey, value),
    setPaymentRowReference: (entryKey, value) => setPaymentRowReference(ctx, entryKey, value),
    markPaymentRowEditing: (entryKey) => markPaymentRowEditing(ctx, entryKey),
    finishPaymentRowEdit: () => finishPaymentRowEdit(ctx),
    allowsBillDiscount: () => allowsBillDiscount(ctx.state),
    clampBillDiscount: (value) => clampBillDiscount(ctx, value),
    clampRedeemPoints: (value) => clampRedeemPoints(ctx, value),
  });
}
