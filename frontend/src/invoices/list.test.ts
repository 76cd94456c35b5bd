// @vitest-environment happy-dom
// The invoice list loader over the real local store (SQLite and browser
// paths) and a scripted tenant: merge rules, paging, filters and sequencing.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser, installDesktopHost, type FakeHost } from "../store/testing/fakeHost";
import { markInvoiceListsStale } from "../state/scope";
import type { CompletedSale } from "../state/types";
import { loadMoreInvoices, refreshInvoiceWorkspace, setInvoiceDateFilter } from "./list";
import { makeInvoices, openStore, queuedSale, SCOPE, serverRows, until, type InvoiceHarness } from "./testing/harness";
import type { InvoiceListEntry } from "./types";

const lists = (h: InvoiceHarness) => h.tenant.calls.filter((c) => c.kind === "list");
const numbers = (h: InvoiceHarness) => (h.ctx.vars.invoiceList as InvoiceListEntry[]).map((e) => e.invoiceNo);
const locals = (h: InvoiceHarness) => (h.ctx.vars.invoiceList as InvoiceListEntry[]).filter((e) => e.localReference).length;

describe.each(["desktop", "browser"] as const)("invoice list on the %s path", (path) => {
  let host: FakeHost | null = null;
  let store: DesktopLocalStore;

  beforeEach(async () => {
    if (path === "desktop") host = await installDesktopHost();
    else installBrowser();
    store = await openStore();
  });
  afterEach(() => host?.uninstall());

  async function queue(count: number, fields: (i: number) => Partial<CompletedSale> = () => ({})): Promise<string[]> {
    const refs: string[] = [];
    for (let i = 0; i < count; i += 1) {
      refs.push(await store.queueCompletedSale(queuedSale({ billNo: `IND1/2025-26/${String(i + 1).padStart(5, "0")}`, completedAt: new Date(Date.parse("2025-06-15T08:00:00.000Z") + i * 60_000).toISOString(), ...fields(i) })));
    }
    return refs;
  }

  it("online: unsent sales in front of the server's first page, further pages from the server, reloads keep the loaded pages", async () => {
    const refs = await queue(3);
    const [syncedRef] = refs;
    const synced = (await store.loadCompletedSales(SCOPE)).find((r) => r.saleRef === syncedRef)!;
    await store.updateCompletedSale(syncedRef!, { ...synced.payload, syncedInvoiceId: 990, syncedAt: "2025-06-15T08:01:00.000Z" }, "synced", "2025-06-15T08:01:00.000Z");
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(25);
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(h.ctx.vars.invoiceList).toHaveLength(12);
    expect(numbers(h).slice(0, 2)).toEqual(["IND1/2025-26/00003", "IND1/2025-26/00002"]);
    expect(locals(h)).toBe(2);
    expect(h.ctx.vars.invoiceListHasMore).toBe(true);

    await loadMoreInvoices(h.ctx);
    expect(h.ctx.vars.invoiceList).toHaveLength(22);
    expect(locals(h)).toBe(2);
    expect(lists(h).at(-1)?.query).toMatchObject({ page: 2, perPage: 10 });

    // Entering again later: page 1 afresh, pages already scrolled into view stay behind it.
    await refreshInvoiceWorkspace(h.ctx, true, true);
    expect(h.ctx.vars.invoiceList).toHaveLength(22);
    expect(h.ctx.vars.invoiceListPage).toBe(2);
    expect(h.ctx.vars.invoiceListHasMore).toBe(true);
    expect(new Set((h.ctx.vars.invoiceList as InvoiceListEntry[]).map((e) => e.id)).size).toBe(22);
  });

  it("offline: 25 queued sales come newest first, ten per scroll, and then no further load starts", async () => {
    await queue(25);
    const h = makeInvoices(store, { online: false });
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(numbers(h)).toHaveLength(10);
    expect(numbers(h)[0]).toBe("IND1/2025-26/00025");
    await loadMoreInvoices(h.ctx);
    await loadMoreInvoices(h.ctx);
    expect(numbers(h)).toHaveLength(25);
    expect(numbers(h).at(-1)).toBe("IND1/2025-26/00001");
    expect(h.ctx.vars.invoiceListHasMore).toBe(false);
    const renders = h.seen.renders;
    await loadMoreInvoices(h.ctx);
    expect(h.seen.renders).toBe(renders);
    expect(h.tenant.calls).toEqual([]);
  });

  it("offline: search and the Today filter follow the tenant's day, whatever the machine's zone", async () => {
    // 00:30 and 23:50 on 15 June in Kolkata; 10:00 on 14 June.
    await queue(3, (i) => ({
      completedAt: ["2025-06-14T19:00:00.000Z", "2025-06-15T18:20:00.000Z", "2025-06-14T04:30:00.000Z"][i],
      customerName: i === 2 ? "Meera Iyer" : "Walk-in Customer",
    }));
    const h = makeInvoices(store, { online: false, now: new Date("2025-06-15T12:00:00.000Z") });
    await setInvoiceDateFilter(h.ctx, "today");
    expect(numbers(h).sort()).toEqual(["IND1/2025-26/00001", "IND1/2025-26/00002"]);
    await setInvoiceDateFilter(h.ctx, "yesterday");
    expect(numbers(h)).toEqual(["IND1/2025-26/00003"]);
    h.ctx.vars.invoiceListSearch = "meera";
    await setInvoiceDateFilter(h.ctx, "today");
    expect(numbers(h)).toEqual([]);
    expect(h.ctx.state.notice).toBe('No invoices matched "meera".');
  });

  it("a synced bill whose void failed is listed once and found by the failure badge's search", async () => {
    const [ref] = await queue(1);
    const stored = (await store.loadCompletedSales(SCOPE))[0]!;
    await store.updateCompletedSale(ref!, { ...stored.payload, syncedInvoiceId: 1000, voidRequested: true, syncError: "The void was refused." }, "failed", null);
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(3);
    await refreshInvoiceWorkspace(h.ctx, false);
    const ids = (h.ctx.vars.invoiceList as InvoiceListEntry[]).map((e) => e.id);
    expect(ids).toEqual([1000, 999, 998]);
    expect((h.ctx.vars.invoiceList as InvoiceListEntry[])[0]!.statusLabel).toBe("Sync Failed");
    h.ctx.vars.invoiceListSearch = "Sync Failed";
    h.tenant.rows = [];
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(ids.length).toBeGreaterThan(0);
    expect((h.ctx.vars.invoiceList as InvoiceListEntry[]).map((e) => e.localReference)).toEqual([ref]);
  });
});

