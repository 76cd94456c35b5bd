// @vitest-environment happy-dom
// Editing a posted invoice on the billing screen, against the fake tenant:
// the money of the update, a catalog refresh during the edit, a batch the
// invoice emptied, serial lines, the retry key and the stashed bill.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { PostedInvoice } from "../../state/postedInvoice";
import type { CompletedSale, CompletedSaleLine } from "../../state/types";
import { sale } from "../../store/testing/fixtures";
import { control, MUSIC, PHARMACY, useCorrectionApp, type CorrectionApp } from "../testing/correctionApp";

let who = PHARMACY;
const fixture = useCorrectionApp(() => who);
const server = fixture.server;
let app: CorrectionApp;
beforeEach(() => {
  app = fixture.app();
});

const h = () => app.handlers();
const warned = () => app.warned();
const shown = () => app.ctx.vars.activeInvoice as PostedInvoice;
const puts = async () =>
  (await control(server, "/log?method=PUT", undefined, "GET")).requests as Array<{ body: Record<string, any>; status: number; idempotent_replay?: boolean }>;

function paracetamol(quantity: number, expiryDate: string, batch = 5002): CompletedSaleLine {
  const total = 30 * quantity;
  return {
    productId: 1001, productName: "Paracetamol 650mg", productSku: "PCM-650", productGenericName: "Paracetamol",
    productComposition: "", rackNo: "A1", packQty: 10, unitLabel: "Strip", isLoose: false, rxRequired: false,
    inventoryId: batch, batchNo: batch === 5002 ? "PCM2402" : "PCM2405", expiryDate, quantity, mrp: 32, rate: 30, gstRate: 12,
    itemDiscountType: "percent", itemDiscountValue: 0, allocationMode: "fifo", fifoGroupId: "grp-1", isFifoSplit: false,
    serialUnitIds: [], serialNumbers: [], lineSubtotal: total, manualDiscountAmount: 0, overallDiscountShare: 0,
    loyaltyDiscountShare: 0, totalDiscountAmount: 0, taxableAmount: Math.round((total / 1.12) * 100) / 100,
    gstAmount: Math.round((total - total / 1.12) * 100) / 100, lineTotal: total, effectiveUnitPrice: 30,
  };
}

function totals(total: number, quantity: number): CompletedSale["totals"] {
  const taxable = Math.round((total / 1.12) * 100) / 100;
  return {
    subtotal: total, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0, discountAmount: 0,
    taxableValue: taxable, gstAmount: Math.round((total - taxable) * 100) / 100, total, summaryItemCount: 1, summaryQuantity: quantity,
  };
}

/** Posts a bill through the upload and opens it on the billing screen, ready for the edit. */
async function postAndOpen(fields: Partial<CompletedSale>): Promise<PostedInvoice> {
  const ref = await app.queue(sale({
    storeId: app.ctx.fix.selectedStoreId(), placeOfSupply: app.ctx.state.supplierStateCode, customerId: 302, customerName: "Anita Sharma",
    patientName: "Ravi", paymentEntries: [{ paymentMode: "Cash", amount: Number(fields.paidAmount ?? 0), referenceNo: null, notes: null }],
    discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
    ...fields,
  }));
  await app.ctx.fix.syncNow();
  await app.ctx.vars.masterRefreshInFlight;
  const row = await app.row(ref);
  app.ctx.vars.workspace = "sales";
  await h().openPostedInvoice!(Number(row?.payload.syncedInvoiceId), "sales-search");
  return shown();
}

const expiry = () => app.product(1001).batches.find((b) => b.id === 5002)!.expiryDate;
const setQuantity = (quantity: number) => h().setLineQuantity!(app.ctx.state.cart[0]!.lineId, quantity);

