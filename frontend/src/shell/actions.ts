// The click actions: one delegated listener switches on `data-action`.
import type { PaymentMode } from "../state/types";
import {
  cancelStorePicker,
  changeStore,
  logoutAndReload,
  openStorePicker,
  retryRegisterApproval,
  submitLogin,
} from "../tenant/flows";
import { clearAlerts, toggleAlertPanel } from "./alerts";
import type { ShellContext } from "./context";
import { canBrowsePostedInvoices, closePostedInvoice, switchWorkspace, workspaceFromAttribute } from "./workspace";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "./windowControls";

type Handler = (ctx: ShellContext, el: HTMLElement, event: Event) => unknown;

interface ActionCase {
  /** "ready": does nothing unless the screen phase is "ready". */
  ready: boolean;
  run: Handler;
}

const num = (el: HTMLElement, name: string): number => Number(el.getAttribute(name));
const text = (el: HTMLElement, name: string): string => el.getAttribute(name) ?? "";

function renderWith(ctx: ShellContext, focus?: string): void {
  if (focus !== undefined) ctx.setPendingFocus(focus);
  ctx.render();
}

async function refreshRegisterApprovalAction(ctx: ShellContext): Promise<void> {
  await retryRegisterApproval(ctx.flows);
}

function clearCustomer(ctx: ShellContext): void {
  const { state, vars } = ctx;
  state.selectedCustomerId = null;
  state.customerName = "";
  const setPlace = ctx.registries.handlers.setPlaceOfSupplyFromCustomer;
  if (setPlace) void setPlace(null);
  else {
    state.placeOfSupply = state.supplierStateCode;
    vars.placeOfSupplyEditing = false;
  }
  state.loyaltyRedeemPoints = 0;
  vars.customerSearchOpen = true;
  vars.customerTransactionsOpen = false;
  ctx.setPendingFocus("customer-input");
  ctx.scheduleAutosave();
  ctx.render();
}

function copyCustomerToPatient(ctx: ShellContext): void {
  const { state } = ctx;
  const selected = state.customers.find((c) => c.id === state.selectedCustomerId);
  state.patientName = selected ? selected.name : state.customerName.trim();
  ctx.setPendingFocus("use-customer");
  ctx.scheduleAutosave();
  ctx.render();
}

async function checkout(ctx: ShellContext, mode: PaymentMode): Promise<void> {
  const h = ctx.registries.handlers;
  if (h.ensureCashSessionForBilling && !(await h.ensureCashSessionForBilling())) return;
  await h.beginCheckout?.(mode);
}

function toggleInvoiceSearch(ctx: ShellContext): void {
  const { state } = ctx;
  if (!state.showInvoiceSearch && !canBrowsePostedInvoices(ctx)) {
    const refusal = "Save, clear, or complete the current bill before browsing posted invoices.";
    state.notice = refusal;
    ctx.showToast(refusal, "warning");
    ctx.render();
    return;
  }
  state.showInvoiceSearch = !state.showInvoiceSearch;
  ctx.setPendingFocus(state.showInvoiceSearch ? "invoice-search" : null);
  ctx.render();
}

function focusRowSearch(ctx: ShellContext): void {
  const field = ctx.root.querySelector<HTMLInputElement>('[data-focus-key="row-search"]');
  if (!field) return;
  field.focus();
  try {
    field.setSelectionRange(field.value.length, field.value.length);
  } catch {
    // not a text field
  }
}

const any = (run: Handler): ActionCase => ({ ready: false, run });
const ready = (run: Handler): ActionCase => ({ ready: true, run });

