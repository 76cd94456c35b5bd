// Editing the payment entry: initial rows, the locked exchange row, adding,
// removing and typing rows, rebalancing the last row and the cash collected.
import { formatMoneyInput, parseMoneyInput, roundMoney } from "../state/money";
import { parsePaymentMode } from "../state/shortcuts";
import type { PaymentMode } from "../state/types";
import type { PaymentContext, PaymentRow } from "./context";
import {
  appliedExchangeCredit,
  billTotal,
  cashRowsTotal,
  exchangeRowNote,
  paymentRows,
  setPaymentRows,
  unallocatedPaymentAmount,
} from "./paymentQueries";

function isExchangeRow(row: PaymentRow): boolean {
  return row.paymentMode === "Exchange";
}

function findRow(ctx: Pick<PaymentContext, "vars">, entryKey: string): PaymentRow | undefined {
  return paymentRows(ctx).find((row) => row.entryKey === entryKey);
}

function newRow(ctx: PaymentContext, mode: PaymentMode, amount: number): PaymentRow {
  return { entryKey: ctx.hooks.newId(), paymentMode: mode, amount: formatMoneyInput(amount), referenceNo: "", notes: "" };
}

export function initialPaymentRows(ctx: PaymentContext, mode: PaymentMode): PaymentRow[] {
  const total = billTotal(ctx);
  const exchange = appliedExchangeCredit(ctx, total);
  const rest = roundMoney(Math.max(0, total - exchange));
  const rows: PaymentRow[] = [];
  if (exchange > 0 && ctx.state.exchangeContext) {
    rows.push({
      entryKey: ctx.hooks.newId(),
      paymentMode: "Exchange",
      amount: formatMoneyInput(exchange),
      referenceNo: ctx.state.exchangeContext.salesReturnNo ?? "",
      notes: exchangeRowNote,
    });
  }
  if (rest > 0 || rows.length === 0) rows.push(newRow(ctx, mode, rest > 0 ? rest : total));
  return rows;
}

/** The last non-Exchange row takes what the other rows leave of the bill. */
export function rebalancePaymentRows(ctx: Pick<PaymentContext, "state" | "vars">): void {
  const rows = paymentRows(ctx);
  const positions = rows.map((row, index) => (isExchangeRow(row) ? -1 : index)).filter((index) => index >= 0);
  if (positions.length < 2) return;
  const last = positions[positions.length - 1] as number;
  let rest = billTotal(ctx);
  rows.forEach((row, index) => {
    if (index === last) return;
    rest = roundMoney(Math.max(0, rest - parseMoneyInput(row.amount)));
  });
  (rows[last] as PaymentRow).amount = formatMoneyInput(rest);
}

/** The cash collected follows the cash rows, and never drops below them once typed. */
export function syncCashCollected(ctx: Pick<PaymentContext, "vars">): void {
  const vars = ctx.vars;
  const cash = cashRowsTotal(ctx);
  if (cash <= 0) {
    vars.cashCollectedInput = "";
    vars.cashCollectedEdited = false;
    return;
  }
  if (!vars.cashCollectedEdited) {
    vars.cashCollectedInput = formatMoneyInput(cash);
    return;
  }
  vars.cashCollectedInput = formatMoneyInput(Math.max(parseMoneyInput(vars.cashCollectedInput), cash));
}

function settle(ctx: Pick<PaymentContext, "state" | "vars">): void {
  rebalancePaymentRows(ctx);
  syncCashCollected(ctx);
}

/** Settles the row being typed, if any. */
export function finishPaymentRowEdit(ctx: Pick<PaymentContext, "state" | "vars">): void {
  if (ctx.vars.editingPaymentEntryKey === null) return;
  ctx.vars.editingPaymentEntryKey = null;
  settle(ctx);
}

export function markPaymentRowEditing(ctx: Pick<PaymentContext, "vars">, entryKey: string): void {
  ctx.vars.editingPaymentEntryKey = entryKey;
}

