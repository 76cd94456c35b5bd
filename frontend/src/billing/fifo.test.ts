import { describe, expect, it } from "vitest";
import type { ProductBatch } from "../state/types";
import { makeBatchLine } from "./cartLines";
import { addBatchToBill, addProductWithFifo, removeCartLine, setLineDiscountType, setLineDiscountValue, setLineQuantity } from "./cartActions";
import { allocateFifoGroup } from "./fifo";
import { TODAY, batch, createHarness, product } from "./testing/harness";

interface FifoCase {
  name: string;
  batches: ProductBatch[];
  /** Manual lines already on the bill: [batch id, quantity]. */
  others?: [number | string, number][];
  requested: number;
  expected: [number | string, number][];
}

const cases: FifoCase[] = [
  {
    name: "one unit comes from the batch expiring first",
    batches: [batch(2, { expiryDate: "2026-09-30", availableQty: 10 }), batch(1, { expiryDate: "2026-07-31", availableQty: 5 })],
    requested: 1,
    expected: [[1, 1]],
  },
  {
    name: "more than the first batch holds spills into the next",
    batches: [batch(1, { expiryDate: "2026-07-31", availableQty: 5 }), batch(2, { expiryDate: "2026-09-30", availableQty: 10 })],
    requested: 8,
    expected: [[1, 5], [2, 3]],
  },
  {
    name: "an expired batch is skipped; one expiring today still sells",
    batches: [
      batch(1, { expiryDate: "2026-06-14", availableQty: 5 }),
      batch(2, { expiryDate: TODAY, availableQty: 2 }),
      batch(3, { expiryDate: "2026-12-31", availableQty: 5 }),
    ],
    requested: 4,
    expected: [[2, 2], [3, 2]],
  },
  {
    name: "same expiry: received earlier first, then ids in numeric order",
    batches: [
      batch("b-10", { expiryDate: "2026-08-31", receivedAt: "", availableQty: 1 }),
      batch("b-2", { expiryDate: "2026-08-31", receivedAt: "", availableQty: 1 }),
      batch("b-30", { expiryDate: "2026-08-31", receivedAt: "2026-02-01", availableQty: 1 }),
    ],
    requested: 3,
    expected: [["b-30", 1], ["b-2", 1], ["b-10", 1]],
  },
  {
    name: "a batch without expiry comes last",
    batches: [batch(1, { expiryDate: "", availableQty: 5 }), batch(2, { expiryDate: "2027-03-31", availableQty: 1 })],
    requested: 3,
    expected: [[2, 1], [1, 2]],
  },
  {
    name: "a manual line holding 3 of batch A leaves FIFO only 2 there",
    batches: [batch(1, { expiryDate: "2026-07-31", availableQty: 5 }), batch(2, { expiryDate: "2026-09-30", availableQty: 10 })],
    others: [[1, 3]],
    requested: 4,
    expected: [[1, 2], [2, 2]],
  },
  {
    name: "empty batches are skipped and a request beyond stock takes what there is",
    batches: [batch(1, { availableQty: 0, expiryDate: "2026-07-01" }), batch(2, { availableQty: 4 }), batch(3, { availableQty: 3, expiryDate: "2027-06-30" })],
    requested: 20,
    expected: [[2, 4], [3, 3]],
  },
  {
    name: "no free stock gives no lines",
    batches: [batch(1, { availableQty: 2 })],
    others: [[1, 2]],
    requested: 1,
    expected: [],
  },
];

