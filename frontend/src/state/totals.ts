// Discount modes, loyalty and the bill totals with the discounts shared over the lines.
import { clampPercent, computeDiscount, computeLineTax, roundMoney, toFiniteNumber } from "./money";
import type { CartLine, CartTotals, Customer, DiscountMode, DiscountType, LineBreakdown, SaleTotals } from "./types";

export function normalizeDiscountMode(value: unknown): DiscountMode {
  return value === "item_only" || value === "both" ? value : "overall_only";
}

export function allowsBillDiscount(state: { posDiscountMode: unknown }): boolean {
  return normalizeDiscountMode(state.posDiscountMode) !== "item_only";
}

export function allowsItemDiscount(state: { posDiscountMode: unknown }): boolean {
  return normalizeDiscountMode(state.posDiscountMode) !== "overall_only";
}

export interface LoyaltyState {
  loyaltyEnabled: boolean;
  selectedCustomerId: number | null;
  customers: readonly Pick<Customer, "id" | "isDefault">[];
  loyaltyRedeemValuePerPoint: number;
  loyaltyEarnAmountPerPoint: number;
  loyaltyMinimumBillAmount: number;
}

export function isLoyaltyApplicable(state: Pick<LoyaltyState, "loyaltyEnabled" | "selectedCustomerId" | "customers">): boolean {
  if (state.loyaltyEnabled !== true || state.selectedCustomerId === null || state.selectedCustomerId === undefined) {
    return false;
  }
  const customer = state.customers.find((c) => c.id === state.selectedCustomerId);
  return customer !== undefined && !customer.isDefault;
}

/** A per-point setting where 0 or a missing value means the default. */
function perPoint(value: unknown, fallback: number): number {
  const n = toFiniteNumber(value);
  return Math.max(0.01, n === 0 ? fallback : n);
}

export function loyaltyRedeemValue(points: unknown, state: LoyaltyState): number {
  if (!isLoyaltyApplicable(state)) return 0;
  const whole = Math.max(0, Math.floor(toFiniteNumber(points)));
  return roundMoney(whole * perPoint(state.loyaltyRedeemValuePerPoint, 1));
}

export function loyaltyPointsEarned(total: number, state: LoyaltyState): number {
  if (!isLoyaltyApplicable(state)) return 0;
  const t = roundMoney(Math.max(0, toFiniteNumber(total)));
  if (t < Math.max(0, toFiniteNumber(state.loyaltyMinimumBillAmount))) return 0;
  return Math.max(0, Math.floor(t / perPoint(state.loyaltyEarnAmountPerPoint, 100)));
}

/**
 * Most points one bill may redeem. The per-bill setting is a number of points;
 * 0 means no per-bill limit (the customer's balance still applies where points are entered).
 */
export function maxRedeemPointsPerBill(state: { loyaltyMaxRedeemPerBill: number }): number | null {
  const n = Math.floor(Math.max(0, toFiniteNumber(state.loyaltyMaxRedeemPerBill)));
  return n > 0 ? n : null;
}

export type TotalsLine = Pick<CartLine, "lineId" | "quantity" | "rate" | "gstRate" | "itemDiscountType" | "itemDiscountValue">;

export interface TotalsState extends LoyaltyState {
  cart: readonly TotalsLine[];
  posDiscountMode: DiscountMode | string;
  posMaxDiscountPercent: number;
  posPricesIncludeGst: boolean;
  overallDiscountType: DiscountType | string;
  overallDiscountValue: number;
  loyaltyRedeemPoints: number;
}

interface Share {
  afterItem: number;
  bill: number;
  loyalty: number;
}

/**
 * Spreads the bill and loyalty discounts over the lines in proportion to their
 * amount after item discounts. Every share is capped by what is still left, and
 * whatever rounding or a small last line could not take is handed to the latest
 * lines with room, so the shares always add up to the two discounts exactly.
 */
function shareDiscounts(shares: Share[], afterItems: number, billDiscount: number, loyaltyDiscount: number): void {
  let lastPositive = -1;
  for (let i = shares.length - 1; i >= 0; i -= 1) {
    if (shares[i].afterItem > 0) {
      lastPositive = i;
      break;
    }
  }
  if (lastPositive < 0) return;
  let billLeft = billDiscount;
  let loyaltyLeft = loyaltyDiscount;
  for (let i = 0; i <= lastPositive; i += 1) {
    const s = shares[i];
    if (s.afterItem <= 0) continue;
    let bill: number;
    let loyalty: number;
    if (i === lastPositive) {
      bill = billLeft;
      loyalty = loyaltyLeft;
    } else {
      const q = s.afterItem / afterItems;
      bill = Math.min(roundMoney(billDiscount * q), billLeft);
      loyalty = Math.min(roundMoney(loyaltyDiscount * q), loyaltyLeft);
    }
    bill = Math.min(bill, s.afterItem);
    loyalty = Math.min(loyalty, roundMoney(Math.max(0, s.afterItem - bill)));
    s.bill = bill;
    s.loyalty = loyalty;
    billLeft = roundMoney(Math.max(0, billLeft - bill));
    loyaltyLeft = roundMoney(Math.max(0, loyaltyLeft - loyalty));
  }
  for (let i = lastPositive; i >= 0 && (billLeft > 0 || loyaltyLeft > 0); i -= 1) {
    const s = shares[i];
    if (s.afterItem <= 0) continue;
    let room = roundMoney(s.afterItem - s.bill - s.loyalty);
    if (room <= 0) continue;
    const addBill = Math.min(room, billLeft);
    s.bill = roundMoney(s.bill + addBill);
    billLeft = roundMoney(billLeft - addBill);
    room = roundMoney(room - addBill);
    const addLoyalty = Math.min(room, loyaltyLeft);
    s.loyalty = roundMoney(s.loyalty + addLoyalty);
    loyaltyLeft = roundMoney(loyaltyLeft - addLoyalty);
  }
}

