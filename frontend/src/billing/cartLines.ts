// Cart line records and the queries the cart operations share.
import type { CartLine, CatalogProduct, DiscountType, ProductBatch } from "../state/types";
import type { BillingContext } from "./context";
import { roundMoney } from "./rules";

export function findCatalogProduct(ctx: BillingContext, productId: unknown): CatalogProduct | null {
  const id = Number(productId);
  return ctx.state.catalog.find((product) => product.id === id) ?? null;
}

export function findLine(ctx: BillingContext, lineId: string): CartLine | null {
  return ctx.state.cart.find((line) => line.lineId === lineId) ?? null;
}

function positiveWhole(value: unknown): number | null {
  const n = Number(value);
  return Number.isFinite(n) && n >= 1 ? Math.floor(n) : null;
}

/** Units per pack of a row: the row's pack size, else the product's, else 1. */
export function rowPackQty(batch: ProductBatch | null | undefined, product: CatalogProduct | null | undefined): number {
  return positiveWhole(batch?.packQty) ?? positiveWhole(product?.packQty) ?? 1;
}

export function findBatch(product: CatalogProduct, batchId: unknown): ProductBatch | null {
  const key = String(batchId);
  return product.batches.find((batch) => String(batch.id) === key) ?? null;
}

export function sameBatch(line: Pick<CartLine, "batchId">, batchId: unknown): boolean {
  return String(line.batchId) === String(batchId);
}

export interface LineOptions {
  quantity: number;
  discountType?: DiscountType;
  discountValue?: number;
  allocationMode?: "manual" | "fifo";
  fifoGroupId?: string | null;
  isFifoSplit?: boolean;
  isLoose?: boolean;
}

/** A new line selling from one inventory row. */
export function makeBatchLine(
  ctx: BillingContext,
  product: CatalogProduct,
  batch: ProductBatch,
  options: LineOptions,
): CartLine {
  return {
    lineId: ctx.newId(),
    productId: product.id,
    productName: product.name,
    rackNo: typeof product.rackNo === "string" ? product.rackNo : "",
    packQty: rowPackQty(batch, product),
    unitLabel: typeof product.unitLabel === "string" && product.unitLabel.trim() !== "" ? product.unitLabel : "Unit",
    isLoose: options.isLoose ?? Boolean(product.isLoose),
    rxRequired: Boolean(product.rxRequired),
    batchId: batch.id,
    batchNo: batch.batchNo,
    expiryDate: batch.expiryDate ?? "",
    quantity: options.quantity,
    mrp: Number(batch.mrp) || 0,
    rate: Number(batch.sellingPrice) || 0,
    gstRate: Number(batch.gstPercent) || 0,
    maxQty: Number(batch.availableQty) || 0,
    itemDiscountType: options.discountType ?? "percent",
    itemDiscountValue: options.discountValue ?? 0,
    allocationMode: options.allocationMode ?? "manual",
    fifoGroupId: options.fifoGroupId ?? null,
    isFifoSplit: options.isFifoSplit ?? false,
    serialUnitId: null,
    serialNumber: "",
    serialUnitIds: [],
    serialNumbers: [],
  };
}

/** Quantity the cart draws from one inventory row, leaving out the given lines. */
export function batchQuantityInCart(
  ctx: BillingContext,
  batchId: unknown,
  exceptLineIds: Iterable<string> = [],
): number {
  const except = new Set(exceptLineIds);
  return ctx.state.cart
    .filter((line) => !except.has(line.lineId) && sameBatch(line, batchId))
    .reduce((sum, line) => sum + Math.max(0, Number(line.quantity) || 0), 0);
}

export function isSerialLine(line: CartLine): boolean {
  return line.serialUnitIds.length > 0 || (line.serialUnitId !== null && line.serialUnitId > 0);
}

export function lineAmount(line: Pick<CartLine, "quantity" | "rate">): number {
  return roundMoney((Number(line.quantity) || 0) * (Number(line.rate) || 0));
}

/**
 * Shares an amount over lines in proportion to their weights; rounding is
 * absorbed by the last line so the shares always add up to the amount.
 */
export function spreadAmount(amount: number, weights: readonly number[]): number[] {
  if (weights.length === 0) return [];
  const total = weights.reduce((sum, w) => sum + Math.max(0, w), 0);
  if (total <= 0) return weights.map((_, i) => (i === 0 ? roundMoney(amount) : 0));
  let left = roundMoney(amount);
  return weights.map((weight, index) => {
    if (index === weights.length - 1) return Math.max(0, left);
    const share = Math.min(left, roundMoney((amount * Math.max(0, weight)) / total));
    left = roundMoney(left - share);
    return share;
  });
}

export function isFifoGroupLine(line: CartLine): line is CartLine & { fifoGroupId: string } {
  return line.allocationMode === "fifo" && Boolean(line.fifoGroupId);
}
