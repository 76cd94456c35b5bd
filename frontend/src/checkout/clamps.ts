// Limits on the bill's discount and loyalty inputs, and the party lookups of the bill.
import { clampPercent, computeDiscount, parseMoneyInput, roundMoney, toFiniteNumber } from "../state/money";
import type { PosState } from "../state/posState";
import { allowsItemDiscount, isLoyaltyApplicable, maxRedeemPointsPerBill } from "../state/totals";
import type { Customer, DiscountType, Doctor } from "../state/types";
import type { PaymentContext } from "./context";

type State = Pick<PaymentContext, "state">;

function readAmount(value: unknown): number {
  if (typeof value === "number") return Math.max(0, toFiniteNumber(value));
  return Math.max(0, parseMoneyInput(value));
}

function maxPercent(state: Pick<PosState, "posMaxDiscountPercent">): number {
  return clampPercent(state.posMaxDiscountPercent);
}

export function clampLineDiscount(ctx: State, value: unknown, type: DiscountType | string, lineAmount?: number): number {
  const v = readAmount(value);
  const p = maxPercent(ctx.state);
  if (type !== "amount") return roundMoney(Math.min(v, p));
  if (lineAmount === undefined || lineAmount === null || !Number.isFinite(lineAmount)) return roundMoney(v);
  return roundMoney(Math.min(v, (Math.max(0, lineAmount) * p) / 100));
}

/** Item and bill discounts together never exceed the maximum percent of the subtotal. */
export function maxBillDiscountAmount(ctx: State): number {
  const s = ctx.state;
  const p = maxPercent(s);
  const itemAllowed = allowsItemDiscount(s);
  let subtotal = 0;
  let items = 0;
  for (const line of s.cart) {
    const amount = Math.max(0, toFiniteNumber(line.quantity) * toFiniteNumber(line.rate));
    subtotal += amount;
    if (itemAllowed) items += computeDiscount(amount, line.itemDiscountValue, line.itemDiscountType, p).amount;
  }
  return roundMoney(Math.max(0, (subtotal * p) / 100 - items));
}

export function clampBillDiscount(ctx: State, value: unknown): number {
  const v = readAmount(value);
  if (ctx.state.overallDiscountType === "amount") return roundMoney(Math.min(v, maxBillDiscountAmount(ctx)));
  return roundMoney(Math.min(v, maxPercent(ctx.state)));
}

export function getSelectedCustomer(ctx: State): Customer | null {
  const id = ctx.state.selectedCustomerId;
  if (id === null || id === undefined) return null;
  return ctx.state.customers.find((customer) => customer.id === id) ?? null;
}

export function getSelectedDoctor(ctx: State): Doctor | null {
  const id = ctx.state.selectedDoctorId;
  if (id === null || id === undefined) return null;
  return ctx.state.doctors.find((doctor) => doctor.id === id) ?? null;
}

export function getDefaultCustomer(ctx: State): Customer | null {
  return ctx.state.customers.find((customer) => customer.isDefault) ?? null;
}

export function getDefaultDoctor(ctx: State): Doctor | null {
  return ctx.state.doctors.find((doctor) => doctor.isDefault) ?? null;
}

export function isLoyaltyActive(ctx: State): boolean {
  return isLoyaltyApplicable(ctx.state);
}

export function availableLoyaltyPoints(ctx: Pick<PaymentContext, "state" | "hooks">): number {
  if (!isLoyaltyActive(ctx)) return 0;
  const customer = getSelectedCustomer(ctx);
  if (!customer) return 0;
  const balance = Math.max(0, toFiniteNumber(customer.loyaltyPointsBalance));
  const returning = Math.max(0, toFiniteNumber(ctx.hooks.editedInvoiceRedeemedPoints?.(customer.id) ?? 0));
  return balance + returning;
}

export function shouldShowLoyalty(ctx: Pick<PaymentContext, "state" | "hooks">): boolean {
  return isLoyaltyActive(ctx) && (availableLoyaltyPoints(ctx) > 0 || toFiniteNumber(ctx.state.loyaltyRedeemPoints) > 0);
}

/** Whole points within the customer's balance and the per-bill limit (a number of points). */
export function clampRedeemPoints(ctx: Pick<PaymentContext, "state" | "hooks">, points: unknown): number {
  if (!isLoyaltyActive(ctx)) return 0;
  const available = availableLoyaltyPoints(ctx);
  const cap = maxRedeemPointsPerBill(ctx.state) ?? available;
  const limit = Math.min(available, Math.max(0, cap));
  return Math.max(0, Math.min(limit, Math.floor(toFiniteNumber(points))));
}
