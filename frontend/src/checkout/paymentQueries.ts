// Reading the payment entry: normalised entries, the summary against the bill
// total, exchange credit, cash and change, the first error and the confirm label.
import { parseMoneyInput, roundMoney, toFiniteNumber } from "../state/money";
import { parsePaymentMode } from "../state/shortcuts";
import { computeCartTotals } from "../state/totals";
import type { PaymentEntry, PaymentMode } from "../state/types";
import type { PaymentContext, PaymentRow } from "./context";

export interface PaymentSummary {
  entries: PaymentEntry[];
  paidAmount: number;
  balanceAmount: number;
  cashAllocated: number;
  cashTendered: number;
  changeDue: number;
  displayMode: string;
}

export const exchangeRowNote = "Auto applied from exchange credit";

/** The rows of the open entry; the variables keep them loosely typed. */
export function paymentRows(ctx: Pick<PaymentContext, "vars">): PaymentRow[] {
  return ctx.vars.paymentEntries as unknown as PaymentRow[];
}

export function setPaymentRows(ctx: Pick<PaymentContext, "vars">, rows: PaymentRow[]): void {
  ctx.vars.paymentEntries = rows;
}

export function billTotal(ctx: Pick<PaymentContext, "state">): number {
  return computeCartTotals(ctx.state).total;
}

function creditAmount(ctx: Pick<PaymentContext, "state">): number {
  return Math.max(0, toFiniteNumber(ctx.state.exchangeContext?.creditAmount));
}

/** The part of the exchange credit this bill uses. */
export function appliedExchangeCredit(ctx: Pick<PaymentContext, "state">, total: number = billTotal(ctx)): number {
  if (!ctx.state.exchangeContext) return 0;
  return roundMoney(Math.min(Math.max(0, total), creditAmount(ctx)));
}

/** The part of the exchange credit refunded to the customer. */
export function remainingExchangeCredit(ctx: Pick<PaymentContext, "state">, total: number = billTotal(ctx)): number {
  if (!ctx.state.exchangeContext) return 0;
  return roundMoney(Math.max(0, creditAmount(ctx) - Math.max(0, total)));
}

export function hasExchangeCredit(ctx: Pick<PaymentContext, "state">): boolean {
  return ctx.state.exchangeContext !== null && ctx.state.exchangeContext !== undefined && creditAmount(ctx) > 0;
}

export function normalizedPaymentEntries(ctx: Pick<PaymentContext, "vars">): PaymentEntry[] {
  const entries: PaymentEntry[] = [];
  for (const row of paymentRows(ctx)) {
    const mode = parsePaymentMode(row.paymentMode);
    const amount = parseMoneyInput(row.amount);
    if (mode === null || !(amount > 0)) continue;
    const reference = String(row.referenceNo ?? "").trim();
    const notes = String(row.notes ?? "").trim();
    entries.push({ paymentMode: mode, amount, referenceNo: reference || null, notes: notes || null });
  }
  return entries;
}

function sumOf(entries: readonly PaymentEntry[], mode?: PaymentMode): number {
  let sum = 0;
  for (const entry of entries) if (mode === undefined || entry.paymentMode === mode) sum += entry.amount;
  return roundMoney(sum);
}

export function allocatedPaymentTotal(ctx: Pick<PaymentContext, "vars">): number {
  return sumOf(normalizedPaymentEntries(ctx));
}

/** Bill total minus what the rows allocate; negative when too much is allocated. */
export function unallocatedPaymentAmount(ctx: Pick<PaymentContext, "state" | "vars">): number {
  return roundMoney(billTotal(ctx) - allocatedPaymentTotal(ctx));
}

export function cashRowsTotal(ctx: Pick<PaymentContext, "vars">): number {
  return sumOf(normalizedPaymentEntries(ctx), "Cash");
}

export function cashCollectedAmount(ctx: Pick<PaymentContext, "vars">): number {
  return parseMoneyInput(ctx.vars.cashCollectedInput);
}

