// Opening one invoice: from the list, by number, by stepping to its neighbour,
// and the local rebuild of a sale that exists only in this device's queue.
// Every load is sequenced: a newer open supersedes an older one, and an answer
// is dropped when the bill, tab or selection it was asked for has changed.
import type { PostedInvoice } from "../state/postedInvoice";
import { isActiveScope } from "../state/scope";
import { normalizeSearchText } from "../state/search";
import type { PostedInvoiceContext, WorkspaceId } from "../state/types";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { isLocalStoreReadTimeout } from "../tenant/timeout";
import { positiveSafeId } from "../tenant/pathIds";
import { isConnected, type InvoiceContext } from "./context";
import { invoiceListEntryFromInvoice, loadLocalEntries, sortNewestFirst } from "./entries";
import { postedInvoiceFromLocalEntry } from "./localRebuild";
import { isLocalEntry, type InvoiceListEntry } from "./types";

const LOADING = "Loading posted invoice...";

const idOf = (value: unknown): number | null => {
  const id = Number((value as { id?: unknown } | null)?.id);
  return Number.isFinite(id) ? id : null;
};

const entries = (ctx: InvoiceContext): InvoiceListEntry[] => ctx.vars.invoiceList as InvoiceListEntry[];

function billSignature(ctx: InvoiceContext): string {
  const s = ctx.state;
  return `${s.activeTabId}|${s.cart.map((l) => `${l.lineId}:${l.quantity}`).join(",")}|${s.checkoutSummary?.reference ?? ""}`;
}

interface DetailTicket {
  /** Still the newest detail request of this scope. */
  latest(): boolean;
  /** Latest, and the bill, tab, workspace and selection it was asked for are unchanged. */
  applies(): boolean;
}

/** Starts a detail request; `supersede` makes it the newest, so older answers are dropped. */
function beginDetail(ctx: InvoiceContext, supersede = true): DetailTicket | null {
  const { vars } = ctx;
  const scope = vars.operationalScope;
  if (!scope) return null;
  if (supersede) ctx.detail.seq += 1;
  const seq = ctx.detail.seq;
  const workspace = vars.workspace;
  const onBill = workspace === "sales";
  const bill = onBill ? billSignature(ctx) : "";
  const selected = idOf(vars.selectedInvoice);
  const editing = vars.editingInvoiceId;
  const latest = () => isActiveScope(vars, scope) && ctx.detail.seq === seq;
  return {
    latest,
    applies: () =>
      latest() &&
      vars.workspace === workspace &&
      vars.editingInvoiceId === editing &&
      idOf(vars.selectedInvoice) === selected &&
      (!onBill || billSignature(ctx) === bill),
  };
}

function warn(ctx: InvoiceContext, text: string): void {
  ctx.state.notice = text;
  ctx.hooks.showToast(text, "warning");
}

function errorText(error: unknown, fallback: string): string {
  return isDesktopTenantSessionError(error) || isLocalStoreReadTimeout(error) ? (error as Error).message : fallback;
}

/** The common tail of every load: the invoice is shown and the bill's overlays close. */
export function showLoaded(ctx: InvoiceContext, invoice: PostedInvoice, context: PostedInvoiceContext, keepCustomerHistory = false): void {
  const { vars } = ctx;
  vars.selectedInvoice = entries(ctx).find((e) => e.id === invoice.id) ?? invoiceListEntryFromInvoice(invoice);
  ctx.hooks.setActivePostedInvoice(invoice, context);
  ctx.state.invoiceSearch = invoice.invoice_no;
  ctx.hooks.closeBillingOverlays(keepCustomerHistory);
}

export function showPostedInvoice(ctx: InvoiceContext, invoice: PostedInvoice, workspace: WorkspaceId, context: PostedInvoiceContext): void {
  ctx.vars.workspace = workspace;
  ctx.vars.moduleMenuOpen = false;
  showLoaded(ctx, invoice, context);
}

