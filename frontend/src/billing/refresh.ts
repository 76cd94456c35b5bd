// Re-binding cart lines to the current catalog after drafts are read back or
// the catalog is reloaded.
import type { CartLine } from "../state/types";
import { findBatch, findCatalogProduct, rowPackQty } from "./cartLines";
import type { BillingContext } from "./context";
import { normalizeCartLines } from "./rules";

/** The inventory row a line sells from: the one row of its serial units, else its batch id. */
function lineRowId(ctx: BillingContext, line: CartLine): unknown {
  const product = findCatalogProduct(ctx, line.productId);
  const units = product?.musical?.availableSerialUnits ?? [];
  if (line.serialUnitIds.length > 0) {
    const rows = new Set(
      line.serialUnitIds.map((id) => units.find((unit) => Number(unit.id) === id)?.inventoryId).map(String),
    );
    if (rows.size === 1 && !rows.has("undefined")) return [...rows][0];
  }
  return Number(line.batchId);
}

export function refreshCartLinesFromCatalog(ctx: BillingContext, lines: unknown): CartLine[] {
  return normalizeCartLines(lines).map((line) => {
    const product = findCatalogProduct(ctx, line.productId);
    if (!product) return line;
    const row = findBatch(product, lineRowId(ctx, line));
    if (!row) return line;
    const pack = rowPackQty(row, product);
    const rebound: CartLine = {
      ...line,
      batchId: row.id,
      batchNo: row.batchNo,
      expiryDate: row.expiryDate ?? "",
      packQty: pack,
      mrp: Number(row.mrp) || 0,
      rate: Number(row.sellingPrice) || 0,
      gstRate: Number(row.gstPercent) || 0,
      maxQty: Math.max(Number(line.quantity) || 0, Number(row.availableQty) || 0),
    };
    if (rebound.serialUnitIds.length > 0) rebound.quantity = Math.ceil(rebound.serialUnitIds.length / pack);
    return rebound;
  });
}

/**
 * Re-binds the active cart after a catalog load. A finished bill, and a posted
 * invoice being edited, keep their lines exactly as sold: new prices or stock
 * must not rewrite them.
 */
export function rebindActiveCart(ctx: BillingContext): void {
  ctx.state.cart =
    ctx.state.checkoutSummary || ctx.hooks.isEditingPostedInvoice()
      ? normalizeCartLines(ctx.state.cart)
      : refreshCartLinesFromCatalog(ctx, ctx.state.cart);
}
