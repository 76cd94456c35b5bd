// @vitest-environment happy-dom
// The master-data driver with a scripted tenant, for the cases a real server
// does not produce on demand.
import { beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser } from "../store/testing/fakeHost";
import type { MasterCheckpoint } from "../store/masterTypes";
import { MSG_NO_PROGRESS, MSG_RESET_AGAIN, MSG_STORE_CHANGED, syncMasterData } from "./masterSync";
import type { SyncTenantApi } from "./ports";
import type { CustomerRecord, MasterBootstrapPage, MasterChangeSet } from "./serverTypes";
import { buildStoreScope } from "../state/storeScope";
import { createTestApp, type TestApp } from "./testing/app";

const HASH = "a".repeat(64);
const SESSION = { baseUrl: "https://Shop.Example.com/", token: "t" };
const cust = (id: number, name = `C${id}`): CustomerRecord => ({ id, name, phone: "", address: "", is_default: false, state: "KA" });

function page(fields: Partial<MasterBootstrapPage["sync"]> = {}, customers = [cust(1), cust(2)]): MasterBootstrapPage {
  return {
    customers, doctors: [], catalog: [], loaded_at: "2025-01-01T00:00:00Z", settings: null, permissions: null,
    sync: {
      store_id: 1, bootstrap_token: "T", context_hash: HASH,
      next_after: { customers: 2, doctors: 0, catalog: 0 }, has_more: { customers: false, doctors: false, catalog: false },
      checkpoint: { global_cursor: 10, store_cursor: 5 }, ...fields,
    },
  };
}

function changes(from: MasterCheckpoint, fields: Partial<MasterChangeSet["sync"]> = {}, extra: Partial<MasterChangeSet> = {}): MasterChangeSet {
  return {
    customers: [], doctors: [], catalog: [], deletes: { customers: [], doctors: [], catalog: [] },
    settings: null, permissions: null, loaded_at: "2025-01-02T00:00:00Z",
    sync: {
      store_id: 1, reset_required: false, context_hash: HASH,
      checkpoint: { global_cursor: from.globalCursor, store_cursor: from.storeCursor },
      has_more: { global: false, store: false }, ...fields,
    },
    ...extra,
  };
}

interface Script {
  pages: Array<(app: TestApp) => MasterBootstrapPage>;
  sets: Array<(from: MasterCheckpoint, app: TestApp) => MasterChangeSet>;
  calls: string[];
}

function scripted(script: Script, app: () => TestApp): SyncTenantApi {
  return {
    async loadMasterDataBootstrapPage(_s, _id, token, after) {
      script.calls.push(`page ${token ?? "-"} ${after.customers}`);
      const next = script.pages.shift();
      if (!next) throw new Error("no more pages");
      return next(app());
    },
    async loadMasterDataChanges(_s, _id, from, hash) {
      script.calls.push(`changes ${from.globalCursor}/${from.storeCursor} ${hash ? "hash" : "-"}`);
      const next = script.sets.shift();
      if (!next) throw new Error("no more change sets");
      return next(from, app());
    },
    syncSales: async () => ({ synced: [], failed: [], skipped: [] }),
    voidInvoice: async () => ({}),
  };
}

let store: DesktopLocalStore;
let app: TestApp;
let script: Script;
const scope = buildStoreScope(SESSION.baseUrl, 1);

beforeEach(() => {
  installBrowser();
  store = new DesktopLocalStore();
  script = { pages: [], sets: [], calls: [] };
  app = createTestApp({ store, tenant: scripted(script, () => app), session: SESSION });
});

