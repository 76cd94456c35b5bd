// @vitest-environment happy-dom
// The browser emulation's own storage layout: data written by the earlier
// one-value-per-key layout is read and carried on, and the parts it keeps now
// fold to the same lists as merging every change into one list would.
import { IDBObjectStore as FakeObjectStore } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogProduct, Customer } from "../state/types";
import { readBrowserCache, writeBrowserCache } from "./browserCache";
import { DesktopLocalStore } from "./localStore";
import { MAX_CACHE_PARTS } from "./masterEmulation";
import type { MasterDelta } from "./masterTypes";
import { mergeRecordsById } from "./records";
import { installBrowser } from "./testing/fakeHost";
import { SCOPE } from "./testing/fixtures";

const customer = (id: number, name = `C${id}`) => ({ id, name }) as unknown as Customer;
const product = (id: number, name = `P${id}`) => ({ id, name }) as unknown as CatalogProduct;
const LOCAL_ID = 1_000_000_000_001;
const cacheKey = `talvex.desktop.masterCache.v2.${SCOPE}`;
const stageKey = `talvex.desktop.masterBootstrap.v2.${SCOPE}`;
const checkpoint = (n: number) => ({ globalCursor: n, storeCursor: n });

function delta(from: number, fields: Partial<MasterDelta> = {}): MasterDelta {
  return {
    expectedCheckpoint: checkpoint(from),
    customers: [],
    doctors: [],
    catalog: [],
    deleteCustomers: [],
    deleteDoctors: [],
    deleteCatalog: [],
    checkpoint: checkpoint(from + 1),
    loadedAt: `t${from + 1}`,
    ...fields,
  };
}