export async function openInvoiceListEntry(ctx: InvoiceContext, id: number): Promise<void> {
  const { vars, state, hooks } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before opening another invoice.")) return;
  const entry = entries(ctx).find((e) => e.id === id);
  if (!entry) return;
  vars.selectedInvoice = entry;
  if (isLocalEntry(entry)) {
    hooks.closePostedInvoice();
    state.notice =
      entry.localStatus === "synced" && !entry.localPayload.voidRequested
        ? `Viewing locally cached invoice ${entry.invoiceNo}.`
        : `Invoice ${entry.invoiceNo} is stored locally and still needs to sync.`;
    hooks.render();
    return;
  }
  if (ctx.session() && isConnected(ctx)) {
    await openPostedInvoice(ctx, id, "invoice-workspace");
    return;
  }
  hooks.closePostedInvoice();
  state.notice = `Invoice ${entry.invoiceNo} is available in the list, but full detail needs an online tenant connection.`;
  hooks.render();
}

export async function openPostedInvoice(
  ctx: InvoiceContext,
  id: unknown,
  context: PostedInvoiceContext = "invoice-workspace",
  options: { keepCustomerHistory?: boolean } = {},
): Promise<void> {
  const { vars, state, hooks } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before browsing posted invoices.")) return;
  const session = ctx.session();
  const invoiceId = positiveSafeId(id);
  if (!session || invoiceId === null) return;
  const ticket = beginDetail(ctx);
  if (!ticket) return;
  vars.invoiceLookupBusy = true;
  state.notice = LOADING;
  hooks.render();
  try {
    const invoice = await ctx.client.loadInvoice(session, invoiceId);
    if (!ticket.applies()) return;
    await hooks.reconcileServerVoid?.(invoice);
    if (!ticket.applies()) return;
    showLoaded(ctx, invoice, context, options.keepCustomerHistory);
    state.notice = `Viewing posted invoice ${invoice.invoice_no}.`;
  } catch (error) {
    if (!ticket.applies()) return;
    console.error("Desktop invoice load failed", error);
    warn(ctx, errorText(error, "The posted invoice could not be loaded right now."));
  } finally {
    if (ticket.latest()) {
      vars.invoiceLookupBusy = false;
      if (state.notice === LOADING) state.notice = "";
      hooks.render();
    }
  }
}

/** After the upload of a bill just finalised: its server invoice goes with the summary on screen. */
export async function preloadPostedInvoiceContext(ctx: InvoiceContext, id: unknown): Promise<void> {
  const { vars, state } = ctx;
  const session = ctx.session();
  const invoiceId = positiveSafeId(id);
  if (!session || invoiceId === null) return;
  const ticket = beginDetail(ctx, false);
  if (!ticket) return;
  const shown = vars.activeInvoice;
  try {
    const invoice = await ctx.client.loadInvoice(session, invoiceId);
    if (!ticket.applies() || vars.activeInvoice !== shown || state.checkoutSummary?.invoiceId !== invoiceId) return;
    vars.selectedInvoice = entries(ctx).find((e) => e.id === invoice.id) ?? invoiceListEntryFromInvoice(invoice);
    ctx.hooks.setActivePostedInvoice(invoice, "sales-complete");
    state.invoiceSearch = invoice.invoice_no;
    ctx.hooks.render();
  } catch (error) {
    console.error("Desktop posted invoice context preload failed", error);
  }
}

/** Shows a local sale rebuilt as an invoice on the billing screen; false when it cannot be rebuilt. */
export function showLocalInvoice(ctx: InvoiceContext, entry: InvoiceListEntry, list: readonly InvoiceListEntry[]): boolean {
  const { vars, state, hooks } = ctx;
  const invoice = postedInvoiceFromLocalEntry(
    { supplierStateCode: state.supplierStateCode, timeZone: vars.tenantTimeZone },
    entry,
    list,
  );
  if (!invoice) return false;
  ctx.detail.seq += 1;
  vars.workspace = "sales";
  vars.selectedInvoice = entry;
  hooks.setActivePostedInvoice(invoice, "sales-search");
  state.invoiceSearch = invoice.invoice_no;
  hooks.closeBillingOverlays(false);
  state.notice = `Viewing locally cached invoice ${invoice.invoice_no}.`;
  hooks.render();
  return true;
}

