// While a posted invoice is edited, what it sold is available to it again:
// its quantities go back onto their batches and its serial units back among
// the product's free units, in the in-memory catalog only. The products are
// replaced by copies that carry the allowance (objects the synchronisation
// still holds are never changed), every catalog built during the edit gets
// the same copies, and the allowance is taken off again when the edit ends.
import type { CatalogProduct, SerialUnit } from "../state/types";
import { normalizeSerialText } from "../state/search";

export interface EditAllowance {
  /** Quantity sold per batch, by product id and batch id as text. */
  batches: Array<{ productId: number; batchId: string; quantity: number }>;
  /** The invoice's own serial units, by product. */
  units: Array<{ productId: number; unit: SerialUnit }>;
}

interface Carried {
  batches: Map<string, number>;
  units: Set<number>;
}

/** The allowance in force and the product copies that carry it. */
export interface EditStock {
  allowance: EditAllowance | null;
  carriers: WeakMap<CatalogProduct, Carried>;
}

export function createEditStock(): EditStock {
  return { allowance: null, carriers: new WeakMap() };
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

function carrying(product: CatalogProduct, allowance: EditAllowance): Carried | null {
  const batches = new Map<string, number>();
  for (const entry of allowance.batches) {
    if (entry.productId !== product.id || !(product.batches ?? []).some((b) => String(b.id) === entry.batchId)) continue;
    batches.set(entry.batchId, (batches.get(entry.batchId) ?? 0) + entry.quantity);
  }
  const free = product.musical?.availableSerialUnits ?? [];
  const units = new Set(
    allowance.units
      .filter((entry) => entry.productId === product.id && product.musical && !free.some((u) => Number(u.id) === entry.unit.id))
      .map((entry) => entry.unit.id),
  );
  return batches.size > 0 || units.size > 0 ? { batches, units } : null;
}

/** A copy of the product with the carried stock added (sign 1) or taken off again (sign -1). */
function shifted(product: CatalogProduct, carried: Carried, sign: 1 | -1, own: readonly SerialUnit[]): CatalogProduct {
  const copy: CatalogProduct = {
    ...product,
    batches: (product.batches ?? []).map((b) => {
      const quantity = carried.batches.get(String(b.id));
      return quantity === undefined ? b : { ...b, availableQty: Math.max(0, (Number(b.availableQty) || 0) + sign * quantity) };
    }),
  };
  if (product.musical && carried.units.size > 0) {
    const free = product.musical.availableSerialUnits ?? [];
    copy.musical = { ...product.musical, availableSerialUnits: sign > 0 ? [...free, ...own] : free.filter((u) => !carried.units.has(Number(u.id))) };
  }
  return copy;
}

/** The catalog with the allowance on every product that does not carry it yet. */
export function applyEditStock(stock: EditStock, catalog: CatalogProduct[]): CatalogProduct[] {
  const allowance = stock.allowance;
  if (!allowance) return catalog;
  let changed = false;
  const next = catalog.map((product) => {
    if (stock.carriers.has(product)) return product;
    const carried = carrying(product, allowance);
    if (!carried) return product;
    changed = true;
    const own = allowance.units.filter((entry) => entry.productId === product.id && carried.units.has(entry.unit.id)).map((entry) => entry.unit);
    const copy = shifted(product, carried, 1, own);
    stock.carriers.set(copy, carried);
    return copy;
  });
  return changed ? next : catalog;
}

/** The catalog without the allowance; the allowance ends. */
export function releaseEditStock(stock: EditStock, catalog: CatalogProduct[]): CatalogProduct[] {
  stock.allowance = null;
  let changed = false;
  const next = catalog.map((product) => {
    const carried = stock.carriers.get(product);
    if (!carried) return product;
    changed = true;
    return shifted(product, carried, -1, []);
  });
  return changed ? next : catalog;
}
