// The operational scope: the switch, the fixed reset of the old scope's work, and the
// tests that keep answers requested under an old scope from landing in the new one.
import { emptyCustomerForm, type AppVariables } from "./appVariables";
import { tenantToday } from "./batches";
import { firstBillTabId, firstBillTabLabel } from "./constants";
import type { PosState } from "./posState";

/** Routines of higher layers that the reset calls; the shell passes them in. */
export interface ScopeResetHooks {
  cancelAutosave(): void;
  /** Restores a bill stashed for editing and clears the open posted invoice. */
  closePostedInvoice(): void;
  /** Applies the empty bill of a new tab to posState. */
  applyEmptyBill(): void;
  closePrintPreview(): void;
  /** Defaults to emptying the new-customer form and its errors. */
  resetCustomerForm?(): void;
  /** Defaults to closing and clearing the payment entry. */
  resetPaymentEntry?(): void;
  /** Hands the new scope to the local store. */
  setOperationalScope(scope: string | null): void;
  clearTimer?(timer: ReturnType<typeof setTimeout>): void;
}

export interface ScopeContext {
  posState: PosState;
  vars: AppVariables;
  hooks: ScopeResetHooks;
}

export function isActiveScope(vars: Pick<AppVariables, "operationalScope">, captured: string | null | undefined): boolean {
  return captured !== null && captured !== undefined && captured === vars.operationalScope;
}

/** After any change of invoices: lists are reloaded on next view, and a load in flight stays stale. */
export function markInvoiceListsStale(vars: AppVariables): void {
  vars.invoiceListVersion += 1;
  vars.invoiceListStale = true;
  vars.invoiceListRequestedAt = 0;
  vars.cashSessionsVersion += 1;
  vars.cashSessionsLoadedAt = 0;
  vars.cashSessionsRequestedAt = 0;
}

export function resetInvoiceWorkspace(vars: AppVariables, closePrintPreview: () => void): void {
  closePrintPreview();
  vars.invoiceList = [];
  vars.selectedInvoice = null;
  vars.invoiceWorkspaceDetail = null;
  vars.invoiceListLoadedAt = 0;
  vars.invoiceListRequestedAt = 0;
  vars.invoiceListVersion = 0;
  vars.invoiceListRequestSeq += 1;
  vars.invoiceListPage = 0;
  vars.invoiceListScrollTop = 0;
  vars.invoiceListStale = false;
  vars.invoiceListLoading = false;
  vars.invoiceListLoadingMore = false;
  vars.invoiceListError = null;
  vars.invoiceListHasMore = false;
  vars.invoiceFilterMenuOpen = false;
  vars.localInvoiceList = [];
  vars.invoiceDateFilter = "none";
  vars.invoiceCustomDate = "";
  vars.invoiceCorrectionBusy = false;
}

export function resetCustomerTransactions(vars: AppVariables): void {
  vars.customerTransactionsLoading = false;
  vars.customerTransactionsLoadingMore = false;
  vars.customerTransactionsHasMore = false;
  vars.customerTransactionDetailLoading = false;
  vars.customerTransactions = [];
  vars.customerTransactionsLocal = [];
  vars.customerTransactionsPage = 0;
  vars.customerTransactionsScrollTop = 0;
  vars.customerTransactionDetailScrollTop = 0;
  vars.customerTransactionInvoiceId = null;
  vars.customerTransactionDetail = null;
}

export function resetSalesReturnForm(vars: AppVariables): void {
  vars.salesReturnPreview = null;
  vars.recordedSalesReturn = null;
  vars.salesReturnQuantities = {};
  vars.salesReturnDate = "";
  vars.salesReturnReason = "";
  vars.salesReturnLoading = false;
  vars.salesReturnSubmitting = false;
  vars.salesReturnScrollTop = 0;
}

/** The add-customer form back to empty, without errors. */
export function resetCustomerFormVars(vars: AppVariables): void {
  vars.newCustomerForm = emptyCustomerForm();
  vars.newCustomerErrors = {};
}

/** The payment entry closed and emptied. */
export function resetPaymentEntryVars(vars: AppVariables): void {
  vars.paymentEntryOpen = false;
  vars.paymentEntryMode = null;
  vars.editingPaymentEntryKey = null;
  vars.paymentEntries = [];
  vars.paymentNotes = "";
  vars.cashCollectedInput = "";
  vars.cashCollectedEdited = false;
}

