// Payment entry: rows, rebalancing, cash and change, the ordered errors, labels,
// exchange credit and the discount and loyalty clamps.
import { describe, expect, it } from "vitest";
import type { DesktopLocalStore } from "../store/localStore";
import type { ExchangeContext, PaymentMode } from "../state/types";
import { beginCheckout } from "./beginCheckout";
import { clampBillDiscount, clampLineDiscount, clampRedeemPoints, maxBillDiscountAmount } from "./clamps";
import type { CheckoutContext } from "./context";
import {
  cashChangeAmount,
  paymentConfirmLabel,
  paymentEntryError,
  paymentErrors,
  paymentRows,
  remainingExchangeCredit,
  summarizePayments,
} from "./paymentQueries";
import {
  addPaymentRow,
  finishPaymentRowEdit,
  markPaymentRowEditing,
  removePaymentRow,
  setCashCollectedInput,
  setPaymentRowAmount,
  setPaymentRowMode,
  setPaymentRowReference,
} from "./paymentRows";
import { line, makeCheckout } from "./testing/harness";

function exchange(creditAmount: number): ExchangeContext {
  return {
    sourceInvoiceId: 9, sourceInvoiceNo: "INV-9", salesReturnId: 4, salesReturnNo: "SR-0004", creditAmount,
    invoicePath: "/i/9", printPath: "/p/9", pdfPath: "/d/9",
  };
}

/** An open payment entry on a bill of `total` rupees without GST. */
function entry(total: number, mode: PaymentMode = "Cash", credit: number | null = null): CheckoutContext {
  const { ctx } = makeCheckout({} as DesktopLocalStore);
  ctx.state.cart = total > 0 ? [line({ quantity: 1, rate: total, gstRate: 0 })] : [];
  ctx.state.exchangeContext = credit === null ? null : exchange(credit);
  if (total <= 0) ctx.state.cart = [line({ quantity: 1, rate: 0, gstRate: 0 })];
  beginCheckout(ctx, mode);
  return ctx;
}

/** Types into a row's amount field and leaves it, as the view does. */
function type(ctx: CheckoutContext, index: number, text: string): void {
  const key = paymentRows(ctx)[index]!.entryKey;
  setPaymentRowAmount(ctx, key, text);
  markPaymentRowEditing(ctx, key);
  setPaymentRowAmount(ctx, key, text);
  finishPaymentRowEdit(ctx);
}

const view = (ctx: CheckoutContext) => paymentRows(ctx).map((row) => `${row.paymentMode} ${row.amount}`);

