// A customer's previous transactions: the server's invoices of the customer,
// this register's queued bills where the server cannot be asked (or does not
// know the customer yet), the detail of one invoice, and opening it on the
// sales screen or in a temporary invoice tab. Every answer is checked against
// the customer, invoice and request it was asked for.
import { customerTransactionsPageSize } from "../state/constants";
import type { PostedInvoice } from "../state/postedInvoice";
import { isActiveScope } from "../state/scope";
import type { Customer } from "../state/types";
import { LOCAL_PROFILE_MIN_ID } from "../store/masterTypes";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { positiveSafeId } from "../tenant/pathIds";
import { isConnected, type PartiesContext } from "./context";
import {
  customerTransactionFromInvoiceRow,
  localCustomerTransactions,
  mergeCustomerTransactions,
  type CustomerTransaction,
} from "./historyEntries";
import { closeHistoryState } from "./selection";

export const MSG_HISTORY_FALLBACK =
  "Customer transaction history could not be loaded from the tenant right now. Showing local desktop history instead.";
export const MSG_DETAIL_OFFLINE = "Reconnect to the tenant to load the full invoice detail.";
export const MSG_DETAIL_NOT_SYNCED = "This transaction is available in local history, but its synced invoice detail is not ready yet.";
export const MSG_DETAIL_FAILED = "The selected customer invoice detail could not be loaded right now.";

const isEntry = (e: CustomerTransaction | null): e is CustomerTransaction => e !== null;

function warn(ctx: PartiesContext, text: string): void {
  ctx.state.notice = text;
  ctx.hooks.showToast(text, "warning");
}

export function selectedCustomer(ctx: PartiesContext): Customer | null {
  const id = ctx.state.selectedCustomerId;
  return id === null ? null : ctx.state.customers.find((c) => c.id === id) ?? null;
}

const entries = (ctx: PartiesContext): CustomerTransaction[] => ctx.vars.customerTransactions as CustomerTransaction[];

export function selectedCustomerTransaction(ctx: PartiesContext): CustomerTransaction | null {
  const id = Number(ctx.vars.customerTransactionInvoiceId);
  if (!(id > 0)) return null;
  return entries(ctx).find((e) => e.invoiceId === id) ?? null;
}

export async function openCustomerTransactions(ctx: PartiesContext): Promise<void> {
  if (!selectedCustomer(ctx)) return;
  closeHistoryState(ctx);
  ctx.vars.customerTransactionsOpen = true;
  ctx.hooks.setPendingFocus("customer-transactions-close");
  await loadCustomerTransactions(ctx, false);
}

export function closeCustomerTransactions(ctx: PartiesContext): void {
  closeHistoryState(ctx);
  ctx.hooks.setPendingFocus("customer-transactions-button");
  ctx.hooks.render();
}

export function loadMoreCustomerTransactions(ctx: PartiesContext): Promise<void> {
  return loadCustomerTransactions(ctx, true);
}

/** The customer's queued bills that the server has not taken yet. */
async function unsentEntries(ctx: PartiesContext, scope: string, customer: Customer): Promise<CustomerTransaction[]> {
  try {
    return localCustomerTransactions(await ctx.store.loadCompletedSales(scope), customer).filter((e) => e.invoiceId === null);
  } catch (error) {
    console.error("Desktop customer transaction history could not read the queue", error);
    return [];
  }
}

export async function loadCustomerTransactions(ctx: PartiesContext, loadMore: boolean): Promise<void> {
  const { state, vars, hooks } = ctx;
  const customer = selectedCustomer(ctx);
  const scope = vars.operationalScope;
  if (!customer || !scope) return;
  if (loadMore) {
    if (vars.customerTransactionsLoading || vars.customerTransactionsLoadingMore || !vars.customerTransactionsHasMore) return;
    vars.customerTransactionsLoadingMore = true;
  } else {
    ctx.history.list += 1;
    vars.customerTransactionsLoading = true;
    vars.customerTransactionsLoadingMore = false;
    vars.customerTransactions = [];
    vars.customerTransactionsPage = 0;
    vars.customerTransactionsHasMore = false;
    vars.customerTransactionsLocal = [];
    vars.customerTransactionsScrollTop = 0;
    ctx.historySource = "server";
  }
  const seq = ctx.history.list;
  const page = loadMore ? vars.customerTransactionsPage + 1 : 1;
  const current = () =>
    isActiveScope(vars, scope) && ctx.history.list === seq && vars.customerTransactionsOpen && state.selectedCustomerId === customer.id;
  hooks.render();
  try {
    const session = ctx.session();
    // A local profile is not on the server under its id: its bills are this register's.
    const serverPath =
      session !== null && isConnected(state) && customer.id > 0 && customer.id < LOCAL_PROFILE_MIN_ID && ctx.historySource === "server";
    if (serverPath) {
      try {
        const answer = await ctx.client.listInvoicesPage(session, "", { customerId: customer.id, page, perPage: customerTransactionsPageSize });
        if (!current()) return;
        const rows = answer.invoices.map(customerTransactionFromInvoiceRow).filter(isEntry);
        if (loadMore) {
          vars.customerTransactions = mergeCustomerTransactions(entries(ctx), rows);
        } else {
          const unsent = await unsentEntries(ctx, scope, customer);
          if (!current()) return;
          vars.customerTransactions = mergeCustomerTransactions(unsent, rows);
        }
        vars.customerTransactionsPage = answer.meta.current_page || page;
        vars.customerTransactionsHasMore = answer.meta.has_more === true;
        return;
      } catch (error) {
        if (!current()) return;
        console.error("Desktop customer transaction history load failed", error);
        warn(ctx, isDesktopTenantSessionError(error) ? error.message : MSG_HISTORY_FALLBACK);
        if (loadMore) {
          vars.customerTransactionsHasMore = false;
          return;
        }
      }
    }
    ctx.historySource = "local";
    if (!loadMore || (vars.customerTransactionsLocal as CustomerTransaction[]).length === 0) {
      const records = await ctx.store.loadCompletedSales(scope);
      if (!current()) return;
      vars.customerTransactionsLocal = localCustomerTransactions(records, customer);
    }
    const local = vars.customerTransactionsLocal as CustomerTransaction[];
    vars.customerTransactions = local.slice(0, page * customerTransactionsPageSize);
    vars.customerTransactionsPage = page;
    vars.customerTransactionsHasMore = local.length > page * customerTransactionsPageSize;
  } catch (error) {
    if (current()) console.error("Desktop customer transaction history load failed", error);
  } finally {
    if (current()) {
      vars.customerTransactionsLoading = false;
      vars.customerTransactionsLoadingMore = false;
      hooks.render();
    }
  }
}