describe("browser master-data layout", () => {
  let store: DesktopLocalStore;
  beforeEach(() => {
    installBrowser();
    store = new DesktopLocalStore();
  });
  afterEach(() => vi.restoreAllMocks());

  it("carries on a stage and a cache stored in the old layout", async () => {
    await writeBrowserCache(stageKey, {
      bootstrapToken: "T1",
      nextAfter: { customers: 2, doctors: 0, catalog: 1 },
      checkpoint: checkpoint(5),
      complete: false,
      loadedAt: "old",
      settings: { s: 1 },
      permissions: { p: 1 },
      customers: [customer(2), customer(1)],
      doctors: [],
      catalog: [product(1)],
    });
    await writeBrowserCache(cacheKey, {
      customers: [customer(9), customer(LOCAL_ID, "mine")],
      doctors: [],
      catalog: [product(9)],
      checkpoint: checkpoint(1),
      loadedAt: "older",
      settings: null,
      permissions: null,
    });
    expect(await store.loadMasterBootstrapStage(SCOPE)).toEqual({
      bootstrapToken: "T1",
      nextAfter: { customers: 2, doctors: 0, catalog: 1 },
      checkpoint: checkpoint(5),
      complete: false,
      loadedAt: "old",
      settings: { s: 1 },
      permissions: { p: 1 },
    });
    expect((await store.loadMasterCache(SCOPE))?.customers).toEqual([customer(9), customer(LOCAL_ID, "mine")]);
    await store.saveMasterBootstrapPage(SCOPE, {
      expectedToken: "T1",
      expectedAfter: { customers: 2, doctors: 0, catalog: 1 },
      bootstrapToken: "T1",
      nextAfter: { customers: 3, doctors: 0, catalog: 2 },
      customers: [customer(1, "renamed"), customer(3)],
      doctors: [],
      catalog: [product(2)],
      checkpoint: checkpoint(6),
      complete: true,
      loadedAt: "new",
      settings: { s: 2 },
      permissions: { p: 2 },
    });
    const finished = await store.finishMasterBootstrap(SCOPE);
    expect(finished).toEqual({
      customers: [customer(2), customer(1, "renamed"), customer(3), customer(LOCAL_ID, "mine")],
      doctors: [],
      catalog: [product(1), product(2)],
      checkpoint: checkpoint(6),
      loadedAt: "new",
      settings: { s: 2 },
      permissions: { p: 2 },
    });
    expect(await readBrowserCache(stageKey)).toBeNull();
    await store.applyMasterDelta(SCOPE, delta(6, { catalog: [product(1, "changed")], deleteCustomers: [2] }));
    expect(await store.loadMasterCache(SCOPE)).toMatchObject({
      customers: [customer(1, "renamed"), customer(3), customer(LOCAL_ID, "mine")],
      catalog: [product(1, "changed"), product(2)],
      checkpoint: checkpoint(7),
    });
  });

  it("a delta on an old-layout cache keeps its records as they were stored", async () => {
    // The old layout could hold an id twice; a plain merge keeps both and replaces the last.
    await writeBrowserCache(cacheKey, {
      customers: [customer(1, "a"), customer(1, "b"), customer(2)],
      doctors: [],
      catalog: [],
      checkpoint: checkpoint(1),
      loadedAt: "x",
      settings: { s: 1 },
      permissions: { p: 1 },
    });
    await store.applyMasterDelta(SCOPE, delta(1, { customers: [customer(1, "c"), customer(4)] }));
    const after = await store.loadMasterCache(SCOPE);
    expect(after?.customers).toEqual(mergeRecordsById([customer(1, "a"), customer(1, "b"), customer(2)], [customer(1, "c"), customer(4)]));
    expect(after).toMatchObject({ settings: { s: 1 }, permissions: { p: 1 }, checkpoint: checkpoint(2) });
    expect(await readBrowserCache(cacheKey)).not.toHaveProperty("customers");
  });

  it("a delta writes only its own records and the head; an empty one only the head", async () => {
    await store.saveMasterBootstrapPage(SCOPE, {
      expectedToken: null,
      expectedAfter: { customers: 0, doctors: 0, catalog: 0 },
      bootstrapToken: "T",
      nextAfter: { customers: 3, doctors: 0, catalog: 3 },
      customers: [customer(1), customer(2), customer(3)],
      doctors: [],
      catalog: [product(1), product(2), product(3)],
      checkpoint: checkpoint(1),
      complete: true,
      loadedAt: "x",
      settings: null,
      permissions: null,
    });
    await store.finishMasterBootstrap(SCOPE);
    const put = vi.spyOn(FakeObjectStore.prototype, "put");
    await store.applyMasterDelta(SCOPE, delta(1));
    expect(put).toHaveBeenCalledTimes(1);
    expect(put.mock.calls[0][1]).toBe(cacheKey);
    expect(put.mock.calls[0][0]).not.toHaveProperty("catalog");
    put.mockClear();
    await store.applyMasterDelta(SCOPE, delta(2, { catalog: [product(2, "changed")] }));
    const written = put.mock.calls.map((call) => JSON.stringify(call[0]));
    expect(written).toHaveLength(2);
    expect(written.join("")).not.toContain('"P1"');
    put.mockRestore();
    expect((await store.loadMasterCache(SCOPE))?.catalog).toEqual([product(1), product(2, "changed"), product(3)]);
  });

  it("many deltas fold back into one part and load as merging each in turn would", async () => {
    let expected: Customer[] = [customer(1), customer(2), customer(LOCAL_ID)];
    await writeBrowserCache(cacheKey, {
      customers: expected,
      doctors: [],
      catalog: [],
      checkpoint: checkpoint(0),
      loadedAt: "x",
      settings: null,
      permissions: null,
    });
    const rounds = MAX_CACHE_PARTS + 6;
    for (let n = 0; n < rounds; n += 1) {
      const upserts = [customer(n % 5, `r${n}`), customer(100 + n)];
      const deletes = n % 3 === 0 ? [100 + n - 1, 2] : [];
      await store.applyMasterDelta(SCOPE, delta(n, { customers: upserts, deleteCustomers: deletes }));
      if (n % 4 === 0) await store.upsertMasterProfiles(SCOPE, [customer(LOCAL_ID + n)], []);
      expected = mergeRecordsById(expected, upserts, deletes);
      if (n % 4 === 0) expected = mergeRecordsById(expected, [customer(LOCAL_ID + n)]);
    }
    const loaded = await store.loadMasterCache(SCOPE);
    expect(loaded?.customers).toEqual(expected);
    expect(loaded?.checkpoint).toEqual(checkpoint(rounds));
    const head = await readBrowserCache<{ parts: number }>(cacheKey);
    expect(head?.parts).toBeLessThanOrEqual(MAX_CACHE_PARTS);
  });
});
