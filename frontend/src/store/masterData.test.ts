// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Customer, Doctor } from "../state/types";
import { readBrowserCache, writeBrowserCache } from "./browserCache";
import { DesktopLocalStore } from "./localStore";
import type { MasterBootstrapPage, MasterCacheSnapshot, MasterDelta } from "./masterTypes";
import { type FakeHost, installBrowser, installDesktopHost } from "./testing/fakeHost";
import { SCOPE } from "./testing/fixtures";

const customer = (id: number, name = `C${id}`): Customer =>
  ({ id, name, phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false }) as Customer;
const doctor = (id: number, name = `D${id}`): Doctor =>
  ({ id, name, phone: "", address: "", specialty: "", isDefault: false }) as Doctor;
const LOCAL_ID = 1_000_000_000_001;

function page(fields: Partial<MasterBootstrapPage> = {}): MasterBootstrapPage {
  return {
    expectedToken: null,
    expectedAfter: { customers: 0, doctors: 0, catalog: 0 },
    bootstrapToken: "T1",
    nextAfter: { customers: 2, doctors: 0, catalog: 0 },
    customers: [customer(2), customer(1)],
    doctors: [],
    catalog: [],
    checkpoint: { globalCursor: 41, storeCursor: 7 },
    complete: true,
    loadedAt: "2025-01-01T00:00:00Z",
    settings: { a: 1 },
    permissions: { b: 2 },
    ...fields,
  };
}

function delta(fields: Partial<MasterDelta> = {}): MasterDelta {
  return {
    expectedCheckpoint: { globalCursor: 41, storeCursor: 7 },
    customers: [],
    doctors: [],
    catalog: [],
    deleteCustomers: [],
    deleteDoctors: [],
    deleteCatalog: [],
    checkpoint: { globalCursor: 42, storeCursor: 8 },
    loadedAt: "2025-01-02T00:00:00Z",
    ...fields,
  };
}

function cache(fields: Partial<MasterCacheSnapshot> = {}): MasterCacheSnapshot {
  return {
    customers: [],
    doctors: [],
    catalog: [],
    checkpoint: { globalCursor: 41, storeCursor: 7 },
    loadedAt: "x",
    settings: null,
    permissions: null,
    ...fields,
  };
}

const cacheKey = `talvex.desktop.masterCache.v2.${SCOPE}`;

