// Plugs the invoice workspace into the shell: its context over the queue and
// the tenant client, its handlers and views, the header controls of the
// billing screen, and the hooks the session and synchronisation call.
import { resetProductPicker } from "../../billing/search/picker";
import {
  clearInvoiceDateFilter,
  dropQueuedListLoad,
  isConnected,
  isLocalEntry,
  loadMoreInvoices,
  navigateInvoice,
  openInvoiceListEntry,
  openPostedInvoice,
  preloadPostedInvoiceContext,
  refreshInvoiceWorkspace,
  renderHeaderInvoiceControls,
  renderInvoiceWorkspace,
  renderTransactionInvoiceWorkspace,
  searchInvoiceByNumber,
  setInvoiceDateFilter,
  type InvoiceContext,
  type InvoiceSession,
  type InvoiceStore,
  type InvoiceTenantApi,
  type InvoiceViewContext,
} from "../../invoices";
import { isPharmacyMode } from "../../state/batches";
import { markInvoiceListsStale, resetInvoiceWorkspace, resetPaymentEntryVars } from "../../state/scope";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";
import {
  canBrowsePostedInvoices,
  closePostedInvoice,
  ensureNotEditingInvoice,
  isEditingPostedInvoice,
  isReviewingPostedInvoice,
  setActivePostedInvoice,
} from "../workspace";

/** The signed-in session, when the application variables hold a usable one. */
export function currentSession(shell: ShellContext): InvoiceSession | null {
  const session = shell.vars.currentSession as { baseUrl?: unknown; token?: unknown } | null;
  if (!session || typeof session.baseUrl !== "string" || typeof session.token !== "string") return null;
  return { baseUrl: session.baseUrl, token: session.token };
}

export function createInvoiceContext(shell: ShellContext, store: InvoiceStore, client: InvoiceTenantApi): InvoiceContext {
  const { state, vars } = shell;
  return {
    state,
    vars,
    store,
    client,
    session: () => currentSession(shell),
    queue: { pending: null },
    detail: { seq: 0 },
    hooks: {
      render: () => shell.render(),
      showToast: (text, tone) => shell.showToast(text, tone),
      setPendingFocus: (key) => shell.setPendingFocus(key),
      ensureNotEditingInvoice: (text) => ensureNotEditingInvoice(shell, text),
      canBrowsePostedInvoices: () => canBrowsePostedInvoices(shell),
      closePostedInvoice: () => closePostedInvoice(shell),
      setActivePostedInvoice: (invoice, context) => setActivePostedInvoice(shell, invoice, context),
      closeBillingOverlays: (keepCustomerHistory) => {
        state.showInvoiceSearch = false;
        resetProductPicker({ state, vars });
        vars.customerCreateOpen = false;
        resetPaymentEntryVars(vars);
        if (!keepCustomerHistory) vars.customerTransactionsOpen = false;
      },
      now: () => shell.now(),
    },
  };
}

export function invoiceViewContext(shell: ShellContext): InvoiceViewContext {
  const { state, vars } = shell;
  return {
    state,
    vars,
    links: () => ({
      desktop: shell.isDesktop(),
      baseUrl: currentSession(shell)?.baseUrl ?? "",
      pageUrl: shell.doc.defaultView?.location.href ?? "http://localhost/",
    }),
    showsBatchColumns: () => isPharmacyMode(state.tenantIndustry, state.catalog),
    isConnected: () => isConnected({ state }),
    isEditingPostedInvoice: () => isEditingPostedInvoice(shell),
    isReviewingPostedInvoice: () => isReviewingPostedInvoice(shell),
  };
}

/** The billing screen's parts that belong to the invoice workspace. */
export function invoiceBillingScreenParts(shell: ShellContext) {
  const view = invoiceViewContext(shell);
  return {
    headerInvoiceControls: () => renderHeaderInvoiceControls(view),
    isUpdatingInvoice: () => shell.vars.invoiceLookupBusy,
    /** The local reference of the sale on screen when it is a rebuilt local invoice. */
    selectedLocalReference: (): string | null => {
      const selected = shell.vars.selectedInvoice;
      const shown = shell.vars.activeInvoice as { id?: unknown } | null;
      return isLocalEntry(selected) && shown && Number(shown.id) === selected.id ? selected.localReference : null;
    },
  };
}

interface HookTargets {
  tenant: { reloadInvoiceWorkspace?(): Promise<void> | void };
  sync: {
    markInvoiceListsStale?(): void;
    reloadInvoiceWorkspace?(): Promise<void> | void;
    preloadPostedInvoiceContext?(invoiceId: number): Promise<void> | void;
  };
  session: { resetInvoiceWorkspace(): void };
}

export function registerInvoices(shell: ShellContext, ctx: InvoiceContext, targets: HookTargets): void {
  const view = invoiceViewContext(shell);
  registerHandlers(shell.registries, {
    refreshInvoiceWorkspace: (preserveSelection, keepLoaded) => refreshInvoiceWorkspace(ctx, preserveSelection, keepLoaded ?? false),
    loadMoreInvoices: () => loadMoreInvoices(ctx),
    setInvoiceDateFilter: (filter, options) => setInvoiceDateFilter(ctx, filter, options),
    clearInvoiceDateFilter: () => clearInvoiceDateFilter(ctx),
    openInvoiceListEntry: (id) => openInvoiceListEntry(ctx, id),
    openPostedInvoice: (id, context, options) =>
      openPostedInvoice(ctx, id, context === "sales-search" || context === "sales-complete" ? context : "invoice-workspace", options),
    navigateInvoice: (step) => navigateInvoice(ctx, step),
    searchInvoiceByNumber: () => searchInvoiceByNumber(ctx),
  });
  registerViews(shell.registries, {
    invoices: () => renderInvoiceWorkspace(view),
    transactionInvoice: () => renderTransactionInvoiceWorkspace(view),
  });
  // Applying a bootstrap reloads the visible list from the start. Neither the
  // session nor the upload waits for the list.
  targets.tenant.reloadInvoiceWorkspace = () => void refreshInvoiceWorkspace(ctx, false);
  Object.assign(targets.sync, {
    markInvoiceListsStale: () => markInvoiceListsStale(ctx.vars),
    reloadInvoiceWorkspace: () => {
      if (ctx.vars.workspace === "invoices") void refreshInvoiceWorkspace(ctx, true);
    },
    preloadPostedInvoiceContext: (invoiceId: number) => preloadPostedInvoiceContext(ctx, invoiceId),
  });
  targets.session.resetInvoiceWorkspace = () => {
    dropQueuedListLoad(ctx);
    ctx.detail.seq += 1;
    resetInvoiceWorkspace(ctx.vars, () => void shell.registries.handlers.closePrintPreview?.(false));
  };
}
