// The invoice list: loading pages from the server with this device's unsent
// sales in front, or from the queue alone while offline; the date filter;
// and the texts of a local sale's sync problem.
import { invoicePageSize } from "../state/constants";
import { formatDisplayDate } from "../state/dates";
import { readInvoiceListRow } from "../state/postedInvoice";
import { isActiveScope } from "../state/scope";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { isLocalStoreReadTimeout } from "../tenant/timeout";
import { isOnline, type InvoiceContext } from "./context";
import {
  invoiceDateFilterIso,
  invoiceListEntryFromRow,
  loadLocalEntries,
  matchesInvoiceDateFilter,
  matchesLocalSearch,
  mergeInvoiceEntries,
  serverEntries,
  sortNewestFirst,
} from "./entries";
import { isLocalEntry, type InvoiceListEntry } from "./types";
import { openPostedInvoice } from "./detail";

const idOf = (value: unknown): number | null => {
  const id = Number((value as { id?: unknown } | null)?.id);
  return Number.isFinite(id) ? id : null;
};

const list = (ctx: InvoiceContext): InvoiceListEntry[] => ctx.vars.invoiceList as InvoiceListEntry[];

export function invoiceDateFilterDay(ctx: InvoiceContext): string | null {
  const { vars } = ctx;
  return invoiceDateFilterIso(vars.invoiceDateFilter, vars.invoiceCustomDate, vars.tenantTimeZone, ctx.hooks.now());
}

export function invoiceDateFilterLabel(ctx: Pick<InvoiceContext, "vars">): string {
  const { vars } = ctx;
  if (vars.invoiceDateFilter === "today") return "Today";
  if (vars.invoiceDateFilter === "yesterday") return "Yesterday";
  if (vars.invoiceDateFilter === "custom" && vars.invoiceCustomDate.trim()) return formatDisplayDate(vars.invoiceCustomDate.trim());
  return "";
}

function passesFilters(ctx: InvoiceContext, day: string | null) {
  return (entry: InvoiceListEntry): boolean =>
    matchesLocalSearch(entry, ctx.vars.invoiceListSearch) && matchesInvoiceDateFilter(entry.postedAt, day, ctx.vars.tenantTimeZone);
}

export function refreshInvoiceWorkspace(ctx: InvoiceContext, preserveSelection = true, keepLoaded = false): Promise<void> {
  return loadInvoiceList(ctx, preserveSelection, false, keepLoaded);
}

export function loadMoreInvoices(ctx: InvoiceContext): Promise<void> {
  return loadInvoiceList(ctx, true, true, false);
}

/** How long a newer query waits for an older page that has not answered yet (a page gives up after 15 s). */
export const supersededPageWaitMs = 10_000;

type Pending = NonNullable<InvoiceContext["queue"]["pending"]>;

function takePending(ctx: InvoiceContext): Pending | null {
  const queued = ctx.queue.pending;
  ctx.queue.pending = null;
  if (queued?.timer !== undefined) clearTimeout(queued.timer);
  return queued;
}

async function runFirstPages(ctx: InvoiceContext, scope: string, first: { preserveSelection: boolean; keepLoaded: boolean }): Promise<void> {
  const { vars } = ctx;
  let next: { preserveSelection: boolean; keepLoaded: boolean } | null = first;
  const waiting: Array<() => void> = [];
  try {
    while (next) {
      await loadOnce(ctx, scope, next.preserveSelection, false, next.keepLoaded);
      const queued = takePending(ctx);
      if (queued) waiting.push(queued.resolve);
      next = queued && queued.scope === scope && isActiveScope(vars, scope) ? queued : null;
    }
  } finally {
    for (const resolve of waiting) resolve();
  }
}

/**
 * One list load. A further page is refused while anything loads. A first
 * page asked for while one is loading supersedes it: the older answer is
 * dropped and the newer request runs as soon as the older one has ended, or
 * after a while when the older one never answers.
 */
