// Microseconds per call of the two rules a render runs on every keystroke:
// totals of a 200-line cart and FIFO allocation over a product with 500 batches.
// Run: cd frontend && npx vite-node ../bench/state-rules.ts
import { planFifoAllocation, sortBatchesFifo } from "../frontend/src/state/batches";
import { computeCartTotals, type TotalsState } from "../frontend/src/state/totals";
import type { ProductBatch } from "../frontend/src/state/types";

function measure(name: string, fn: () => unknown, minMs = 1000): void {
  for (let i = 0; i < 200; i += 1) fn();
  let calls = 0;
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < minMs) {
    for (let i = 0; i < 50; i += 1) fn();
    calls += 50;
    elapsed = performance.now() - start;
  }
  console.log(`${name}: ${((elapsed * 1000) / calls).toFixed(1)} us/call (${calls} calls)`);
}

const cart = Array.from({ length: 200 }, (_, i) => ({
  lineId: `line-${i}`,
  quantity: 1 + (i % 5),
  rate: 10 + ((i * 37) % 500) / 7,
  gstRate: [0, 5, 12, 18][i % 4],
  itemDiscountType: (i % 2 ? "amount" : "percent") as "amount" | "percent",
  itemDiscountValue: i % 3,
}));
const state: TotalsState = {
  cart,
  posDiscountMode: "both",
  posMaxDiscountPercent: 30,
  posPricesIncludeGst: true,
  overallDiscountType: "percent",
  overallDiscountValue: 7.5,
  loyaltyRedeemPoints: 120,
  loyaltyEnabled: true,
  selectedCustomerId: 2,
  customers: [{ id: 1, isDefault: true }, { id: 2, isDefault: false }],
  loyaltyRedeemValuePerPoint: 1,
  loyaltyEarnAmountPerPoint: 100,
  loyaltyMinimumBillAmount: 0,
};

const batches: ProductBatch[] = Array.from({ length: 500 }, (_, i) => ({
  id: i % 10 === 0 ? `b-${i}` : 100000 + ((i * 7919) % 500),
  batchNo: `LOT${i}`,
  expiryDate: i % 50 === 0 ? "" : `20${26 + (i % 4)}-${String(1 + (i % 12)).padStart(2, "0")}-28`,
  receivedAt: i % 3 === 0 ? "" : `2025-${String(1 + (i % 12)).padStart(2, "0")}-01T10:00:00.000Z`,
  availableQty: i % 6,
  sellingPrice: 25,
}));
const used = new Map<string, number>([["b-3", 2], ["b-10", 1]]);

measure("computeCartTotals, 200 lines", () => computeCartTotals(state));
measure("sortBatchesFifo, 500 batches", () => sortBatchesFifo(batches));
measure("planFifoAllocation, 500 batches, 1000 units", () =>
  planFifoAllocation(batches, 1000, "2026-06-01", (id) => used.get(String(id)) ?? 0),
);