export async function searchInvoiceByNumber(ctx: InvoiceContext): Promise<void> {
  const { vars, state, hooks } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before searching another invoice.")) return;
  const session = ctx.session();
  if (!session) return;
  if (vars.workspace !== "invoices" && !hooks.canBrowsePostedInvoices()) {
    warn(ctx, "Save, clear, or complete the current bill before browsing posted invoices.");
    hooks.render();
    return;
  }
  const term = state.invoiceSearch.trim();
  const scope = vars.operationalScope;
  if (!scope) return;
  if (!isConnected(ctx) && term !== "") {
    const ticket = beginDetail(ctx);
    let local: InvoiceListEntry[] = [];
    try {
      local = sortNewestFirst(await loadLocalEntries(ctx, scope));
    } catch (error) {
      console.error("Desktop local invoice search failed", error);
      // Not "no match": the invoices could not be read at all.
      if (ticket?.applies()) {
        warn(ctx, errorText(error, "This device's invoices could not be read right now."));
        hooks.render();
      }
      return;
    }
    if (!ticket?.applies()) return;
    const t = normalizeSearchText(term);
    const hit =
      local.find((e) => normalizeSearchText(e.invoiceNo) === t) ?? local.find((e) => normalizeSearchText(e.invoiceNo).includes(t));
    if (!hit || !showLocalInvoice(ctx, hit, local)) {
      warn(ctx, `No locally cached invoice matched ${term}.`);
      hooks.render();
    }
    return;
  }
  if (term === "") {
    state.showInvoiceSearch = true;
    hooks.setPendingFocus("invoice-search");
    hooks.render();
    return;
  }
  const ticket = beginDetail(ctx);
  if (!ticket) return;
  vars.invoiceLookupBusy = true;
  state.notice = `Searching invoice ${term}...`;
  hooks.render();
  try {
    const invoice = await ctx.client.lookupInvoice(session, term);
    if (!ticket.applies()) return;
    vars.workspace = "sales";
    showLoaded(ctx, invoice, "sales-search");
    state.notice = `Viewing posted invoice ${invoice.invoice_no}.`;
    if (!entries(ctx).some((e) => e.id === invoice.id)) vars.invoiceList = [vars.selectedInvoice, ...entries(ctx)];
  } catch (error) {
    if (!ticket.applies()) return;
    console.error("Desktop invoice lookup failed", error);
    warn(ctx, errorText(error, "The posted invoice could not be found right now."));
  } finally {
    if (ticket.latest()) {
      vars.invoiceLookupBusy = false;
      hooks.render();
    }
  }
}

async function navigateLocal(ctx: InvoiceContext, direction: -1 | 1, scope: string): Promise<void> {
  const { vars, hooks } = ctx;
  const ticket = beginDetail(ctx);
  let list: InvoiceListEntry[];
  try {
    list = sortNewestFirst(await loadLocalEntries(ctx, scope));
  } catch (error) {
    if (!ticket?.applies()) return;
    console.error("Desktop local invoice history load failed", error);
    warn(ctx, errorText(error, "This device's invoices could not be read right now."));
    hooks.render();
    return;
  }
  if (!ticket?.applies()) return;
  const shown = vars.activeInvoice as PostedInvoice | null;
  const current = shown ? (vars.selectedInvoice as InvoiceListEntry | null)?.invoiceNo || shown.invoice_no : "";
  const pos = current ? list.findIndex((e) => e.invoiceNo === current || e.localReference === current) : -1;
  const target = pos < 0 ? (direction < 0 ? list[0] : undefined) : list[direction < 0 ? pos + 1 : pos - 1];
  if (!target) {
    warn(ctx, direction < 0 ? "There is no earlier local invoice on this device." : "There is no later local invoice on this device.");
    hooks.render();
    return;
  }
  vars.invoiceListSearch = "";
  vars.invoiceList = list;
  vars.localInvoiceList = list;
  showLocalInvoice(ctx, target, list);
}