describe("master-data wrappers on the desktop path", () => {
  let host: FakeHost;
  let store: DesktopLocalStore;

  beforeEach(async () => {
    host = await installDesktopHost();
    store = new DesktopLocalStore();
    host.on("load_master_cache", () => cache({ customers: [customer(1)] }));
    for (const name of ["save_master_bootstrap_page", "clear_master_bootstrap_stage", "finish_master_bootstrap", "apply_master_delta", "upsert_master_profiles", "load_master_bootstrap_stage"]) {
      host.on(name, () => null);
    }
  });
  afterEach(() => host.uninstall());

  it("sends each command its argument object exactly", async () => {
    await store.loadMasterCache(SCOPE);
    await store.loadMasterBootstrapStage(SCOPE);
    await store.saveMasterBootstrapPage(SCOPE, page());
    await store.clearMasterBootstrapStage(SCOPE);
    await store.applyMasterDelta(SCOPE, delta());
    await store.upsertMasterProfiles(SCOPE, [customer(LOCAL_ID)], []);
    const sent = host.calls.filter((call) => !call.name.startsWith("plugin:"));
    expect(sent.map((call) => call.name)).toEqual([
      "load_master_cache",
      "load_master_bootstrap_stage",
      "save_master_bootstrap_page",
      "clear_master_bootstrap_stage",
      "apply_master_delta",
      "upsert_master_profiles",
    ]);
    expect(sent[0].args).toEqual({ scope: SCOPE });
    expect(JSON.stringify(sent[2].args)).toBe(JSON.stringify({ request: { scope: SCOPE, ...page() } }));
    expect(sent[4].args).toEqual({ request: { scope: SCOPE, ...delta() } });
    expect(sent[5].args).toEqual({ request: { scope: SCOPE, customers: [customer(LOCAL_ID)], doctors: [] } });
  });

  it("runs writing commands in the serial queue, reads outside it", async () => {
    let release!: () => void;
    const blocker = store.runSerialized(() => new Promise<void>((resolve) => (release = resolve)));
    const write = store.applyMasterDelta(SCOPE, delta());
    await store.loadMasterCache(SCOPE);
    expect(host.calls.map((call) => call.name)).toEqual(["load_master_cache"]);
    release();
    await Promise.all([blocker, write]);
    expect(host.calls.map((call) => call.name)).toEqual(["load_master_cache", "apply_master_delta"]);
  });

  it("passes the host's error text on unchanged and keeps the queue going", async () => {
    const text = "The scoped master-data checkpoint is missing. Bootstrap is required.";
    host.on("apply_master_delta", () => {
      throw new Error(text);
    });
    const failed = store.applyMasterDelta(SCOPE, delta());
    const next = store.clearMasterBootstrapStage(SCOPE);
    await expect(failed).rejects.toThrow(new Error(text));
    await expect(next).resolves.toBeUndefined();
  });

  it("reloads the cache after finishing, and fails when none can be loaded", async () => {
    await expect(store.finishMasterBootstrap(SCOPE)).resolves.toMatchObject({ customers: [customer(1)] });
    host.on("load_master_cache", () => null);
    await expect(store.finishMasterBootstrap(SCOPE)).rejects.toThrow("The completed master-data cache could not be loaded.");
  });

  it("replaceCustomers writes only changed profiles; the same list writes nothing", async () => {
    store.setMasterScope(SCOPE);
    await store.replaceCustomers([customer(1)]);
    expect(host.calls.some((call) => call.name === "upsert_master_profiles")).toBe(false);
    await store.replaceCustomers([customer(1), customer(LOCAL_ID)]);
    const upserts = host.calls.filter((call) => call.name === "upsert_master_profiles");
    expect(upserts.map((call) => call.args)).toEqual([
      { request: { scope: SCOPE, customers: [customer(LOCAL_ID)], doctors: [] } },
    ]);
  });

  it("without a master scope keeps profiles and reads the catalog in app_meta and the doctors table", async () => {
    await store.initialize();
    await store.replaceCustomers([customer(3)]);
    await store.replaceDoctors([doctor(4), { ...doctor(5), isDefault: true }]);
    const meta = host.db.exec("SELECT value FROM app_meta WHERE key = 'customers-cache'");
    expect(JSON.parse(String(meta[0].values[0][0]))).toEqual([customer(3)]);
    expect(host.db.exec("SELECT id, is_default FROM doctors ORDER BY id")[0].values).toEqual([
      [4, 0],
      [5, 1],
    ]);
    expect(await store.loadCatalog()).toEqual([]);
    host.db.run("INSERT INTO app_meta VALUES ('catalog-cache', '[{\"id\":9}]', 'x')");
    expect(await store.loadCatalog()).toEqual([{ id: 9 }]);
    host.db.run("UPDATE app_meta SET value = '{' WHERE key = 'catalog-cache'");
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(await store.loadCatalog()).toEqual([]);
    expect(error).toHaveBeenCalledWith("Failed to parse persisted catalog cache", expect.anything());
    error.mockRestore();
  });
});

