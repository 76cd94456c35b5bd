// Escape closes the topmost overlay, one per key press, in a fixed order.
import type { ShellContext } from "./context";

function closeWith(ctx: ShellContext, handler: (() => unknown) | undefined, fallback: () => void): void {
  if (handler) {
    void Promise.resolve(handler()).catch((error: unknown) => console.error("Overlay could not be closed", error));
    return;
  }
  fallback();
  ctx.render();
}

export function closeTopOverlay(ctx: ShellContext): boolean {
  const { vars, state } = ctx;
  const h = ctx.registries.handlers;
  const refocus = (key: string) => {
    ctx.setPendingFocus(key);
    ctx.render();
  };
  const previewOpen = h.isPrintPreviewOpen ? h.isPrintPreviewOpen() : Boolean(vars.previewDialog);
  if (previewOpen) {
    closeWith(ctx, h.closePrintPreview && (() => h.closePrintPreview?.(true)), () => (vars.previewDialog = null));
    return true;
  }
  if (vars.profileMenuOpen) {
    vars.profileMenuOpen = false;
    refocus("profile-button");
    return true;
  }
  if (vars.customerTransactionsOpen) {
    closeWith(ctx, h.closeCustomerTransactions, () => (vars.customerTransactionsOpen = false));
    return true;
  }
  if (vars.invoiceFilterMenuOpen) {
    vars.invoiceFilterMenuOpen = false;
    refocus("invoice-filter-button");
    return true;
  }
  if (vars.paymentEntryOpen) {
    closeWith(ctx, h.closePaymentEntry, () => (vars.paymentEntryOpen = false));
    return true;
  }
  if (vars.printSettingsOpen) {
    vars.printSettingsOpen = false;
    refocus("print-settings-button");
    return true;
  }
  if (vars.savedDenominationsOpen) {
    vars.savedDenominationsOpen = false;
    refocus("cash-denominations-button");
    return true;
  }
  if (vars.cashCloseOpen) {
    vars.cashCloseOpen = false;
    refocus("cash-close-button");
    return true;
  }
  if (vars.customerCreateOpen) {
    closeWith(ctx, h.closeCustomerModal, () => (vars.customerCreateOpen = false));
    return true;
  }
  if (state.showProductPicker) {
    closeWith(ctx, h.closeProductPicker, () => (state.showProductPicker = false));
    return true;
  }
  if (vars.alertPanelOpen) {
    vars.alertPanelOpen = false;
    refocus("alert-button");
    return true;
  }
  return false;
}

/** Payment entry, picker, add-customer form, customer history, print settings or preview open. */
export function blockingOverlayOpen(ctx: ShellContext, countPreview = true): boolean {
  const { vars, state } = ctx;
  const h = ctx.registries.handlers;
  const preview = countPreview && (h.isPrintPreviewOpen ? h.isPrintPreviewOpen() : Boolean(vars.previewDialog));
  return (
    vars.paymentEntryOpen ||
    state.showProductPicker ||
    vars.customerCreateOpen ||
    vars.customerTransactionsOpen ||
    vars.printSettingsOpen ||
    preview
  );
}