/** Drops the whole working state of the old scope, in this order. */
export function resetForScopeChange(ctx: ScopeContext): void {
  const { posState, vars, hooks } = ctx;
  const clearTimer = hooks.clearTimer ?? ((t: ReturnType<typeof setTimeout>) => clearTimeout(t));
  // 1
  hooks.cancelAutosave();
  if (vars.productSearchDebounceTimer !== null) clearTimer(vars.productSearchDebounceTimer);
  vars.productSearchDebounceTimer = null;
  if (vars.toastTimer !== null) clearTimer(vars.toastTimer);
  vars.toastTimer = null;
  // 2
  hooks.closePostedInvoice();
  // 3
  vars.billDrafts.clear();
  vars.localSaleQueue = [];
  vars.serialConflictReference = null;
  vars.serialConflictSelections = {};
  vars.serialConflictBusy = false;
  // 4
  posState.tabs = [{ id: firstBillTabId, label: firstBillTabLabel }];
  posState.activeTabId = firstBillTabId;
  // 5: the old scope's doctors no longer apply, so no default doctor is preselected.
  hooks.applyEmptyBill();
  posState.selectedDoctorId = null;
  posState.doctorName = "";
  // 6
  posState.pendingSyncCount = 0;
  posState.failedSyncCount = 0;
  posState.queuedDraftCount = 0;
  posState.lastSyncAt = null;
  posState.showInvoiceSearch = false;
  posState.invoiceSearch = "";
  vars.invoiceLookupBusy = false;
  // 7
  resetInvoiceWorkspace(vars, () => hooks.closePrintPreview());
  resetCustomerTransactions(vars);
  resetSalesReturnForm(vars);
  // 8: sequences only ever grow, so an answer to an old request can never match a new one.
  vars.transactionInvoiceTab = null;
  vars.salesReturnTab = null;
  vars.salesReturnListOpened = false;
  vars.salesReturnListFromCache = false;
  vars.salesReturnListError = null;
  vars.salesReturnListHasMore = false;
  vars.salesReturnListLoading = false;
  vars.salesReturnListStale = false;
  vars.salesReturnList = [];
  vars.selectedSalesReturn = null;
  vars.salesReturnSearch = "";
  vars.salesReturnListLoadedSearch = "";
  vars.salesReturnListPage = 0;
  vars.salesReturnListLoadedAt = 0;
  vars.salesReturnListRequestedAt = 0;
  vars.salesReturnListVersion = 0;
  vars.salesReturnListScrollTop = 0;
  vars.salesReturnListRequestSeq += 1;
  // 9
  vars.cashSessionState = null;
  vars.cashSessionsRefresh = null;
  vars.cashSessionBusy = false;
  vars.cashSessionsLoadedAt = 0;
  vars.cashSessionsRequestedAt = 0;
  vars.cashSessionsVersion = 0;
  vars.selectedCashSessionId = null;
  vars.cashSessionTab = "overview";
  vars.cashSessionInvoices = [];
  vars.cashSessionInvoicesPage = 0;
  vars.cashSessionInvoicesHasMore = false;
  vars.cashSessionInvoicesLoading = false;
  vars.cashSessionInvoicesError = "";
  vars.cashSessionInvoicesRequestSeq += 1;
  vars.cashSessionPayments = [];
  vars.cashSessionPaymentsPage = 0;
  vars.cashSessionPaymentsHasMore = false;
  vars.cashSessionPaymentsLoading = false;
  vars.cashSessionPaymentsError = "";
  vars.cashSessionPaymentsRequestSeq += 1;
  vars.cashSessionFilterDate = tenantToday(vars.tenantTimeZone);
  vars.cashCloseOpen = false;
  vars.cashCloseStep = 1;
  vars.cashCloseDenominations = {};
  vars.cashCloseOnlineTotals = { card: 0, upi: 0 };
  vars.cashCloseNote = "";
  vars.cashCloseError = "";
  vars.savedDenominationsOpen = false;
  // 10
  vars.customerCreateOpen = false;
  vars.customerTransactionsOpen = false;
  vars.printSettingsOpen = false;
  vars.invoiceFilterMenuOpen = false;
  vars.moduleMenuOpen = false;
  vars.profileMenuOpen = false;
  // 11
  if (hooks.resetCustomerForm) hooks.resetCustomerForm();
  else resetCustomerFormVars(vars);
  if (hooks.resetPaymentEntry) hooks.resetPaymentEntry();
  else resetPaymentEntryVars(vars);
  // 12
  vars.alertFeed = [];
  vars.alertPanelOpen = false;
  vars.toast = null;
  vars.pendingAutoPrint = null;
  vars.lastAutoPrintKey = null;
  vars.posAsideScrollTop = 0;
  vars.workspace = "sales";
  vars.invoiceSequenceReady = false;
  vars.offlineBillingExpiresAt = null;
  vars.masterDataRefreshedAt = 0;
  vars.lastFullBootstrapAt = 0;
}

/** False when the scope is unchanged; otherwise resets, records and hands on the new scope. The caller renders. */
export function switchOperationalScope(ctx: ScopeContext, scope: string | null): boolean {
  const next = scope ?? null;
  if (next === ctx.vars.operationalScope) return false;
  resetForScopeChange(ctx);
  ctx.vars.operationalScope = next;
  ctx.hooks.setOperationalScope(next);
  return true;
}

/**
 * Runs an asynchronous step under the current scope: `apply` sees the answer only while
 * the scope it started under is still active (and, when given, its request is still the
 * latest). Returns whether the answer was applied.
 */
export async function withinScope<T>(
  vars: Pick<AppVariables, "operationalScope">,
  request: () => Promise<T>,
  apply: (value: T) => void,
  stillCurrent: () => boolean = () => true,
): Promise<boolean> {
  const captured = vars.operationalScope;
  const value = await request();
  if (!isActiveScope(vars, captured) || !stillCurrent()) return false;
  apply(value);
  return true;
}
