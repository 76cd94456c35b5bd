// The store's sales returns: the list loader with its offline cache, the
// selection, and opening the list at one return.
import type { PostedInvoice } from "../state/postedInvoice";
import { readSalesReturnRecord, SALES_RETURN_PAGE_SIZE, type SalesReturnListPage, type SalesReturnRecord } from "../state/salesReturn";
import { isActiveScope } from "../state/scope";
import { isDesktopTenantSessionError, isTenantSuspendedError } from "../tenant/errors";
import { returnList, selectedReturn, setNotice, type ReturnsContext } from "./context";
import { isLocalStoreReadTimeout, localStoreRead, MSG_LOCAL_STORE_READ_TIMEOUT } from "../tenant/timeout";

export const MSG_RETURNS_SUSPENDED = "Sales returns are unavailable while this tenant is suspended.";
const MSG_SHOWING_SAVED = "Could not refresh sales returns. Showing saved records.";
const MSG_NONE_SAVED = "Sales returns could not be loaded. No saved records are available.";
const MSG_NOT_LOADED = "Sales returns could not be loaded.";

/** The cache belongs to the store and the signed-in user together. */
export function salesReturnCacheScope(ctx: Pick<ReturnsContext, "vars">): string | null {
  const scope = ctx.vars.operationalScope;
  const userId = ctx.vars.bootstrapPayload?.user?.id;
  if (!scope || userId === undefined || userId === null || String(userId).trim() === "") return null;
  return `${scope}|user:${userId}`;
}

/** Cached records are read again as records: the cache may hold what an older version wrote. */
async function loadSaved(ctx: ReturnsContext, cache: string, search: string, page: number, size: number) {
  const local = await localStoreRead(ctx.store.loadSalesReturns(cache, search, page, size));
  const items = local.items.map(readSalesReturnRecord).filter((record): record is SalesReturnRecord => record !== null);
  return { items, hasMore: local.hasMore };
}

function renderIfVisible(ctx: ReturnsContext): void {
  if (ctx.vars.workspace === "sales-returns-list") ctx.hooks.render();
}

function withoutRepeats(records: readonly SalesReturnRecord[]): SalesReturnRecord[] {
  const seen = new Set<number>();
  return records.filter((record) => (seen.has(record.id) ? false : (seen.add(record.id), true)));
}

function pickSelection(list: readonly SalesReturnRecord[], ...ids: Array<number | null | undefined>): SalesReturnRecord | null {
  for (const id of ids) {
    if (id === null || id === undefined) continue;
    const hit = list.find((record) => record.id === id);
    if (hit) return hit;
  }
  return list[0] ?? null;
}

/**
 * Loads the first page (or the next with loadMore) from the server, or from
 * the cache while offline. keepLoaded reloads as many records as are shown and
 * keeps the older ones behind a first page that says more exist.
 */