export function addPaymentRow(ctx: PaymentContext): void {
  finishPaymentRowEdit(ctx);
  const rows = paymentRows(ctx);
  const mode: PaymentMode = rows.some((row) => row.paymentMode === "Cash") ? "Card" : "Cash";
  rows.push(newRow(ctx, mode, Math.max(0, unallocatedPaymentAmount(ctx))));
  settle(ctx);
  ctx.hooks.render();
}

export function removePaymentRow(ctx: PaymentContext, entryKey: string): void {
  const row = findRow(ctx, entryKey);
  if (!row || isExchangeRow(row)) return;
  finishPaymentRowEdit(ctx);
  setPaymentRows(ctx, paymentRows(ctx).filter((entry) => entry.entryKey !== entryKey));
  settle(ctx);
  ctx.hooks.render();
}

export function setPaymentRowMode(ctx: Pick<PaymentContext, "state" | "vars">, entryKey: string, text: string): void {
  const mode = parsePaymentMode(text);
  if (mode === null) return;
  finishPaymentRowEdit(ctx);
  const row = findRow(ctx, entryKey);
  if (row && !isExchangeRow(row) && mode !== "Exchange") row.paymentMode = mode;
  settle(ctx);
}

/** What is left of the bill for this row after every other row with a recognised mode. */
export function amountDueForRow(ctx: Pick<PaymentContext, "state" | "vars">, entryKey: string): number {
  let due = billTotal(ctx);
  for (const row of paymentRows(ctx)) {
    if (row.entryKey === entryKey || parsePaymentMode(row.paymentMode) === null) continue;
    due = roundMoney(Math.max(0, due - parseMoneyInput(row.amount)));
  }
  return due;
}

export function isSoleCashRow(ctx: Pick<PaymentContext, "vars">, entryKey: string): boolean {
  const others = paymentRows(ctx).filter((row) => !isExchangeRow(row));
  return others.length === 1 && others[0]?.entryKey === entryKey && others[0].paymentMode === "Cash";
}

export function setPaymentRowAmount(ctx: Pick<PaymentContext, "state" | "vars">, entryKey: string, text: string): void {
  const row = findRow(ctx, entryKey);
  if (!row || isExchangeRow(row)) return;
  const typed = String(text ?? "");
  if (isSoleCashRow(ctx, entryKey)) {
    const due = amountDueForRow(ctx, entryKey);
    const amount = parseMoneyInput(typed);
    if (amount > due) {
      // The customer handed over more than the bill: the difference is change.
      ctx.vars.cashCollectedInput = formatMoneyInput(amount);
      ctx.vars.cashCollectedEdited = true;
      row.amount = formatMoneyInput(due);
      return;
    }
  }
  row.amount = typed;
}

export function setPaymentRowReference(ctx: Pick<PaymentContext, "vars">, entryKey: string, text: string): void {
  const row = findRow(ctx, entryKey);
  if (row && !isExchangeRow(row)) row.referenceNo = String(text ?? "");
}

export function setCashCollectedInput(ctx: Pick<PaymentContext, "vars">, text: string): void {
  ctx.vars.cashCollectedInput = String(text ?? "");
  ctx.vars.cashCollectedEdited = true;
}

export function setPaymentNotes(ctx: Pick<PaymentContext, "vars">, text: string): void {
  ctx.vars.paymentNotes = String(text ?? "");
}

export function resetPaymentEntry(ctx: Pick<PaymentContext, "vars">): void {
  const vars = ctx.vars;
  vars.paymentEntryOpen = false;
  vars.paymentEntryMode = null;
  vars.paymentEntries = [];
  vars.paymentNotes = "";
  vars.cashCollectedInput = "";
  vars.cashCollectedEdited = false;
  vars.editingPaymentEntryKey = null;
}

export function closePaymentEntry(ctx: PaymentContext): void {
  resetPaymentEntry(ctx);
  ctx.hooks.setPendingFocus(ctx.vars.paymentEntryReturnFocus);
  ctx.hooks.render();
}
