import { describe, expect, it } from "vitest";
import {
  computeDiscount,
  computeLineTax,
  formatMoney,
  formatMoneyInput,
  formatPoints,
  formatTrimmedNumber,
  parseMoneyInput,
  priceExcludingGst,
  roundMoney,
} from "./money";

describe("roundMoney", () => {
  it.each([
    [0.125, 0.13],
    [-0.125, -0.12],
    [1.005, 1.0],
    [2.675, 2.68],
    [10, 10],
    [-0.004, 0],
    [-0.001, 0],
  ])("%s -> %s", (input, expected) => {
    expect(roundMoney(input)).toBe(expected);
  });

  it("never returns negative zero", () => {
    for (const v of [-0, -0.004, -0.0049, -1e-9]) expect(Object.is(roundMoney(v), -0)).toBe(false);
  });
});

describe("formatMoney", () => {
  it.each([
    [123456, "₹1,23,456.00"],
    [0, "₹0.00"],
    [1234567.891, "₹12,34,567.89"],
    [-0, "₹0.00"],
    [-0.004, "₹0.00"],
    [-12.5, "-₹12.50"],
    [Number.NaN, "₹0.00"],
  ])("%s -> %s", (input, expected) => {
    expect(formatMoney(input)).toBe(expected);
  });
});

describe("typed amounts", () => {
  it.each([
    ["1,250.50", 1250.5],
    ["abc", 0],
    [".", 0],
    ["", 0],
    [null, 0],
    ["1.2.3", 1.23],
    ["₹ 99.999", 100],
    [42, 42],
  ])("parseMoneyInput(%j) = %s", (input, expected) => {
    expect(parseMoneyInput(input)).toBe(expected);
  });

  it.each([
    [12.5, "12.50"],
    [0, ""],
    [-3, ""],
    [0.004, ""],
  ])("formatMoneyInput(%s) = %j", (input, expected) => {
    expect(formatMoneyInput(input)).toBe(expected);
  });

  it.each([
    [2, "2"],
    [2.5, "2.5"],
    [2.25, "2.25"],
    [2.004, "2"],
    [-0.001, "0"],
  ])("formatTrimmedNumber(%s) = %s", (input, expected) => {
    expect(formatTrimmedNumber(input)).toBe(expected);
  });

  it.each([
    [123456.6, "1,23,457"],
    [-5, "0"],
    ["x", "0"],
  ])("formatPoints(%j) = %s", (input, expected) => {
    expect(formatPoints(input)).toBe(expected);
  });

  it("priceExcludingGst", () => {
    expect(priceExcludingGst(112, 12)).toBe(100);
    expect(priceExcludingGst(50.005, 0)).toBe(50.01);
  });
});

describe("computeLineTax", () => {
  it.each([
    // amount, rate, inclusive, taxable, gst, total
    [81, 12, true, 72.32, 8.68, 81],
    [54, 5, true, 51.43, 2.57, 54],
    [81, 12, false, 81, 9.72, 90.72],
    [54, 5, false, 54, 2.7, 56.7],
    [30, 12, true, 26.79, 3.21, 30],
    [30, 12, false, 30, 3.6, 33.6],
    [100, 0, true, 100, 0, 100],
    [0, 18, false, 0, 0, 0],
    [-5, 18, false, 0, 0, 0],
  ])("%s at %s%% inclusive=%s", (amount, rate, inclusive, taxableAmount, gstAmount, total) => {
    expect(computeLineTax(amount, rate, inclusive)).toEqual({ taxableAmount, gstAmount, total });
  });
});

describe("computeDiscount", () => {
  it.each([
    // base, value, type, maxPercent, cap, amount, value
    [100, 10, "percent", 100, Infinity, 10, 10],
    [100, 60, "percent", 50, Infinity, 50, 50],
    [100, 30, "amount", 20, Infinity, 20, 20],
    [100, 30, "amount", 100, 12.5, 12.5, 12.5],
    [195, 50, "percent", 10, 15, 15, 10],
    [100, 10, "bogus", 100, Infinity, 10, 10],
    [0, 10, "percent", 100, Infinity, 0, 0],
    [100, -5, "amount", 100, Infinity, 0, 0],
    [100, 10, "percent", 150, Infinity, 10, 10],
    [100, 10, "percent", -5, Infinity, 0, 0],
  ])("base %s value %s %s max %s cap %s", (base, value, type, maxPercent, cap, amount, used) => {
    const d = computeDiscount(base, value, type, maxPercent, cap);
    expect(d.amount).toBe(amount);
    expect(d.value).toBe(used);
    expect(d.type).toBe(type === "amount" ? "amount" : "percent");
  });

  it("treats a missing value as no discount", () => {
    expect(computeDiscount(100, undefined, "percent")).toEqual({ amount: 0, value: 0, type: "percent" });
    expect(computeDiscount(100, null, "amount")).toEqual({ amount: 0, value: 0, type: "amount" });
  });
});