describe("payment rows", () => {
  it.each([
    {
      name: "overpaying the sole cash row turns the excess into change",
      run: (ctx: CheckoutContext) => type(ctx, 0, "1000"),
      rows: ["Cash 500.00"], collected: "1000.00", change: 500, label: "Record Payment",
    },
    {
      name: "a new row after Cash is Card with what is left",
      run: (ctx: CheckoutContext) => { type(ctx, 0, "200"); addPaymentRow(ctx); },
      rows: ["Cash 200", "Card 300.00"], collected: "200.00", change: 0, label: "Record Payment",
    },
    {
      name: "retyping the first row rebalances the last",
      run: (ctx: CheckoutContext) => { type(ctx, 0, "200"); addPaymentRow(ctx); type(ctx, 0, "250"); },
      rows: ["Cash 250", "Card 250.00"], collected: "250.00", change: 0, label: "Record Payment",
    },
    {
      name: "while a row is typed the others stay as they are",
      run: (ctx: CheckoutContext) => {
        type(ctx, 0, "200"); addPaymentRow(ctx);
        const key = paymentRows(ctx)[0]!.entryKey;
        setPaymentRowAmount(ctx, key, "100"); markPaymentRowEditing(ctx, key);
      },
      rows: ["Cash 100", "Card 300.00"], collected: "200.00", change: 100, label: "Record Payment",
    },
    {
      name: "switching the last row to Credit keeps the balance due",
      run: (ctx: CheckoutContext) => { type(ctx, 0, "200"); addPaymentRow(ctx); setPaymentRowMode(ctx, paymentRows(ctx)[1]!.entryKey, "Credit"); },
      rows: ["Cash 200", "Credit 300.00"], collected: "200.00", change: 0, label: "Record Split Payment",
    },
    {
      name: "removing a row leaves the other as typed",
      run: (ctx: CheckoutContext) => { type(ctx, 0, "200"); addPaymentRow(ctx); removePaymentRow(ctx, paymentRows(ctx)[1]!.entryKey); },
      rows: ["Cash 200"], collected: "200.00", change: 0, label: "Record Payment",
    },
    {
      name: "typed cash collected never drops below the cash rows",
      run: (ctx: CheckoutContext) => { setCashCollectedInput(ctx, "50"); addPaymentRow(ctx); },
      rows: ["Cash 500.00", "Card 0"], collected: "500.00", change: 0, label: "Record Payment",
    },
  ])("$name", ({ run, rows, collected, change, label }) => {
    const ctx = entry(500);
    run(ctx);
    expect(view(ctx).map((r) => r.replace(/ $/, " 0"))).toEqual(rows);
    expect(ctx.vars.cashCollectedInput).toBe(collected);
    expect(cashChangeAmount(ctx)).toBe(change);
    expect(summarizePayments(ctx).changeDue).toBe(change);
    expect(paymentConfirmLabel(ctx)).toBe(label);
  });

  it("a whole-bill Credit row records an invoice shown as Credit", () => {
    const ctx = entry(500, "Credit");
    const summary = summarizePayments(ctx);
    expect([summary.paidAmount, summary.balanceAmount, summary.displayMode]).toEqual([0, 500, "Credit"]);
    expect(paymentConfirmLabel(ctx)).toBe("Record Invoice");
    expect(paymentEntryError(ctx)).toBeNull();
  });

  it.each([
    { mode: "Card" as PaymentMode, extra: [] as PaymentMode[], display: "Card" },
    { mode: "Cash" as PaymentMode, extra: ["Card"] as PaymentMode[], display: "Split Payment" },
    { mode: "UPI" as PaymentMode, extra: ["Credit"] as PaymentMode[], display: "Split Payment" },
  ])("display mode of $mode + $extra is $display", ({ mode, extra, display }) => {
    const ctx = entry(500, mode);
    for (const m of extra) {
      type(ctx, 0, "200");
      addPaymentRow(ctx);
      setPaymentRowMode(ctx, paymentRows(ctx)[1]!.entryKey, m);
    }
    expect(summarizePayments(ctx).displayMode).toBe(display);
  });
});

describe("payment errors, first that applies", () => {
  it.each([
    {
      name: "no entries", total: 0,
      run: () => undefined, error: paymentErrors.noRows,
    },
    {
      name: "two exchange rows", total: 500, credit: 200,
      run: (ctx: CheckoutContext) => paymentRows(ctx).push({ ...paymentRows(ctx)[0]!, entryKey: "x2" }),
      error: paymentErrors.exchangeTwice,
    },
    {
      name: "exchange amount changed", total: 500, credit: 200,
      run: (ctx: CheckoutContext) => { paymentRows(ctx)[0]!.amount = "150.00"; },
      error: paymentErrors.exchangeChanged,
    },
    {
      name: "two credit rows (before the allocation checks)", total: 500,
      run: (ctx: CheckoutContext) => {
        type(ctx, 0, "100"); setPaymentRowMode(ctx, paymentRows(ctx)[0]!.entryKey, "Credit");
        addPaymentRow(ctx); setPaymentRowMode(ctx, paymentRows(ctx)[1]!.entryKey, "Credit");
        paymentRows(ctx)[1]!.amount = "900";
      },
      error: paymentErrors.creditTwice,
    },
    {
      name: "over-allocated", total: 500,
      run: (ctx: CheckoutContext) => { addPaymentRow(ctx); paymentRows(ctx)[1]!.amount = "50"; },
      error: paymentErrors.overAllocated,
    },
    {
      name: "under-allocated", total: 500, mode: "Card" as PaymentMode,
      run: (ctx: CheckoutContext) => type(ctx, 0, "300"),
      error: paymentErrors.underAllocated,
    },
    {
      name: "cash collected below the cash rows", total: 500,
      run: (ctx: CheckoutContext) => { type(ctx, 0, "300"); addPaymentRow(ctx); setCashCollectedInput(ctx, "200"); },
      error: paymentErrors.cashShort,
    },
    { name: "a clean entry", total: 500, run: () => undefined, error: null },
  ])("$name", ({ total, credit, mode, run, error }) => {
    const ctx = entry(total, mode ?? "Cash", credit ?? null);
    run(ctx as CheckoutContext);
    expect(paymentEntryError(ctx)).toBe(error);
  });

  it("is null while the entry is closed", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    expect(paymentEntryError(ctx)).toBeNull();
  });
});

