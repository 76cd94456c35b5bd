// Which session the workspace shows, its detail tab, and the paged lists of
// its invoices and payments. Every change of session starts those lists over.
import type { AppVariables } from "../state/appVariables";
import { isActiveScope } from "../state/scope";
import type { CashSessionTab } from "../state/types";
import { positiveSafeId } from "../tenant/pathIds";
import type { CashContext } from "./context";
import { findCashSession, messageOf, selectedCashSession } from "./model";
import type { CashTenantApi } from "./requests";

interface PagedList {
  items: "cashSessionInvoices" | "cashSessionPayments";
  page: "cashSessionInvoicesPage" | "cashSessionPaymentsPage";
  hasMore: "cashSessionInvoicesHasMore" | "cashSessionPaymentsHasMore";
  loading: "cashSessionInvoicesLoading" | "cashSessionPaymentsLoading";
  error: "cashSessionInvoicesError" | "cashSessionPaymentsError";
  seq: "cashSessionInvoicesRequestSeq" | "cashSessionPaymentsRequestSeq";
  request: keyof Pick<CashTenantApi, "loadCashSessionInvoices" | "loadCashSessionPayments">;
  failure: string;
}

const invoicePages: PagedList = {
  items: "cashSessionInvoices",
  page: "cashSessionInvoicesPage",
  hasMore: "cashSessionInvoicesHasMore",
  loading: "cashSessionInvoicesLoading",
  error: "cashSessionInvoicesError",
  seq: "cashSessionInvoicesRequestSeq",
  request: "loadCashSessionInvoices",
  failure: "Invoices could not be loaded.",
};

const paymentPages: PagedList = {
  items: "cashSessionPayments",
  page: "cashSessionPaymentsPage",
  hasMore: "cashSessionPaymentsHasMore",
  loading: "cashSessionPaymentsLoading",
  error: "cashSessionPaymentsError",
  seq: "cashSessionPaymentsRequestSeq",
  request: "loadCashSessionPayments",
  failure: "Payments could not be loaded.",
};

function emptyList(vars: AppVariables, list: PagedList): void {
  vars[list.items] = [];
  vars[list.page] = 0;
  vars[list.hasMore] = false;
  vars[list.error] = "";
}

/** 0 (or anything that is not an id) selects none; answers still under way are dropped. */
export function selectCashSession(ctx: Pick<CashContext, "vars">, id: unknown): void {
  const { vars } = ctx;
  for (const list of [invoicePages, paymentPages]) {
    vars[list.seq] += 1;
    vars[list.loading] = false;
    emptyList(vars, list);
  }
  const wanted = positiveSafeId(id);
  vars.selectedCashSessionId = wanted;
  const found = findCashSession(vars, wanted);
  if (found) vars.cashSessionFilterDate = found.session_date;
  vars.cashSessionTab = "overview";
}

const tabs: readonly CashSessionTab[] = ["overview", "invoices", "payments", "cash_activity", "change_history"];

export async function setCashSessionTab(ctx: CashContext, tab: string): Promise<void> {
  const { vars } = ctx;
  vars.cashSessionTab = (tabs as readonly string[]).includes(tab) ? (tab as CashSessionTab) : "overview";
  ctx.hooks.render();
  if (vars.cashSessionTab === "invoices" && vars.cashSessionInvoicesPage === 0) await loadSessionInvoicePage(ctx, false);
  else if (vars.cashSessionTab === "payments" && vars.cashSessionPaymentsPage === 0) await loadSessionPaymentPage(ctx, false);
}

async function loadPage(ctx: CashContext, list: PagedList, reset: boolean): Promise<void> {
  const { vars, hooks } = ctx;
  const session = ctx.session();
  const shown = selectedCashSession(vars);
  if (!session || !shown || vars[list.loading]) return;
  if (reset) emptyList(vars, list);
  else if (vars[list.page] > 0 && !vars[list.hasMore]) return;
  const scope = vars.operationalScope;
  const id = shown.id;
  const seq = (vars[list.seq] += 1);
  const current = () => isActiveScope(vars, scope) && selectedCashSession(vars)?.id === id && vars[list.seq] === seq;
  vars[list.loading] = true;
  vars[list.error] = "";
  hooks.render();
  const next = vars[list.page] + 1;
  try {
    const answer = (await ctx.api[list.request](session, id, next)) as { items?: unknown; page?: unknown; has_more?: unknown } | null;
    if (!current()) return;
    if (!answer || !Array.isArray(answer.items)) throw new Error("The server's page of this cash session has no items.");
    const items = answer.items.filter((item) => item !== null && typeof item === "object");
    vars[list.items] = [...vars[list.items], ...items];
    vars[list.page] = positiveSafeId(answer.page) ?? next;
    vars[list.hasMore] = answer.has_more === true;
  } catch (error) {
    if (!current()) return;
    vars[list.error] = messageOf(error, list.failure);
  }
  if (!current()) return;
  vars[list.loading] = false;
  hooks.render();
}

export const loadSessionInvoicePage = (ctx: CashContext, reset = false): Promise<void> => loadPage(ctx, invoicePages, reset);
export const loadSessionPaymentPage = (ctx: CashContext, reset = false): Promise<void> => loadPage(ctx, paymentPages, reset);