export async function refreshSalesReturns(ctx: ReturnsContext, loadMore = false, keepLoaded = false): Promise<void> {
  const { vars, state } = ctx;
  const session = ctx.session();
  if (!session) return;
  if (vars.salesReturnListLoading && (loadMore || keepLoaded)) return;
  const scope = vars.operationalScope;
  const cache = salesReturnCacheScope(ctx);
  if (!scope || !cache) return;
  if (state.connection === "suspended") {
    setNotice(ctx, MSG_RETURNS_SUSPENDED, "warning");
    ctx.hooks.render();
    return;
  }

  const search = loadMore ? vars.salesReturnListLoadedSearch : vars.salesReturnSearch;
  const prevPage = vars.salesReturnListPage;
  const prevHasMore = vars.salesReturnListHasMore;
  const kept = keepLoaded ? [...returnList(vars)] : [];
  const keepId = keepLoaded ? (selectedReturn(vars)?.id ?? null) : null;
  const version = vars.salesReturnListVersion;
  const seq = vars.salesReturnListRequestSeq + 1;
  vars.salesReturnListRequestSeq = seq;
  const current = (): boolean => isActiveScope(vars, scope) && vars.salesReturnListRequestSeq === seq;

  vars.salesReturnListLoading = true;
  vars.salesReturnListError = null;
  if (!loadMore) {
    vars.salesReturnListRequestedAt = ctx.hooks.now().getTime();
    if (!keepLoaded) {
      vars.salesReturnList = [];
      vars.selectedSalesReturn = null;
      vars.salesReturnListPage = 0;
      vars.salesReturnListHasMore = false;
      vars.salesReturnListScrollTop = 0;
    }
  }
  if (!keepLoaded) renderIfVisible(ctx);

  const offline = state.connection === "offline";
  const page = loadMore ? prevPage + 1 : 1;
  const size = keepLoaded && !loadMore ? Math.max(1, prevPage) * SALES_RETURN_PAGE_SIZE : SALES_RETURN_PAGE_SIZE;
  try {
    let answer: SalesReturnListPage | null = null;
    let local: { items: SalesReturnRecord[]; hasMore: boolean } | null = null;
    if (offline) local = await loadSaved(ctx, cache, search, page, size);
    else answer = await ctx.client.listSalesReturns(session, search, page);
    if (!current()) return;
    if (answer) {
      try {
        await ctx.store.saveSalesReturns(cache, answer.sales_returns);
      } catch (error) {
        console.error("Sales returns could not be saved for offline viewing", error);
      }
      if (!current()) return;
    }
    const rows = answer ? answer.sales_returns : (local?.items ?? []);
    const more = answer ? answer.meta.has_more : Boolean(local?.hasMore);
    const currentPage = answer ? answer.meta.current_page : page;
    const keep = answer !== null && keepLoaded && more;
    const previous = selectedReturn(vars)?.id ?? null;
    vars.salesReturnList = withoutRepeats(loadMore ? [...returnList(vars), ...rows] : keep ? [...rows, ...kept] : rows);
    vars.salesReturnListPage = !answer && keepLoaded && !loadMore ? Math.max(1, prevPage) : keep ? Math.max(prevPage, currentPage) : page;
    vars.salesReturnListHasMore = keep && prevPage > currentPage && prevHasMore ? true : more;
    vars.salesReturnListLoadedSearch = search;
    vars.salesReturnListFromCache = offline;
    if (!loadMore) {
      vars.salesReturnListLoadedAt = ctx.hooks.now().getTime();
      if (vars.salesReturnListVersion === version) vars.salesReturnListStale = false;
    }
    vars.selectedSalesReturn = pickSelection(returnList(vars), keepId, previous);
  } catch (error) {
    if (current()) await showSavedAfterFailure(ctx, error, { cache, search, prevPage, keepId, current });
  } finally {
    if (current()) {
      vars.salesReturnListLoading = false;
      renderIfVisible(ctx);
    }
  }
}

interface FailureFrame {
  cache: string;
  search: string;
  prevPage: number;
  keepId: number | null;
  current(): boolean;
}

