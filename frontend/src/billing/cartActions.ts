// Cashier actions on the cart: FIFO add, a chosen batch, quantities, line
// discounts and removal.
import type { CartLine, CatalogProduct, DiscountType } from "../state/types";
import {
  batchQuantityInCart,
  findBatch,
  findCatalogProduct,
  findLine,
  isFifoGroupLine,
  isSerialLine,
  lineAmount,
  makeBatchLine,
} from "./cartLines";
import { type BillingContext, setNotice } from "./context";
import { allocateFifoGroup, applyGroupDiscount, fifoGroupIdForProduct, firstSellableBatch, groupLines, resizeFifoGroupInPlace } from "./fifo";
import { allowsItemDiscount, hasMultiplePriceSets, isExpiredDate, isSerialTracked, roundMoney } from "./rules";

export function warnPartialFifoAllocation(
  ctx: BillingContext,
  productName: string,
  allocated: number,
  requested: number,
): void {
  setNotice(ctx, `Only ${allocated} of ${requested} units could be allocated for ${productName}.`, "warning");
}

export function warnBatchQuantityCapped(ctx: BillingContext, batchNo: string, quantity: number): void {
  setNotice(ctx, `Only ${quantity} units are available in batch ${batchNo}.`, "warning");
}

export function expandProductRows(ctx: BillingContext, productId: number): void {
  if (!ctx.state.expandedBatchProductIds.includes(productId)) ctx.state.expandedBatchProductIds.push(productId);
}

/** Most a manual line may hold: its row's stock less what the cart's other lines take from that row. */
export function manualLineCap(ctx: BillingContext, line: CartLine): number {
  return Math.max(0, (Number(line.maxQty) || 0) - batchQuantityInCart(ctx, line.batchId, [line.lineId]));
}

function afterLineChange(ctx: BillingContext): void {
  ctx.hooks.setPendingFocus("row-search");
  ctx.autosave.schedule();
  ctx.hooks.render();
}

export function addProductWithFifo(ctx: BillingContext, productId: number): void {
  const product = findCatalogProduct(ctx, productId);
  if (!product) return;
  const name = product.name;
  if (isSerialTracked(product)) {
    setNotice(ctx, `Select an available serial number for ${name}.`, "warning");
    ctx.hooks.render();
    return;
  }
  const inStock = product.batches.filter((batch) => Number(batch.availableQty) > 0);
  if (hasMultiplePriceSets(inStock)) {
    expandProductRows(ctx, product.id);
    setNotice(ctx, `${name} has stock at different prices. Choose the inventory row to bill.`, "warning");
    ctx.hooks.render();
    return;
  }
  if (!firstSellableBatch(ctx, product)) {
    setNotice(ctx, `${name} has no active in-stock batch available.`);
    ctx.hooks.render();
    return;
  }
  const groupId = fifoGroupIdForProduct(ctx, product.id) ?? ctx.newId();
  const group = groupLines(ctx, groupId);
  const current = group.reduce((sum, line) => sum + line.quantity, 0);
  const requested = current + 1;
  const head = group.find((line) => !line.isFifoSplit);
  const result =
    head && ctx.hooks.isEditingPostedInvoice()
      ? resizeFifoGroupInPlace(ctx, product, groupId, head.quantity + 1)
      : allocateFifoGroup(ctx, product, requested, groupId);
  ctx.state.rowSearchTerm = "";
  if (result.allocatedQty <= 0 || !result.firstLineId) {
    setNotice(ctx, `${name} has no remaining stock available for FIFO allocation.`);
    ctx.hooks.render();
    return;
  }
  if (result.allocatedQty < requested) warnPartialFifoAllocation(ctx, name, result.allocatedQty, requested);
  else if (result.merged) setNotice(ctx, `${name} was merged into the existing FIFO allocation.`);
  else setNotice(ctx, `${name} added to the bill with FIFO allocation.`);
  ctx.hooks.setPendingFocus({ kind: "quantity", lineId: result.firstLineId, select: true });
  ctx.hooks.closeProductPicker();
}

export function addBatchToBill(ctx: BillingContext, product: CatalogProduct, batchId: unknown): void {
  if (isSerialTracked(product)) {
    if (!ctx.state.expandedBatchProductIds.includes(product.id)) {
      expandProductRows(ctx, product.id);
      ctx.hooks.render();
    }
    return;
  }
  const batch = findBatch(product, batchId);
  if (!batch || !(Number(batch.availableQty) > 0) || isExpiredDate(batch.expiryDate, ctx.today())) return;
  const existing = ctx.state.cart.find(
    (line) =>
      line.productId === product.id &&
      line.allocationMode !== "fifo" &&
      !isSerialLine(line) &&
      String(line.batchId) === String(batch.id),
  );
  if (existing) {
    const wanted = existing.quantity + 1;
    existing.quantity = Math.max(existing.quantity, Math.min(manualLineCap(ctx, existing), wanted));
    ctx.state.rowSearchTerm = "";
    ctx.hooks.setPendingFocus({ kind: "quantity", lineId: existing.lineId, select: true });
    if (existing.quantity < wanted) warnBatchQuantityCapped(ctx, existing.batchNo, existing.quantity);
    else setNotice(ctx, `${product.name} batch ${existing.batchNo} quantity updated.`);
    ctx.hooks.closeProductPicker();
    return;
  }
  // Other lines (a FIFO group, serial lines) may already hold all of this row.
  const free = (Number(batch.availableQty) || 0) - batchQuantityInCart(ctx, batch.id);
  if (free < 1) {
    setNotice(ctx, `All ${Number(batch.availableQty) || 0} units of batch ${batch.batchNo} are already on this bill.`, "warning");
    ctx.hooks.render();
    return;
  }
  const line = makeBatchLine(ctx, product, batch, { quantity: 1 });
  ctx.state.cart.push(line);
  ctx.state.rowSearchTerm = "";
  ctx.hooks.setPendingFocus({ kind: "quantity", lineId: line.lineId, select: true });
  setNotice(ctx, `${product.name} added to the bill.`);
  ctx.hooks.closeProductPicker();
}