async function openNewestPostedInvoice(ctx: InvoiceContext): Promise<void> {
  const { vars, state, hooks } = ctx;
  const session = ctx.session();
  const ticket = beginDetail(ctx);
  if (!session || !ticket) return;
  vars.invoiceLookupBusy = true;
  state.notice = "Loading posted invoice history...";
  hooks.render();
  try {
    const rows = await ctx.client.listInvoices(session, "", {});
    if (!ticket.applies()) return;
    const firstId = positiveSafeId((rows[0] as { id?: unknown } | undefined)?.id);
    if (firstId === null) {
      state.notice = "No posted invoices are available for this store yet.";
      return;
    }
    const invoice = await ctx.client.loadInvoice(session, firstId);
    if (!ticket.applies()) return;
    vars.workspace = "sales";
    showLoaded(ctx, invoice, "sales-search");
    state.notice = `Viewing posted invoice ${invoice.invoice_no}.`;
  } catch (error) {
    if (!ticket.applies()) return;
    console.error("Desktop posted invoice history load failed", error);
    warn(ctx, errorText(error, "Posted invoice history could not be loaded right now."));
  } finally {
    if (ticket.latest()) {
      vars.invoiceLookupBusy = false;
      hooks.render();
    }
  }
}

/** Previous (-1, older) or Next (+1, newer): the server's neighbours online, this device's queue offline. */
export async function navigateInvoice(ctx: InvoiceContext, direction: -1 | 1): Promise<void> {
  const { vars, state, hooks } = ctx;
  if (!hooks.ensureNotEditingInvoice("Update or cancel the current invoice edit before browsing invoice history.")) return;
  const session = ctx.session();
  const scope = vars.operationalScope;
  if (!session || !scope) return;
  if (!isConnected(ctx)) {
    await navigateLocal(ctx, direction, scope);
    return;
  }
  const inWorkspace = vars.workspace === "invoices";
  if (!vars.activeInvoice && !inWorkspace) {
    if (!hooks.canBrowsePostedInvoices()) {
      warn(ctx, "Save, clear, or complete the current bill before browsing posted invoice history.");
      hooks.render();
      return;
    }
    const justPosted = positiveSafeId(state.checkoutSummary?.invoiceId);
    if (justPosted !== null) {
      const ticket = beginDetail(ctx);
      try {
        const invoice = await ctx.client.loadInvoice(session, justPosted);
        if (!ticket?.applies()) return;
        showLoaded(ctx, invoice, "sales-complete");
      } catch (error) {
        console.error("Desktop sales header invoice preload failed", error);
      }
    } else {
      if (direction > 0) {
        state.notice = "There is no later posted invoice for this store.";
        hooks.render();
        return;
      }
      await openNewestPostedInvoice(ctx);
      return;
    }
  }
  const shown = vars.activeInvoice as PostedInvoice | null;
  if (!shown) {
    state.notice = "Load a posted invoice first.";
    hooks.render();
    return;
  }
  const nav = shown.navigation;
  const id = direction < 0 ? nav?.previous_id : nav?.next_id;
  if (id === null || id === undefined) {
    state.notice = direction < 0 ? "There is no earlier posted invoice for this store." : "There is no later posted invoice for this store.";
    hooks.render();
    return;
  }
  // A local invoice's neighbours are local sales: they are shown from the queue.
  if (id <= 0 || isLocalEntry(vars.selectedInvoice)) {
    const local = (vars.localInvoiceList as InvoiceListEntry[]).length ? (vars.localInvoiceList as InvoiceListEntry[]) : entries(ctx);
    const target = local.find((e) => e.id === id) ?? entries(ctx).find((e) => e.id === id);
    if (target && isLocalEntry(target)) {
      showLocalInvoice(ctx, target, local.includes(target) ? local : entries(ctx));
      return;
    }
  }
  await openPostedInvoice(ctx, id, inWorkspace ? "invoice-workspace" : "sales-search");
}