async function showSavedAfterFailure(ctx: ReturnsContext, error: unknown, f: FailureFrame): Promise<void> {
  const { vars } = ctx;
  // A lost right empties what this user may no longer read; a suspension
  // only pauses the tenant, so its saved returns stay.
  const lostRight =
    isDesktopTenantSessionError(error) && (error.status === 401 || error.status === 403) && !isTenantSuspendedError(error);
  if (lostRight) {
    try {
      await ctx.store.clearSalesReturns(f.cache);
    } catch (clearError) {
      console.error("Sales return cache could not be cleared", clearError);
    }
    if (!f.current()) return;
    vars.salesReturnList = [];
    vars.selectedSalesReturn = null;
    vars.salesReturnListPage = 0;
    vars.salesReturnListHasMore = false;
    vars.salesReturnListFromCache = false;
    vars.salesReturnListError = (error as Error).message;
    ctx.hooks.showToast((error as Error).message, "warning");
    return;
  }
  try {
    const local = await loadSaved(ctx, f.cache, f.search, 1, Math.max(1, f.prevPage) * SALES_RETURN_PAGE_SIZE);
    if (!f.current()) return;
    vars.salesReturnList = local.items;
    vars.salesReturnListPage = Math.max(1, f.prevPage);
    vars.salesReturnListHasMore = local.hasMore;
    vars.salesReturnListLoadedSearch = f.search;
    vars.salesReturnListFromCache = true;
    vars.selectedSalesReturn = pickSelection(local.items, f.keepId);
    vars.salesReturnListError = local.items.length > 0 ? MSG_SHOWING_SAVED : MSG_NONE_SAVED;
    ctx.hooks.showToast(vars.salesReturnListError, "warning");
  } catch (cacheError) {
    console.error("Saved sales returns could not be loaded", cacheError);
    if (!f.current()) return;
    vars.salesReturnListError = isDesktopTenantSessionError(error) ? error.message : isLocalStoreReadTimeout(cacheError) ? MSG_LOCAL_STORE_READ_TIMEOUT : MSG_NOT_LOADED;
    ctx.hooks.showToast(vars.salesReturnListError, "warning");
  }
}

export function selectSalesReturn(ctx: ReturnsContext, returnId: number | null): void {
  ctx.vars.selectedSalesReturn = returnList(ctx.vars).find((record) => record.id === returnId) ?? null;
  ctx.hooks.render();
}

/** The "Sales Return" link of an opened invoice: the list, searched for its latest return. */
export async function openExistingSalesReturn(ctx: ReturnsContext): Promise<void> {
  const { vars } = ctx;
  const invoice = vars.activeInvoice as Pick<PostedInvoice, "sales_return"> | null;
  const latest = invoice?.sales_return?.latest_return_no;
  if (typeof latest !== "string" || latest.trim() === "") return;
  const scope = vars.operationalScope;
  vars.salesReturnListOpened = true;
  vars.workspace = "sales-returns-list";
  vars.salesReturnSearch = latest;
  await refreshSalesReturns(ctx);
  if (!isActiveScope(vars, scope)) return;
  const list = returnList(vars);
  vars.selectedSalesReturn = list.find((record) => record.return_no === latest) ?? list[0] ?? null;
  ctx.hooks.render();
}

/** Closing the workspace forgets the list; the cache stays. Answers on the way are dropped. */
export function closeSalesReturnList(ctx: ReturnsContext): void {
  const { vars } = ctx;
  vars.salesReturnListOpened = false;
  vars.salesReturnList = [];
  vars.selectedSalesReturn = null;
  vars.salesReturnSearch = "";
  vars.salesReturnListFromCache = false;
  vars.salesReturnListError = null;
  vars.salesReturnListLoadedSearch = "";
  vars.salesReturnListPage = 0;
  vars.salesReturnListHasMore = false;
  vars.salesReturnListLoading = false;
  vars.salesReturnListLoadedAt = 0;
  vars.salesReturnListRequestedAt = 0;
  vars.salesReturnListStale = false;
  vars.salesReturnListRequestSeq += 1;
  vars.salesReturnListScrollTop = 0;
  vars.workspace = "sales";
  ctx.hooks.render();
}

/** After a recorded return: the next entry or reconnect reloads at once. */
export function markSalesReturnListStale(ctx: Pick<ReturnsContext, "vars">): void {
  ctx.vars.salesReturnListVersion += 1;
  ctx.vars.salesReturnListStale = true;
  ctx.vars.salesReturnListRequestedAt = 0;
}

/** The reconnect's reload: started, never waited for, so the heartbeat and the upload go on. */
export function reloadOpenedSalesReturnList(ctx: ReturnsContext): void {
  if (!ctx.vars.salesReturnListOpened) return;
  void refreshSalesReturns(ctx, false, true).catch((error: unknown) => console.error("Sales return list reload failed", error));
}
