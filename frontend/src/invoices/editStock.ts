// While a posted invoice is edited, what it sold is available to it again:
// its quantities go back onto their batches and its serial units back among
// the product's free units, in the in-memory catalog only. Every catalog the
// register builds during the edit gets the same allowance, and it is taken
// off again when the edit ends, so no other bill ever sees it.
import type { CatalogProduct, ProductBatch, SerialUnit } from "../state/types";
import { normalizeSerialText } from "../state/search";

export interface EditAllowance {
  /** Quantity sold per batch, by product id and batch id as text. */
  batches: Array<{ productId: number; batchId: string; quantity: number }>;
  /** The invoice's own serial units, by product. */
  units: Array<{ productId: number; unit: SerialUnit }>;
}

/** The allowance in force and what of it was put onto which catalog objects. */
export interface EditStock {
  allowance: EditAllowance | null;
  batches: WeakMap<ProductBatch, number>;
  units: WeakMap<CatalogProduct, Set<number>>;
}

export function createEditStock(): EditStock {
  return { allowance: null, batches: new WeakMap(), units: new WeakMap() };
}

export function serialUnitOf(id: number, serialNumber: string, inventoryId: number): SerialUnit {
  return {
    id,
    inventoryId,
    serialNumber,
    normalizedSerial: normalizeSerialText(serialNumber),
    status: "available",
    acquiredAt: null,
    warrantyStartsAt: null,
    warrantyExpiresAt: null,
  };
}

function batchOf(product: CatalogProduct, batchId: string): ProductBatch | null {
  return (product.batches ?? []).find((b) => String(b.id) === batchId) ?? null;
}

/** Puts the allowance onto the catalog objects that do not carry it yet. */
export function applyEditStock(stock: EditStock, catalog: readonly CatalogProduct[]): void {
  const allowance = stock.allowance;
  if (!allowance) return;
  const byId = new Map(catalog.map((p) => [p.id, p]));
  const sold = new Map<ProductBatch, number>();
  for (const entry of allowance.batches) {
    const product = byId.get(entry.productId);
    const batch = product ? batchOf(product, entry.batchId) : null;
    if (batch && !stock.batches.has(batch)) sold.set(batch, (sold.get(batch) ?? 0) + entry.quantity);
  }
  for (const [batch, quantity] of sold) {
    batch.availableQty = (Number(batch.availableQty) || 0) + quantity;
    stock.batches.set(batch, quantity);
  }
  const units = new Map<CatalogProduct, SerialUnit[]>();
  for (const { productId, unit } of allowance.units) {
    const product = byId.get(productId);
    if (!product?.musical || stock.units.has(product)) continue;
    units.set(product, [...(units.get(product) ?? []), unit]);
  }
  for (const [product, own] of units) {
    const musical = product.musical!;
    const free = Array.isArray(musical.availableSerialUnits) ? musical.availableSerialUnits : [];
    const added = own.filter((unit) => !free.some((u) => Number(u.id) === unit.id));
    product.musical = { ...musical, availableSerialUnits: [...free, ...added] };
    stock.units.set(product, new Set(added.map((u) => u.id)));
  }
}

/** Takes the allowance off the catalog objects that carry it and ends it. */
export function releaseEditStock(stock: EditStock, catalog: readonly CatalogProduct[]): void {
  for (const product of catalog) {
    for (const batch of product.batches ?? []) {
      const quantity = stock.batches.get(batch);
      if (quantity === undefined) continue;
      batch.availableQty = Math.max(0, (Number(batch.availableQty) || 0) - quantity);
      stock.batches.delete(batch);
    }
    const added = stock.units.get(product);
    if (added && product.musical) {
      const free = product.musical.availableSerialUnits ?? [];
      product.musical = { ...product.musical, availableSerialUnits: free.filter((u) => !added.has(Number(u.id))) };
      stock.units.delete(product);
    }
  }
  stock.allowance = null;
}
