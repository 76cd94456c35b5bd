import { describe, expect, it } from "vitest";
import { roundMoney } from "./money";
import {
  allowsBillDiscount,
  allowsItemDiscount,
  computeCartTotals,
  isLoyaltyApplicable,
  loyaltyPointsEarned,
  loyaltyRedeemValue,
  maxRedeemPointsPerBill,
  normalizeDiscountMode,
  toSaleTotals,
  type TotalsLine,
  type TotalsState,
} from "./totals";

const customers = [
  { id: 1, isDefault: true },
  { id: 2, isDefault: false },
];

function line(lineId: string, quantity: number, rate: number, gstRate = 0, itemDiscountValue = 0, itemDiscountType: "percent" | "amount" = "percent"): TotalsLine {
  return { lineId, quantity, rate, gstRate, itemDiscountType, itemDiscountValue };
}

function state(over: Partial<TotalsState>): TotalsState {
  return {
    cart: [],
    posDiscountMode: "both",
    posMaxDiscountPercent: 100,
    posPricesIncludeGst: true,
    overallDiscountType: "percent",
    overallDiscountValue: 0,
    loyaltyRedeemPoints: 0,
    loyaltyEnabled: true,
    selectedCustomerId: 2,
    customers,
    loyaltyRedeemValuePerPoint: 1,
    loyaltyEarnAmountPerPoint: 100,
    loyaltyMinimumBillAmount: 0,
    ...over,
  };
}

const workedCart = [line("A", 2, 50, 12, 10), line("B", 1, 60, 5)];
const worked = { cart: workedCart, overallDiscountType: "amount", overallDiscountValue: 10, loyaltyRedeemPoints: 5 } as const;

describe("computeCartTotals", () => {
  it("reproduces the inclusive worked example to the paisa", () => {
    const t = computeCartTotals(state(worked));
    expect(toSaleTotals(t)).toEqual({
      subtotal: 160,
      itemDiscountAmount: 10,
      billDiscount: 10,
      billDiscountAmount: 20,
      loyaltyDiscount: 5,
      discountAmount: 25,
      taxableValue: 123.75,
      gstAmount: 11.25,
      total: 135,
      summaryItemCount: 2,
      summaryQuantity: 3,
    });
    expect(t.lineBreakdownById.A).toEqual({
      lineSubtotal: 100,
      manualDiscountAmount: 10,
      overallDiscountShare: 6,
      loyaltyDiscountShare: 3,
      totalDiscountAmount: 19,
      taxableAmount: 72.32,
      gstAmount: 8.68,
      lineTotal: 81,
    });
    expect(t.lineBreakdownById.B).toMatchObject({ overallDiscountShare: 4, loyaltyDiscountShare: 2, taxableAmount: 51.43, gstAmount: 2.57 });
  });

  it("reproduces the exclusive worked example", () => {
    const t = computeCartTotals(state({ ...worked, posPricesIncludeGst: false }));
    expect([t.taxableValue, t.gstAmount, t.total]).toEqual([135, 12.42, 147.42]);
    expect([t.lineBreakdownById.A.gstAmount, t.lineBreakdownById.B.gstAmount]).toEqual([9.72, 2.7]);
  });

  it("gives zeros for an empty cart", () => {
    const t = computeCartTotals(state({ overallDiscountValue: 50, loyaltyRedeemPoints: 10 }));
    expect(t).toMatchObject({ subtotal: 0, billDiscount: 0, loyaltyDiscount: 0, total: 0, summaryItemCount: 0, summaryQuantity: 0 });
    expect(t.lineBreakdownById).toEqual({});
  });

  it("keeps item plus bill discount within the percentage cap", () => {
    const t = computeCartTotals(
      state({ cart: [line("A", 1, 100, 0, 5), line("B", 1, 100)], posMaxDiscountPercent: 10, overallDiscountValue: 50 }),
    );
    expect([t.itemDiscountAmount, t.billDiscount, t.billDiscountAmount]).toEqual([5, 15, 20]);
    expect([t.lineBreakdownById.A.overallDiscountShare, t.lineBreakdownById.B.overallDiscountShare]).toEqual([7.31, 7.69]);
  });

  it("limits the bill discount to the bill and then leaves no room for loyalty", () => {
    const t = computeCartTotals(
      state({ cart: [line("A", 1, 80)], overallDiscountType: "amount", overallDiscountValue: 500, loyaltyRedeemPoints: 20 }),
    );
    expect([t.billDiscount, t.loyaltyDiscount, t.total]).toEqual([80, 0, 0]);
  });

  it.each([
    ["overall_only", 0, 10],
    ["item_only", 10, 0],
    ["both", 10, 10],
  ])("mode %s counts item %s and bill %s", (mode, item, bill) => {
    const t = computeCartTotals(
      state({ cart: [line("A", 1, 110, 0, 10, "amount")], posDiscountMode: mode, overallDiscountType: "amount", overallDiscountValue: 10 }),
    );
    expect([t.itemDiscountAmount, t.billDiscount]).toEqual([item, bill]);
  });

  it("gives fully discounted lines no share and lets the last positive line take the rest", () => {
    const t = computeCartTotals(
      state({
        cart: [line("A", 1, 30), line("B", 1, 70), line("C", 1, 40, 0, 100), line("D", 2, 5, 0, 10, "amount")],
        overallDiscountType: "amount",
        overallDiscountValue: 10,
      }),
    );
    expect(t.lineBreakdownById.C.overallDiscountShare).toBe(0);
    expect(t.lineBreakdownById.D.overallDiscountShare).toBe(0);
    expect(t.lineBreakdownById.A.overallDiscountShare + t.lineBreakdownById.B.overallDiscountShare).toBe(10);
    expect(t.lineBreakdownById.B.overallDiscountShare).toBe(7);
  });

  it("gives a zero GST line a total equal to its net", () => {
    const t = computeCartTotals(state({ cart: [line("A", 3, 12.5)] }));
    expect(t.lineBreakdownById.A).toMatchObject({ taxableAmount: 37.5, gstAmount: 0, lineTotal: 37.5 });
  });

  // Carts whose proportional shares, rounded per line, would overshoot or fall short of the discounts.
  it.each([
    ["six equal lines overshoot", [10, 10, 10, 10, 10, 10], 0.09, 0],
    ["three lines undershoot loyalty", [1.35, 1.96, 1.15], 2.46, 1.99],
    ["small last line", [0.66, 2.1, 2.41, 0.04], 4.92, 0.11],
    ["four lines", [1.82, 2.35, 1.74, 0.11], 5.34, 0.37],
    ["mixed", [0.54, 2.58, 0.6, 0.16], 2.46, 1.39],
    ["whole bill", [3.33, 3.33, 3.34], 6.67, 3.33],
  ])("shares add up exactly: %s", (_name, rates, bill, loyalty) => {
    const cart = rates.map((r, i) => line(`L${i}`, 1, r));
    const t = computeCartTotals(
      state({
        cart,
        overallDiscountType: "amount",
        overallDiscountValue: bill,
        loyaltyRedeemValuePerPoint: 0.01,
        loyaltyRedeemPoints: Math.round(loyalty * 100),
      }),
    );
    expect([t.billDiscount, t.loyaltyDiscount]).toEqual([bill, loyalty]);
    const rows = Object.values(t.lineBreakdownById);
    expect(roundMoney(rows.reduce((s, r) => s + r.overallDiscountShare, 0))).toBe(bill);
    expect(roundMoney(rows.reduce((s, r) => s + r.loyaltyDiscountShare, 0))).toBe(loyalty);
    for (const r of rows) expect(r.overallDiscountShare + r.loyaltyDiscountShare).toBeLessThanOrEqual(r.lineSubtotal);
    expect(t.total).toBe(roundMoney(t.subtotal - t.discountAmount));
    expect(t.taxableValue).toBe(roundMoney(rows.reduce((s, r) => s + r.taxableAmount, 0)));
  });
});

