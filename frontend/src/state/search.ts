// Search matching for products, serial units and batches.
import type { CatalogProduct, ProductBatch, SerialUnit } from "./types";

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

export function normalizeSearchText(value: unknown): string {
  return text(value).trim().toLowerCase().replace(/\s+/g, " ");
}

export function normalizeSerialText(value: unknown): string {
  return text(value).trim().replace(/\s+/g, "").toUpperCase();
}

export function digitsOnly(value: unknown): string {
  return text(value).replace(/\D+/g, "");
}

/** `term` is already normalised with `normalizeSearchText`. */
export function productMatchesSearch(product: CatalogProduct, term: string): boolean {
  const hit = (v: unknown) => normalizeSearchText(v).includes(term);
  if (hit(product.name) || hit(product.genericName) || hit(product.composition) || hit(product.sku)) return true;
  const m = product.musical;
  if (m) {
    if (hit(m.barcode) || hit(m.hsn)) return true;
    if (m.model) {
      if (hit(m.model.name) || hit(m.model.modelCode) || hit(m.model.category?.name) || hit(m.model.brand?.name)) return true;
    }
    for (const s of m.specifications ?? []) if (hit(s.name) || hit(s.value)) return true;
    for (const v of m.variants ?? []) if (hit(v.name) || hit(v.value)) return true;
    for (const u of m.availableSerialUnits ?? []) if (hit(u.serialNumber) || hit(u.normalizedSerial)) return true;
  }
  for (const b of product.batches ?? []) if (hit(b.batchNo)) return true;
  return false;
}

export function serialUnitMatchesSearch(unit: SerialUnit, term: string): boolean {
  if (term === "") return true;
  return [unit.serialNumber, unit.normalizedSerial, unit.acquiredAt, unit.warrantyExpiresAt].some((v) =>
    normalizeSearchText(v).includes(term),
  );
}

export function batchMatchesSearch(batch: ProductBatch, term: string): boolean {
  if (term === "") return true;
  const joined = [batch.id, batch.batchNo, batch.expiryDate, batch.receivedAt, batch.availableQty, batch.sellingPrice]
    .map(text)
    .join(" ");
  return normalizeSearchText(joined).includes(term);
}

// Searches keep per-catalog indexes; code that changes a catalog's products in
// place (rather than building a new list) moves its generation so they rebuild.
const catalogGenerations = new WeakMap<readonly object[], number>();

export function catalogGeneration(catalog: readonly object[]): number {
  return catalogGenerations.get(catalog) ?? 0;
}

export function markCatalogChanged(catalog: readonly object[]): void {
  catalogGenerations.set(catalog, catalogGeneration(catalog) + 1);
}