export async function loadInvoiceList(ctx: InvoiceContext, preserveSelection = true, loadMore = false, keepLoaded = false): Promise<void> {
  const { vars } = ctx;
  const scope = vars.operationalScope;
  if (!scope) return;
  if (loadMore) {
    if (vars.invoiceListLoading || vars.invoiceListLoadingMore || !vars.invoiceListHasMore) return;
    await loadOnce(ctx, scope, true, true, false);
    return;
  }
  if (!vars.invoiceListLoading) return runFirstPages(ctx, scope, { preserveSelection, keepLoaded });
  vars.invoiceListRequestSeq += 1;
  const queued = ctx.queue.pending;
  if (queued) {
    Object.assign(queued, { preserveSelection, keepLoaded, scope });
    return queued.done;
  }
  let resolve = (): void => undefined;
  const done = new Promise<void>((r) => (resolve = r));
  const pending: Pending = { preserveSelection, keepLoaded, scope, done, resolve };
  pending.timer = setTimeout(() => {
    if (ctx.queue.pending !== pending) return;
    takePending(ctx);
    if (!isActiveScope(vars, pending.scope)) return pending.resolve();
    void runFirstPages(ctx, pending.scope, pending).finally(() => pending.resolve());
  }, ctx.queue.waitMs ?? supersededPageWaitMs);
  ctx.queue.pending = pending;
  return done;
}

async function loadOnce(ctx: InvoiceContext, scope: string, preserveSelection: boolean, loadMore: boolean, keepLoaded: boolean): Promise<void> {
  const { vars, state, hooks } = ctx;
  if (!loadMore) vars.invoiceListRequestSeq += 1;
  const seq = vars.invoiceListRequestSeq;
  const current = (): boolean => isActiveScope(vars, scope) && vars.invoiceListRequestSeq === seq;
  const version = vars.invoiceListVersion;
  const prevPage = vars.invoiceListPage;
  const prevHasMore = vars.invoiceListHasMore;
  const kept = keepLoaded ? serverEntries(list(ctx)) : [];
  const wantedId = preserveSelection ? idOf(vars.selectedInvoice) ?? idOf(vars.activeInvoice) : null;

  vars.invoiceListError = null;
  if (loadMore) vars.invoiceListLoadingMore = true;
  else {
    vars.invoiceListLoading = true;
    vars.invoiceListLoadingMore = false;
    vars.invoiceListRequestedAt = hooks.now().getTime();
    if (!preserveSelection) {
      vars.invoiceList = [];
      vars.selectedInvoice = null;
      vars.invoiceListPage = 0;
      vars.invoiceListHasMore = false;
      vars.localInvoiceList = [];
      vars.invoiceListScrollTop = 0;
    }
  }
  hooks.render();

  const page = loadMore ? vars.invoiceListPage + 1 : 1;
  const day = invoiceDateFilterDay(ctx);
  const passes = passesFilters(ctx, day);
  try {
    let rows: InvoiceListEntry[];
    let hasMore: boolean;
    const session = ctx.session();
    if (session && isOnline(ctx)) {
      const filter = vars.invoiceDateFilter;
      const answer = await ctx.client.listInvoicesPage(session, vars.invoiceListSearch, {
        page,
        perPage: invoicePageSize,
        dateFilter: filter === "none" ? null : filter,
        filterDate: filter === "custom" ? vars.invoiceCustomDate : undefined,
      });
      if (!current()) return;
      const read = answer.invoices.map(readInvoiceListRow);
      if (read.includes(null)) console.warn("Desktop invoice list skipped rows it cannot read", read.filter((r) => r === null).length);
      rows = read.flatMap((row) => (row ? [invoiceListEntryFromRow(row)] : []));
      if (!loadMore) {
        const local = await loadLocalEntries(ctx, scope);
        if (!current()) return;
        const unsent = sortNewestFirst(local.filter((e) => e.localStatus !== "synced" && passes(e)));
        // A sale already on the server but still unsettled here is listed once, as the local entry.
        rows = mergeInvoiceEntries(unsent, rows);
      }
      hasMore = answer.meta.has_more;
    } else {
      if (!loadMore || vars.localInvoiceList.length === 0) {
        const local = await loadLocalEntries(ctx, scope);
        if (!current()) return;
        vars.localInvoiceList = sortNewestFirst(local.filter(passes));
      }
      const all = vars.localInvoiceList as InvoiceListEntry[];
      const count = (keepLoaded ? Math.max(prevPage, page) : page) * invoicePageSize;
      rows = all.slice(0, count);
      if (!loadMore && preserveSelection) rows = mergeInvoiceEntries(rows, serverEntries(list(ctx)));
      hasMore = all.length > count;
    }

    vars.invoiceList = loadMore ? mergeInvoiceEntries(list(ctx), rows) : keepLoaded ? mergeInvoiceEntries(rows, kept) : rows;
    vars.invoiceListPage = keepLoaded ? Math.max(prevPage, page) : page;
    vars.invoiceListHasMore = keepLoaded && prevPage > page && prevHasMore ? true : hasMore;
    if (loadMore) return;

    vars.invoiceListLoadedAt = hooks.now().getTime();
    if (vars.invoiceListVersion === version) vars.invoiceListStale = false;
    const entries = list(ctx);
    const keepId = preserveSelection ? idOf(vars.selectedInvoice) ?? wantedId : null;
    vars.selectedInvoice = (keepId !== null ? entries.find((e) => e.id === keepId) : undefined) ?? entries[0] ?? null;
    const visible = vars.workspace === "invoices";
    if (!vars.selectedInvoice) {
      if (visible) {
        hooks.closePostedInvoice();
        const search = vars.invoiceListSearch.trim();
        const label = invoiceDateFilterLabel(ctx);
        state.notice = search
          ? `No invoices matched "${search}".`
          : vars.invoiceDateFilter !== "none" && label
            ? `No invoices were found for ${label}.`
            : "No posted invoices are available for this store yet.";
      }
      return;
    }
    if (visible) followSelection(ctx);
  } catch (error) {
    if (!current()) return;
    console.error("Desktop invoice workspace refresh failed", error);
    const text =
      isDesktopTenantSessionError(error) || isLocalStoreReadTimeout(error)
        ? (error as Error).message
        : "The invoices page could not be refreshed right now.";
    vars.invoiceListError = text;
    if (vars.workspace === "invoices") {
      state.notice = text;
      hooks.showToast(text, "warning");
    }
  } finally {
    if (current()) {
      vars.invoiceListLoading = false;
      vars.invoiceListLoadingMore = false;
      hooks.render();
    }
  }
}

