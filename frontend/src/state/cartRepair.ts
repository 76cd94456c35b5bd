// Repair of cart lines read back from storage, and copies of bill records.
import { toFiniteNumber } from "./money";
import type { CartLine, CheckoutSummary, ExchangeContext } from "./types";

function uniqueIds(values: readonly unknown[]): number[] {
  const out: number[] = [];
  for (const v of values) {
    const n = typeof v === "number" ? v : Number(v);
    if (Number.isInteger(n) && n > 0 && !out.includes(n)) out.push(n);
  }
  return out;
}

function uniqueTexts(values: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const v of values) {
    if (v === null || v === undefined) continue;
    const s = String(v);
    if (s !== "" && !out.includes(s)) out.push(s);
  }
  return out;
}

/** New lines with every field kept and the fields the views and totals rely on repaired. */
export function normalizeCartLines(lines: unknown): CartLine[] {
  if (!Array.isArray(lines)) return [];
  const out: CartLine[] = [];
  for (const raw of lines) {
    if (raw === null || typeof raw !== "object" || Array.isArray(raw)) continue;
    const line = raw as Record<string, unknown>;
    const serialUnitIdNum = Number(line.serialUnitId);
    const serialUnitId = line.serialUnitId !== null && line.serialUnitId !== undefined && serialUnitIdNum > 0 ? serialUnitIdNum : null;
    const serialNumber = typeof line.serialNumber === "string" ? line.serialNumber : "";
    const serialUnitIds = uniqueIds(
      Array.isArray(line.serialUnitIds) ? line.serialUnitIds : serialUnitId !== null ? [serialUnitId] : [],
    );
    const serialNumbers = uniqueTexts(
      Array.isArray(line.serialNumbers) ? line.serialNumbers : serialNumber !== "" ? [serialNumber] : [],
    );
    const unitLabel = typeof line.unitLabel === "string" && line.unitLabel.trim() !== "" ? line.unitLabel : "Unit";
    out.push({
      ...(line as unknown as CartLine),
      rackNo: typeof line.rackNo === "string" ? line.rackNo : "",
      packQty: Math.max(1, toFiniteNumber(line.packQty, 1)),
      unitLabel,
      isLoose: Boolean(line.isLoose),
      rxRequired: Boolean(line.rxRequired),
      itemDiscountType: line.itemDiscountType === "amount" ? "amount" : "percent",
      itemDiscountValue: toFiniteNumber(line.itemDiscountValue),
      allocationMode: line.allocationMode === undefined || line.allocationMode === null ? "manual" : (line.allocationMode as CartLine["allocationMode"]),
      fifoGroupId: line.fifoGroupId === undefined ? null : (line.fifoGroupId as string | null),
      isFifoSplit: Boolean(line.isFifoSplit),
      serialUnitId,
      serialNumber,
      serialUnitIds,
      serialNumbers,
    });
  }
  return out;
}

export function cloneCheckoutSummary(summary: CheckoutSummary | null | undefined): CheckoutSummary | null {
  if (!summary) return null;
  const rows = Array.isArray(summary.paymentBreakdown) ? summary.paymentBreakdown : [];
  return { ...summary, paymentBreakdown: rows.map((row) => ({ ...row })) };
}

export function cloneExchangeContext(context: ExchangeContext | null | undefined): ExchangeContext | null {
  return context ? { ...context } : null;
}
