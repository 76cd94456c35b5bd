// Switching workspaces, and whether the billing screen shows, reviews or
// edits a posted invoice.
import { invoiceListStaleMs, listRefreshMinIntervalMs, workspaceListStaleMs } from "../state/constants";
import { isOfflineConnection } from "../state/display";
import { isActiveScope } from "../state/scope";
import type { DraftBillSnapshot, PostedInvoiceContext, WorkspaceId } from "../state/types";
import type { ShellContext } from "./context";
import { isLocalEntry } from "../invoices/types";

const pageOnlyCashFields = ["cash-session-opening", "cash-session-opening-note", "cash-movement-amount", "cash-movement-note"];

type InvoiceLike = { id?: unknown } | null;
type ListEntry = { id?: unknown } | null;

function idOf(value: unknown): number | null {
  const id = Number((value as { id?: unknown } | null)?.id);
  return Number.isFinite(id) ? id : null;
}

export function ensureNotEditingInvoice(ctx: ShellContext, text: string): boolean {
  if (!isEditingPostedInvoice(ctx)) return true;
  ctx.state.notice = text;
  ctx.showToast(text, "warning");
  ctx.render();
  return false;
}

export function hasOpenPostedInvoice(ctx: ShellContext): boolean {
  return Boolean(ctx.vars.activeInvoice);
}

export function isEditingPostedInvoice(ctx: ShellContext): boolean {
  const { vars } = ctx;
  return (
    vars.workspace === "sales" &&
    hasOpenPostedInvoice(ctx) &&
    vars.editingInvoiceId !== null &&
    idOf(vars.activeInvoice) === Number(vars.editingInvoiceId)
  );
}

function billedLine(line: { productId?: unknown; quantity?: unknown }): boolean {
  return line.productId !== null && line.productId !== undefined && Number(line.quantity) > 0;
}

export function isActiveBillComplete(ctx: ShellContext): boolean {
  if (isEditingPostedInvoice(ctx)) return false;
  const s = ctx.state;
  if (s.checkoutSummary) return true;
  return Boolean(s.lastInvoiceRef) && s.cart.some(billedLine);
}

export function canBrowsePostedInvoices(ctx: ShellContext): boolean {
  if (isEditingPostedInvoice(ctx)) return false;
  return (
    isInvoicesWorkspace(ctx) ||
    hasOpenPostedInvoice(ctx) ||
    isActiveBillComplete(ctx) ||
    !ctx.state.cart.some(billedLine)
  );
}

export function isReviewingPostedInvoice(ctx: ShellContext): boolean {
  return (
    ctx.vars.workspace === "sales" &&
    hasOpenPostedInvoice(ctx) &&
    ctx.vars.activeInvoiceSource === "sales-search" &&
    !isEditingPostedInvoice(ctx)
  );
}

export const isInvoicesWorkspace = (ctx: ShellContext): boolean => ctx.vars.workspace === "invoices";
export const isTransactionInvoiceWorkspace = (ctx: ShellContext): boolean => ctx.vars.workspace === "transaction-invoice";
export const isSalesReturnWorkspace = (ctx: ShellContext): boolean => ctx.vars.workspace === "sales-return";

export function setActivePostedInvoice(ctx: ShellContext, invoice: unknown, context: PostedInvoiceContext): void {
  const { vars } = ctx;
  vars.activeInvoice = invoice;
  vars.activeInvoiceSource = context;
  if (context === "invoice-workspace" && isInvoicesWorkspace(ctx) && idOf(invoice) !== null && idOf(invoice) === idOf(vars.selectedInvoice)) {
    vars.invoiceWorkspaceDetail = invoice;
  }
}

export function stashActiveBill(ctx: ShellContext): void {
  const capture = ctx.registries.handlers.captureBillSnapshot;
  ctx.vars.draftBeforeEdit = capture ? capture() : null;
}

/** The edit is over: what the edited invoice had sold is no longer available to the bill. */
function endInvoiceEdit(ctx: ShellContext): void {
  ctx.vars.editingInvoiceId = null;
  ctx.vars.draftBeforeEdit = null;
  void ctx.registries.handlers.releaseInvoiceEditStock?.();
}

export function restoreStashedBill(ctx: ShellContext): void {
  const stash: DraftBillSnapshot | null = ctx.vars.draftBeforeEdit;
  endInvoiceEdit(ctx);
  void ctx.registries.handlers.applyBillSnapshot?.(stash);
}

export function closePostedInvoice(ctx: ShellContext): void {
  if (isEditingPostedInvoice(ctx)) restoreStashedBill(ctx);
  ctx.vars.activeInvoice = null;
  ctx.vars.activeInvoiceSource = null;
  endInvoiceEdit(ctx);
}

const knownWorkspaces: readonly WorkspaceId[] = ["invoices", "sales-returns-list", "cash-sessions", "sales-return", "transaction-invoice"];

