import { describe, expect, it } from "vitest";
import { createAppVariables } from "../state/appVariables";
import {
  allReturnRowsSelected,
  chosenQuantity,
  returnSelectionTotals,
  selectedReturnLines,
  setReturnQuantity,
  toggleAllReturnRows,
  toggleReturnRow,
} from "./selection";
import { preview, previewItem } from "./testing/harness";

function form(items = [previewItem()]) {
  const vars = createAppVariables({ tenantTimeZone: "UTC" });
  vars.salesReturnPreview = preview(items);
  return vars;
}

describe("return amounts", () => {
  it.each([
    // prices include GST: the value is quantity x unit price, split into taxable value and GST
    [true, 2, 112, 12, { taxableAmount: 200, gstAmount: 24, totalAmount: 224 }],
    // prices exclude GST: GST goes on top of quantity x unit price
    [false, 2, 112, 12, { taxableAmount: 224, gstAmount: 26.88, totalAmount: 250.88 }],
    [true, 3, 10, 12, { taxableAmount: 26.79, gstAmount: 3.21, totalAmount: 30 }],
    [false, 1, 45.5, 0, { taxableAmount: 45.5, gstAmount: 0, totalAmount: 45.5 }],
  ])("prices include GST %s: %i at %f with %i %% GST", (include, quantity, unitPrice, gst, expected) => {
    const vars = form([previewItem({ unit_price: unitPrice, gst_percent: gst })]);
    setReturnQuantity(vars, 1, String(quantity));
    const lines = selectedReturnLines(vars, include);
    expect(lines.map(({ taxableAmount, gstAmount, totalAmount }) => ({ taxableAmount, gstAmount, totalAmount }))).toEqual([expected]);
    expect(returnSelectionTotals(lines)).toEqual({ itemCount: 1, quantityTotal: quantity, ...expected });
  });

  it("sums several rows and leaves rows without a quantity out", () => {
    const vars = form([previewItem(), previewItem({ sale_item_id: 2, unit_price: 30, gst_percent: 5 }), previewItem({ sale_item_id: 3 })]);
    setReturnQuantity(vars, 1, "1");
    setReturnQuantity(vars, 2, "3");
    const lines = selectedReturnLines(vars, true);
    expect(lines.map((l) => l.item.sale_item_id)).toEqual([1, 2]);
    expect(returnSelectionTotals(lines)).toEqual({ itemCount: 2, quantityTotal: 4, taxableAmount: 185.71, gstAmount: 16.29, totalAmount: 202 });
  });
});

describe("typed quantities", () => {
  it.each([
    ["2.7", 2],
    ["9", 5],
    ["-3", 0],
    ["abc", 0],
    ["", 0],
    ["4", 4],
  ])("typing %j into a row that allows 5 chooses %i", (typed, chosen) => {
    const vars = form();
    expect(setReturnQuantity(vars, 1, typed)).toBe(true);
    expect(chosenQuantity(vars, 1)).toBe(chosen);
  });

  it("ignores a disabled row and a row that is not on the invoice", () => {
    const vars = form([previewItem({ disabled: true, max_quantity: 0 })]);
    expect(setReturnQuantity(vars, 1, "2")).toBe(false);
    expect(setReturnQuantity(vars, 99, "2")).toBe(false);
    expect(toggleReturnRow(vars, 1, true)).toBe(false);
    expect(vars.salesReturnQuantities).toEqual({});
  });

  it("a quantity kept from before a smaller preview counts only up to the new maximum", () => {
    const vars = form();
    setReturnQuantity(vars, 1, "4");
    vars.salesReturnPreview = preview([previewItem({ max_quantity: 1, remaining_quantity: 1 })]);
    expect(selectedReturnLines(vars, true).map((l) => l.quantity)).toEqual([1]);
  });
});

describe("row and header checkboxes", () => {
  it("the header selects every returnable row at its maximum and leaves disabled rows at 0", () => {
    const vars = form([
      previewItem({ sale_item_id: 1, max_quantity: 5 }),
      previewItem({ sale_item_id: 2, disabled: true, max_quantity: 3 }),
      previewItem({ sale_item_id: 3, max_quantity: 0 }),
      previewItem({ sale_item_id: 4, max_quantity: 2 }),
    ]);
    expect(allReturnRowsSelected(vars)).toBe(false);
    toggleAllReturnRows(vars, true);
    expect(vars.salesReturnQuantities).toEqual({ 1: 5, 2: 0, 3: 0, 4: 2 });
    expect(allReturnRowsSelected(vars)).toBe(true);
    toggleReturnRow(vars, 4, false);
    expect(allReturnRowsSelected(vars)).toBe(false);
    toggleAllReturnRows(vars, false);
    expect(Object.values(vars.salesReturnQuantities)).toEqual([0, 0, 0, 0]);
  });

  it("nothing counts as all selected when no row can be returned", () => {
    expect(allReturnRowsSelected(form([previewItem({ disabled: true })]))).toBe(false);
  });
});