describe("the money of an update", () => {
  it.each([
    ["raised", 2, 60, 3, { total: 90, paid: 60, remaining: 30 }],
    ["lowered, still above what was paid", 3, 30, 2, { total: 60, paid: 30, remaining: 30 }],
    ["lowered to what was paid", 3, 60, 2, { total: 60, paid: 60, remaining: 0 }],
  ] as const)("%s: paid stays, remaining is the rest of the new total", async (_name, sold, paid, edited, expected) => {
    const invoice = await postAndOpen({
      lines: [paracetamol(sold, expiry())], totals: totals(30 * sold, sold), paidAmount: paid, remainingAmount: 30 * sold - paid,
    });
    await h().startPostedInvoiceEdit!();
    await setQuantity(edited);
    await h().updatePostedInvoice!();
    const [put] = await puts();
    expect(put?.body).toMatchObject({ paid_amount: expected.paid, remaining_amount: expected.remaining, totals: { total: expected.total } });
    expect(put?.body.paid_amount + put?.body.remaining_amount).toBe(put?.body.totals.total);
    expect(shown()).toMatchObject({ id: invoice.id, total: expected.total, paid_amount: expected.paid, balance_amount: expected.remaining });
    expect(app.ctx.vars.editingInvoiceId).toBeNull();
    expect(app.ctx.state.notice).toBe(`Invoice ${invoice.invoice_no} updated successfully.`);
  });

  it("lowered below what was paid: refused with a pointer to a sales return, nothing sent, the edit stays open", async () => {
    await postAndOpen({ lines: [paracetamol(2, expiry())], totals: totals(60, 2), paidAmount: 60, remainingAmount: 0 });
    await h().startPostedInvoiceEdit!();
    await setQuantity(1);
    await h().updatePostedInvoice!();
    expect(warned().at(-1)).toMatch(/below the amount already paid\. Record a sales return/);
    expect(await puts()).toEqual([]);
    expect(app.ctx.vars.editingInvoiceId).toBe(shown().id);
  });

  it("a lost answer is retried with the same key, and the server applies the edit once", async () => {
    const invoice = await postAndOpen({ lines: [paracetamol(2, expiry())], totals: totals(60, 2), paidAmount: 60, remainingAmount: 0 });
    await h().startPostedInvoiceEdit!();
    await setQuantity(3);
    await control(server, "/faults", { path: `/desktop/invoices/${invoice.id}`, method: "PUT", drop_after_commit: true, times: 1 });
    await h().updatePostedInvoice!();
    expect(app.ctx.vars.editingInvoiceId).toBe(invoice.id);
    // A second click while the first runs does nothing.
    const first = h().updatePostedInvoice!();
    await h().updatePostedInvoice!();
    await first;
    const sent = await puts();
    expect(sent.map((p) => [p.status, p.idempotent_replay ?? false])).toEqual([["dropped-after-commit", false], [200, true]]);
    expect(shown().total).toBe(90);
  });
});