/** "Remaining to be given": what the customer gets back. */
export function cashChangeAmount(ctx: Pick<PaymentContext, "vars">): number {
  const cash = cashRowsTotal(ctx);
  if (cash <= 0) return 0;
  return roundMoney(Math.max(0, cashCollectedAmount(ctx) - cash));
}

export function cashShortfall(ctx: Pick<PaymentContext, "vars">): number {
  const cash = cashRowsTotal(ctx);
  if (cash <= 0) return 0;
  return roundMoney(Math.max(0, cash - cashCollectedAmount(ctx)));
}

function displayModeOf(entries: readonly PaymentEntry[], entryMode: string | null): string {
  if (entries.length === 0) return entryMode ?? "Cash";
  const credit = entries.some((entry) => entry.paymentMode === "Credit");
  const others = new Set(entries.filter((entry) => entry.paymentMode !== "Credit").map((entry) => entry.paymentMode));
  if (others.size === 0) return "Credit";
  if (others.size === 1 && !credit) return [...others][0] as string;
  return "Split Payment";
}

export function summarizePayments(ctx: Pick<PaymentContext, "state" | "vars">, total: number = billTotal(ctx)): PaymentSummary {
  const entries = normalizedPaymentEntries(ctx);
  const credit = sumOf(entries, "Credit");
  const cashAllocated = sumOf(entries, "Cash");
  const cashTendered = cashAllocated > 0 ? roundMoney(Math.max(cashCollectedAmount(ctx), cashAllocated)) : 0;
  return {
    entries,
    paidAmount: roundMoney(Math.max(0, total - credit)),
    balanceAmount: credit,
    cashAllocated,
    cashTendered,
    changeDue: roundMoney(Math.max(0, cashTendered - cashAllocated)),
    displayMode: displayModeOf(entries, ctx.vars.paymentEntryMode),
  };
}

export const paymentErrors = Object.freeze({
  noRows: "Add at least one payment row.",
  exchangeTwice: "Exchange credit can appear only once.",
  exchangeChanged: "Exchange credit cannot be changed manually.",
  creditTwice: "Use only one Credit row for the remaining balance.",
  overAllocated: "Allocated payment exceeds the bill total.",
  underAllocated: "Allocate the full bill amount. Add a Credit row if the remaining amount should stay due.",
  cashShort: "Collect enough cash to cover the cash payment row total.",
});

export function paymentEntryError(ctx: Pick<PaymentContext, "state" | "vars">): string | null {
  if (!ctx.vars.paymentEntryOpen || !ctx.vars.paymentEntryMode) return null;
  const total = billTotal(ctx);
  const entries = normalizedPaymentEntries(ctx);
  if (entries.length === 0) return paymentErrors.noRows;
  const exchange = entries.filter((entry) => entry.paymentMode === "Exchange");
  if (exchange.length > 1) return paymentErrors.exchangeTwice;
  if (sumOf(exchange) !== appliedExchangeCredit(ctx, total)) return paymentErrors.exchangeChanged;
  if (entries.filter((entry) => entry.paymentMode === "Credit").length > 1) return paymentErrors.creditTwice;
  const allocated = sumOf(entries);
  const due = roundMoney(total);
  if (allocated > due) return paymentErrors.overAllocated;
  if (allocated < due) return paymentErrors.underAllocated;
  const cash = sumOf(entries, "Cash");
  if (cash > 0 && cashCollectedAmount(ctx) < cash) return paymentErrors.cashShort;
  return null;
}

export function canConfirmPaymentEntry(ctx: Pick<PaymentContext, "state" | "vars">): boolean {
  return ctx.vars.paymentEntryOpen && Boolean(ctx.vars.paymentEntryMode) && paymentEntryError(ctx) === null;
}

export function paymentConfirmLabel(ctx: Pick<PaymentContext, "state" | "vars">): string {
  if (hasExchangeCredit(ctx)) return "Record Exchange Sale";
  const summary = summarizePayments(ctx);
  if (summary.paidAmount <= 0 && summary.balanceAmount > 0) return "Record Invoice";
  if (summary.balanceAmount > 0) return "Record Split Payment";
  return "Record Payment";
}