export async function openCustomerTransactionDetail(ctx: PartiesContext, invoiceId: unknown): Promise<void> {
  const { state, vars, hooks } = ctx;
  const session = ctx.session();
  if (!session || !isConnected(state)) {
    warn(ctx, MSG_DETAIL_OFFLINE);
    hooks.render();
    return;
  }
  const id = positiveSafeId(invoiceId);
  if (id === null) {
    warn(ctx, MSG_DETAIL_NOT_SYNCED);
    hooks.render();
    return;
  }
  const scope = vars.operationalScope;
  const customerId = state.selectedCustomerId;
  if (!scope) return;
  ctx.history.detail += 1;
  const seq = ctx.history.detail;
  vars.customerTransactionInvoiceId = id;
  vars.customerTransactionDetail = null;
  vars.customerTransactionDetailLoading = true;
  vars.customerTransactionDetailScrollTop = 0;
  hooks.render();
  const latest = () => isActiveScope(vars, scope) && ctx.history.detail === seq && vars.customerTransactionsOpen && state.selectedCustomerId === customerId;
  try {
    const invoice = await ctx.client.loadInvoice(session, id);
    if (!latest()) return;
    if (invoice.id !== id) throw new Error(`The server answered invoice ${invoice.id} for ${id}.`);
    vars.customerTransactionDetail = invoice;
  } catch (error) {
    if (!latest()) return;
    console.error("Desktop customer transaction invoice load failed", error);
    vars.customerTransactionInvoiceId = null;
    vars.customerTransactionDetail = null;
    warn(ctx, isDesktopTenantSessionError(error) ? error.message : MSG_DETAIL_FAILED);
  } finally {
    if (latest()) {
      vars.customerTransactionDetailLoading = false;
      hooks.render();
    }
  }
}

export function closeCustomerTransactionDetail(ctx: PartiesContext): void {
  const { vars } = ctx;
  ctx.history.detail += 1;
  vars.customerTransactionDetailLoading = false;
  vars.customerTransactionInvoiceId = null;
  vars.customerTransactionDetail = null;
  vars.customerTransactionDetailScrollTop = 0;
  ctx.hooks.render();
}

function loadedDetail(ctx: PartiesContext): PostedInvoice | null {
  const invoice = ctx.vars.customerTransactionDetail as PostedInvoice | null;
  return invoice && invoice.id === Number(ctx.vars.customerTransactionInvoiceId) ? invoice : null;
}

export function openCustomerTransactionBill(ctx: PartiesContext): void {
  const invoice = loadedDetail(ctx);
  if (!invoice) return;
  // Showing another invoice would drop an edit in progress.
  if (!ctx.hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before opening another invoice.")) return;
  ctx.hooks.showPostedInvoice(invoice, "sales", "sales-search");
  closeHistoryState(ctx);
  ctx.state.notice = `Viewing posted invoice ${invoice.invoice_no}.`;
  ctx.hooks.render();
}

export function openCustomerTransactionTab(ctx: PartiesContext): void {
  const invoice = loadedDetail(ctx);
  if (!invoice) return;
  ctx.vars.transactionInvoiceTab = { invoiceId: invoice.id, label: invoice.invoice_no };
  if (ctx.vars.workspace === "transaction-invoice") {
    ctx.hooks.showPostedInvoice(invoice, "transaction-invoice", "invoice-workspace");
    ctx.state.notice = `Opened ${invoice.invoice_no} in a temporary invoice tab.`;
  } else {
    ctx.state.notice = `${invoice.invoice_no} is ready in a temporary invoice tab.`;
  }
  ctx.hooks.render();
}

export function closeTransactionInvoiceTab(ctx: PartiesContext): void {
  const { vars, state, hooks } = ctx;
  const showing = vars.workspace === "transaction-invoice";
  vars.transactionInvoiceTab = null;
  if (showing) {
    vars.workspace = "sales";
    if (vars.activeInvoiceSource === "invoice-workspace") hooks.closePostedInvoice();
    state.notice = "Returned to the active bill.";
    hooks.setPendingFocus("row-search");
  }
  hooks.render();
}

