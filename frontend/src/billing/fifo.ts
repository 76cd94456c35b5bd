// First-expiry-first-out allocation of a product over its batches. The lines
// made for one product form a group that is re-allocated as a whole.
import type { CartLine, CatalogProduct, DiscountType, ProductBatch } from "../state/types";
import { batchQuantityInCart, lineAmount, makeBatchLine, spreadAmount } from "./cartLines";
import type { BillingContext } from "./context";
import { isExpiredDate, roundMoney, sortBatchesFifo } from "./rules";

export interface FifoAllocation {
  allocatedQty: number;
  merged: boolean;
  firstLineId: string | null;
}

export function firstSellableBatch(ctx: BillingContext, product: CatalogProduct): ProductBatch | null {
  const today = ctx.today();
  return (
    sortBatchesFifo(product.batches).find(
      (batch) => Number(batch.availableQty) > 0 && !isExpiredDate(batch.expiryDate, today),
    ) ?? null
  );
}

export function fifoGroupIdForProduct(ctx: BillingContext, productId: number): string | null {
  const line = ctx.state.cart.find(
    (l) => l.productId === productId && l.allocationMode === "fifo" && Boolean(l.fifoGroupId),
  );
  return line?.fifoGroupId ?? null;
}

export function groupLines(ctx: BillingContext, groupId: string): CartLine[] {
  return ctx.state.cart.filter((line) => line.fifoGroupId === groupId);
}

/**
 * The discount a group carries. A percent applies to every line alike; an
 * amount is the cashier's one figure for the product, held spread over the
 * lines, so its total is what the group keeps.
 */
export function groupDiscount(lines: readonly CartLine[]): { type: DiscountType; value: number } {
  const head = lines[0];
  if (!head) return { type: "percent", value: 0 };
  if (head.itemDiscountType !== "amount") return { type: "percent", value: Number(head.itemDiscountValue) || 0 };
  const total = lines
    .filter((line) => line.itemDiscountType === "amount")
    .reduce((sum, line) => sum + (Number(line.itemDiscountValue) || 0), 0);
  return { type: "amount", value: roundMoney(total) };
}

/** Puts a group's discount on its lines: the same percent, or the amount shared by line value. */
export function applyGroupDiscount(lines: readonly CartLine[], type: DiscountType, value: number): void {
  if (type === "percent") {
    for (const line of lines) {
      line.itemDiscountType = "percent";
      line.itemDiscountValue = value;
    }
    return;
  }
  const shares = spreadAmount(value, lines.map(lineAmount));
  lines.forEach((line, index) => {
    line.itemDiscountType = "amount";
    line.itemDiscountValue = shares[index] ?? 0;
  });
}

export function allocateFifoGroup(
  ctx: BillingContext,
  product: CatalogProduct,
  quantity: number,
  groupId: string,
): FifoAllocation {
  const cart = ctx.state.cart;
  const existing = groupLines(ctx, groupId);
  const discount = groupDiscount(existing);
  const firstIndex = cart.findIndex((line) => line.fifoGroupId === groupId);
  const remainingCart = cart.filter((line) => line.fifoGroupId !== groupId);
  const insertAt = firstIndex < 0 ? remainingCart.length : firstIndex;
  ctx.state.cart = remainingCart;

  const today = ctx.today();
  const made: CartLine[] = [];
  let remaining = Math.max(0, Math.floor(quantity));
  const seen = new Set<string>();
  for (const batch of sortBatchesFifo(product.batches)) {
    if (remaining <= 0) break;
    // A row listed twice must not be drawn on twice.
    if (seen.has(String(batch.id))) continue;
    seen.add(String(batch.id));
    const free = Math.max(0, (Number(batch.availableQty) || 0) - batchQuantityInCart(ctx, batch.id));
    if (free <= 0 || isExpiredDate(batch.expiryDate, today)) continue;
    const take = Math.min(free, remaining);
    made.push(
      makeBatchLine(ctx, product, batch, {
        quantity: take,
        allocationMode: "fifo",
        fifoGroupId: groupId,
        isFifoSplit: made.length > 0,
      }),
    );
    remaining -= take;
  }
  applyGroupDiscount(made, discount.type, discount.value);
  ctx.state.cart = [...remainingCart.slice(0, insertAt), ...made, ...remainingCart.slice(insertAt)];
  return {
    allocatedQty: made.reduce((sum, line) => sum + line.quantity, 0),
    merged: existing.length > 0,
    firstLineId: made[0]?.lineId ?? null,
  };
}

/**
 * A FIFO group of a posted invoice being edited changes without being
 * allocated afresh: its lines keep their rows and invoiced prices. Fewer
 * units come off the head; more fill the head's row first, then the other
 * rows in FIFO order (onto the group's line there, else a new split line).
 */
export function resizeFifoGroupInPlace(
  ctx: BillingContext,
  product: CatalogProduct,
  groupId: string,
  headQuantity: number,
): FifoAllocation {
  const lines = groupLines(ctx, groupId);
  const head = lines.find((line) => !line.isFifoSplit) ?? lines[0];
  if (!head) return allocateFifoGroup(ctx, product, headQuantity, groupId);
  const discount = groupDiscount(lines);
  const wanted = Math.max(1, Math.floor(headQuantity));
  const today = ctx.today();
  const freeOn = (batchId: unknown, cap: number) => Math.max(0, cap - batchQuantityInCart(ctx, batchId));
  if (wanted <= head.quantity) {
    head.quantity = wanted;
  } else {
    let extra = wanted - head.quantity;
    const headBatch = product.batches.find((b) => String(b.id) === String(head.batchId));
    // A row the catalog no longer lists holds what the line's own cap says.
    const headCap = headBatch ? Number(headBatch.availableQty) || 0 : Number(head.maxQty) || 0;
    if (!headBatch || !isExpiredDate(headBatch.expiryDate, today)) {
      const take = Math.min(extra, freeOn(head.batchId, headCap));
      head.quantity += take;
      extra -= take;
    }
    let insertAt = ctx.state.cart.indexOf(lines[lines.length - 1]) + 1;
    for (const batch of sortBatchesFifo(product.batches)) {
      if (extra <= 0) break;
      if (String(batch.id) === String(head.batchId) || isExpiredDate(batch.expiryDate, today)) continue;
      const take = Math.min(extra, freeOn(batch.id, Number(batch.availableQty) || 0));
      if (take <= 0) continue;
      const onRow = groupLines(ctx, groupId).find((line) => String(line.batchId) === String(batch.id));
      if (onRow) onRow.quantity += take;
      else {
        const line = makeBatchLine(ctx, product, batch, { quantity: take, allocationMode: "fifo", fifoGroupId: groupId, isFifoSplit: true });
        ctx.state.cart.splice(insertAt, 0, line);
        insertAt += 1;
      }
      extra -= take;
    }
  }
  const after = groupLines(ctx, groupId);
  applyGroupDiscount(after, discount.type, discount.value);
  return { allocatedQty: after.reduce((sum, line) => sum + line.quantity, 0), merged: true, firstLineId: head.lineId };
}