describe("list sequencing", () => {
  let store: DesktopLocalStore;
  beforeEach(async () => {
    installBrowser();
    store = await openStore();
  });

  it("a late page 2 after a new search neither replaces nor extends the new results", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(25);
    await refreshInvoiceWorkspace(h.ctx, false);
    const release = h.tenant.hold("list");
    const more = loadMoreInvoices(h.ctx);
    await until(() => lists(h).length === 2);
    h.ctx.vars.invoiceListSearch = "00999";
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(numbers(h)).toEqual(["SRP/2025-26/00999"]);
    release();
    await more;
    expect(numbers(h)).toEqual(["SRP/2025-26/00999"]);
    expect(h.ctx.vars.invoiceListPage).toBe(1);
    expect(h.ctx.vars.invoiceListHasMore).toBe(false);
  });

  it("a query typed while a page loads runs after it, and the older answer never lands", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(25);
    const releaseFirst = h.tenant.hold("list");
    const first = refreshInvoiceWorkspace(h.ctx, false);
    await until(() => lists(h).length === 1);
    h.ctx.vars.invoiceListSearch = "00990";
    const second = refreshInvoiceWorkspace(h.ctx, false);
    const releaseSecond = h.tenant.hold("list");
    releaseFirst();
    await until(() => lists(h).length === 2);
    // The first answer arrived while the second query waited: it was dropped.
    expect(numbers(h)).toEqual([]);
    expect(h.ctx.vars.invoiceListLoading).toBe(true);
    releaseSecond();
    await Promise.all([first, second]);
    expect(lists(h).map((c) => c.search)).toEqual(["", "00990"]);
    expect(numbers(h)).toEqual(["SRP/2025-26/00990"]);
    expect(h.ctx.vars.invoiceListLoading).toBe(false);
  });

  it("a newer query does not wait forever behind a page that never answers", async () => {
    const h = makeInvoices(store);
    h.ctx.queue.waitMs = 30;
    h.tenant.rows = serverRows(25);
    h.tenant.hold("list");
    void refreshInvoiceWorkspace(h.ctx, false);
    await until(() => lists(h).length === 1);
    h.ctx.vars.invoiceListSearch = "00990";
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(numbers(h)).toEqual(["SRP/2025-26/00990"]);
    expect(h.ctx.vars.invoiceListLoading).toBe(false);
  });

  it("skips server rows it cannot read and shows the rest", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(2);
    h.tenant.rawRows = [null, "row", { id: "x", invoice_no: "A/1" }, { id: 5, invoice_no: "  " }, { id: -1, invoice_no: "A/2" }];
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(numbers(h)).toEqual(["SRP/2025-26/01000", "SRP/2025-26/00999"]);
  });

  it("a custom filter asks nothing until a date is chosen, and an empty day is named in the notice", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = [];
    await setInvoiceDateFilter(h.ctx, "custom", { closeMenu: false });
    expect(lists(h)).toEqual([]);
    h.ctx.vars.invoiceCustomDate = "2025-06-14";
    await refreshInvoiceWorkspace(h.ctx, false);
    expect(lists(h)[0]?.query).toMatchObject({ dateFilter: "custom", filterDate: "2025-06-14" });
    expect(h.ctx.state.notice).toMatch(/^No invoices were found for .*2025\.$/);
    await setInvoiceDateFilter(h.ctx, "today");
    expect(h.ctx.state.notice).toBe("No invoices were found for Today.");
    expect(h.seen.toasts).toEqual([]);
  });

  it("an invoice change during a load keeps the list stale; a failed page keeps the list with a warning", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(5);
    markInvoiceListsStale(h.ctx.vars);
    const release = h.tenant.hold("list");
    const load = refreshInvoiceWorkspace(h.ctx, false);
    await until(() => lists(h).length === 1);
    markInvoiceListsStale(h.ctx.vars);
    release();
    await load;
    expect(h.ctx.vars.invoiceListStale).toBe(true);
    await refreshInvoiceWorkspace(h.ctx, true);
    expect(h.ctx.vars.invoiceListStale).toBe(false);

    h.tenant.failNext.list = new Error("socket hang up");
    await refreshInvoiceWorkspace(h.ctx, true);
    expect(numbers(h)).toHaveLength(5);
    expect(h.seen.toasts.at(-1)).toEqual({ text: "The invoices page could not be refreshed right now.", tone: "warning" });
  });
});
