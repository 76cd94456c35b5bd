// The rows and quantities chosen on the return form, and what they are worth.
import type { AppVariables } from "../state/appVariables";
import { computeLineTax, roundMoney } from "../state/money";
import type { SalesReturnPreview, SalesReturnPreviewItem } from "../state/salesReturn";

type FormVars = Pick<AppVariables, "salesReturnPreview" | "salesReturnQuantities">;

export interface ReturnSelectionLine {
  item: SalesReturnPreviewItem;
  quantity: number;
  taxableAmount: number;
  gstAmount: number;
  totalAmount: number;
}

export interface ReturnSelectionTotals {
  itemCount: number;
  quantityTotal: number;
  taxableAmount: number;
  gstAmount: number;
  totalAmount: number;
}

const previewOf = (vars: FormVars): SalesReturnPreview | null => (vars.salesReturnPreview as SalesReturnPreview | null) ?? null;

function wholeOrZero(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? Math.floor(n) : 0;
}

/** A row that can take a quantity at all. */
const returnable = (item: SalesReturnPreviewItem): boolean => !item.disabled && item.max_quantity > 0;

export function chosenQuantity(vars: FormVars, saleItemId: number): number {
  return Math.max(0, wholeOrZero(vars.salesReturnQuantities[String(saleItemId)]));
}

function findItem(vars: FormVars, saleItemId: number): SalesReturnPreviewItem | null {
  return previewOf(vars)?.items.find((item) => item.sale_item_id === saleItemId) ?? null;
}

/** The row checkbox: all that may be returned, or nothing. Disabled rows stay as they are. */
export function toggleReturnRow(vars: FormVars, saleItemId: number, selected: boolean): boolean {
  const item = findItem(vars, saleItemId);
  if (!item || !returnable(item)) return false;
  vars.salesReturnQuantities = { ...vars.salesReturnQuantities, [String(saleItemId)]: selected ? item.max_quantity : 0 };
  return true;
}

/** A typed quantity: whole units, never below 0 nor above what may be returned. */
export function setReturnQuantity(vars: FormVars, saleItemId: number, value: unknown): boolean {
  const item = findItem(vars, saleItemId);
  if (!item || item.disabled) return false;
  const quantity = Math.max(0, Math.min(item.max_quantity, wholeOrZero(value)));
  vars.salesReturnQuantities = { ...vars.salesReturnQuantities, [String(saleItemId)]: quantity };
  return true;
}

/** The header checkbox: every returnable row at its most, or none; the others at 0. */
export function toggleAllReturnRows(vars: FormVars, selected: boolean): void {
  const quantities: Record<string, number> = {};
  for (const item of previewOf(vars)?.items ?? []) {
    quantities[String(item.sale_item_id)] = returnable(item) && selected ? item.max_quantity : 0;
  }
  vars.salesReturnQuantities = quantities;
}

export function allReturnRowsSelected(vars: FormVars): boolean {
  const rows = (previewOf(vars)?.items ?? []).filter(returnable);
  return rows.length > 0 && rows.every((item) => chosenQuantity(vars, item.sale_item_id) > 0);
}

/** The amount of one row for a quantity, under the store's price mode. */
export function returnLineAmounts(item: SalesReturnPreviewItem, quantity: number, pricesIncludeGst: boolean) {
  const amount = roundMoney(quantity * item.unit_price);
  return computeLineTax(amount, item.gst_percent, pricesIncludeGst);
}

export function selectedReturnLines(vars: FormVars, pricesIncludeGst: boolean): ReturnSelectionLine[] {
  const lines: ReturnSelectionLine[] = [];
  for (const item of previewOf(vars)?.items ?? []) {
    const quantity = Math.min(item.max_quantity, chosenQuantity(vars, item.sale_item_id));
    if (quantity <= 0) continue;
    const tax = returnLineAmounts(item, quantity, pricesIncludeGst);
    lines.push({ item, quantity, taxableAmount: tax.taxableAmount, gstAmount: tax.gstAmount, totalAmount: tax.total });
  }
  return lines;
}

export function returnSelectionTotals(lines: readonly ReturnSelectionLine[]): ReturnSelectionTotals {
  const sum = (pick: (line: ReturnSelectionLine) => number): number => lines.reduce((total, line) => total + pick(line), 0);
  return {
    itemCount: lines.length,
    quantityTotal: sum((line) => line.quantity),
    taxableAmount: roundMoney(sum((line) => line.taxableAmount)),
    gstAmount: roundMoney(sum((line) => line.gstAmount)),
    totalAmount: roundMoney(sum((line) => line.totalAmount)),
  };
}