/** Every `data-action` value with its guard and effect. */
export const actionTable: Record<string, ActionCase> = {
  "desktop-login": any((ctx) => submitLogin(ctx.flows)),
  "refresh-register-approval": any((ctx) => refreshRegisterApprovalAction(ctx)),
  "desktop-select-store": any((ctx, el) => changeStore(ctx.flows, num(el, "data-store-id"))),
  "open-desktop-store-picker": any((ctx) => openStorePicker(ctx.flows)),
  "cancel-desktop-store-picker": any((ctx) => cancelStorePicker(ctx.flows)),
  "desktop-logout": any((ctx) => logoutAndReload(ctx.flows)),
  // A fresh page: a start-up call still hanging in this one is never waited on again.
  "retry-desktop-start": any((ctx) => ctx.flows.hooks.reloadPage()),
  "switch-workspace": ready((ctx, el) => switchWorkspace(ctx, workspaceFromAttribute(el.getAttribute("data-workspace")))),
  "toggle-module-menu": any((ctx) => {
    ctx.vars.moduleMenuOpen = !ctx.vars.moduleMenuOpen;
    ctx.render();
  }),
  "toggle-profile-menu": ready((ctx) => {
    ctx.vars.profileMenuOpen = !ctx.vars.profileMenuOpen;
    ctx.vars.alertPanelOpen = false;
    ctx.render();
  }),
  // The sign-in screens have these two as well: the frameless window must stay closable there.
  "desktop-minimize-window": any((ctx) => minimizeWindow(ctx)),
  "desktop-toggle-maximize-window": ready((ctx) => toggleMaximizeWindow(ctx)),
  "desktop-close-window": any((ctx) => closeWindow(ctx)),
  "toggle-alert-panel": ready((ctx) => toggleAlertPanel(ctx)),
  "clear-alerts": ready((ctx) => clearAlerts(ctx)),
  "close-posted-invoice": ready((ctx) => {
    closePostedInvoice(ctx);
    ctx.state.notice = "Returned to the active bill.";
    renderWith(ctx, "row-search");
  }),
  "sync-now": ready((ctx) => ctx.registries.handlers.syncNow?.()),
  "open-sync-failed-invoices": ready((ctx) => {
    const { vars } = ctx;
    vars.invoiceListSearch = "Sync Failed";
    vars.selectedInvoice = null;
    vars.invoiceList = [];
    vars.invoiceListPage = 0;
    vars.invoiceListLoadedAt = 0;
    vars.invoiceListScrollTop = 0;
    vars.localInvoiceList = [];
    return switchWorkspace(ctx, "invoices");
  }),
  "desktop-print-url": ready((ctx, el, event) => {
    event.preventDefault();
    const url = el.getAttribute("data-print-url");
    if (url) return ctx.registries.handlers.printServerDocument?.(url);
  }),
  "desktop-download-url": ready((ctx, el, event) => {
    event.preventDefault();
    const url = el.getAttribute("data-download-url");
    if (url) return ctx.registries.handlers.downloadServerPdf?.(url);
  }),
  "preview-invoice": ready((ctx, el) =>
    ctx.registries.handlers.previewPostedInvoice?.(num(el, "data-invoice-id"), el.getAttribute("data-invoice-no") || "Invoice"),
  ),
  "print-local-receipt": ready((ctx, el) => ctx.registries.handlers.printLocalReceipt?.(text(el, "data-reference"))),
  "preview-local-receipt": ready((ctx, el) => ctx.registries.handlers.previewLocalReceipt?.(text(el, "data-reference"))),
  "download-local-receipt": ready((ctx, el) => ctx.registries.handlers.downloadLocalReceiptPdf?.(text(el, "data-reference"))),
  "open-settings-placeholder": ready((ctx) => {
    ctx.vars.printSettingsOpen = true;
    renderWith(ctx, "print-settings-close");
  }),
  "close-print-settings": any((ctx) => {
    ctx.vars.printSettingsOpen = false;
    renderWith(ctx, "print-settings-button");
  }),
  "save-print-settings": any((ctx) => ctx.registries.handlers.savePrintSettings?.()),
  "search-invoice-workspace": ready((ctx) => {
    ctx.setPendingFocus("invoice-workspace-search");
    return ctx.registries.handlers.refreshInvoiceWorkspace?.(false);
  }),
  "refresh-invoice-workspace": ready((ctx) => {
    ctx.vars.invoiceFilterMenuOpen = false;
    return ctx.registries.handlers.refreshInvoiceWorkspace?.(true);
  }),
  "toggle-invoice-workspace-filter": ready((ctx) => {
    ctx.vars.invoiceFilterMenuOpen = !ctx.vars.invoiceFilterMenuOpen;
    ctx.render();
  }),
  "set-invoice-workspace-date-filter": ready((ctx, el) => {
    const value = text(el, "data-filter-value");
    const filter = value === "today" || value === "yesterday" ? value : "custom";
    return ctx.registries.handlers.setInvoiceDateFilter?.(filter, { closeMenu: filter !== "custom", preserveSelection: false });
  }),
  "clear-invoice-workspace-date-filter": ready((ctx) => ctx.registries.handlers.clearInvoiceDateFilter?.()),
  "open-invoice-workspace-entry": ready((ctx, el) => {
    ctx.vars.invoiceFilterMenuOpen = false;
    return ctx.registries.handlers.openInvoiceListEntry?.(num(el, "data-invoice-id"));
  }),
  "previous-invoice": ready((ctx) => ctx.registries.handlers.navigateInvoice?.(-1)),
  "next-invoice": ready((ctx) => ctx.registries.handlers.navigateInvoice?.(1)),
  "invoice-search-go": ready((ctx) => ctx.registries.handlers.searchInvoiceByNumber?.()),
  "toggle-invoice-search": ready((ctx) => toggleInvoiceSearch(ctx)),
  "open-sales-return-invoice": ready((ctx, el) => {
    ctx.vars.salesReturnListOpened = true;
    ctx.vars.workspace = "invoices";
    return ctx.registries.handlers.openPostedInvoice?.(num(el, "data-sale-id"), "invoice-workspace");
  }),
  "cancel-local-void": ready((ctx, el) => ctx.registries.handlers.cancelLocalVoid?.(text(el, "data-reference"))),
  "void-local-invoice": ready((ctx, el) => ctx.registries.handlers.voidLocalInvoice?.(text(el, "data-reference"))),
  "discard-local-invoice": ready((ctx, el) => ctx.registries.handlers.discardLocalInvoice?.(text(el, "data-reference"))),
  "void-posted-invoice": ready((ctx) => ctx.registries.handlers.voidPostedInvoice?.()),
  "open-active-invoice-edit": ready((ctx) => ctx.registries.handlers.startPostedInvoiceEdit?.()),
  "cancel-active-invoice-edit": ready((ctx) => ctx.registries.handlers.cancelPostedInvoiceEdit?.()),
  "update-posted-invoice": ready((ctx) => ctx.registries.handlers.updatePostedInvoice?.()),
  "open-serial-conflict-resolution": ready((ctx, el) =>
    ctx.registries.handlers.openSerialConflictResolution?.(text(el, "data-reference")),
  ),
  "apply-serial-conflict-resolution": ready((ctx) => ctx.registries.handlers.applySerialConflictResolution?.()),
  "close-serial-conflict-resolution": any(async (ctx) => {
    await ctx.registries.handlers.closeSerialConflictResolution?.();
    ctx.render();
  }),
  "search-sales-return-list": ready((ctx) => ctx.registries.handlers.refreshSalesReturns?.(false)),
  "load-more-sales-returns": any((ctx) => ctx.registries.handlers.refreshSalesReturns?.(true)),
  "select-sales-return-list-item": any((ctx, el) => ctx.registries.handlers.selectSalesReturn?.(num(el, "data-return-id"))),
  "open-existing-sales-return": any((ctx) => ctx.registries.handlers.openExistingSalesReturn?.()),
  "close-sales-return-list-workspace": any((ctx) => ctx.registries.handlers.closeSalesReturnList?.()),
  "open-active-sales-return": ready((ctx) => ctx.registries.handlers.openSalesReturn?.()),
  "close-sales-return-workspace": ready((ctx) => ctx.registries.handlers.closeSalesReturnWorkspace?.()),
  "toggle-sales-return-row": ready((ctx, el) =>
    ctx.registries.handlers.toggleReturnRow?.(num(el, "data-sale-item-id"), text(el, "data-selected") === "true"),
  ),
  "toggle-sales-return-all": ready((ctx, el) => ctx.registries.handlers.toggleAllReturnRows?.(text(el, "data-selected") === "true")),
  "submit-sales-return": ready((ctx) => ctx.registries.handlers.submitSalesReturn?.("return")),
  "submit-sales-exchange": ready((ctx) => ctx.registries.handlers.submitSalesReturn?.("exchange")),
  "open-pending-exchange": ready((ctx, el) => ctx.registries.handlers.openPendingExchange?.(num(el, "data-return-id"))),
  "drop-pending-exchange": ready((ctx, el) => ctx.registries.handlers.dropPendingExchange?.(num(el, "data-return-id"))),
  "confirm-exchange-discard": ready((ctx) => ctx.registries.handlers.confirmExchangeDiscard?.()),
  "cancel-exchange-discard": ready((ctx) => ctx.registries.handlers.cancelExchangeDiscard?.()),
  "create-new-bill": ready((ctx) => ctx.registries.handlers.startNewBill?.()),
  "start-next-bill": ready((ctx) => ctx.registries.handlers.startNewBill?.()),
  "switch-tab": ready((ctx, el) => ctx.registries.handlers.switchBillTab?.(text(el, "data-tab-id"))),
  "close-bill": ready((ctx, el) => ctx.registries.handlers.closeBillTab?.(text(el, "data-tab-id"))),
  "save-draft": ready((ctx) => ctx.registries.handlers.saveDraftNow?.()),
  "clear-draft": ready((ctx) => ctx.registries.handlers.clearActiveDraft?.()),
  "open-product-picker": ready((ctx) => ctx.registries.handlers.openProductPicker?.()),
  "open-row-search-picker": ready((ctx) => ctx.registries.handlers.openProductPicker?.(ctx.state.rowSearchTerm)),
  "close-product-picker": ready((ctx) => ctx.registries.handlers.closeProductPicker?.()),
  "back-to-product-search": ready((ctx) => ctx.registries.handlers.backToProductSearch?.()),
  "show-alternates": ready((ctx, el) => ctx.registries.handlers.showAlternates?.(num(el, "data-product-id"))),
  "toggle-pack-sizes": ready((ctx, el) => {
    const id = num(el, "data-product-id");
    const set = ctx.vars.expandedPackSizeProducts;
    if (set.has(id)) set.delete(id);
    else set.add(id);
    ctx.render();
  }),
  "focus-row-search": ready((ctx) => focusRowSearch(ctx)),
  "fifo-add": ready((ctx, el) => ctx.registries.handlers.addProductWithFifo?.(num(el, "data-product-id"))),
  "use-batch": ready((ctx, el) => {
    const productId = num(el, "data-product-id");
    if (!ctx.state.catalog.some((p) => p.id === productId)) return;
    return ctx.registries.handlers.addBatchToBill?.(productId, num(el, "data-batch-id"));
  }),
  "use-serial": ready((ctx, el) =>
    ctx.registries.handlers.addSerialUnitToBill?.(num(el, "data-product-id"), num(el, "data-serial-unit-id")),
  ),
  "edit-line-serials": ready((ctx, el) => ctx.registries.handlers.editLineSerials?.(text(el, "data-line-id"))),
  "remove-line-serial": ready((ctx, el) =>
    ctx.registries.handlers.removeLineSerial?.(text(el, "data-line-id"), num(el, "data-serial-unit-id")),
  ),
  "toggle-batches": ready((ctx, el) => ctx.registries.handlers.toggleBatchRows?.(num(el, "data-product-id"))),
  "toggle-line-serials": ready((ctx, el) => {
    const id = text(el, "data-line-id");
    if (id === "") return;
    const set = ctx.vars.expandedLineSerials;
    if (set.has(id)) set.delete(id);
    else set.add(id);
    ctx.render();
  }),
  "remove-line": ready((ctx, el) => ctx.registries.handlers.removeCartLine?.(text(el, "data-line-id"))),
  "edit-place-of-supply": ready((ctx) => {
    const complete = ctx.registries.handlers.isActiveBillComplete?.() ?? false;
    if (complete) return;
    ctx.vars.placeOfSupplyEditing = true;
    ctx.render();
  }),
  "checkout-cash": ready((ctx) => checkout(ctx, "Cash")),
  "checkout-card": ready((ctx) => checkout(ctx, "Card")),
  "checkout-upi": ready((ctx) => checkout(ctx, "UPI")),
  "checkout-credit": ready((ctx) => checkout(ctx, "Credit")),
  "close-payment-entry": ready((ctx) => ctx.registries.handlers.closePaymentEntry?.()),
  "add-payment-entry": ready((ctx) => ctx.registries.handlers.addPaymentRow?.()),
  "remove-payment-entry": ready((ctx, el) => ctx.registries.handlers.removePaymentRow?.(text(el, "data-entry-key"))),
  "confirm-payment-entry": ready((ctx) => ctx.registries.handlers.finalizeCheckout?.()),
  "use-default-customer": ready((ctx) => ctx.registries.handlers.selectDefaultCustomer?.()),
  "use-default-doctor": ready((ctx) => ctx.registries.handlers.selectDefaultDoctor?.()),
  "select-customer": ready((ctx, el) => ctx.registries.handlers.selectCustomer?.(num(el, "data-customer-id"))),
  "select-doctor": ready((ctx, el) => ctx.registries.handlers.selectDoctor?.(num(el, "data-doctor-id"))),
  "create-customer": ready((ctx) => ctx.registries.handlers.openNewCustomerModal?.()),
  "close-customer-modal": ready((ctx) => ctx.registries.handlers.closeCustomerModal?.()),
  "save-customer": ready((ctx) => ctx.registries.handlers.saveNewCustomer?.()),
  "create-doctor": ready((ctx) => ctx.registries.handlers.createDoctorFromSearch?.()),
  "edit-customer-search": ready((ctx) => ctx.registries.handlers.editCustomerSearch?.()),
  "edit-doctor-search": ready((ctx) => ctx.registries.handlers.editDoctorSearch?.()),
  "clear-customer": ready((ctx) => clearCustomer(ctx)),
  "copy-customer-to-patient": ready((ctx) => copyCustomerToPatient(ctx)),
  "clear-patient": any((ctx) => {
    ctx.state.patientName = "";
    ctx.setPendingFocus("patient-input");
    ctx.scheduleAutosave();
    ctx.render();
  }),
  "clear-doctor": ready((ctx) => {
    ctx.state.selectedDoctorId = null;
    ctx.state.doctorName = "";
    ctx.vars.doctorSearchOpen = true;
    ctx.setPendingFocus("doctor-input");
    ctx.scheduleAutosave();
    ctx.render();
  }),
  "open-customer-transactions": ready((ctx) => ctx.registries.handlers.openCustomerTransactions?.()),
  "close-customer-transactions": ready((ctx) => ctx.registries.handlers.closeCustomerTransactions?.()),
  "open-customer-transaction-detail": ready((ctx, el) =>
    ctx.registries.handlers.openCustomerTransactionDetail?.(num(el, "data-invoice-id")),
  ),
  "customer-transactions-back": ready((ctx) => ctx.registries.handlers.closeCustomerTransactionDetail?.()),
  "open-customer-transaction-tab": ready((ctx) => ctx.registries.handlers.openCustomerTransactionTab?.()),
  "open-customer-transaction-bill": ready((ctx) => ctx.registries.handlers.openCustomerTransactionBill?.()),
  "close-transaction-invoice-workspace": ready((ctx) => ctx.registries.handlers.closeTransactionInvoiceTab?.()),
};

/** Runs the action of the nearest `data-action` element; unknown values do nothing. */
export async function dispatchAction(ctx: ShellContext, el: HTMLElement, event: Event): Promise<void> {
  const name = el.getAttribute("data-action") ?? "";
  const action = Object.prototype.hasOwnProperty.call(actionTable, name) ? actionTable[name] : undefined;
  if (!action) return;
  if (action.ready && ctx.vars.screenPhase !== "ready") return;
  try {
    await action.run(ctx, el, event);
  } catch (error) {
    console.error(`Desktop action ${name} failed`, error);
  }
}