describe("discount modes", () => {
  it.each([
    ["item_only", "item_only", false, true],
    ["both", "both", true, true],
    ["overall_only", "overall_only", true, false],
    ["junk", "overall_only", true, false],
    [null, "overall_only", true, false],
  ])("%j", (input, mode, bill, item) => {
    expect(normalizeDiscountMode(input)).toBe(mode);
    expect(allowsBillDiscount({ posDiscountMode: input })).toBe(bill);
    expect(allowsItemDiscount({ posDiscountMode: input })).toBe(item);
  });
});

describe("loyalty", () => {
  it.each([
    ["default customer", { selectedCustomerId: 1 }],
    ["no customer", { selectedCustomerId: null }],
    ["unknown customer", { selectedCustomerId: 99 }],
    ["loyalty off", { loyaltyEnabled: false }],
  ])("is worth nothing for %s", (_name, over) => {
    const s = state(over);
    expect(isLoyaltyApplicable(s)).toBe(false);
    expect(loyaltyRedeemValue(500, s)).toBe(0);
    expect(loyaltyPointsEarned(10_000, s)).toBe(0);
    expect(computeCartTotals({ ...s, cart: [line("A", 1, 500)], loyaltyRedeemPoints: 50 }).loyaltyDiscount).toBe(0);
  });

  it.each([
    [5.9, 1, 5],
    [10, 0.5, 5],
    [10, 0, 10],
    [-3, 1, 0],
    [3, 0.001, 0.03],
  ])("%s points at %s a point are worth %s", (points, perPoint, value) => {
    expect(loyaltyRedeemValue(points, state({ loyaltyRedeemValuePerPoint: perPoint }))).toBe(value);
  });

  it.each([
    [99.99, 100, 100, 0],
    [100, 100, 100, 1],
    [450, 100, 100, 4],
    [450, 0, 0, 4],
    [450, 0, 50, 9],
  ])("a bill of %s with minimum %s and %s a point earns %s", (total, minimum, perPoint, earned) => {
    expect(loyaltyPointsEarned(total, state({ loyaltyMinimumBillAmount: minimum, loyaltyEarnAmountPerPoint: perPoint }))).toBe(earned);
  });

  it("reads the per-bill maximum as points", () => {
    expect(maxRedeemPointsPerBill({ loyaltyMaxRedeemPerBill: 250 })).toBe(250);
    expect(maxRedeemPointsPerBill({ loyaltyMaxRedeemPerBill: 0 })).toBeNull();
  });
});