export function workspaceFromAttribute(value: string | null | undefined): WorkspaceId {
  return (knownWorkspaces as readonly string[]).includes(value ?? "") ? (value as WorkspaceId) : "sales";
}

function cashFieldFocused(ctx: ShellContext): boolean {
  const active = ctx.doc.activeElement as HTMLElement | null;
  return Boolean(active && pageOnlyCashFields.includes(active.id));
}

export async function switchWorkspace(ctx: ShellContext, view: WorkspaceId): Promise<void> {
  const { vars, state } = ctx;
  const h = ctx.registries.handlers;
  if (!ensureNotEditingInvoice(ctx, "Update or cancel the current invoice edit before leaving the sales screen.")) return;
  if (view === "sales-return" && !vars.salesReturnTab) return;
  if (view === "transaction-invoice" && !vars.transactionInvoiceTab) return;
  vars.workspace = view;
  vars.moduleMenuOpen = false;
  vars.profileMenuOpen = false;
  vars.alertPanelOpen = false;
  vars.invoiceFilterMenuOpen = false;
  const now = ctx.now().getTime();
  const connected = !isOfflineConnection(state.connection);

  if (view === "sales-returns-list") {
    vars.salesReturnListOpened = true;
    if (vars.salesReturnListPage === 0) {
      if (vars.salesReturnListLoading || !h.refreshSalesReturns) ctx.render();
      else await h.refreshSalesReturns(false);
      return;
    }
    const due =
      vars.salesReturnListStale ||
      vars.salesReturnListLoadedSearch !== vars.salesReturnSearch ||
      now - vars.salesReturnListLoadedAt >= workspaceListStaleMs;
    ctx.render();
    if (due && now - vars.salesReturnListRequestedAt >= listRefreshMinIntervalMs) {
      await h.refreshSalesReturns?.(false, vars.salesReturnListLoadedSearch === vars.salesReturnSearch);
    }
    return;
  }

  if (view === "cash-sessions") {
    const due = !vars.cashSessionState || now - vars.cashSessionsLoadedAt >= workspaceListStaleMs;
    if (connected && due && now - vars.cashSessionsRequestedAt >= listRefreshMinIntervalMs && h.refreshCashSessions) {
      const scope = vars.operationalScope;
      void Promise.resolve(h.refreshCashSessions()).then(
        () => {
          // Never re-render over an opening or movement the cashier is typing.
          if (
            isActiveScope(vars, scope) &&
            vars.workspace === "cash-sessions" &&
            !vars.cashCloseOpen &&
            !vars.savedDenominationsOpen &&
            !cashFieldFocused(ctx)
          ) {
            ctx.render();
          }
        },
        (error: unknown) => console.error("Cash session refresh failed", error),
      );
    }
    ctx.render();
    return;
  }

  if (view === "invoices") {
    ctx.setPendingFocus("invoice-workspace-search");
    if (vars.invoiceListPage === 0 && vars.invoiceListLoadedAt === 0) {
      // A load already running for another query is superseded, not waited for.
      if (!h.refreshInvoiceWorkspace) ctx.render();
      else await h.refreshInvoiceWorkspace(true);
      return;
    }
    const selected = vars.selectedInvoice as ListEntry;
    const selectedId = idOf(selected);
    const shown = vars.activeInvoice as InvoiceLike;
    const detail = vars.invoiceWorkspaceDetail as InvoiceLike;
    const posted = selected && !isLocalEntry(selected) ? selected : null;
    if (posted && selectedId !== null && (idOf(shown) === selectedId || idOf(detail) === selectedId)) {
      setActivePostedInvoice(ctx, idOf(shown) === selectedId ? shown : detail, "invoice-workspace");
    } else {
      closePostedInvoice(ctx);
    }
    ctx.render();
    const due = vars.invoiceListStale || (connected && now - vars.invoiceListLoadedAt >= invoiceListStaleMs);
    if (due && now - vars.invoiceListRequestedAt >= listRefreshMinIntervalMs) {
      await h.refreshInvoiceWorkspace?.(true, true);
    } else if (posted && selectedId !== null && !vars.activeInvoice && vars.currentSession && connected) {
      await h.openPostedInvoice?.(selectedId, "invoice-workspace");
    }
    return;
  }

  if (view === "transaction-invoice") {
    const tab = vars.transactionInvoiceTab as { invoiceId?: unknown } | null;
    const invoiceId = Number(tab?.invoiceId);
    if (invoiceId > 0 && vars.currentSession && connected && idOf(vars.activeInvoice) !== invoiceId && h.openPostedInvoice) {
      await h.openPostedInvoice(invoiceId, "invoice-workspace", { keepCustomerHistory: vars.customerTransactionsOpen });
    } else {
      ctx.render();
    }
    return;
  }

  if (view === "sales-return") {
    ctx.render();
    return;
  }

  if (vars.activeInvoiceSource === "invoice-workspace") closePostedInvoice(ctx);
  ctx.render();
}
