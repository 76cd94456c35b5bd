// Serial-numbered goods: units reserved across the cart, the other tabs and the
// offline queue; picking and dropping units a pack at a time; the checkout check.
import type { CartLine, CatalogProduct, SerialUnit } from "../state/types";
import { findBatch, findCatalogProduct, findLine, makeBatchLine, rowPackQty, sameBatch } from "./cartLines";
import { type BillingContext, setNotice } from "./context";
import { collectReservedSerialUnitIds, isSerialTracked, normalizeSerialText } from "./rules";

function availableUnits(product: CatalogProduct | null | undefined): SerialUnit[] {
  return product?.musical?.availableSerialUnits ?? [];
}

export function currentReservedSerialIds(
  ctx: BillingContext,
  includeCart = true,
  exceptReference: string | null = null,
): Set<number> {
  const completedSales = ctx
    .localSaleQueue()
    .filter((record) => exceptReference === null || (record.saleRef !== exceptReference && record.payload?.reference !== exceptReference))
    .map((record) => ({
      status: record.status,
      storeId: record.payload?.storeId ?? null,
      voidRequested: record.payload?.voidRequested,
      voidedAt: record.payload?.voidedAt ?? null,
      lines: record.payload?.lines ?? [],
    }));
  const draftLineGroups: CartLine[][] = [];
  for (const [tabId, snapshot] of ctx.billDrafts) {
    if (tabId !== ctx.state.activeTabId) draftLineGroups.push(snapshot?.cart ?? []);
  }
  return collectReservedSerialUnitIds({
    storeId: ctx.selectedStoreId(),
    completedSales,
    draftLineGroups,
    currentLines: includeCart ? ctx.state.cart : [],
  });
}

export function unreservedSerialCount(ctx: BillingContext, product: CatalogProduct): number {
  const reserved = currentReservedSerialIds(ctx);
  return availableUnits(product).filter((unit) => !reserved.has(Number(unit.id))).length;
}

// The catalog's serial-tracked products, found once per catalog list: a scan
// runs on every keystroke in the picker, and a pharmacy catalog has none.
const serialProducts = new WeakMap<readonly CatalogProduct[], { length: number; products: CatalogProduct[] }>();

function serialTrackedProducts(catalog: readonly CatalogProduct[]): CatalogProduct[] {
  const known = serialProducts.get(catalog);
  if (known && known.length === catalog.length) return known.products;
  const products = catalog.filter((product) => isSerialTracked(product));
  serialProducts.set(catalog, { length: catalog.length, products });
  return products;
}

export function matchSerialNumber(
  ctx: BillingContext,
  text: unknown,
  productId: number | null = null,
): { product: CatalogProduct; serial: SerialUnit } | null {
  const wanted = normalizeSerialText(text);
  if (!wanted) return null;
  const matches: { product: CatalogProduct; serial: SerialUnit }[] = [];
  for (const product of serialTrackedProducts(ctx.state.catalog)) {
    if (productId !== null && product.id !== productId) continue;
    for (const unit of availableUnits(product)) {
      // The server's normalised form may drop punctuation the label carries, so a
      // scan of the serial exactly as printed must match too.
      if (
        normalizeSerialText(unit.normalizedSerial || unit.serialNumber) === wanted ||
        normalizeSerialText(unit.serialNumber) === wanted
      )
        matches.push({ product, serial: unit });
    }
  }
  if (matches.length === 0) return null;
  const reserved = currentReservedSerialIds(ctx);
  const free = matches.filter((match) => !reserved.has(Number(match.serial.id)));
  return free.length === 1 ? (free[0] ?? null) : null;
}

function unitCount(line: CartLine): number {
  return line.serialUnitIds.length;
}

function refuse(ctx: BillingContext, text: string): void {
  setNotice(ctx, text, "warning");
  ctx.hooks.render();
}

function clearRowFilter(ctx: BillingContext, productId: number): void {
  delete ctx.state.batchSearchByProductId[String(productId)];
}