describe("exchange credit", () => {
  it("credit above the bill: one locked row for the whole bill and the rest refunded", () => {
    const ctx = entry(500, "Cash", 800);
    expect(view(ctx)).toEqual(["Exchange 500.00"]);
    expect(remainingExchangeCredit(ctx)).toBe(300);
    expect(paymentConfirmLabel(ctx)).toBe("Record Exchange Sale");
    expect(paymentEntryError(ctx)).toBeNull();
  });

  it("credit below the bill: the locked row cannot be removed, retyped or switched", () => {
    const ctx = entry(500, "UPI", 200);
    expect(view(ctx)).toEqual(["Exchange 200.00", "UPI 300.00"]);
    const locked = paymentRows(ctx)[0]!;
    expect([locked.referenceNo, locked.notes]).toEqual(["SR-0004", "Auto applied from exchange credit"]);
    removePaymentRow(ctx, locked.entryKey);
    setPaymentRowAmount(ctx, locked.entryKey, "100");
    setPaymentRowMode(ctx, locked.entryKey, "Cash");
    setPaymentRowReference(ctx, locked.entryKey, "mine");
    setPaymentRowMode(ctx, paymentRows(ctx)[1]!.entryKey, "Exchange");
    expect(view(ctx)).toEqual(["Exchange 200.00", "UPI 300.00"]);
    expect(paymentRows(ctx)[0]!.referenceNo).toBe("SR-0004");
    expect(remainingExchangeCredit(ctx)).toBe(0);
    expect(summarizePayments(ctx).displayMode).toBe("Split Payment");
  });
});

describe("clamps", () => {
  function billing(maxPercent: number, mode: "overall_only" | "item_only" | "both" = "both"): CheckoutContext {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.posMaxDiscountPercent = maxPercent;
    ctx.state.posDiscountMode = mode;
    ctx.state.cart = [
      line({ lineId: "a", quantity: 1, rate: 600, itemDiscountType: "amount", itemDiscountValue: 60 }),
      line({ lineId: "b", quantity: 4, rate: 100 }),
    ];
    return ctx;
  }

  it.each([
    { name: "bill amount capped by what item discounts leave", mode: "both" as const, type: "amount" as const, value: 500, expected: 40 },
    { name: "bill percent capped at the maximum", mode: "both" as const, type: "percent" as const, value: 25, expected: 10 },
    { name: "item discounts off: the whole allowance", mode: "overall_only" as const, type: "amount" as const, value: 500, expected: 100 },
    { name: "negative and unreadable become 0", mode: "both" as const, type: "amount" as const, value: "-abc", expected: 0 },
  ])("$name", ({ mode, type: discountType, value, expected }) => {
    const ctx = billing(10, mode);
    ctx.state.overallDiscountType = discountType;
    expect(clampBillDiscount(ctx, value)).toBe(expected);
  });

  it("max bill discount is P% of the subtotal minus item discounts", () => {
    expect(maxBillDiscountAmount(billing(10))).toBe(40);
  });

  it.each([
    { value: 15, type: "percent", amount: undefined, expected: 10 },
    { value: 250, type: "amount", amount: 1000, expected: 100 },
    { value: 250, type: "amount", amount: undefined, expected: 250 },
    { value: -5, type: "amount", amount: 1000, expected: 0 },
  ])("line discount $value $type on $amount -> $expected", ({ value, type: discountType, amount, expected }) => {
    expect(clampLineDiscount(billing(10), value, discountType, amount)).toBe(expected);
  });

  it.each([
    { name: "per-bill limit in points", balance: 400, max: 250, perPoint: 1, points: 300, expected: 250 },
    { name: "never above the balance", balance: 120, max: 250, perPoint: 1, points: 300, expected: 120 },
    { name: "fractional points floored", balance: 400, max: 250, perPoint: 1, points: 99.9, expected: 99 },
    { name: "the limit counts points whatever a point is worth", balance: 400, max: 250, perPoint: 2, points: 300, expected: 250 },
    { name: "no per-bill limit: the balance", balance: 400, max: 0, perPoint: 1, points: 1000, expected: 400 },
    { name: "walk-in customer", balance: 400, max: 250, perPoint: 1, points: 100, expected: 0, walkIn: true },
  ])("loyalty: $name", ({ balance, max, perPoint, points, expected, walkIn }) => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.loyaltyEnabled = true;
    ctx.state.loyaltyMaxRedeemPerBill = max;
    ctx.state.loyaltyRedeemValuePerPoint = perPoint;
    ctx.state.customers[0]!.loyaltyPointsBalance = balance;
    if (walkIn) ctx.state.selectedCustomerId = 1;
    expect(clampRedeemPoints(ctx, points)).toBe(expected);
  });
});