// The emulation's side of each way it differs from the host's commands.
describe("browser emulation of the master-data commands", () => {
  let store: DesktopLocalStore;
  beforeEach(() => {
    installBrowser();
    store = new DesktopLocalStore();
  });

  const differences: Array<{ name: string; run(): Promise<void> }> = [
    {
      name: "a delta without a cache fails with the emulation's own sentence",
      run: async () => {
        await expect(store.applyMasterDelta(SCOPE, delta())).rejects.toThrow(
          "Incremental master-data cache is missing. Bootstrap is required.",
        );
      },
    },
    {
      name: "profiles without a cache fail",
      run: async () => {
        await expect(store.upsertMasterProfiles(SCOPE, [customer(1)], [])).rejects.toThrow(
          "The scoped master-data cache is missing.",
        );
      },
    },
    {
      name: "an id both changed and deleted in a delta ends present",
      run: async () => {
        await writeBrowserCache(cacheKey, cache({ customers: [customer(1), customer(2)] }));
        await store.applyMasterDelta(SCOPE, delta({ customers: [customer(2, "new")], deleteCustomers: [2, 1] }));
        const after = await store.loadMasterCache(SCOPE);
        expect(after?.customers).toEqual([customer(2, "new")]);
        expect(after?.checkpoint).toEqual({ globalCursor: 42, storeCursor: 8 });
      },
    },
    {
      name: "settings without permissions in a delta keep the cached permissions",
      run: async () => {
        await writeBrowserCache(cacheKey, cache({ settings: { s: 0 }, permissions: { p: 0 } }));
        await store.applyMasterDelta(SCOPE, delta({ settings: { s: 1 } }));
        expect(await store.loadMasterCache(SCOPE)).toMatchObject({ settings: { s: 1 }, permissions: { p: 0 } });
        await store.applyMasterDelta(SCOPE, delta({ expectedCheckpoint: { globalCursor: 42, storeCursor: 8 }, settings: null, permissions: { p: 1 } }));
        expect(await store.loadMasterCache(SCOPE)).toMatchObject({ settings: { s: 1 }, permissions: { p: 1 } });
      },
    },
    {
      name: "finishing without any stage reports an incomplete bootstrap",
      run: async () => {
        await expect(store.finishMasterBootstrap(SCOPE)).rejects.toThrow("Master-data bootstrap is incomplete.");
        await store.saveMasterBootstrapPage(SCOPE, page({ complete: false }));
        await expect(store.finishMasterBootstrap(SCOPE)).rejects.toThrow("Master-data bootstrap is incomplete.");
      },
    },
    {
      name: "on finishing a local profile replaces a staged record with its id, after the staged ones",
      run: async () => {
        await writeBrowserCache(cacheKey, cache({ customers: [customer(5), customer(LOCAL_ID, "mine")] }));
        await store.saveMasterBootstrapPage(
          SCOPE,
          page({ customers: [customer(LOCAL_ID, "server"), customer(3)] }),
        );
        const finished = await store.finishMasterBootstrap(SCOPE);
        expect(finished.customers).toEqual([customer(LOCAL_ID, "mine"), customer(3)]);
        await writeBrowserCache(cacheKey, cache({ customers: [customer(LOCAL_ID, "mine")] }));
        await store.saveMasterBootstrapPage(SCOPE, page({ customers: [customer(3), customer(1)] }));
        expect((await store.finishMasterBootstrap(SCOPE)).customers.map((c) => c.id)).toEqual([3, 1, LOCAL_ID]);
        expect(await store.loadMasterBootstrapStage(SCOPE)).toBeNull();
      },
    },
    {
      name: "records keep the order of first arrival",
      run: async () => {
        await store.saveMasterBootstrapPage(SCOPE, page({ complete: false }));
        await store.saveMasterBootstrapPage(
          SCOPE,
          page({ expectedToken: "T1", expectedAfter: { customers: 2, doctors: 0, catalog: 0 }, customers: [customer(0), customer(2, "again")] }),
        );
        const finished = await store.finishMasterBootstrap(SCOPE);
        expect(finished.customers.map((c) => [c.id, c.name])).toEqual([
          [2, "again"],
          [1, "C1"],
          [0, "C0"],
        ]);
      },
    },
    {
      name: "the first page needs an expected token that is present and null, and zero positions",
      run: async () => {
        const missing = "The master-data bootstrap stage is missing. Restart is required.";
        const { expectedToken: _drop, ...withoutToken } = page();
        await expect(store.saveMasterBootstrapPage(SCOPE, withoutToken as MasterBootstrapPage)).rejects.toThrow(missing);
        await expect(
          store.saveMasterBootstrapPage(SCOPE, page({ expectedAfter: { customers: 0, doctors: 1, catalog: 0 } })),
        ).rejects.toThrow(missing);
        const stage = await store.saveMasterBootstrapPage(SCOPE, page({ complete: false }));
        expect(stage).toEqual({
          bootstrapToken: "T1",
          nextAfter: { customers: 2, doctors: 0, catalog: 0 },
          checkpoint: { globalCursor: 41, storeCursor: 7 },
          complete: false,
          loadedAt: "2025-01-01T00:00:00Z",
          settings: { a: 1 },
          permissions: { b: 2 },
        });
        expect(await store.loadMasterBootstrapStage(SCOPE)).toEqual(stage);
        // A repeated page whose positions no longer match is refused, as natively.
        await expect(store.saveMasterBootstrapPage(SCOPE, page())).rejects.toThrow(
          "The master-data bootstrap stage changed during sync. Retry required.",
        );
        await store.clearMasterBootstrapStage(SCOPE);
        expect(await store.loadMasterBootstrapStage(SCOPE)).toBeNull();
      },
    },
    {
      name: "a delta presenting another checkpoint is refused and changes nothing",
      run: async () => {
        await writeBrowserCache(cacheKey, cache({ customers: [customer(1)] }));
        await expect(
          store.applyMasterDelta(SCOPE, delta({ expectedCheckpoint: { globalCursor: 41, storeCursor: 6 }, deleteCustomers: [1] })),
        ).rejects.toThrow("The scoped master-data checkpoint changed during sync. Retry required.");
        expect((await store.loadMasterCache(SCOPE))?.customers).toEqual([customer(1)]);
      },
    },
  ];

  it.each(differences)("$name", async ({ run }) => {
    await run();
  });

  it("replaceCustomers with the list just loaded writes nothing; a change is upserted", async () => {
    await writeBrowserCache(cacheKey, cache({ customers: [customer(1)], doctors: [doctor(2)] }));
    store.setMasterScope(SCOPE);
    const upsert = vi.spyOn(store, "upsertMasterProfiles");
    const loaded = (await store.loadMasterCache(SCOPE)) as MasterCacheSnapshot;
    await store.replaceCustomers(loaded.customers);
    await store.replaceDoctors(loaded.doctors);
    expect(upsert).not.toHaveBeenCalled();
    await store.replaceDoctors([doctor(2, "renamed"), doctor(LOCAL_ID)]);
    expect(upsert).toHaveBeenCalledWith(SCOPE, [], [doctor(2, "renamed"), doctor(LOCAL_ID)]);
    expect((await store.loadMasterCache(SCOPE))?.doctors).toEqual([doctor(2, "renamed"), doctor(LOCAL_ID)]);
  });

  it("without a master scope profiles go to localStorage and a legacy catalog moves to IndexedDB", async () => {
    await store.replaceCustomers([customer(1)]);
    expect(JSON.parse(window.localStorage.getItem("talvex.desktop.customers.v1") ?? "null")).toEqual([customer(1)]);
    window.localStorage.setItem("talvex.desktop.catalog.v1", JSON.stringify([{ id: 9 }]));
    expect(await store.loadCatalog()).toEqual([{ id: 9 }]);
    expect(window.localStorage.getItem("talvex.desktop.catalog.v1")).toBeNull();
    expect(await readBrowserCache("talvex.desktop.catalog.v1")).toEqual([{ id: 9 }]);
    expect(await store.loadCatalog()).toEqual([{ id: 9 }]);
  });

  it("with a master scope the catalog comes from that scope's cache", async () => {
    store.setMasterScope(SCOPE);
    expect(await store.loadCatalog()).toEqual([]);
    await writeBrowserCache(cacheKey, cache({ catalog: [{ id: 3 } as never] }));
    expect(await store.loadCatalog()).toEqual([{ id: 3 }]);
  });

  it("without IndexedDB master-data writes fail and reads give null", async () => {
    Object.defineProperty(window, "indexedDB", { value: undefined, configurable: true, writable: true });
    expect(await store.loadMasterCache(SCOPE)).toBeNull();
    expect(await store.loadMasterBootstrapStage(SCOPE)).toBeNull();
    await expect(store.saveMasterBootstrapPage(SCOPE, page())).rejects.toThrow(
      "IndexedDB is unavailable for the browser catalog cache.",
    );
    await expect(store.saveSalesReturns(SCOPE, [{ id: 1, return_no: "a", invoice_no: "b", customer_name: "c" }])).rejects.toThrow(
      "IndexedDB is unavailable for the browser catalog cache.",
    );
  });

  it("reading a key from a never-opened IndexedDB creates its store and gives null", async () => {
    expect(await readBrowserCache("anything")).toBeNull();
    const names = await window.indexedDB.databases();
    expect(names.map((db) => db.name)).toContain("talvex-desktop-cache-v1");
  });
});