/** The detail pane shows the selected entry: loaded from the server online, kept from memory offline. */
function followSelection(ctx: InvoiceContext): void {
  const { vars } = ctx;
  const selected = vars.selectedInvoice as InvoiceListEntry;
  const shown = vars.activeInvoice;
  if (isOnline(ctx)) {
    if (isLocalEntry(selected)) {
      if (shown) ctx.hooks.closePostedInvoice();
      return;
    }
    if (idOf(shown) !== selected.id) void openPostedInvoice(ctx, selected.id, "invoice-workspace");
    else if (vars.activeInvoiceSource !== "invoice-workspace") ctx.hooks.setActivePostedInvoice(shown as never, "invoice-workspace");
    return;
  }
  const detail = vars.invoiceWorkspaceDetail;
  if (!isLocalEntry(selected) && detail && idOf(detail) === selected.id) ctx.hooks.setActivePostedInvoice(detail as never, "invoice-workspace");
  else ctx.hooks.closePostedInvoice();
}

export async function setInvoiceDateFilter(
  ctx: InvoiceContext,
  filter: "today" | "yesterday" | "custom",
  options: { closeMenu?: boolean; preserveSelection?: boolean } = {},
): Promise<void> {
  const { vars } = ctx;
  vars.invoiceDateFilter = filter;
  if (filter !== "custom") vars.invoiceCustomDate = "";
  if (options.closeMenu ?? filter !== "custom") vars.invoiceFilterMenuOpen = false;
  if (filter === "custom" && vars.invoiceCustomDate.trim() === "") {
    ctx.hooks.render();
    return;
  }
  await refreshInvoiceWorkspace(ctx, options.preserveSelection ?? false);
}

export async function clearInvoiceDateFilter(ctx: InvoiceContext): Promise<void> {
  const { vars } = ctx;
  vars.invoiceDateFilter = "none";
  vars.invoiceCustomDate = "";
  vars.invoiceFilterMenuOpen = false;
  await refreshInvoiceWorkspace(ctx, false);
}

/** The reason a local sale needs attention, for its status pill and detail. */
export function localInvoiceSyncMessage(entry: InvoiceListEntry, alertFeed: readonly unknown[]): string {
  const own = (entry.localSyncError ?? "").trim();
  if (own) return own;
  const ref = (entry.localReference || entry.invoiceNo || "").trim();
  if (ref) {
    const wanted = ref.toLowerCase();
    for (const alert of alertFeed) {
      const text = typeof (alert as { text?: unknown })?.text === "string" ? ((alert as { text: string }).text) : "";
      if (!text.toLowerCase().includes(wanted)) continue;
      const prefix = `${ref}:`.toLowerCase();
      return text.toLowerCase().startsWith(prefix) ? text.slice(prefix.length).trim() : text;
    }
  }
  return "The previous sync attempt failed. Retry sync to load the latest reason.";
}

/** Drops a first page waiting behind another (the scope or store changed). */
export function dropQueuedListLoad(ctx: InvoiceContext): void {
  takePending(ctx)?.resolve();
}
