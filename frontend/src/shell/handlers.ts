// Routines of the feature subsystems that the shell's tables lead to. Each
// subsystem plugs its own in with `registerHandlers`; a routine nobody has
// registered yet makes its action do nothing.
import type { SafeHtml } from "../state/html";
import type { DraftBillSnapshot, PaymentMode } from "../state/types";

type Result = unknown;
type Async = Result | Promise<Result>;

/** Handlers named by the action, cash-action, input, change and key tables. */
export interface ShellHandlers {
  // Bill tabs, cart and picker
  startNewBill(): Async;
  switchBillTab(tabId: string): Async;
  closeBillTab(tabId: string): Async;
  saveDraftNow(): Async;
  clearActiveDraft(): Async;
  saveActiveDraft(announce: boolean): Async;
  openProductPicker(term?: string): Async;
  closeProductPicker(): Async;
  backToProductSearch(): Async;
  showAlternates(productId: number): Async;
  toggleBatchRows(productId: number): Async;
  setBatchSearch(productId: number, value: string): Async;
  scheduleProductSearch(value: string): Async;
  matchSerialNumber(value: string): { productId: number } | null;
  focusQuickProductSearch(): Async;
  addProductWithFifo(productId: number): Async;
  addBatchToBill(productId: number, batchId: number): Async;
  addSerialUnitToBill(productId: number, unitId: number): Async;
  editLineSerials(lineId: string): Async;
  removeLineSerial(lineId: string, unitId: number): Async;
  removeCartLine(lineId: string): Async;
  setLineQuantity(lineId: string, value: number): Async;
  setLineDiscountValue(lineId: string, value: string): Async;
  setLineDiscountType(lineId: string, value: string): Async;
  setPlaceOfSupplyFromCustomer(customer: unknown): Async;
  isActiveBillComplete(): boolean;
  captureBillSnapshot(): DraftBillSnapshot;
  /** Loads a snapshot into the active bill; null loads an empty bill. */
  applyBillSnapshot(snapshot: DraftBillSnapshot | null): Async;
  // Checkout and payments
  ensureCashSessionForBilling(): boolean | Promise<boolean>;
  beginCheckout(mode: PaymentMode): Async;
  closePaymentEntry(): Async;
  addPaymentRow(): Async;
  removePaymentRow(entryKey: string): Async;
  finalizeCheckout(): Async;
  setPaymentRowMode(entryKey: string, value: string): Async;
  setPaymentRowAmount(entryKey: string, value: string): Async;
  setPaymentRowReference(entryKey: string, value: string): Async;
  markPaymentRowEditing(entryKey: string): Async;
  finishPaymentRowEdit(entryKey: string): Async;
  allowsBillDiscount(): boolean;
  clampBillDiscount(value: unknown): number;
  clampRedeemPoints(value: unknown): number;
  // Synchronisation
  syncNow(): Async;
  // Printing
  printServerDocument(url: string): Async;
  downloadServerPdf(url: string): Async;
  previewPostedInvoice(invoiceId: number, label: string): Async;
  printLocalReceipt(reference: string): Async;
  previewLocalReceipt(reference: string): Async;
  downloadLocalReceiptPdf(reference: string): Async;
  closePrintPreview(focusBack: boolean): Async;
  isPrintPreviewOpen(): boolean;
  runAutoPrint(pending: unknown): Async;
  savePrintSettings(): Async;
  // Invoices
  refreshInvoiceWorkspace(preserveSelection: boolean, keepLoaded?: boolean): Async;
  setInvoiceDateFilter(filter: "today" | "yesterday" | "custom", options: { closeMenu: boolean; preserveSelection: boolean }): Async;
  clearInvoiceDateFilter(): Async;
  openInvoiceListEntry(invoiceId: number): Async;
  navigateInvoice(step: -1 | 1): Async;
  searchInvoiceByNumber(): Async;
  openPostedInvoice(invoiceId: number, context: string, options?: { keepCustomerHistory?: boolean }): Async;
  cancelLocalVoid(reference: string): Async;
  voidLocalInvoice(reference: string): Async;
  discardLocalInvoice(reference: string): Async;
  voidPostedInvoice(): Async;
  startPostedInvoiceEdit(): Async;
  cancelPostedInvoiceEdit(): Async;
  updatePostedInvoice(): Async;
  openSerialConflictResolution(reference: string): Async;
  applySerialConflictResolution(): Async;
  closeSerialConflictResolution(): Async;
  toggleSerialConflictUnit(lineIndex: number, unitId: number, checked: boolean): Async;
  /** Called whenever an invoice edit ends: the stock it held for itself goes back. */
  releaseInvoiceEditStock(): Async;
  loadMoreInvoices(): Async;
  // Sales returns
  refreshSalesReturns(loadMore: boolean, keepLoaded?: boolean): Async;
  selectSalesReturn(returnId: number | null): Async;
  openExistingSalesReturn(): Async;
  closeSalesReturnList(): Async;
  openSalesReturn(): Async;
  closeSalesReturnWorkspace(): Async;
  toggleReturnRow(saleItemId: number, selected: boolean): Async;
  toggleAllReturnRows(selected: boolean): Async;
  submitSalesReturn(kind: "return" | "exchange"): Async;
  setReturnQuantity(saleItemId: number, value: string): Async;
  openPendingExchange(salesReturnId: number): Async;
  /** Asks before a waiting exchange credit stops being offered. */
  dropPendingExchange(salesReturnId: number): Async;
  confirmExchangeDiscard(): Async;
  cancelExchangeDiscard(): Async;
  // Customers and doctors
  selectDefaultCustomer(): Async;
  selectDefaultDoctor(): Async;
  selectCustomer(customerId: number): Async;
  selectDoctor(doctorId: number): Async;
  openNewCustomerModal(): Async;
  closeCustomerModal(): Async;
  saveNewCustomer(): Async;
  createDoctorFromSearch(): Async;
  editCustomerSearch(): Async;
  editDoctorSearch(): Async;
  setNewCustomerField(field: string, value: string): Async;
  openCustomerTransactions(): Async;
  closeCustomerTransactions(): Async;
  openCustomerTransactionDetail(invoiceId: number): Async;
  closeCustomerTransactionDetail(): Async;
  openCustomerTransactionTab(): Async;
  openCustomerTransactionBill(): Async;
  closeTransactionInvoiceTab(): Async;
  loadMoreCustomerTransactions(): Async;
  // Cash sessions
  hasUsableCashSession(): boolean;
  currentCashSession(): unknown;
  selectedCashSession(): unknown;
  selectCashSession(sessionId: number): Async;
  startCashSessionClose(session: unknown): Async;
  setCashSessionTab(tab: string): Async;
  loadSessionInvoicePage(reset?: boolean): Async;
  loadSessionPaymentPage(reset?: boolean): Async;
  refreshCashSessions(): Async;
  submitOpenCashSession(): Async;
  submitCashMovement(kind: "in" | "out"): Async;
  submitCashSessionClose(): Async;
  /** The counted total of the close form's denominations. */
  denominationTotal(): number;
  /** Expected cash of the session being closed. */
  expectedCash(): number;
}

/** Views of the workspaces and overlays; each returns markup built with `html`. */
export interface ShellViews {
  sales(): SafeHtml;
  invoices(): SafeHtml;
  salesReturnsList(): SafeHtml;
  cashSessions(): SafeHtml;
  salesReturn(): SafeHtml;
  transactionInvoice(): SafeHtml;
  customerHistory(): SafeHtml;
  printSettings(): SafeHtml;
  serialConflict(): SafeHtml;
  customerForm(): SafeHtml;
  productPicker(): SafeHtml;
  paymentEntry(): SafeHtml;
  cashClose(): SafeHtml;
}

export type HandlerRegistry = Partial<ShellHandlers>;
export type ViewRegistry = Partial<ShellViews>;

export interface Registries {
  handlers: HandlerRegistry;
  views: ViewRegistry;
}

export function createRegistries(): Registries {
  return { handlers: {}, views: {} };
}

/** Later registrations replace earlier ones of the same name. */
export function registerHandlers(registries: Registries, handlers: HandlerRegistry): void {
  Object.assign(registries.handlers, handlers);
}

export function registerViews(registries: Registries, views: ViewRegistry): void {
  Object.assign(registries.views, views);
}