export function addSerialUnitToBill(ctx: BillingContext, productId: number, unitId: number): void {
  const product = findCatalogProduct(ctx, productId);
  const unit = isSerialTracked(product)
    ? availableUnits(product).find((u) => Number(u.id) === Number(unitId))
    : undefined;
  if (!product || !unit) {
    refuse(ctx, "The selected serial number is no longer available in the local catalog.");
    return;
  }
  const name = product.name;
  if (currentReservedSerialIds(ctx).has(Number(unit.id))) {
    refuse(ctx, `Serial number ${unit.serialNumber} is already reserved locally.`);
    return;
  }
  const row = findBatch(product, unit.inventoryId);
  if (!row) {
    refuse(ctx, `${name} has no available inventory layer for serial ${unit.serialNumber}.`);
    return;
  }
  const productLines = ctx.state.cart.filter((line) => line.productId === product.id);
  const open = productLines.find((line) => {
    const count = unitCount(line);
    return count > 0 && count % Math.max(1, line.packQty) !== 0 && !sameBatch(line, row.id);
  });
  if (open) {
    refuse(
      ctx,
      `Serial ${unit.serialNumber} belongs to Inv #${row.id}. Complete the current pack from Inv #${open.batchId} first.`,
    );
    return;
  }
  const pack = rowPackQty(row, product);
  const available = Math.max(0, Number(row.availableQty) || 0);
  let line = productLines.find((l) => sameBatch(l, row.id)) ?? null;
  if ((line ? unitCount(line) : 0) >= available * pack) {
    refuse(ctx, `${name} has no more complete packs available in this inventory row.`);
    return;
  }
  const madeNewLine = !line;
  if (line) {
    line.serialUnitIds.push(Number(unit.id));
    line.serialNumbers.push(unit.serialNumber);
    line.serialUnitId = line.serialUnitIds[0] ?? null;
    line.serialNumber = line.serialNumbers[0] ?? "";
    line.quantity = Math.ceil(line.serialUnitIds.length / pack);
    line.maxQty = available;
  } else {
    line = makeBatchLine(ctx, product, row, { quantity: 1, isLoose: false });
    line.serialUnitId = Number(unit.id);
    line.serialNumber = unit.serialNumber;
    line.serialUnitIds = [Number(unit.id)];
    line.serialNumbers = [unit.serialNumber];
    ctx.state.cart.push(line);
  }
  ctx.state.rowSearchTerm = "";
  const c = unitCount(line);
  const r = Math.ceil(c / pack) * pack;
  if (c === r) {
    const onOtherRows = productLines.some((l) => !sameBatch(l, row.id));
    setNotice(
      ctx,
      madeNewLine && onOtherRows
        ? `${name}: serial ${unit.serialNumber} added on a separate item line for Inv #${row.id}.`
        : `${name}: ${c} serial unit(s) ready for billing.`,
    );
    ctx.hooks.closeProductPicker();
    return;
  }
  setNotice(ctx, `${name}: select ${r - c} more serial unit(s) to complete the pack.`);
  clearRowFilter(ctx, product.id);
  ctx.hooks.setPendingFocus({ kind: "batch-search", productId: product.id });
  ctx.autosave.schedule();
  ctx.hooks.render();
}

export function removeLineSerial(ctx: BillingContext, lineId: string, unitId: number): void {
  const line = findLine(ctx, lineId);
  const product = line ? findCatalogProduct(ctx, line.productId) : null;
  if (!line || !product || !isSerialTracked(product)) {
    ctx.hooks.showToast("The serial selection for this item is no longer available.", "warning");
    ctx.hooks.render();
    return;
  }
  const index = line.serialUnitIds.indexOf(Number(unitId));
  if (index < 0) {
    ctx.hooks.showToast("That serial number is not selected on this item.", "warning");
    ctx.hooks.render();
    return;
  }
  const unit = availableUnits(product).find((u) => Number(u.id) === Number(unitId));
  const serial = line.serialNumbers[index] || unit?.serialNumber || String(unitId);
  line.serialUnitIds.splice(index, 1);
  const numberAt = line.serialNumbers.indexOf(serial);
  if (numberAt >= 0) line.serialNumbers.splice(numberAt, 1);
  const name = product.name;
  if (line.serialUnitIds.length === 0) {
    ctx.state.cart = ctx.state.cart.filter((l) => l.lineId !== line.lineId);
    ctx.vars.expandedLineSerials.delete(line.lineId);
    setNotice(ctx, `${name}: serial ${serial} removed. The empty item line was removed.`, "info");
    ctx.hooks.closeProductPicker();
    return;
  }
  line.serialUnitId = line.serialUnitIds[0] ?? null;
  line.serialNumber = line.serialNumbers[0] ?? "";
  line.quantity = Math.ceil(line.serialUnitIds.length / Math.max(1, line.packQty));
  setNotice(ctx, `${name}: serial ${serial} removed. Select a replacement if the pack is incomplete.`);
  clearRowFilter(ctx, product.id);
  ctx.hooks.setPendingFocus({ kind: "batch-search", productId: product.id });
  ctx.autosave.schedule();
  ctx.hooks.render();
}

/** The first serial problem of the cart as the cashier should read it, or null. */
export function validateCartSerials(ctx: BillingContext): string | null {
  const reserved = currentReservedSerialIds(ctx, false);
  const seen = new Set<number>();
  for (const line of ctx.state.cart) {
    const ids = [...new Set((line.serialUnitIds ?? []).map(Number).filter((id) => Number.isInteger(id) && id > 0))];
    if (ids.length === 0 && line.serialUnitId !== null && line.serialUnitId > 0) ids.push(line.serialUnitId);
    const product = findCatalogProduct(ctx, line.productId);
    if (!isSerialTracked(product)) {
      if (ids.length > 0) return `${line.productName} is not configured for serial-number tracking.`;
      continue;
    }
    const pack = Math.max(1, Number(line.packQty) || Number(product?.packQty) || 1);
    const required = Math.max(0, Math.floor(Number(line.quantity) || 0)) * pack;
    if (!(Number(line.quantity) >= 1) || ids.length !== required) {
      return `Select exactly ${required > 0 ? required : pack} serial number(s) for ${line.productName} before checkout.`;
    }
    const units = availableUnits(product);
    for (const id of ids) {
      if (seen.has(id)) return `Serial number ${id} is selected more than once in this bill.`;
      const unit = units.find((u) => Number(u.id) === id);
      const rowDiffers =
        unit !== undefined &&
        unit.inventoryId !== null &&
        unit.inventoryId !== undefined &&
        String(unit.inventoryId) !== String(line.batchId);
      if (!unit || rowDiffers) return `Serial number ${id} is no longer available in this inventory layer.`;
      if (reserved.has(id)) return `Serial number ${unit.serialNumber} is reserved by another draft or queued invoice.`;
      seen.add(id);
    }
  }
  return null;
}
