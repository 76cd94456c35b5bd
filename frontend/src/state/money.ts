// Money: rupees as doubles, rounded to paise at every step.
import type { DiscountResult, DiscountType, LineTax } from "./types";

/** Number of a loose value; anything non-numeric or non-finite gives the fallback. */
export function toFiniteNumber(value: unknown, fallback = 0): number {
  if (value === null || value === undefined || typeof value === "boolean") return fallback;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/**
 * Nearest paisa, halves toward +infinity, no correction of representation error
 * (1.005 gives 1.00). Never returns -0; a non-finite amount counts as 0.
 */
export function roundMoney(value: number): number {
  const r = Math.round(value * 100) / 100;
  if (!Number.isFinite(r) || r === 0) return 0;
  return r;
}

const moneyFormat = new Intl.NumberFormat("en-IN", {
  style: "currency",
  currency: "INR",
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

/** Rupees for display, e.g. "₹1,23,456.00". Rounded first so it agrees with the stored amount. */
export function formatMoney(value: number): string {
  return moneyFormat.format(roundMoney(toFiniteNumber(value)));
}

/** Typed amount text to rupees: digits and the first dot count, everything else is dropped. */
export function parseMoneyInput(value: unknown): number {
  const text = value === null || value === undefined ? "" : String(value);
  const kept = text.replace(/[^0-9.]/g, "");
  if (kept === "") return 0;
  const dot = kept.indexOf(".");
  const normalised = dot < 0 ? kept : kept.slice(0, dot + 1) + kept.slice(dot + 1).replace(/\./g, "");
  const n = Number(normalised);
  if (!Number.isFinite(n)) return 0;
  return roundMoney(n);
}

export function formatMoneyInput(value: number): string {
  const r = roundMoney(toFiniteNumber(value));
  return r > 0 ? r.toFixed(2) : "";
}

/** At most two decimals without trailing zeros: "2", "2.5", "2.25". */
export function formatTrimmedNumber(value: number): string {
  return roundMoney(toFiniteNumber(value))
    .toFixed(2)
    .replace(/\.00$/, "")
    .replace(/(\.\d)0$/, "$1");
}

const pointsFormat = new Intl.NumberFormat("en-IN", { maximumFractionDigits: 0 });

export function formatPoints(value: unknown): string {
  const n = Math.max(0, Math.round(toFiniteNumber(value)));
  return pointsFormat.format(n);
}

export function priceExcludingGst(price: number, rate: number): number {
  const r = toFiniteNumber(rate);
  if (r <= 0) return roundMoney(toFiniteNumber(price));
  return roundMoney(toFiniteNumber(price) / (1 + r / 100));
}

export function lineDisplayAmount(taxable: number, lineTotal: number, pricesIncludeGst: boolean): number {
  return pricesIncludeGst ? roundMoney(lineTotal) : roundMoney(taxable);
}

/** GST of one line amount, prices inclusive or exclusive of tax. */
export function computeLineTax(amount: number, rate: number, pricesIncludeGst: boolean): LineTax {
  const c = roundMoney(Math.max(0, toFiniteNumber(amount)));
  const r = roundMoney(Math.max(0, toFiniteNumber(rate)));
  if (c <= 0 || r <= 0) return { taxableAmount: c, gstAmount: 0, total: c };
  if (pricesIncludeGst) {
    const gstAmount = roundMoney(c - (c * 100) / (100 + r));
    return { taxableAmount: roundMoney(c - gstAmount), gstAmount, total: c };
  }
  const gstAmount = roundMoney((c * r) / 100);
  return { taxableAmount: c, gstAmount, total: roundMoney(c + gstAmount) };
}

export function normalizeDiscountType(type: unknown): DiscountType {
  return type === "amount" ? "amount" : "percent";
}

/** Clamp to 0..100; a missing or non-finite maximum means no limit below 100. */
export function clampPercent(value: unknown): number {
  const n = toFiniteNumber(value, 100);
  return Math.min(100, Math.max(0, n));
}

/**
 * A discount on `base` under the percentage cap `maxPercent` and an absolute `cap`.
 * The result's `value` is what was actually applied (percent or rupees).
 */
export function computeDiscount(
  base: number,
  value: unknown,
  type: unknown,
  maxPercent: number = 100,
  cap: number = Number.POSITIVE_INFINITY,
): DiscountResult {
  const b = roundMoney(Math.max(0, toFiniteNumber(base)));
  const v = Math.max(0, toFiniteNumber(value));
  const t = normalizeDiscountType(type);
  const p = clampPercent(maxPercent);
  const capValue = typeof cap === "number" && !Number.isNaN(cap) ? cap : Number.POSITIVE_INFINITY;
  const allowance = roundMoney(Math.min(b, (b * p) / 100, Math.max(0, capValue)));
  if (b <= 0 || v <= 0) return { amount: 0, value: 0, type: t };
  if (t === "percent") {
    const used = Math.min(v, p);
    return { amount: roundMoney(Math.min(allowance, (b * used) / 100)), value: roundMoney(used), type: t };
  }
  const amount = roundMoney(Math.min(allowance, v));
  return { amount, value: amount, type: t };
}