/** The one source of bill totals, GST and discount shares. */
export function computeCartTotals(state: TotalsState): CartTotals {
  const pct = clampPercent(state.posMaxDiscountPercent);
  const itemAllowed = allowsItemDiscount(state);
  const lines = state.cart;
  const lineSubtotals: number[] = new Array(lines.length);
  const manual: number[] = new Array(lines.length);
  const shares: Share[] = new Array(lines.length);
  let subtotalSum = 0;
  let itemSum = 0;
  let afterSum = 0;
  let quantitySum = 0;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const quantity = toFiniteNumber(line.quantity);
    const lineSubtotal = roundMoney(quantity * toFiniteNumber(line.rate));
    const d = computeDiscount(lineSubtotal, toFiniteNumber(line.itemDiscountValue), line.itemDiscountType, pct);
    const manualDiscountAmount = itemAllowed ? d.amount : 0;
    const afterItem = roundMoney(Math.max(0, lineSubtotal - manualDiscountAmount));
    lineSubtotals[i] = lineSubtotal;
    manual[i] = manualDiscountAmount;
    shares[i] = { afterItem, bill: 0, loyalty: 0 };
    subtotalSum += lineSubtotal;
    itemSum += manualDiscountAmount;
    afterSum += afterItem;
    quantitySum += quantity;
  }
  const subtotal = roundMoney(subtotalSum);
  const itemDiscounts = roundMoney(itemSum);
  const afterItems = roundMoney(afterSum);
  const capAll = roundMoney((subtotal * pct) / 100);
  const billRoom = roundMoney(Math.max(0, capAll - itemDiscounts));
  const billDiscount = allowsBillDiscount(state)
    ? computeDiscount(afterItems, toFiniteNumber(state.overallDiscountValue), state.overallDiscountType, pct, billRoom).amount
    : 0;
  const redeemPoints = Math.max(0, toFiniteNumber(state.loyaltyRedeemPoints));
  const loyaltyDiscount = roundMoney(
    Math.min(Math.max(0, afterItems - billDiscount), loyaltyRedeemValue(redeemPoints, state)),
  );
  shareDiscounts(shares, afterItems, billDiscount, loyaltyDiscount);

  const lineBreakdownById: Record<string, LineBreakdown> = {};
  let taxableSum = 0;
  let gstSum = 0;
  for (let i = 0; i < lines.length; i += 1) {
    const s = shares[i];
    const totalDiscountAmount = roundMoney(manual[i] + s.bill + s.loyalty);
    const net = roundMoney(Math.max(0, lineSubtotals[i] - totalDiscountAmount));
    const tax = computeLineTax(net, toFiniteNumber(lines[i].gstRate), state.posPricesIncludeGst);
    taxableSum += tax.taxableAmount;
    gstSum += tax.gstAmount;
    lineBreakdownById[lines[i].lineId] = {
      lineSubtotal: lineSubtotals[i],
      manualDiscountAmount: manual[i],
      overallDiscountShare: s.bill,
      loyaltyDiscountShare: s.loyalty,
      totalDiscountAmount,
      taxableAmount: tax.taxableAmount,
      gstAmount: tax.gstAmount,
      lineTotal: tax.total,
    };
  }
  const taxableValue = roundMoney(taxableSum);
  const gstAmount = roundMoney(gstSum);
  return {
    subtotal,
    itemDiscountAmount: itemDiscounts,
    billDiscount,
    billDiscountAmount: roundMoney(itemDiscounts + billDiscount),
    loyaltyDiscount,
    discountAmount: roundMoney(itemDiscounts + billDiscount + loyaltyDiscount),
    taxableValue,
    gstAmount,
    total: roundMoney(taxableValue + gstAmount),
    summaryQuantity: roundMoney(quantitySum),
    summaryItemCount: lines.length,
    lineBreakdownById,
  };
}

/** The stored form of the totals: everything but the breakdown. */
export function toSaleTotals(totals: CartTotals): SaleTotals {
  return {
    subtotal: totals.subtotal,
    itemDiscountAmount: totals.itemDiscountAmount,
    billDiscount: totals.billDiscount,
    billDiscountAmount: totals.billDiscountAmount,
    loyaltyDiscount: totals.loyaltyDiscount,
    discountAmount: totals.discountAmount,
    taxableValue: totals.taxableValue,
    gstAmount: totals.gstAmount,
    total: totals.total,
    summaryItemCount: totals.summaryItemCount,
    summaryQuantity: totals.summaryQuantity,
  };
}