describe("allocateFifoGroup", () => {
  it.each(cases)("$name", ({ batches, others = [], requested, expected }) => {
    const item = product(1, batches);
    const { ctx } = createHarness({ catalog: [item] });
    for (const [batchId, quantity] of others) {
      ctx.state.cart.push(makeBatchLine(ctx, item, batches.find((b) => b.id === batchId)!, { quantity }));
    }
    const result = allocateFifoGroup(ctx, item, requested, "g1");
    const group = ctx.state.cart.filter((line) => line.fifoGroupId === "g1");
    expect(group.map((line) => [line.batchId, line.quantity])).toEqual(expected);
    expect(group.map((line) => line.isFifoSplit)).toEqual(expected.map((_, i) => i > 0));
    expect(result.allocatedQty).toBe(expected.reduce((sum, [, q]) => sum + q, 0));
    expect(group.every((line) => line.allocationMode === "fifo")).toBe(true);
  });

  it("never takes more than free stock, keeps a group together head first, and no batch twice", () => {
    let seed = 20260615;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const expiries = ["", "2026-06-14", TODAY, "2026-08-31", "2026-08-31", "2027-01-31"];
    for (let round = 0; round < 300; round += 1) {
      const batches = Array.from({ length: 1 + random(5) }, (_, i) =>
        batch(i + 1, { expiryDate: expiries[random(expiries.length)]!, receivedAt: random(2) ? "2026-01-0" + (1 + random(9)) : "", availableQty: random(7) }),
      );
      const item = product(1, batches);
      const other = product(2, batches);
      const { ctx } = createHarness({ catalog: [item, other] });
      // Manual lines of another product drawn from the same rows, within stock.
      for (const b of batches) if (b.availableQty > 0 && random(3) === 0) ctx.state.cart.push(makeBatchLine(ctx, other, b, { quantity: 1 + random(b.availableQty) }));
      const manual = ctx.state.cart.map((line) => ({ ...line }));
      for (let step = 0; step < 3; step += 1) {
        const requested = random(30);
        const result = allocateFifoGroup(ctx, item, requested, "g");
        const free = batches
          .filter((b) => !(b.expiryDate && b.expiryDate < TODAY))
          .reduce((sum, b) => sum + Math.max(0, b.availableQty - manual.filter((l) => l.batchId === b.id).reduce((s, l) => s + l.quantity, 0)), 0);
        expect(result.allocatedQty).toBe(Math.min(requested, free));
        for (const b of batches) {
          const used = ctx.state.cart.filter((l) => l.batchId === b.id).reduce((s, l) => s + l.quantity, 0);
          expect(used).toBeLessThanOrEqual(b.availableQty);
        }
        const positions = ctx.state.cart.flatMap((line, i) => (line.fifoGroupId === "g" ? [i] : []));
        if (positions.length > 0) {
          expect(positions[positions.length - 1]! - positions[0]! + 1).toBe(positions.length);
          const group = positions.map((i) => ctx.state.cart[i]!);
          expect(group.map((l) => l.isFifoSplit)).toEqual(group.map((_, i) => i > 0));
          expect(new Set(group.map((l) => String(l.batchId))).size).toBe(group.length);
        }
        expect(ctx.state.cart.filter((l) => l.fifoGroupId !== "g")).toEqual(manual);
      }
    }
  });
});

function twoBatchProduct() {
  return product(1, [batch(1, { batchNo: "A", expiryDate: "2026-07-31", availableQty: 5 }), batch(2, { batchNo: "B", expiryDate: "2026-09-30", availableQty: 10 })], { name: "Paracip" });
}

const quantities = (ctx: ReturnType<typeof createHarness>["ctx"]) => ctx.state.cart.map((l) => [l.batchNo, l.quantity]);

