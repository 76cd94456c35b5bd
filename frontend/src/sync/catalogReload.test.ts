// @vitest-environment happy-dom
// The catalog the page bills from, rebuilt from the master cache as stored:
// in the browser's IndexedDB and through the real host's commands when built.
import { afterEach, describe, expect, it } from "vitest";
import type { PosState } from "../state/posState";
import type { CatalogProduct } from "../state/types";
import { DesktopLocalStore } from "../store/localStore";
import { installStoragePath, STORAGE_PATHS } from "../store/testing/cliHost";
import { SCOPE, sale } from "../store/testing/fixtures";
import { reloadCatalog } from "./masterState";
import type { SyncApp } from "./ports";

const batch = (id: number, batchNo: string, expiryDate: string, availableQty: number) => ({
  id, batchNo, expiryDate, receivedAt: "2025-01-01", availableQty, mrp: 32, sellingPrice: 30, packQty: 10, gstPercent: 12, purchasePrice: 20,
});
const product = (id: number, fields: Partial<CatalogProduct> = {}): CatalogProduct => ({
  id, sku: `SKU-${id}`, name: `Product ${id} "500mg" <b>`, genericName: "Paracetamol", composition: "P 500", rxRequired: id % 2 === 0,
  gstRate: 12, rackNo: "R1", packQty: 10, isLoose: false, unitLabel: "Strip", stockTrackingMode: "batch_expiry", batches: [], ...fields,
});
const unit = (id: number, serialNumber: string) => ({
  id, inventoryId: 900 + id, serialNumber, normalizedSerial: serialNumber.toUpperCase(), status: "available",
  acquiredAt: "2025-02-01", warrantyStartsAt: null, warrantyExpiresAt: "2027-02-01",
});
const STORED: CatalogProduct[] = [
  product(30, { batches: [batch(301, "OLD-1", "2025-12-31", 5), batch(302, "B-2", "2026-06-30", 40), batch(303, "B-3", "", 7)] }),
  product(4, { stockTrackingMode: "serial", musical: { barcode: "8901", hsn: "9207", availableSerialUnits: [unit(1, "gtr-001"), unit(2, "GTR-002")] } as CatalogProduct["musical"], batches: [batch(41, "S", "", 2)] }),
  product(12, { name: "Plain ₹ नमस्ते", batches: [] }),
];
const TODAY = "2026-01-15";
// The browser's emulation keeps the order it was given; the order is not what is compared here.
const byIdOf = (list: readonly CatalogProduct[] | undefined) => [...(list ?? [])].sort((a, b) => a.id - b.id);

function syncApp(store: DesktopLocalStore): SyncApp {
  return {
    state: { catalog: [] } as unknown as PosState,
    vars: {} as SyncApp["vars"],
    store: store as unknown as SyncApp["store"],
    tenant: {} as SyncApp["tenant"],
    currentSession: () => null,
    selectedStore: () => ({ id: 7 }) as ReturnType<SyncApp["selectedStore"]>,
    operationalScope: () => SCOPE,
    today: () => TODAY,
    hooks: {},
  };
}

describe.each(STORAGE_PATHS)("the billing catalog from the cache on the %s path", (path, available) => {
  let uninstall: (() => Promise<void>) | null = null;
  afterEach(async () => {
    await uninstall?.();
    uninstall = null;
  });

  it.skipIf(!available)("is the stored records minus expired batches and unsent bills, however often it is rebuilt", async () => {
    uninstall = installStoragePath(path);
    const store = new DesktopLocalStore();
    await store.initialize();
    store.setOperationalScope(SCOPE);
    const zero = { customers: 0, doctors: 0, catalog: 0 };
    await store.saveMasterBootstrapPage(SCOPE, {
      expectedToken: null, expectedAfter: zero, bootstrapToken: "seed", nextAfter: { ...zero, catalog: STORED.length },
      customers: [], doctors: [], catalog: STORED, checkpoint: { globalCursor: 5, storeCursor: 7 }, complete: true,
      loadedAt: "2025-06-15T09:00:00.000Z", settings: null, permissions: null,
    });
    await store.finishMasterBootstrap(SCOPE);
    store.setMasterScope(SCOPE);
    // One bill not yet on the server, one already there, one of another store.
    await store.queueCompletedSale(sale({ lines: [{ productId: 30, inventoryId: 302, batchNo: "B-2", quantity: 3 }] as never }));
    const sent = sale({ lines: [{ productId: 30, inventoryId: 302, batchNo: "B-2", quantity: 100 }] as never });
    await store.queueCompletedSale(sent);
    await store.updateCompletedSale(sent.reference, sent, "synced", "2025-01-02T00:00:00.000Z", SCOPE);
    await store.queueCompletedSale(sale({ storeId: 8, lines: [{ productId: 4, inventoryId: 41, batchNo: "S", quantity: 1 }] as never }));

    const byId = [...STORED].sort((a, b) => a.id - b.id);
    const expected = structuredClone(byId);
    const p30 = expected.find((p) => p.id === 30)!;
    p30.batches = [batch(302, "B-2", "2026-06-30", 37), batch(303, "B-3", "", 7)];

    const cache = await store.loadMasterCache(SCOPE);
    expect(byIdOf(cache?.catalog)).toEqual(byId);
    const app = syncApp(store);
    await reloadCatalog(app, cache!.catalog);
    expect(byIdOf(app.state.catalog)).toEqual(expected);
    // Loaded again, and once more from a fresh read: the bill's stock comes off once.
    await reloadCatalog(app);
    expect(byIdOf(app.state.catalog)).toEqual(expected);
    await reloadCatalog(app, (await store.loadMasterCache(SCOPE))!.catalog);
    expect(byIdOf(app.state.catalog)).toEqual(expected);
    expect(byIdOf((await store.loadMasterCache(SCOPE))?.catalog)).toEqual(byId);
  });
});
