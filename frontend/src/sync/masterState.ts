// Master data in the working state: replace, merge, context, and the in-memory
// catalog (expired batches removed, unsynced local sales subtracted).
import { toFiniteNumber } from "../state/money";
import { isExpiredDate } from "../state/batches";
import type { CatalogProduct, CompletedSale, Customer, Doctor, ProductBatch, TenantPermissions, TenantSettings } from "../state/types";
import type { MappedMasterRecords } from "./mappers";
import { mapMasterRecords } from "./mappers";
import type { SyncApp } from "./ports";
import type { MasterChangeSet } from "./serverTypes";

export function withoutExpiredBatches(catalog: readonly CatalogProduct[], today: string): CatalogProduct[] {
  const expired = (batch: ProductBatch) => isExpiredDate(batch.expiryDate, today);
  // A product without expired batches is kept as it is, with no new list made for it.
  return catalog.map((product) => {
    if (!Array.isArray(product.batches)) return { ...product, batches: [] };
    if (!product.batches.some(expired)) return product;
    return { ...product, batches: product.batches.filter((batch) => !expired(batch)) };
  });
}

export function applyMasterContext(
  app: SyncApp,
  context: { settings?: unknown; permissions?: unknown },
): void {
  if (context.settings !== null && context.settings !== undefined) {
    app.hooks.applyTenantSettings?.(context.settings as TenantSettings);
  }
  const permissions = context.permissions as Partial<TenantPermissions> | null | undefined;
  if (permissions !== null && permissions !== undefined && typeof permissions === "object") {
    app.vars.userPermissions = {
      customersCreate: Boolean(permissions.customers_create),
      doctorsCreate: Boolean(permissions.doctors_create),
      salesDelete: Boolean(permissions.sales_delete),
      salesVoid: Boolean(permissions.sales_void),
    };
  }
}

export function dropMissingPartySelection(app: SyncApp): void {
  const state = app.state;
  if (state.selectedCustomerId !== null && !state.customers.some((c) => c.id === state.selectedCustomerId)) {
    state.selectedCustomerId = null;
    state.customerName = "";
    state.loyaltyRedeemPoints = 0;
    app.hooks.reopenCustomerSearch?.();
  }
  if (state.selectedDoctorId !== null && !state.doctors.some((d) => d.id === state.selectedDoctorId)) {
    state.selectedDoctorId = null;
    state.doctorName = "";
    app.hooks.reopenDoctorSearch?.();
  }
}

export function applyMasterDataToState(app: SyncApp, lists: MappedMasterRecords): void {
  app.state.customers = lists.customers;
  app.state.doctors = lists.doctors;
  app.state.catalog = withoutExpiredBatches(lists.catalog, app.today());
  app.hooks.refreshCartLinesFromCatalog?.();
  dropMissingPartySelection(app);
}

/** Removes the deleted ids keeping the order of the rest; replaces in place or appends. */
export function mergeList<T extends { id: number }>(current: readonly T[], incoming: readonly T[], deleted: readonly number[]): T[] {
  // Nothing changed: the same list, so what was worked out from it (the picker's search index) stays good.
  if (incoming.length === 0 && deleted.length === 0) return current as T[];
  const gone = new Set(deleted.map(Number));
  const result = current.filter((record) => !gone.has(Number(record.id)));
  const at = new Map<number, number>();
  result.forEach((record, index) => at.set(Number(record.id), index));
  for (const record of incoming) {
    const index = at.get(Number(record.id));
    if (index === undefined) {
      at.set(Number(record.id), result.length);
      result.push(record);
    } else {
      result[index] = record;
    }
  }
  return result;
}

export function mergeMasterChanges(app: SyncApp, set: MasterChangeSet, mapped = mapMasterRecords(set)): void {
  const state = app.state;
  state.customers = mergeList<Customer>(state.customers, mapped.customers, set.deletes.customers);
  state.doctors = mergeList<Doctor>(state.doctors, mapped.doctors, set.deletes.doctors);
  state.catalog = mergeList<CatalogProduct>(state.catalog, mapped.catalog, set.deletes.catalog);
  app.hooks.refreshCartLinesFromCatalog?.();
  applyMasterContext(app, set);
  dropMissingPartySelection(app);
}