describe("adding by FIFO and changing quantities", () => {
  it("adds, re-allocates on the head's quantity and merges a second add", () => {
    const { ctx, seen } = createHarness({ catalog: [twoBatchProduct()] });
    addProductWithFifo(ctx, 1);
    expect(quantities(ctx)).toEqual([["A", 1]]);
    expect(ctx.state.notice).toBe("Paracip added to the bill with FIFO allocation.");
    expect(seen.focus.at(-1)).toEqual({ kind: "quantity", lineId: ctx.state.cart[0]!.lineId, select: true });
    expect(seen.pickerClosed).toBe(1);

    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 8);
    expect(quantities(ctx)).toEqual([["A", 5], ["B", 3]]);

    addProductWithFifo(ctx, 1);
    expect(quantities(ctx)).toEqual([["A", 5], ["B", 4]]);
    expect(ctx.state.notice).toBe("Paracip was merged into the existing FIFO allocation.");

    // Head 7 with a split line of 4 asks for 11 over the batches.
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 7);
    expect(quantities(ctx)).toEqual([["A", 5], ["B", 6]]);
  });

  it("reads 0, nothing or text as 1", () => {
    const { ctx } = createHarness({ catalog: [twoBatchProduct()] });
    addProductWithFifo(ctx, 1);
    for (const typed of [0, "", "abc"]) {
      setLineQuantity(ctx, ctx.state.cart[0]!.lineId, typed);
      expect(quantities(ctx)).toEqual([["A", 1]]);
    }
  });

  it("warns when less than asked could be allocated", () => {
    const { ctx, seen } = createHarness({ catalog: [twoBatchProduct()] });
    addProductWithFifo(ctx, 1);
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 20);
    expect(quantities(ctx)).toEqual([["A", 5], ["B", 10]]);
    expect(ctx.state.notice).toBe("Only 15 of 20 units could be allocated for Paracip.");
    expect(seen.toasts.at(-1)).toEqual({ text: ctx.state.notice, tone: "warning" });
  });

  it("refuses stock at different prices and expands the product's rows", () => {
    const item = product(1, [batch(1, { sellingPrice: 34 }), batch(2, { sellingPrice: 34.0001 }), batch(3, { sellingPrice: 99, availableQty: 0 })], { name: "Zed" });
    const { ctx, seen } = createHarness({ catalog: [item] });
    addProductWithFifo(ctx, 1);
    expect(ctx.state.cart).toEqual([]);
    expect(ctx.state.notice).toBe("Zed has stock at different prices. Choose the inventory row to bill.");
    expect(ctx.state.expandedBatchProductIds).toEqual([1]);
    expect(seen.toasts).toHaveLength(1);
  });

  it("tells when no batch is in stock and unexpired", () => {
    const item = product(1, [batch(1, { expiryDate: "2026-01-01" }), batch(2, { availableQty: 0 })], { name: "Old" });
    const { ctx, seen } = createHarness({ catalog: [item] });
    addProductWithFifo(ctx, 1);
    expect(ctx.state.notice).toBe("Old has no active in-stock batch available.");
    expect(seen.toasts).toHaveLength(0);
  });

  it("tells when the cart already holds all the stock", () => {
    const item = product(1, [batch(1, { availableQty: 2 })], { name: "Few" });
    const { ctx } = createHarness({ catalog: [item] });
    ctx.state.cart.push(makeBatchLine(ctx, item, item.batches[0]!, { quantity: 2 }));
    addProductWithFifo(ctx, 1);
    expect(ctx.state.notice).toBe("Few has no remaining stock available for FIFO allocation.");
    expect(ctx.state.cart).toHaveLength(1);
  });
});

describe("discounts on a FIFO group", () => {
  it("keeps an amount entered for the product whole, spread over the group's lines", () => {
    const { ctx } = createHarness({ catalog: [twoBatchProduct()] });
    addProductWithFifo(ctx, 1);
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 8);
    setLineDiscountType(ctx, ctx.state.cart[0]!.lineId, "amount");
    setLineDiscountValue(ctx, ctx.state.cart[0]!.lineId, "40");
    const total = () => ctx.state.cart.reduce((sum, l) => sum + l.itemDiscountValue, 0);
    expect(ctx.state.cart.map((l) => l.itemDiscountValue)).toEqual([25, 15]);
    addProductWithFifo(ctx, 1);
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 9);
    expect(ctx.state.cart).toHaveLength(2);
    expect(total()).toBe(40);
    expect(ctx.state.cart.every((l) => l.itemDiscountType === "amount")).toBe(true);
  });

  it("gives every line of the group the same percent", () => {
    const { ctx } = createHarness({ catalog: [twoBatchProduct()] });
    addProductWithFifo(ctx, 1);
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 8);
    setLineDiscountValue(ctx, ctx.state.cart[1]!.lineId, "10");
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 6);
    expect(ctx.state.cart.map((l) => [l.itemDiscountType, l.itemDiscountValue])).toEqual([["percent", 10], ["percent", 10]]);
  });

  it("changes nothing while item discounts are off", () => {
    const { ctx } = createHarness({ catalog: [twoBatchProduct()] });
    ctx.state.posDiscountMode = "overall_only";
    addProductWithFifo(ctx, 1);
    setLineDiscountValue(ctx, ctx.state.cart[0]!.lineId, "10");
    expect(ctx.state.cart[0]!.itemDiscountValue).toBe(0);
  });
});

