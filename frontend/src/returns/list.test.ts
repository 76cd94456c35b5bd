// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readSalesReturnRecord, type SalesReturnListPage, type SalesReturnRecord } from "../state/salesReturn";
import { switchOperationalScope } from "../state/scope";
import { DesktopLocalStore } from "../store/localStore";
import { installDesktopHost, type FakeHost } from "../store/testing/fakeHost";
import { DesktopTenantSessionError } from "../tenant/errors";
import type { ReturnsTenantApi } from "./context";
import { closeSalesReturnList, openExistingSalesReturn, refreshSalesReturns, reloadOpenedSalesReturnList, salesReturnCacheScope } from "./list";
import { createReturnsHarness, deferred, SCOPE, type ReturnsHarness } from "./testing/harness";

const CACHE = `${SCOPE}|user:5`;

function record(id: number, fields: Partial<SalesReturnRecord> = {}): SalesReturnRecord {
  return readSalesReturnRecord({
    id,
    return_no: `SR/26-27/${String(id).padStart(5, "0")}`,
    return_date: `2026-05-${String((id % 28) + 1).padStart(2, "0")}`,
    return_date_label: "some day",
    sale_id: 70000 + id,
    invoice_no: `INV/${id}`,
    customer_name: `Customer ${id}`,
    total: id,
    items: [],
    ...fields,
  }) as SalesReturnRecord;
}

/** Server pages of twenty over these records, newest (highest id) first. */
function serverOf(records: SalesReturnRecord[], calls: Array<[string, number]> = []): Pick<ReturnsTenantApi, "listSalesReturns"> {
  const sorted = [...records].sort((a, b) => b.id - a.id);
  return {
    listSalesReturns: async (_session, search, page) => {
      calls.push([search, page]);
      const rows = sorted.filter((r) => !search || r.return_no.includes(search) || r.customer_name.includes(search));
      return { sales_returns: rows.slice((page - 1) * 20, page * 20), meta: { current_page: page, has_more: page * 20 < rows.length } };
    },
  };
}

const ids = (h: ReturnsHarness) => (h.ctx.vars.salesReturnList as SalesReturnRecord[]).map((r) => r.id);
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

let host: FakeHost;
let store: DesktopLocalStore;

beforeEach(async () => {
  host = await installDesktopHost();
  store = new DesktopLocalStore();
  await store.initialize();
});
afterEach(() => host.uninstall());

function harness(client: Partial<ReturnsTenantApi>): ReturnsHarness {
  const h = createReturnsHarness({
    client,
    store: {
      saveSalesReturns: (scope, records) => store.saveSalesReturns(scope, records),
      loadSalesReturns: (scope, search, page, size) => store.loadSalesReturns(scope, search, page, size),
      clearSalesReturns: (scope) => store.clearSalesReturns(scope),
    },
  });
  h.ctx.vars.workspace = "sales-returns-list";
  h.ctx.vars.salesReturnListOpened = true;
  return h;
}