describe("the bill on screen during an edit", () => {
  it("keeps its invoiced price through a catalog refresh, and the bill that was open comes back after the update", async () => {
    const billTab = app.ctx.state.activeTabId;
    const invoice = await postAndOpen({ lines: [paracetamol(2, expiry())], totals: totals(60, 2), paidAmount: 60, remainingAmount: 0 });
    // Work on the open bill moves the edit to a tab of its own.
    app.ctx.state.patientName = "Waiting customer";
    await h().startPostedInvoiceEdit!();
    expect(app.ctx.state.activeTabId).not.toBe(billTab);
    const line = app.ctx.state.cart[0]!;
    expect(line).toMatchObject({ batchId: 5002, rate: 30, quantity: 2 });
    await control(server, "/data", {
      kind: "catalog", store_id: 1,
      upsert: [{ id: 1001, batches: [{ id: 5002, batch_no: "PCM2402", expiry_date: expiry(), received_at: "2025-01-01T00:00:00Z", available_qty: 100, mrp: 40, selling_price: 38, pack_qty: 10, gst_percent: 12, purchase_price: 20 }] }],
    });
    await app.ctx.fix.syncMasterData();
    expect(app.ctx.state.cart[0]).toMatchObject({ rate: 30, mrp: 32, quantity: 2, maxQty: line.maxQty });
    // What the invoice sold is available to it on the new catalog too: 10 packs on the server, 2 of them its own.
    expect(app.product(1001).batches.find((b) => b.id === 5002)!.availableQty).toBe(12);
    await setQuantity(4);
    await h().updatePostedInvoice!();
    const [put] = await puts();
    expect(put?.body.lines).toMatchObject([{ inventory_id: 5002, price: 30, quantity: 4 }]);
    expect(shown()).toMatchObject({ id: invoice.id, total: 120 });
    // The edit's allowance is gone once it ended; the refresh after the update brings the server's stock.
    await app.ctx.vars.masterRefreshInFlight;
    expect(app.product(1001).batches.find((b) => b.id === 5002)!.availableQty).toBe(8);
    expect(app.ctx.state.cart).toEqual([]);
    expect(app.ctx.vars.billDrafts.get(billTab)?.patientName).toBe("Waiting customer");
  });

  it("lowering a line whose batch the invoice emptied keeps the line, and raising it spills onto the next batch", async () => {
    const all = app.product(1001).batches.find((b) => b.id === 5002)!.availableQty;
    await postAndOpen({ lines: [paracetamol(all, expiry())], totals: totals(30 * all, all), paidAmount: 30 * all, remainingAmount: 0 });
    expect(app.product(1001).batches.find((b) => b.id === 5002)?.availableQty ?? 0).toBe(0);
    // The emptied batch is dearer now: the invoice still sold it at 30.
    await control(server, "/data", {
      kind: "catalog", store_id: 1,
      upsert: [{ id: 1001, batches: [
        { id: 5002, batch_no: "PCM2402", expiry_date: expiry(), received_at: "2025-01-01T00:00:00Z", available_qty: 0, mrp: 40, selling_price: 35, pack_qty: 10, gst_percent: 12, purchase_price: 20 },
        { id: 5003, batch_no: "PCM2405", expiry_date: "2099-01-01", received_at: "2025-01-01T00:00:00Z", available_qty: 500, mrp: 34, selling_price: 32, pack_qty: 10, gst_percent: 12, purchase_price: 20 },
      ] }],
    });
    await app.ctx.fix.syncMasterData();
    await h().startPostedInvoiceEdit!();
    await setQuantity(all - 1);
    expect(app.ctx.state.cart.map((l) => [l.batchId, l.quantity, l.rate])).toEqual([[5002, all - 1, 30]]);
    await setQuantity(all + 2);
    expect(app.ctx.state.cart.map((l) => [l.batchId, l.quantity, l.rate, l.isFifoSplit])).toEqual([
      [5002, all, 30, false],
      [5003, 2, 32, true],
    ]);
  });

  it("cancelling brings the bill back, refuses offline, and a second edit of the same invoice says so", async () => {
    const invoice = await postAndOpen({ lines: [paracetamol(2, expiry())], totals: totals(60, 2), paidAmount: 60, remainingAmount: 0 });
    const stock = app.product(1001).batches.find((b) => b.id === 5002)!.availableQty;
    app.setOnline(false);
    await h().startPostedInvoiceEdit!();
    expect(warned()).toEqual(["Reconnect to the tenant before editing a posted invoice."]);
    app.setOnline(true);
    await h().startPostedInvoiceEdit!();
    await h().startPostedInvoiceEdit!();
    expect(app.ctx.state.notice).toBe(`Invoice ${invoice.invoice_no} is already open for editing.`);
    await h().cancelPostedInvoiceEdit!();
    expect(app.ctx.state.notice).toBe(`Invoice edit cancelled for ${invoice.invoice_no}.`);
    expect(app.ctx.vars.editingInvoiceId).toBeNull();
    expect(app.ctx.state.cart).toEqual([]);
    expect(app.product(1001).batches.find((b) => b.id === 5002)!.availableQty).toBe(stock);
    expect(shown().id).toBe(invoice.id);
  });
});

