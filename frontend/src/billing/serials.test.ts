import { describe, expect, it } from "vitest";
import type { CartLine } from "../state/types";
import { makeBatchLine } from "./cartLines";
import { setLineQuantity } from "./cartActions";
import {
  addSerialUnitToBill,
  currentReservedSerialIds,
  matchSerialNumber,
  removeLineSerial,
  unreservedSerialCount,
  validateCartSerials,
} from "./serials";
import { createEmptyBillSnapshot } from "./snapshots";
import { batch, createHarness, product, queuedSale, serialProduct, unit } from "./testing/harness";

function guitarShop(pack = 1) {
  const guitar = serialProduct(
    1,
    [batch(11, { batchNo: "G-A", packQty: pack, availableQty: 2 }), batch(12, { batchNo: "G-B", packQty: pack, availableQty: 2 })],
    [unit(101, 11, "GT-001"), unit(102, 11, "GT-002"), unit(103, 11, "GT-003"), unit(104, 11, "GT-004"), unit(201, 12, "GT-201"), unit(301, 99, "GT-301")],
    { name: "Guitar", packQty: pack },
  );
  return createHarness({ catalog: [guitar] });
}

function serialLine(h: ReturnType<typeof createHarness>, ids: number[], fields: Partial<CartLine> = {}): CartLine {
  const item = h.ctx.state.catalog[0]!;
  const line = makeBatchLine(h.ctx, item, item.batches[0]!, { quantity: 1 });
  line.serialUnitIds = ids;
  line.serialNumbers = ids.map((id) => `S${id}`);
  line.serialUnitId = ids[0] ?? null;
  Object.assign(line, fields);
  return line;
}

describe("reserved serial units", () => {
  const cases: { name: string; setup(h: ReturnType<typeof createHarness>): void; reserved: boolean }[] = [
    { name: "a queued sale", setup: (h) => h.queue.push(queuedSale("queued", [101])), reserved: true },
    { name: "a failed sale", setup: (h) => h.queue.push(queuedSale("failed", [101])), reserved: true },
    { name: "a synced sale", setup: (h) => h.queue.push(queuedSale("synced", [101])), reserved: false },
    { name: "a synced sale with a pending void", setup: (h) => h.queue.push(queuedSale("synced", [101], { voidRequested: true })), reserved: true },
    { name: "a voided sale", setup: (h) => h.queue.push(queuedSale("queued", [101], { voidedAt: "2026-06-15T10:00:00.000Z" })), reserved: false },
    { name: "a sale of another store", setup: (h) => h.queue.push(queuedSale("queued", [101], { storeId: 8 })), reserved: false },
    {
      name: "another tab's draft",
      setup: (h) => {
        h.ctx.state.tabs.push({ id: "t2", label: "Bill 2" });
        h.ctx.billDrafts.set("t2", { ...createEmptyBillSnapshot(h.ctx), cart: [serialLine(h, [101])] });
      },
      reserved: true,
    },
    {
      name: "the active tab's own stored draft (the cart is what counts)",
      setup: (h) => h.ctx.billDrafts.set(h.ctx.state.activeTabId, { ...createEmptyBillSnapshot(h.ctx), cart: [serialLine(h, [101])] }),
      reserved: false,
    },
    { name: "the active cart", setup: (h) => h.ctx.state.cart.push(serialLine(h, [101])), reserved: true },
  ];

  it.each(cases)("$name", ({ setup, reserved }) => {
    const h = guitarShop();
    setup(h);
    expect(currentReservedSerialIds(h.ctx).has(101)).toBe(reserved);
    addSerialUnitToBill(h.ctx, 1, 101);
    expect(h.ctx.state.notice === "Serial number GT-001 is already reserved locally.").toBe(reserved);
  });

  it("leaves out the cart when asked and the sale being corrected", () => {
    const h = guitarShop();
    h.ctx.state.cart.push(serialLine(h, [102]));
    h.queue.push(queuedSale("queued", [101], { reference: "OFF-A" }));
    expect([...currentReservedSerialIds(h.ctx, false)]).toEqual([101]);
    expect([...currentReservedSerialIds(h.ctx, true, "OFF-A")]).toEqual([102]);
    expect(unreservedSerialCount(h.ctx, h.ctx.state.catalog[0]!)).toBe(4);
  });
});

