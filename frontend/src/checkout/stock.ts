// Taking a finished sale off the in-memory catalog: batch quantities and sold serial units.
import type { CatalogProduct, CompletedSale } from "../state/types";
import { markCatalogChanged } from "../state/search";
import { deductSaleStock } from "../sync/masterState";

/** Sold serial units leave the product's available list at once, so no picker offers them again. */
export function dropSoldSerialUnits(catalog: readonly CatalogProduct[], sale: Pick<CompletedSale, "lines">): void {
  for (const line of Array.isArray(sale.lines) ? sale.lines : []) {
    const sold = new Set((line.serialUnitIds ?? []).map(Number));
    if (sold.size === 0) continue;
    const product = catalog.find((p) => p.id === Number(line.productId));
    const musical = product?.musical;
    if (!product || !musical || !Array.isArray(musical.availableSerialUnits)) continue;
    const left = musical.availableSerialUnits.filter((unit) => !sold.has(Number(unit.id)));
    if (left.length === musical.availableSerialUnits.length) continue;
    product.musical = { ...musical, availableSerialUnits: left };
    markCatalogChanged(catalog);
  }
}

export function deductSoldStock(catalog: readonly CatalogProduct[], sale: Pick<CompletedSale, "lines">): void {
  deductSaleStock(catalog, sale);
  dropSoldSerialUnits(catalog, sale);
}