describe("an invoice with serial-numbered lines", () => {
  beforeAll(() => void (who = MUSIC));
  afterAll(() => void (who = PHARMACY));

  function guitar(ids: number[], numbers: string[]): CompletedSaleLine {
    return {
      productId: 3001, productName: "Electric Guitar ST Sunburst", productSku: "GTR-STR-SB", productGenericName: "", productComposition: "",
      rackNo: "SHOWROOM", packQty: 1, unitLabel: "Piece", isLoose: false, rxRequired: false, inventoryId: 7001, batchNo: "LOT-3001",
      expiryDate: "", quantity: ids.length, mrp: 48000, rate: 45000, gstRate: 18, itemDiscountType: "percent", itemDiscountValue: 0,
      allocationMode: "manual", fifoGroupId: null, isFifoSplit: false, serialUnitIds: ids, serialNumbers: numbers,
      lineSubtotal: 45000 * ids.length, manualDiscountAmount: 0, overallDiscountShare: 0, loyaltyDiscountShare: 0, totalDiscountAmount: 0,
      taxableAmount: 38135.59 * ids.length, gstAmount: 6864.41 * ids.length, lineTotal: 45000 * ids.length, effectiveUnitPrice: 45000,
    };
  }

  it("keeps its units, may take another, and sends them", async () => {
    const invoice = await postAndOpen({
      customerId: 802, customerName: "Anita Sharma", patientName: "", lines: [guitar([9002], ["FW-ST-0002"])],
      totals: { ...totals(45000, 1), taxableValue: 38135.59, gstAmount: 6864.41 }, paidAmount: 45000, remainingAmount: 0,
    });
    expect(invoice.items[0]).toMatchObject({ serial_unit_ids: [9002], serial_numbers: ["FW-ST-0002"] });
    await h().startPostedInvoiceEdit!();
    expect(app.ctx.state.cart[0]).toMatchObject({ serialUnitIds: [9002], serialNumbers: ["FW-ST-0002"], batchId: 7001 });
    await h().addSerialUnitToBill!(3001, 9003);
    expect(app.ctx.state.cart[0]).toMatchObject({ serialUnitIds: [9002, 9003], quantity: 2 });
    await h().updatePostedInvoice!();
    const [put] = await puts();
    expect(put?.body.lines[0]).toMatchObject({ serial_unit_ids: [9002, 9003], serial_numbers: ["FW-ST-0002", "FW-ST-0003"], quantity: 2 });
    expect(shown().items[0]).toMatchObject({ serial_unit_ids: [9002, 9003] });
    expect(shown()).toMatchObject({ total: 90000, paid_amount: 45000, balance_amount: 45000 });
    await app.ctx.vars.masterRefreshInFlight;
    expect(app.product(3001).musical!.availableSerialUnits.map((u) => u.id)).toEqual([9001]);
  });

  it("is refused before any change when the server sent no units for a serial line", async () => {
    const invoice = await postAndOpen({
      customerId: 802, customerName: "Anita Sharma", patientName: "", lines: [guitar([9001], ["FW-ST-0001"])],
      totals: { ...totals(45000, 1), taxableValue: 38135.59, gstAmount: 6864.41 }, paidAmount: 45000, remainingAmount: 0,
    });
    const bare = { ...invoice, items: invoice.items.map(({ serial_unit_ids: _ids, serial_numbers: _numbers, ...item }) => item) };
    app.ctx.vars.activeInvoice = bare;
    const before = app.ctx.state.tabs.length;
    await h().startPostedInvoiceEdit!();
    expect(warned()).toEqual([
      `${invoice.invoice_no} cannot be edited on this register because the server did not send the serial numbers of Electric Guitar ST Sunburst. Edit it in the web application.`,
    ]);
    expect(app.ctx.vars.editingInvoiceId).toBeNull();
    expect(app.ctx.state.tabs).toHaveLength(before);
  });
});