describe("picking serial units", () => {
  it("fills a pack before another row may start, then makes a separate line", () => {
    const h = guitarShop(2);
    const { ctx, seen } = h;
    ctx.state.batchSearchByProductId = { "1": "GT" };
    addSerialUnitToBill(ctx, 1, 101);
    expect(ctx.state.cart.map((l) => [l.batchId, l.quantity, l.serialUnitIds])).toEqual([[11, 1, [101]]]);
    expect(ctx.state.notice).toBe("Guitar: select 1 more serial unit(s) to complete the pack.");
    expect(ctx.state.batchSearchByProductId).toEqual({});
    expect(seen.focus.at(-1)).toEqual({ kind: "batch-search", productId: 1 });
    expect(seen.pickerClosed).toBe(0);

    addSerialUnitToBill(ctx, 1, 201);
    expect(ctx.state.notice).toBe("Serial GT-201 belongs to Inv #12. Complete the current pack from Inv #11 first.");
    expect(seen.toasts.at(-1)?.tone).toBe("warning");

    addSerialUnitToBill(ctx, 1, 102);
    expect(ctx.state.cart[0]).toMatchObject({ quantity: 1, serialUnitId: 101, serialNumber: "GT-001", serialNumbers: ["GT-001", "GT-002"] });
    expect(ctx.state.notice).toBe("Guitar: 2 serial unit(s) ready for billing.");
    expect(seen.pickerClosed).toBe(1);

    addSerialUnitToBill(ctx, 1, 201);
    expect(ctx.state.cart.map((l) => l.batchId)).toEqual([11, 12]);
    expect(ctx.state.cart[1]).toMatchObject({ allocationMode: "manual", isLoose: false, fifoGroupId: null });
    expect(ctx.state.notice).toBe("Guitar: select 1 more serial unit(s) to complete the pack.");
  });

  it("says so when a single-unit pack lands on a new row beside other lines", () => {
    const { ctx } = guitarShop(1);
    addSerialUnitToBill(ctx, 1, 101);
    addSerialUnitToBill(ctx, 1, 201);
    expect(ctx.state.notice).toBe("Guitar: serial GT-201 added on a separate item line for Inv #12.");
  });

  it("ignores a typed quantity on a serial line", () => {
    const { ctx } = guitarShop(2);
    addSerialUnitToBill(ctx, 1, 101);
    addSerialUnitToBill(ctx, 1, 102);
    addSerialUnitToBill(ctx, 1, 103);
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 9);
    expect(ctx.state.cart[0]!.quantity).toBe(2);
  });

  it("refuses once the row's packs are all on the line", () => {
    const { ctx } = guitarShop(1);
    addSerialUnitToBill(ctx, 1, 101);
    addSerialUnitToBill(ctx, 1, 102);
    addSerialUnitToBill(ctx, 1, 103);
    expect(ctx.state.notice).toBe("Guitar has no more complete packs available in this inventory row.");
    expect(ctx.state.cart[0]!.serialUnitIds).toEqual([101, 102]);
  });

  it.each([
    ["an unknown unit", 999, "The selected serial number is no longer available in the local catalog."],
    ["a unit whose row is gone", 301, "Guitar has no available inventory layer for serial GT-301."],
  ])("refuses %s", (_, unitId, text) => {
    const { ctx } = guitarShop();
    addSerialUnitToBill(ctx, 1, unitId);
    expect(ctx.state.notice).toBe(text);
    expect(ctx.state.cart).toEqual([]);
  });

  it("refuses a product that is not serial-tracked", () => {
    const { ctx } = createHarness({ catalog: [product(1, [batch(1)])] });
    addSerialUnitToBill(ctx, 1, 1);
    expect(ctx.state.notice).toBe("The selected serial number is no longer available in the local catalog.");
  });

  it("drops units one by one and the empty line with the last", () => {
    const { ctx, seen } = guitarShop(2);
    addSerialUnitToBill(ctx, 1, 101);
    addSerialUnitToBill(ctx, 1, 102);
    const lineId = ctx.state.cart[0]!.lineId;
    removeLineSerial(ctx, lineId, 101);
    expect(ctx.state.cart[0]).toMatchObject({ serialUnitIds: [102], serialNumbers: ["GT-002"], serialUnitId: 102, quantity: 1 });
    expect(ctx.state.notice).toBe("Guitar: serial GT-001 removed. Select a replacement if the pack is incomplete.");

    removeLineSerial(ctx, lineId, 101);
    expect(seen.toasts.at(-1)).toEqual({ text: "That serial number is not selected on this item.", tone: "warning" });

    removeLineSerial(ctx, lineId, 102);
    expect(ctx.state.cart).toEqual([]);
    expect(ctx.state.notice).toBe("Guitar: serial GT-002 removed. The empty item line was removed.");
    expect(seen.toasts.at(-1)?.tone).toBe("info");

    removeLineSerial(ctx, lineId, 102);
    expect(seen.toasts.at(-1)?.text).toBe("The serial selection for this item is no longer available.");
  });
});