function readQuantity(value: unknown): number {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) ? Math.max(1, n) : 1;
}

export function setLineQuantity(ctx: BillingContext, lineId: string, value: unknown): void {
  const line = findLine(ctx, lineId);
  if (!line) return;
  if (isSerialLine(line)) {
    line.quantity = Math.ceil(line.serialUnitIds.length / Math.max(1, line.packQty));
    afterLineChange(ctx);
    return;
  }
  const n = readQuantity(value === "" || value === null ? 1 : value);
  const product = findCatalogProduct(ctx, line.productId);
  if (isFifoGroupLine(line) && !line.isFifoSplit && product) {
    const others = groupLines(ctx, line.fifoGroupId)
      .filter((l) => l.lineId !== line.lineId)
      .reduce((sum, l) => sum + l.quantity, 0);
    const requested = others + n;
    const result = ctx.hooks.isEditingPostedInvoice()
      ? resizeFifoGroupInPlace(ctx, product, line.fifoGroupId, n)
      : allocateFifoGroup(ctx, product, requested, line.fifoGroupId);
    if (result.allocatedQty < requested) warnPartialFifoAllocation(ctx, product.name, result.allocatedQty, requested);
    afterLineChange(ctx);
    return;
  }
  const manual = line.allocationMode !== "fifo";
  const cap = manual ? manualLineCap(ctx, line) : Number(line.maxQty) || 0;
  line.quantity = Math.max(1, Math.min(cap, n));
  if (manual && line.quantity < n) warnBatchQuantityCapped(ctx, line.batchNo, line.quantity);
  afterLineChange(ctx);
}

function afterDiscountChange(ctx: BillingContext): void {
  ctx.autosave.schedule();
  ctx.hooks.scheduleRender();
}

/** A FIFO group's lines carry one discount for the product; other lines their own. */
function setDiscount(ctx: BillingContext, line: CartLine, type: DiscountType, value: unknown): void {
  if (isFifoGroupLine(line)) {
    const lines = groupLines(ctx, line.fifoGroupId);
    const base = roundMoney(lines.reduce((sum, l) => sum + lineAmount(l), 0));
    const clamped =
      type === "amount" ? ctx.hooks.clampLineDiscount(value, "amount", base) : ctx.hooks.clampLineDiscount(value, "percent", base);
    applyGroupDiscount(lines, type, clamped);
    return;
  }
  line.itemDiscountType = type;
  line.itemDiscountValue = ctx.hooks.clampLineDiscount(value, type, lineAmount(line));
}

export function setLineDiscountValue(ctx: BillingContext, lineId: string, text: unknown): void {
  if (!allowsItemDiscount(ctx.state)) return;
  const line = findLine(ctx, lineId);
  if (!line) return;
  setDiscount(ctx, line, line.itemDiscountType === "amount" ? "amount" : "percent", text);
  afterDiscountChange(ctx);
}

export function setLineDiscountType(ctx: BillingContext, lineId: string, text: unknown): void {
  if (!allowsItemDiscount(ctx.state)) return;
  const line = findLine(ctx, lineId);
  if (!line) return;
  const type: DiscountType = text === "amount" ? "amount" : "percent";
  // The value shown for a group is the head's in percent, the group's total as an amount.
  const current = isFifoGroupLine(line)
    ? line.itemDiscountType === "amount"
      ? groupLines(ctx, line.fifoGroupId).reduce((sum, l) => sum + (Number(l.itemDiscountValue) || 0), 0)
      : line.itemDiscountValue
    : line.itemDiscountValue;
  setDiscount(ctx, line, type, current);
  afterDiscountChange(ctx);
}

export function removeCartLine(ctx: BillingContext, lineId: string): void {
  const line = findLine(ctx, lineId);
  if (!line) return;
  const removed = isFifoGroupLine(line)
    ? ctx.state.cart.filter((l) => l.fifoGroupId === line.fifoGroupId)
    : [line];
  const ids = new Set(removed.map((l) => l.lineId));
  ctx.state.cart = ctx.state.cart.filter((l) => !ids.has(l.lineId));
  for (const id of ids) ctx.vars.expandedLineSerials.delete(id);
  setNotice(ctx, "Line removed from the bill.");
  ctx.autosave.schedule();
  ctx.hooks.render();
}