describe("syncMasterData with a scripted server", () => {
  it("builds the scope from the trimmed, lower-cased base URL", () => {
    expect(scope).toBe("https://shop.example.com|store:1");
  });

  it("sends local profiles with the first page only", async () => {
    app.state.customers = [{ id: 1_000_000_000_001, name: "Local", phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false }];
    script.pages.push(
      () => page({ next_after: { customers: 1, doctors: 0, catalog: 0 }, has_more: { customers: true, doctors: false, catalog: false } }, [cust(1)]),
      () => page({}, [cust(2)]),
    );
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    // The browser emulation keeps the order of arrival: the local profile came with page one.
    expect(app.state.customers.map((c) => c.id)).toEqual([1, 1_000_000_000_001, 2]);
    expect(script.calls).toEqual(["page - 0", "page T 1", "changes 10/5 hash"]);
  });

  it("a page that claims more without moving on stops with the progress message and keeps the stage", async () => {
    script.pages.push(
      () => page({ next_after: { customers: 1, doctors: 0, catalog: 0 }, has_more: { customers: true, doctors: false, catalog: false } }, [cust(1)]),
      () => page({ next_after: { customers: 1, doctors: 0, catalog: 0 }, has_more: { customers: true, doctors: false, catalog: false } }, [cust(9)]),
    );
    await expect(syncMasterData(app)).rejects.toThrow(MSG_NO_PROGRESS);
    const stage = await store.loadMasterBootstrapStage(scope);
    expect(stage?.nextAfter.customers).toBe(1);
    expect(app.vars.masterCheckpoint).toBeNull();
  });

  it("a store switch while a page is awaited writes nothing", async () => {
    script.pages.push((a) => {
      a.setScope(SESSION, { id: 2, name: "Other" });
      return page();
    });
    await expect(syncMasterData(app)).rejects.toThrow(MSG_STORE_CHANGED);
    expect(await store.loadMasterBootstrapStage(scope)).toBeNull();
    expect(app.state.customers).toEqual([]);
    expect(app.vars.masterContextHash).toBeNull();
  });

  it("a store switch while a change page is awaited leaves cache, state and checkpoint alone", async () => {
    script.pages.push(() => page());
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    const checkpoint = app.vars.masterCheckpoint;
    script.sets.push((from, a) => {
      a.setScope(SESSION, { id: 2, name: "Other" });
      return changes(from, { checkpoint: { global_cursor: 11, store_cursor: 5 } }, { customers: [cust(7)] });
    });
    await expect(syncMasterData(app)).rejects.toThrow(MSG_STORE_CHANGED);
    expect((await store.loadMasterCache(scope))!.customers.map((c) => c.id)).toEqual([1, 2]);
    expect(app.state.customers.map((c) => c.id)).toEqual([1, 2]);
    expect(app.vars.masterCheckpoint).toEqual(checkpoint);
  });

  it("a refused change page leaves the in-memory checkpoint equal to the stored one", async () => {
    script.pages.push(() => page());
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    // Someone else moved the cache on; memory still says 10/5.
    await store.applyMasterDelta(scope, {
      expectedCheckpoint: { globalCursor: 10, storeCursor: 5 }, customers: [], doctors: [], catalog: [],
      deleteCustomers: [], deleteDoctors: [], deleteCatalog: [], checkpoint: { globalCursor: 12, storeCursor: 6 }, loadedAt: "",
    });
    script.sets.push((from) => changes(from, { checkpoint: { global_cursor: 11, store_cursor: 5 } }, { customers: [cust(3)] }));
    await expect(syncMasterData(app)).rejects.toThrow(/checkpoint changed/);
    expect(app.vars.masterCheckpoint).toEqual({ globalCursor: 12, storeCursor: 6 });
    expect(app.state.customers.map((c) => c.id)).toEqual([1, 2]);
  });

  it("stops the change loop when a page does not advance the checkpoint", async () => {
    script.pages.push(() => page());
    script.sets.push((from) => changes(from, { has_more: { global: true, store: true } }));
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    expect(script.calls.filter((c) => c.startsWith("changes"))).toHaveLength(1);
    expect(app.vars.masterDataRefreshedAt).toBeGreaterThan(0);
  });

  it("restarts the bootstrap once on reset_required and fails on a second reset in the same run", async () => {
    script.pages.push(() => page(), () => page(), () => page());
    script.sets.push(
      (from) => changes(from, { reset_required: true }),
      (from) => changes(from, { reset_required: true }),
    );
    await expect(syncMasterData(app)).rejects.toThrow(MSG_RESET_AGAIN);
    expect(script.calls).toEqual(["page - 0", "changes 10/5 hash", "page - 0", "changes 10/5 hash"]);
    expect(app.vars.masterCheckpoint).toBeNull();
    expect(app.vars.masterContextHash).toBeNull();
  });

  it("a stored complete stage is finished without fetching a page, with the stage's context", async () => {
    await store.saveMasterBootstrapPage(scope, {
      expectedToken: null, expectedAfter: { customers: 0, doctors: 0, catalog: 0 }, bootstrapToken: "T",
      nextAfter: { customers: 1, doctors: 0, catalog: 0 },
      customers: [{ id: 1, name: "A", phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false }],
      doctors: [], catalog: [], checkpoint: { globalCursor: 3, storeCursor: 4 }, complete: true, loadedAt: "",
      settings: null, permissions: { customers_create: false, doctors_create: true, sales_delete: true, sales_void: true },
    });
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    expect(script.calls).toEqual(["changes 3/4 -"]);
    expect(app.vars.userPermissions).toEqual({ customersCreate: false, doctorsCreate: true, salesDelete: true, salesVoid: true });
  });

  it("a refresh cut short by a crash is taken up at the next start while the old catalog stays in use", async () => {
    // The first run: a cache, then a fresh download (after a reset) stopped after its first page.
    script.pages.push(() => page(), () => page({ bootstrap_token: "T2", has_more: { customers: true, doctors: false, catalog: false } }, [cust(7, "New")]));
    script.sets.push((from) => changes(from, { reset_required: true }));
    await expect(syncMasterData(app)).rejects.toThrow("no more pages");
    expect(await store.loadMasterBootstrapStage(scope)).toMatchObject({ bootstrapToken: "T2", complete: false });

    // The next start: the cache comes back with its checkpoint, the stage is found and finished.
    const cache = await store.loadMasterCache(scope);
    app.vars.masterCheckpoint = cache!.checkpoint;
    app.state.customers = cache!.customers;
    script.calls.length = 0;
    script.pages.push((a) => {
      expect(a.state.customers.map((c) => c.name)).toEqual(["C1", "C2"]);
      return page({ bootstrap_token: "T2", next_after: { customers: 9, doctors: 0, catalog: 0 } }, [cust(8, "Newer")]);
    });
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    expect(script.calls).toEqual(["page T2 2", "changes 10/5 hash"]);
    expect(app.state.customers.map((c) => c.name)).toEqual(["New", "Newer"]);
    expect(await store.loadMasterBootstrapStage(scope)).toBeNull();
  });

  it("deleting the selected customer clears the selection and the points to redeem", async () => {
    script.pages.push(() => page());
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    Object.assign(app.state, { selectedCustomerId: 2, customerName: "C2", loyaltyRedeemPoints: 40 });
    script.sets.push((from) => changes(from, { checkpoint: { global_cursor: 11, store_cursor: 5 } }, { deletes: { customers: [2], doctors: [], catalog: [] } }));
    await syncMasterData(app);
    expect(app.state).toMatchObject({ selectedCustomerId: null, customerName: "", loyaltyRedeemPoints: 0 });
  });

  it("rebuilds only changed products after a change page, minus unsynced local sales, without loading the whole catalog", async () => {
    const prod = (id: number, qty: number) => ({
      id, sku: `S${id}`, name: `P${id}`, generic_name: "", composition: "", gst_rate: 12, unit_label: "Strip", pack_qty: 1,
      batches: [{ id: id * 10, batch_no: "B", expiry_date: "2030-01-01", available_qty: qty, selling_price: 5 }],
    });
    script.pages.push(() => ({ ...page(), catalog: [prod(1, 10), prod(2, 10)] }));
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    await store.queueCompletedSale({ reference: "OFF-1", localTransactionId: "x", storeId: 1, lines: [{ productId: 1, inventoryId: 10, quantity: 3 }, { productId: 2, inventoryId: 20, quantity: 4 }] } as never);
    app.state.catalog.find((p) => p.id === 2)!.batches[0].availableQty = 6; // deducted at checkout
    let loads = 0;
    const original = store.loadCatalog.bind(store);
    store.loadCatalog = () => { loads += 1; return original(); };
    script.sets.push((from) => changes(from, { checkpoint: { global_cursor: 10, store_cursor: 6 } }, { catalog: [prod(1, 8)] }));
    await syncMasterData(app);
    expect(loads).toBe(0);
    expect(app.state.catalog.map((p) => [p.id, p.batches[0].availableQty])).toEqual([[1, 5], [2, 6]]);
    // A refresh that brings nothing keeps the very lists, so nothing worked out from them is built again.
    const lists = [app.state.catalog, app.state.customers, app.state.doctors];
    script.sets.push((from) => changes(from));
    await syncMasterData(app);
    expect([app.state.catalog, app.state.customers, app.state.doctors]).toEqual(lists);
    lists.forEach((list, i) => expect([app.state.catalog, app.state.customers, app.state.doctors][i]).toBe(list));
  });
});