describe("the return list loader", () => {
  it("keys its cache by store and user, and has none without either", () => {
    const h = harness({});
    expect(salesReturnCacheScope(h.ctx)).toBe(CACHE);
    h.ctx.vars.bootstrapPayload = null;
    expect(salesReturnCacheScope(h.ctx)).toBeNull();
  });

  it("offline pages through the cache: 20, then 40, then 45 and no more", async () => {
    await store.saveSalesReturns(CACHE, range(1, 45).map((id) => record(id)));
    const h = harness({});
    h.ctx.state.connection = "offline";
    await refreshSalesReturns(h.ctx);
    expect([ids(h).length, h.ctx.vars.salesReturnListHasMore, h.ctx.vars.salesReturnListFromCache]).toEqual([20, true, true]);
    await refreshSalesReturns(h.ctx, true);
    expect([ids(h).length, h.ctx.vars.salesReturnListPage]).toEqual([40, 2]);
    await refreshSalesReturns(h.ctx, true);
    expect([ids(h).length, h.ctx.vars.salesReturnListHasMore]).toEqual([45, false]);
    expect(new Set(ids(h)).size).toBe(45);
  });

  it("a reconnect with three pages shown reloads page 1 and keeps the older records while the server has more", async () => {
    const calls: Array<[string, number]> = [];
    const h = harness(serverOf(range(1, 60).map((id) => record(id)), calls));
    await refreshSalesReturns(h.ctx);
    await refreshSalesReturns(h.ctx, true);
    await refreshSalesReturns(h.ctx, true);
    h.ctx.vars.selectedSalesReturn = (h.ctx.vars.salesReturnList as SalesReturnRecord[])[45];
    expect(ids(h)).toHaveLength(60);
    // Three new returns arrive on the server.
    h.ctx.client = { ...h.ctx.client, ...serverOf(range(1, 63).map((id) => record(id)), calls) };
    calls.length = 0;
    await refreshSalesReturns(h.ctx, false, true);
    expect(calls).toEqual([["", 1]]);
    expect(ids(h).slice(0, 23)).toEqual(range(41, 63).reverse());
    expect(ids(h)).toHaveLength(63);
    expect([h.ctx.vars.salesReturnListPage, h.ctx.vars.salesReturnListHasMore]).toEqual([3, true]);
    expect((h.ctx.vars.selectedSalesReturn as SalesReturnRecord).id).toBe(15);

    // When the server now has only 12, the list becomes those 12.
    h.ctx.client = { ...h.ctx.client, ...serverOf(range(1, 12).map((id) => record(id))) };
    await refreshSalesReturns(h.ctx, false, true);
    expect(ids(h)).toEqual(range(1, 12).reverse());
    expect(h.ctx.vars.salesReturnListHasMore).toBe(false);
  });

  it("only 'offline' reads the cache directly; syncing and conflict still ask the server", async () => {
    const calls: Array<[string, number]> = [];
    const h = harness(serverOf([record(1)], calls));
    for (const connection of ["syncing", "conflict"] as const) {
      h.ctx.state.connection = connection;
      await refreshSalesReturns(h.ctx);
    }
    expect(calls).toHaveLength(2);
    expect(await store.loadSalesReturns(CACHE, "", 1)).toMatchObject({ items: [{ id: 1 }] });
  });

  it.each([
    ["401", new DesktopTenantSessionError("Unauthenticated.", 401, null), [], "Unauthenticated."],
    ["403", new DesktopTenantSessionError("You may not view returns.", 403, null), [], "You may not view returns."],
    [
      "a suspension",
      new DesktopTenantSessionError("Access to this tenant has been suspended.", 403, { code: "tenant_suspended" }),
      [3, 2],
      "Could not refresh sales returns. Showing saved records.",
    ],
    ["a network failure", new TypeError("Failed to fetch"), [3, 2], "Could not refresh sales returns. Showing saved records."],
  ])("%s: the list and the cache afterwards", async (_name, error, shown, toast) => {
    await store.saveSalesReturns(CACHE, [record(2), record(3)]);
    const h = harness({ listSalesReturns: async () => Promise.reject(error) });
    await refreshSalesReturns(h.ctx);
    expect(ids(h)).toEqual(shown);
    expect(h.warnings()).toEqual([toast]);
    expect(h.ctx.vars.salesReturnListFromCache).toBe(shown.length > 0);
    expect((await store.loadSalesReturns(CACHE, "", 1)).items.map((r) => r.id)).toEqual(shown.length ? [3, 2] : []);
    expect(h.ctx.vars.salesReturnListLoading).toBe(false);
  });

  it("a failure with an empty cache says so, and one whose cache read fails too names the error", async () => {
    const h = harness({ listSalesReturns: async () => Promise.reject(new TypeError("Failed to fetch")) });
    await refreshSalesReturns(h.ctx);
    expect(h.warnings()).toEqual(["Sales returns could not be loaded. No saved records are available."]);
    h.ctx.store = { ...h.ctx.store, loadSalesReturns: async () => Promise.reject(new Error("disk")) };
    h.ctx.client = { ...h.ctx.client, listSalesReturns: async () => Promise.reject(new DesktopTenantSessionError("Server Error", 500, null)) };
    await refreshSalesReturns(h.ctx);
    expect(h.warnings().at(-1)).toBe("Server Error");
  });

  it("a failed cache write never blocks the list", async () => {
    const h = harness(serverOf([record(1), record(2)]));
    h.ctx.store = { ...h.ctx.store, saveSalesReturns: async () => Promise.reject(new Error("disk full")) };
    await refreshSalesReturns(h.ctx);
    expect(ids(h)).toEqual([2, 1]);
    expect(h.warnings()).toEqual([]);
  });

  it("of two quick searches only the second answer is shown, with its loading flag", async () => {
    const answers = [deferred<SalesReturnListPage>(), deferred<SalesReturnListPage>()];
    let n = 0;
    const h = harness({ listSalesReturns: () => answers[n++].promise });
    h.ctx.vars.salesReturnSearch = "first";
    const first = refreshSalesReturns(h.ctx);
    h.ctx.vars.salesReturnSearch = "second";
    const second = refreshSalesReturns(h.ctx);
    answers[1].resolve({ sales_returns: [record(2)], meta: { current_page: 1, has_more: false } });
    await second;
    answers[0].resolve({ sales_returns: [record(1)], meta: { current_page: 1, has_more: false } });
    await first;
    expect([ids(h), h.ctx.vars.salesReturnListLoadedSearch, h.ctx.vars.salesReturnListLoading]).toEqual([[2], "second", false]);
  });

  it("an answer after a store switch or a close changes nothing", async () => {
    const answer = deferred<SalesReturnListPage>();
    const h = harness({ listSalesReturns: () => answer.promise });
    const pending = refreshSalesReturns(h.ctx);
    closeSalesReturnList(h.ctx);
    answer.resolve({ sales_returns: [record(1)], meta: { current_page: 1, has_more: false } });
    await pending;
    expect([ids(h), h.ctx.vars.salesReturnListLoading, h.ctx.vars.workspace]).toEqual([[], false, "sales"]);
    expect((await store.loadSalesReturns(CACHE, "", 1)).items).toEqual([]);
  });

  it("the reconnect's reload is started, never waited for", async () => {
    const answer = deferred<SalesReturnListPage>();
    const h = harness({ listSalesReturns: () => answer.promise });
    h.ctx.vars.salesReturnListPage = 1;
    const returned = reloadOpenedSalesReturnList(h.ctx);
    expect(returned).toBeUndefined();
    expect(h.ctx.vars.salesReturnListLoading).toBe(true);
    answer.resolve({ sales_returns: [record(4)], meta: { current_page: 1, has_more: false } });
    await new Promise((r) => setTimeout(r, 20));
    expect(ids(h)).toEqual([4]);
  });

  it("a suspended tenant is told so and nothing is asked", async () => {
    const calls: Array<[string, number]> = [];
    const h = harness(serverOf([record(1)], calls));
    h.ctx.state.connection = "suspended";
    await refreshSalesReturns(h.ctx);
    expect([calls, h.warnings()]).toEqual([[], ["Sales returns are unavailable while this tenant is suspended."]]);
  });

  it("opening an invoice's latest return searches the list for it and selects it", async () => {
    const h = harness(serverOf([record(1), record(2), record(12)]));
    h.ctx.vars.workspace = "invoices";
    h.ctx.vars.salesReturnListOpened = false;
    h.ctx.vars.activeInvoice = { id: 70012, sales_return: { latest_return_no: "SR/26-27/00012" } };
    await openExistingSalesReturn(h.ctx);
    expect([h.ctx.vars.workspace, h.ctx.vars.salesReturnSearch, h.ctx.vars.salesReturnListOpened]).toEqual(["sales-returns-list", "SR/26-27/00012", true]);
    expect((h.ctx.vars.selectedSalesReturn as SalesReturnRecord).return_no).toBe("SR/26-27/00012");
  });

  it("a store switch while a page loads drops it even when the new scope asks too", async () => {
    const answer = deferred<SalesReturnListPage>();
    const h = harness({ listSalesReturns: () => answer.promise });
    const pending = refreshSalesReturns(h.ctx);
    switchOperationalScope({ posState: h.ctx.state, vars: h.ctx.vars, hooks: { cancelAutosave() {}, closePostedInvoice() {}, applyEmptyBill() {}, closePrintPreview() {}, setOperationalScope() {} } }, `${SCOPE}9`);
    answer.resolve({ sales_returns: [record(1)], meta: { current_page: 1, has_more: false } });
    await pending;
    expect(ids(h)).toEqual([]);
  });
});
