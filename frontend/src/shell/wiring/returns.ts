// Plugs sales returns and exchange into the shell: the context over the
// tenant client, the return cache and the bill tabs; the handlers and views;
// the guard on bills that carry exchange credit; and the reconnect's reload.
import { billTabsPort, type BillingContext } from "../../billing";
import {
  askDropPendingExchange,
  cancelExchangeDiscard,
  carriedCredit,
  clearActiveDraftGuarded,
  closeBillTabGuarded,
  closeSalesReturnList,
  closeSalesReturnWorkspace,
  confirmExchangeDiscard,
  createReturnsMemory,
  offeredPendingExchanges,
  openExistingSalesReturn,
  openPendingExchange,
  openSalesReturn,
  refreshSalesReturns,
  reloadOpenedSalesReturnList,
  renderExchangeOverlays,
  renderSalesReturnForm,
  renderSalesReturnsWorkspace,
  selectSalesReturn,
  setReturnQuantity,
  submitSalesReturn,
  toggleAllReturnRows,
  toggleReturnRow,
  type ReturnsContext,
  type ReturnsSession,
  type ReturnsStore,
  type ReturnsTenantApi,
  type ReturnsViewContext,
} from "../../returns";
import { ensureInvoiceCustomerListed, ensureInvoiceDoctorListed, invoiceListEntryFromInvoice } from "../../invoices";
import { isPharmacyMode } from "../../state/batches";
import { html } from "../../state/html";
import { markInvoiceListsStale } from "../../state/scope";
import { newIdempotencyKey } from "../../tenant/pathIds";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";
import { closePostedInvoice, setActivePostedInvoice } from "../workspace";

function currentSession(shell: ShellContext): ReturnsSession | null {
  const session = shell.vars.currentSession as { baseUrl?: unknown; token?: unknown } | null;
  if (!session || typeof session.baseUrl !== "string" || typeof session.token !== "string") return null;
  return { baseUrl: session.baseUrl, token: session.token };
}

function pageStorage(shell: ShellContext): Storage | null {
  try {
    return shell.win.localStorage ?? null;
  } catch {
    return null;
  }
}

export function createReturnsContext(shell: ShellContext, billing: BillingContext, client: ReturnsTenantApi, store: ReturnsStore): ReturnsContext {
  return {
    state: shell.state,
    vars: shell.vars,
    client,
    store,
    session: () => currentSession(shell),
    memory: createReturnsMemory(),
    storage: pageStorage(shell),
    bills: billTabsPort(billing),
    hooks: {
      render: () => shell.render(),
      showToast: (text, tone) => shell.showToast(text, tone),
      setPendingFocus: (key) => shell.setPendingFocus(key),
      cancelAutosave: () => shell.cancelAutosave(),
      setActivePostedInvoice: (invoice, context) => setActivePostedInvoice(shell, invoice, context),
      closePostedInvoice: () => closePostedInvoice(shell),
      openPostedInvoice: (invoiceId, context) => shell.registries.handlers.openPostedInvoice?.(invoiceId, context),
      markInvoiceListsStale: () => markInvoiceListsStale(shell.vars),
      newKey: () => newIdempotencyKey(),
      now: () => shell.now(),
      // The invoice workspace's own list entry and party lists.
      invoiceListEntryFromInvoice: (invoice) => invoiceListEntryFromInvoice(invoice),
      ensureInvoicePartiesListed: (invoice) => {
        ensureInvoiceCustomerListed(shell.state, invoice);
        ensureInvoiceDoctorListed(shell.state, invoice);
      },
    },
  };
}

export function returnsViewContext(shell: ShellContext, ctx: ReturnsContext): ReturnsViewContext {
  return {
    state: shell.state,
    vars: shell.vars,
    memory: ctx.memory,
    links: () => ({
      desktop: shell.isDesktop(),
      baseUrl: currentSession(shell)?.baseUrl ?? "",
      pageUrl: shell.doc.defaultView?.location.href ?? "http://localhost/",
    }),
    showsBatchColumns: () => isPharmacyMode(shell.state.tenantIndustry, shell.state.catalog),
    offeredPendingExchanges: () => offeredPendingExchanges(ctx),
    carriedCredit: (tabId) => carriedCredit(ctx, tabId),
  };
}

/** Registered after the billing screen: it lays its overlays over that screen's view. */
export function registerReturns(shell: ShellContext, ctx: ReturnsContext, tenantHooks: { reloadSalesReturnList?(): void }): void {
  const view = returnsViewContext(shell, ctx);
  const rerender = (changed: boolean): void => {
    if (changed) shell.render();
  };
  registerHandlers(shell.registries, {
    refreshSalesReturns: (loadMore, keepLoaded) => refreshSalesReturns(ctx, loadMore, keepLoaded ?? false),
    selectSalesReturn: (returnId) => selectSalesReturn(ctx, returnId),
    openExistingSalesReturn: () => openExistingSalesReturn(ctx),
    closeSalesReturnList: () => closeSalesReturnList(ctx),
    openSalesReturn: () => openSalesReturn(ctx),
    closeSalesReturnWorkspace: () => closeSalesReturnWorkspace(ctx),
    toggleReturnRow: (saleItemId, selected) => rerender(toggleReturnRow(ctx.vars, saleItemId, selected)),
    toggleAllReturnRows: (selected) => {
      toggleAllReturnRows(ctx.vars, selected);
      shell.render();
    },
    setReturnQuantity: (saleItemId, value) => rerender(setReturnQuantity(ctx.vars, saleItemId, value)),
    submitSalesReturn: (kind) => submitSalesReturn(ctx, kind),
    clearActiveDraft: () => clearActiveDraftGuarded(ctx),
    closeBillTab: (tabId) => closeBillTabGuarded(ctx, tabId),
    openPendingExchange: (salesReturnId) => openPendingExchange(ctx, salesReturnId),
    dropPendingExchange: (salesReturnId) => askDropPendingExchange(ctx, salesReturnId),
    confirmExchangeDiscard: () => confirmExchangeDiscard(ctx),
    cancelExchangeDiscard: () => cancelExchangeDiscard(ctx),
  });
  const sales = shell.registries.views.sales;
  registerViews(shell.registries, {
    salesReturnsList: () => renderSalesReturnsWorkspace(view),
    salesReturn: () => renderSalesReturnForm(view),
    sales: () => html`${sales ? sales() : ""}${renderExchangeOverlays(view)}`,
  });
  tenantHooks.reloadSalesReturnList = () => reloadOpenedSalesReturnList(ctx);
}