describe("a chosen batch", () => {
  it("adds a manual line, then counts it up to what the batch has", () => {
    const item = product(1, [batch(1, { batchNo: "A", availableQty: 2 })], { name: "Cap" });
    const { ctx, seen } = createHarness({ catalog: [item] });
    addBatchToBill(ctx, item, "1");
    expect(ctx.state.notice).toBe("Cap added to the bill.");
    addBatchToBill(ctx, item, 1);
    expect(ctx.state.notice).toBe("Cap batch A quantity updated.");
    addBatchToBill(ctx, item, 1);
    expect(quantities(ctx)).toEqual([["A", 2]]);
    expect(ctx.state.notice).toBe("Only 2 units are available in batch A.");
    expect(seen.toasts.at(-1)?.tone).toBe("warning");
  });

  it("is capped by what other lines already take from the batch", () => {
    const item = product(1, [batch(1, { batchNo: "A", availableQty: 5 })], { name: "Cap" });
    const { ctx } = createHarness({ catalog: [item] });
    addProductWithFifo(ctx, 1);
    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 5);
    addBatchToBill(ctx, item, 1);
    expect(quantities(ctx)).toEqual([["A", 5]]);
    expect(ctx.state.notice).toBe("All 5 units of batch A are already on this bill.");

    setLineQuantity(ctx, ctx.state.cart[0]!.lineId, 3);
    addBatchToBill(ctx, item, 1);
    const manual = ctx.state.cart.find((l) => l.allocationMode === "manual")!;
    setLineQuantity(ctx, manual.lineId, 4);
    expect(manual.quantity).toBe(2);
    expect(ctx.state.notice).toBe("Only 2 units are available in batch A.");
    expect(ctx.state.cart.reduce((s, l) => s + l.quantity, 0)).toBe(5);
  });

  it("does nothing for a missing, empty or expired batch", () => {
    const item = product(1, [batch(1, { availableQty: 0 }), batch(2, { expiryDate: "2026-06-01" })]);
    const { ctx, seen } = createHarness({ catalog: [item] });
    for (const id of [1, 2, 9]) addBatchToBill(ctx, item, id);
    expect(ctx.state.cart).toEqual([]);
    expect(seen.renders).toBe(0);
  });
});

describe("removing lines", () => {
  it("takes a FIFO line's whole group and leaves other lines alone", () => {
    const item = twoBatchProduct();
    const { ctx } = createHarness({ catalog: [item] });
    addBatchToBill(ctx, item, 2);
    addProductWithFifo(ctx, 1);
    setLineQuantity(ctx, ctx.state.cart[1]!.lineId, 7);
    expect(quantities(ctx)).toEqual([["B", 1], ["A", 5], ["B", 2]]);
    ctx.vars.expandedLineSerials.add(ctx.state.cart[2]!.lineId);
    removeCartLine(ctx, ctx.state.cart[2]!.lineId);
    expect(quantities(ctx)).toEqual([["B", 1]]);
    expect(ctx.vars.expandedLineSerials.size).toBe(0);
    expect(ctx.state.notice).toBe("Line removed from the bill.");
  });
});
