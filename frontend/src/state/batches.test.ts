import { describe, expect, it } from "vitest";
import {
  collectReservedSerialUnitIds,
  hasMultiplePriceSets,
  hasOutdatedCatalogShape,
  isExpiredDate,
  isPharmacyMode,
  planFifoAllocation,
  productStockQuantity,
  sortBatchesFifo,
  tenantToday,
} from "./batches";
import type { CatalogProduct, ProductBatch } from "./types";

function batch(id: string | number, expiryDate: string, receivedAt?: string, availableQty = 5): ProductBatch {
  return { id, batchNo: `B${id}`, expiryDate, receivedAt, availableQty, sellingPrice: 10 };
}

describe("sortBatchesFifo", () => {
  it.each([
    ["earlier expiry first", [batch("x", "2026-06-30"), batch("y", "2026-03-31")], ["y", "x"]],
    ["equal expiry: received earlier first", [batch("x", "2026-03-31", "2025-02-01"), batch("y", "2026-03-31", "2025-01-01")], ["y", "x"]],
    ["no dates: numeric id order", [batch("b-10", ""), batch("b-2", ""), batch("b-9", "")], ["b-2", "b-9", "b-10"]],
    ["undated expiry last", [batch("u", ""), batch("d", "2099-12-31")], ["d", "u"]],
    ["unparsable expiry last", [batch("u", "soon"), batch("d", "2030-01-01")], ["d", "u"]],
    ["missing received after dated", [batch("n", "2026-03-31"), batch("r", "2026-03-31", "2025-05-05")], ["r", "n"]],
  ])("%s", (_name, input, order) => {
    const copy = [...input];
    expect(sortBatchesFifo(input).map((b) => b.id)).toEqual(order);
    expect(input).toEqual(copy);
  });
});

describe("tenantToday and expiry", () => {
  const evening = new Date("2024-07-22T20:00:00Z");
  it.each([
    ["Asia/Kolkata", evening, "2024-07-23"],
    ["UTC", evening, "2024-07-22"],
    ["America/New_York", evening, "2024-07-22"],
    ["Asia/Kolkata", new Date("2024-07-22T18:29:59Z"), "2024-07-22"],
    ["Asia/Kolkata", new Date("2024-07-22T18:30:00Z"), "2024-07-23"],
    ["America/New_York", new Date("2024-07-23T03:00:00Z"), "2024-07-22"],
    ["Not/AZone", evening, "2024-07-22"],
    ["", evening, "2024-07-22"],
  ])("%s at %s is %s", (zone, now, day) => {
    expect(tenantToday(zone, now)).toBe(day);
  });

  it("counts a batch expiring on the 22nd as expired in Kolkata at 20:00 UTC", () => {
    const today = tenantToday("Asia/Kolkata", evening);
    expect(isExpiredDate("2024-07-22", today)).toBe(true);
    expect(isExpiredDate("2024-07-22", tenantToday("UTC", evening))).toBe(false);
  });

  it.each([
    ["2024-07-22", false],
    ["2024-07-21", true],
    ["2024-07-21T00:00:00Z", false],
    ["", false],
    [null, false],
    ["21/07/2024", false],
  ])("isExpiredDate(%j) on 2024-07-22 is %s", (d, expired) => {
    expect(isExpiredDate(d, "2024-07-22")).toBe(expired);
  });
});

describe("hasMultiplePriceSets", () => {
  const b = (sellingPrice: unknown, packQty?: unknown) => ({ sellingPrice, packQty }) as Partial<ProductBatch>;
  it.each([
    ["34 and 34.00004", [b(34), b(34.00004)], false],
    ["34 and 34.0001", [b(34), b(34.0001)], true],
    ["pack 0 and missing", [b(10, 0), b(10)], false],
    ["pack 1 and 2", [b(10, 1), b(10, 2)], true],
    ["one batch", [b(10)], false],
    ["no batches", [], false],
  ])("%s", (_name, batches, multiple) => {
    expect(hasMultiplePriceSets(batches)).toBe(multiple);
  });
});