type StockLine = { productId?: unknown; inventoryId?: unknown; batchNo?: unknown; quantity?: unknown };

function findBatch(catalog: readonly CatalogProduct[], line: StockLine) {
  const product = catalog.find((p) => p.id === Number(line.productId));
  if (!product || !Array.isArray(product.batches)) return null;
  const inventoryId = toFiniteNumber(line.inventoryId, 0);
  if (inventoryId > 0) return product.batches.find((b) => Number(b.id) === inventoryId) ?? null;
  const batchNo = String(line.batchNo ?? "").trim().toLowerCase();
  return product.batches.find((b) => String(b.batchNo ?? "").trim().toLowerCase() === batchNo) ?? null;
}

function lineQuantity(line: StockLine): number {
  return Math.max(0, toFiniteNumber(line.quantity, 0));
}

export function deductSaleStock(catalog: readonly CatalogProduct[], sale: Pick<CompletedSale, "lines">): void {
  for (const line of Array.isArray(sale.lines) ? sale.lines : []) {
    const batch = findBatch(catalog, line);
    if (batch) batch.availableQty = Math.max(0, toFiniteNumber(batch.availableQty, 0) - lineQuantity(line));
  }
}

export function restoreSaleStock(catalog: readonly CatalogProduct[], sale: Pick<CompletedSale, "lines">): void {
  for (const line of Array.isArray(sale.lines) ? sale.lines : []) {
    const batch = findBatch(catalog, line);
    if (batch) batch.availableQty = toFiniteNumber(batch.availableQty, 0) + lineQuantity(line);
  }
}

/** Bills whose stock is still off the in-memory catalog: not synced, not being voided, of the selected store. */
async function unsyncedSales(app: SyncApp, scope: string | null): Promise<CompletedSale[]> {
  const storeId = app.selectedStore()?.id ?? null;
  const records = await app.store.loadCompletedSales(scope);
  return records
    .filter((r) => r.status !== "synced" && !r.payload?.voidRequested && (r.payload?.storeId ?? null) === storeId)
    .map((r) => r.payload);
}

// Batches are copied so that stock taken off here never reaches the given objects.
function liveCopies(products: readonly CatalogProduct[], today: string): CatalogProduct[] {
  return withoutExpiredBatches(products, today).map((product) => ({
    ...product,
    batches: (product.batches ?? []).map((batch) => ({ ...batch })),
  }));
}

/**
 * Rebuilds the state's catalog, minus the stock of bills not yet on the server.
 * `fromMemory` is the cache's catalog when the caller already holds it (saves a
 * full load of the cache); otherwise it is loaded.
 *
 * Either way the products are a fresh read of the cache that at most the
 * state's own catalog shares, so stock is taken off them in place: a copy of
 * a large catalog costs more than the rest of the rebuild.
 */
export async function reloadCatalog(app: SyncApp, fromMemory?: readonly CatalogProduct[]): Promise<void> {
  const scope = app.operationalScope();
  const loaded = fromMemory ?? (await app.store.loadCatalog());
  const sales = await unsyncedSales(app, scope);
  if (scope !== app.operationalScope()) return;
  const catalog = withoutExpiredBatches(loaded, app.today());
  for (const sale of sales) deductSaleStock(catalog, sale);
  app.state.catalog = catalog;
  app.hooks.refreshCartLinesFromCatalog?.();
}

/**
 * Rebuilds only the given products (as the cache now holds them) in the state's
 * catalog; every other product is already current.
 */
export async function reloadCatalogProducts(app: SyncApp, changed: ReadonlyMap<number, CatalogProduct>): Promise<void> {
  if (changed.size === 0) return;
  const scope = app.operationalScope();
  const sales = await unsyncedSales(app, scope);
  if (scope !== app.operationalScope()) return;
  const fresh = liveCopies([...changed.values()], app.today());
  for (const sale of sales) deductSaleStock(fresh, sale);
  const byId = new Map(fresh.map((p) => [p.id, p]));
  app.state.catalog = app.state.catalog.map((product) => byId.get(product.id) ?? product);
  app.hooks.refreshCartLinesFromCatalog?.();
}