describe("matchSerialNumber", () => {
  it("finds one unreserved unit by its number typed loosely", () => {
    const h = guitarShop();
    expect(matchSerialNumber(h.ctx, "  gt- 002 ")?.serial.id).toBe(102);
    h.ctx.state.cart.push(serialLine(h, [102]));
    expect(matchSerialNumber(h.ctx, "GT-002")).toBeNull();
    expect(matchSerialNumber(h.ctx, "   ")).toBeNull();
  });

  it("matches the number as printed when the server's normalised form drops its punctuation", () => {
    const h = guitarShop();
    const stored = h.ctx.state.catalog[0]?.musical?.availableSerialUnits?.find((u) => u.id === 102);
    if (!stored) throw new Error("fixture changed");
    stored.normalizedSerial = "GT002";
    expect(matchSerialNumber(h.ctx, "GT-002")?.serial.id).toBe(102);
    expect(matchSerialNumber(h.ctx, "gt 002")?.serial.id).toBe(102);
  });

  it("gives nothing when two products carry the number", () => {
    const h = guitarShop();
    h.ctx.state.catalog.push(serialProduct(2, [batch(21)], [unit(501, 21, "GT-001")]));
    expect(matchSerialNumber(h.ctx, "gt-001")).toBeNull();
    expect(matchSerialNumber(h.ctx, "gt-001", 2)?.product.id).toBe(2);
  });
});

describe("validateCartSerials", () => {
  it.each<[string, (h: ReturnType<typeof createHarness>) => void, string | null]>([
    ["a sound bill", (h) => h.ctx.state.cart.push(serialLine(h, [101]), serialLine(h, [102])), null],
    [
      "serials on an untracked product",
      (h) => {
        h.ctx.state.catalog.push(product(2, [batch(1)], { name: "Strings" }));
        h.ctx.state.cart.push(serialLine(h, [101], { productId: 2, productName: "Strings" }));
      },
      "Strings is not configured for serial-number tracking.",
    ],
    ["too few units for the quantity", (h) => h.ctx.state.cart.push(serialLine(h, [101], { quantity: 2 })), "Select exactly 2 serial number(s) for Guitar before checkout."],
    ["a quantity below one", (h) => h.ctx.state.cart.push(serialLine(h, [], { quantity: 0, packQty: 3 })), "Select exactly 3 serial number(s) for Guitar before checkout."],
    ["a unit on two lines", (h) => h.ctx.state.cart.push(serialLine(h, [101]), serialLine(h, [101])), "Serial number 101 is selected more than once in this bill."],
    ["a unit no longer in stock", (h) => h.ctx.state.cart.push(serialLine(h, [777])), "Serial number 777 is no longer available in this inventory layer."],
    ["a unit of another row", (h) => h.ctx.state.cart.push(serialLine(h, [201])), "Serial number 201 is no longer available in this inventory layer."],
    [
      "a unit held by a queued invoice",
      (h) => {
        h.queue.push(queuedSale("queued", [101]));
        h.ctx.state.cart.push(serialLine(h, [101]));
      },
      "Serial number GT-001 is reserved by another draft or queued invoice.",
    ],
    [
      "a unit held by another draft",
      (h) => {
        h.ctx.billDrafts.set("t2", { ...createEmptyBillSnapshot(h.ctx), cart: [serialLine(h, [102])] });
        h.ctx.state.cart.push(serialLine(h, [102]));
      },
      "Serial number GT-002 is reserved by another draft or queued invoice.",
    ],
  ])("%s", (_, setup, message) => {
    const h = guitarShop();
    setup(h);
    expect(validateCartSerials(h.ctx)).toBe(message);
  });
});