function product(over: Partial<CatalogProduct>): CatalogProduct {
  return {
    id: 1, sku: "", name: "P", genericName: "", composition: "", rxRequired: false, gstRate: 0, rackNo: "",
    packQty: 1, isLoose: false, unitLabel: "Unit", batches: [], ...over,
  };
}

describe("catalog shape and stock", () => {
  const full: ProductBatch = { id: 1, batchNo: "A", expiryDate: "", receivedAt: "", availableQty: 3, sellingPrice: 5, packQty: 1, gstPercent: 12, purchasePrice: 4, mrp: 6 };
  it.each([
    ["current", [product({ batches: [full] })], false],
    ["no receivedAt", [product({ batches: [{ ...full, receivedAt: undefined }] })], true],
    ["pack 0", [product({ batches: [{ ...full, packQty: 0 }] })], true],
    ["gst missing", [product({ batches: [{ ...full, gstPercent: undefined }] })], true],
    ["demo product", [product({ batches: [{ id: 1, batchNo: "A", expiryDate: "", availableQty: 1, sellingPrice: 1 }] })], true],
  ])("%s", (_name, catalog, outdated) => {
    expect(hasOutdatedCatalogShape(catalog)).toBe(outdated);
  });

  it("sums batches or counts serial units", () => {
    expect(productStockQuantity(product({ batches: [full, { ...full, availableQty: 4 }] }))).toBe(7);
    const serial = product({ stockTrackingMode: "serial", batches: [full] });
    expect(productStockQuantity(serial)).toBe(0);
  });

  it("is pharmacy mode for the industry or any batch-tracked product", () => {
    expect(isPharmacyMode("pharmacy", [])).toBe(true);
    expect(isPharmacyMode("music", [product({ stockTrackingMode: "serial" })])).toBe(false);
    expect(isPharmacyMode("music", [product({})])).toBe(true);
  });
});

describe("collectReservedSerialUnitIds", () => {
  it("reserves open sales of this store, other drafts and the cart", () => {
    const ids = collectReservedSerialUnitIds({
      storeId: 7,
      completedSales: [
        { status: "queued", storeId: 7, lines: [{ serialUnitIds: [1, "2", 0, -3, 2.5] }] },
        { status: "queued", storeId: 8, lines: [{ serialUnitIds: [10] }] },
        { status: "queued", storeId: 7, voidedAt: "2024-01-01T00:00:00.000Z", lines: [{ serialUnitIds: [11] }] },
        { status: "synced", storeId: 7, lines: [{ serialUnitIds: [12] }] },
        { status: "synced", storeId: 7, voidRequested: true, lines: [{ serialUnitId: 13 }] },
        { status: "failed", storeId: 7, lines: [{ serialUnitId: 14, serialUnitIds: [15] }] },
      ],
      draftLineGroups: [[{ serialUnitIds: [20] }], [{ serialUnitId: 21 }]],
      currentLines: [{ serialUnitIds: [30] }],
    });
    expect([...ids].sort((a, b) => a - b)).toEqual([1, 2, 13, 15, 20, 21, 30]);
  });
});

describe("planFifoAllocation", () => {
  it("takes earliest expiry first, skips expired and exhausted batches", () => {
    const batches = [batch("late", "2027-06-30", undefined, 10), batch("old", "2024-01-01", undefined, 10), batch("early", "2027-03-31", undefined, 5), batch("none", "2026-01-01", undefined, 0)];
    const plan = planFifoAllocation(batches, 8, "2025-01-01");
    expect(plan.takes.map((t) => [t.batch.id, t.take])).toEqual([["early", 5], ["late", 3]]);
    expect(plan.allocated).toBe(8);
    const partial = planFifoAllocation(batches, 30, "2025-01-01", (id) => (id === "early" ? 2 : 0));
    expect(partial.allocated).toBe(13);
  });
});
