// @vitest-environment happy-dom
// Repairing a serial-goods bill the server refused with "serial_conflict":
// replacement units from the refreshed catalog, the audit of every replaced
// unit, the upload that follows, and a correction saved while an upload runs.
import { beforeEach, describe, expect, it } from "vitest";
import { conflictLines, correctedSale, requiredSerialCount, type SerialConflictItem } from "../../invoices";
import type { CompletedSale, CompletedSaleLine } from "../../state/types";
import type { PendingSaleRecord } from "../../store/records";
import { sale } from "../../store/testing/fixtures";
import { dropSoldSerialUnits } from "../../checkout/stock";
import { requestJson } from "../../sync/testing/httpTenant";
import { control, MUSIC, useCorrectionApp, type CorrectionApp } from "../testing/correctionApp";

const fixture = useCorrectionApp(() => MUSIC);
const server = fixture.server;
let app: CorrectionApp;
beforeEach(() => {
  app = fixture.app();
});

const h = () => app.handlers();
const warned = () => app.warned();
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function guitar(ids: number[], numbers: string[], fields: Partial<CompletedSaleLine> = {}): CompletedSaleLine {
  return {
    productId: 3001, productName: "Electric Guitar ST Sunburst", productSku: "GTR-STR-SB", productGenericName: "", productComposition: "",
    rackNo: "SHOWROOM", packQty: 1, unitLabel: "Piece", isLoose: false, rxRequired: false, inventoryId: 7001, batchNo: "LOT-3001",
    expiryDate: "", quantity: ids.length, mrp: 48000, rate: 45000, gstRate: 18, itemDiscountType: "percent", itemDiscountValue: 0,
    allocationMode: "manual", fifoGroupId: null, isFifoSplit: false, serialUnitIds: ids, serialNumbers: numbers,
    lineSubtotal: 45000 * ids.length, manualDiscountAmount: 0, overallDiscountShare: 0, loyaltyDiscountShare: 0, totalDiscountAmount: 0,
    taxableAmount: 38135.59 * ids.length, gstAmount: 6864.41 * ids.length, lineTotal: 45000 * ids.length, effectiveUnitPrice: 45000,
    ...fields,
  };
}

let numbers = 0;
function guitarBill(line = guitar([9001], ["FW-ST-0001"])): CompletedSale {
  numbers += 1;
  return sale({
    storeId: 3, billNo: `OMH/2025-26/${String(900 + numbers).padStart(5, "0")}`, placeOfSupply: "27", completedAt: "2025-06-15T09:30:00.000Z",
    paidAmount: 45000, paymentEntries: [{ paymentMode: "Card", amount: 45000, referenceNo: "TXN-9", notes: null }], paymentMode: "Card",
    totals: {
      subtotal: 45000, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0, discountAmount: 0,
      taxableValue: 38135.59, gstAmount: 6864.41, total: 45000, summaryItemCount: 1, summaryQuantity: 1,
    },
    discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
    lines: [line],
  });
}

/** Rings a guitar bill offline; the server meanwhile sells its unit elsewhere; the upload is refused. */
async function conflictedBill(): Promise<{ ref: string; sold: CompletedSale }> {
  const sold = guitarBill();
  app.setOnline(false);
  const ref = await app.queue(sold);
  dropSoldSerialUnits(app.ctx.state.catalog, sold);
  await control(server, "/data", {
    kind: "catalog", store_id: 3,
    upsert: [{ id: 3001, musical: { ...serverMusical(), available_serial_units: serverUnits().filter((u) => u.id !== 9001) } }],
  });
  app.setOnline(true);
  await app.ctx.fix.syncNow();
  await app.ctx.vars.masterRefreshInFlight;
  return { ref, sold };
}

// The demo guitar's musical block as the server keeps it (units acquired some days ago).
let musical: Record<string, unknown> | null = null;
function serverMusical(): Record<string, unknown> {
  return musical as Record<string, unknown>;
}
function serverUnits(): Array<{ id: number }> {
  return (serverMusical().available_serial_units as Array<{ id: number }>) ?? [];
}
beforeEach(async () => {
  const session = app.ctx.session()!;
  const boot = await requestJson(`${session.baseUrl}/desktop/master-data/bootstrap?per_page=5000&after_customers=0&after_doctors=0&after_catalog=0`, "GET", session.token);
  musical = (boot.master_data.catalog as Array<{ id: number; musical: Record<string, unknown> }>).find((p) => p.id === 3001)!.musical;
});

describe("repairing a refused serial bill", () => {
  it("replaces the sold unit, keeps number, amounts, payment and time, audits the change and posts once", async () => {
    const { ref, sold } = await conflictedBill();
    const refused = await app.row(ref);
    expect(refused).toMatchObject({ status: "failed" });
    expect(conflictLines(refused!.payload).map((c) => [c.line_index, c.serial_number, c.status])).toEqual([[0, "FW-ST-0001", "not_available"]]);

    await h().openSerialConflictResolution!(ref);
    expect(app.ctx.vars.serialConflictReference).toBe(ref);
    // The refused unit is no longer offered, so nothing is chosen yet.
    expect(app.ctx.vars.serialConflictSelections).toEqual({ 0: [] });
    const modal = app.t.ctx.registries.views.serialConflict!().toString();
    expect(modal).toContain("FW-ST-0002");
    expect(modal).not.toContain('data-serial-conflict-unit-id="9001"');
    await h().toggleSerialConflictUnit!(0, 9002, true);
    await h().toggleSerialConflictUnit!(0, 9003, true);
    expect(warned().at(-1)).toBe("Select exactly 1 serial number(s) for this invoice line.");
    expect(app.ctx.vars.serialConflictSelections).toEqual({ 0: [9002] });
    await h().applySerialConflictResolution!();
    await app.ctx.vars.masterRefreshInFlight;

    expect(app.toasts.map((t) => t.text)).toContain("Serial correction saved with an audit trail. Retrying invoice sync.");
    const row = await app.row(ref);
    expect(row?.status).toBe("synced");
    expect(row?.payload.lines[0]).toMatchObject({ serialUnitIds: [9002], serialNumbers: ["FW-ST-0002"], inventoryId: 7001, rate: 45000, lineTotal: 45000 });
    expect(row?.payload).toMatchObject({
      billNo: sold.billNo, completedAt: sold.completedAt, paidAmount: 45000, totals: sold.totals, paymentEntries: sold.paymentEntries, serialConflict: null,
    });
    expect(row?.payload.serialConflictResolutions).toEqual([
      {
        resolvedAt: expect.any(String), lineIndex: 0, productId: 3001, productName: "Electric Guitar ST Sunburst",
        previousSerialUnitId: 9001, previousSerialNumber: "FW-ST-0001", replacementSerialUnitId: 9002, replacementSerialNumber: "FW-ST-0002",
      },
    ]);
    const held = await app.serverInvoices(ref);
    expect(held).toHaveLength(1);
    expect(held[0]!.invoice_no).toBe(sold.billNo);
    const invoice = await app.client.loadInvoice(app.ctx.session()!, held[0]!.id);
    expect(invoice.items[0]).toMatchObject({ serial_unit_ids: [9002], serial_numbers: ["FW-ST-0002"] });
    expect(invoice).toMatchObject({ total: 45000, paid_amount: 45000 });
  });

  it("saved while an upload of the old units runs: that upload's refusal does not undo it, and it goes next", async () => {
    const { ref } = await conflictedBill();
    await h().openSerialConflictResolution!(ref);
    await h().toggleSerialConflictUnit!(0, 9003, true);
    const { fault } = await control(server, "/faults", { path: "/desktop/sales/sync", method: "POST", delay_ms: 300, times: 1 });
    app.ctx.state.connection = "online";
    const running = app.ctx.fix.syncNow();
    // The correction is saved once the upload of the old units is at the server.
    const atServer = async () =>
      ((await control(server, "/log?path=/desktop/sales/sync&method=POST", undefined, "GET")).requests as Array<{ fault?: number }>).some((r) => r.fault === fault.id);
    for (let i = 0; i < 200 && !(await atServer()); i += 1) await pause(5);
    expect(await atServer()).toBe(true);
    await h().applySerialConflictResolution!();
    expect(app.toasts.map((t) => t.text)).toContain("Serial correction saved with an audit trail. It will sync right after the upload that is running now.");
    // Holds the next requests, so the row is seen as the running upload left it.
    await control(server, "/faults", { path: "/desktop/sales/sync", method: "POST", delay_ms: 400, times: 2 });
    await running;
    // The running upload was refused again for the old unit; the correction stands, queued, without the old conflict.
    const left = await app.row(ref);
    expect(left).toMatchObject({ status: "queued" });
    expect(left?.payload).toMatchObject({ serialConflict: null, syncError: null });
    expect(left?.payload.lines[0]?.serialUnitIds).toEqual([9003]);
    for (let i = 0; i < 100 && (await app.row(ref))?.status !== "synced"; i += 1) await pause(20);
    await app.ctx.vars.masterRefreshInFlight;
    const row = await app.row(ref);
    expect(row).toMatchObject({ status: "synced" });
    expect(row?.payload.serialConflictResolutions).toHaveLength(1);
    const held = await app.serverInvoices(ref);
    expect(held).toHaveLength(1);
    expect((await app.client.loadInvoice(app.ctx.session()!, held[0]!.id)).items[0]?.serial_unit_ids).toEqual([9003]);
  });

  it("a control fault refusing the line: its own unit, still free, comes preselected", async () => {
    app.setOnline(false);
    const ref = await app.queue(guitarBill(guitar([9002], ["FW-ST-0002"])));
    app.setOnline(true);
    await control(server, "/faults", { path: "/desktop/sales/sync", method: "POST", times: 1, serial_conflict: { lines: [0] } });
    await app.ctx.fix.syncNow();
    await app.ctx.vars.masterRefreshInFlight;
    await h().openSerialConflictResolution!(ref);
    expect(app.ctx.vars.serialConflictSelections).toEqual({ 0: [9002] });
  });

  it("is refused offline and when there is nothing to resolve", async () => {
    app.setOnline(false);
    const ref = await app.queue(guitarBill());
    await h().openSerialConflictResolution!(ref);
    app.setOnline(true);
    await h().openSerialConflictResolution!(ref);
    expect(warned()).toEqual([
      "Reconnect to the tenant before resolving a serial conflict.",
      "No serial conflict details are available for this invoice. Retry sync first.",
    ]);
    expect(app.ctx.vars.serialConflictReference).toBeNull();
  });
});

describe("the checks of a correction", () => {
  const item = (fields: Partial<SerialConflictItem> = {}): SerialConflictItem => ({
    line_index: 0, product_id: 3001, product_name: "Electric Guitar ST Sunburst", inventory_id: null, required_serial_count: null,
    serial_number: "FW-ST-0001", status: "not_available", reason: "Sold", ...fields,
  });
  const record = (lines: CompletedSaleLine[], conflicts: SerialConflictItem[]): PendingSaleRecord => ({
    saleRef: "OFF-X", status: "failed", queuedAt: "2025-06-15T09:30:00.000Z", syncedAt: null,
    payload: { ...guitarBill(lines[0]), reference: "OFF-X", lines, serialConflict: { reportedAt: "", message: "", conflicts } },
  });

  it("one block per line index, the later report counting; a line of 2 packs of 3 needs 6 units", () => {
    const lines = conflictLines({ serialConflict: { conflicts: [item({ required_serial_count: 1 }), item({ line_index: 1 }), item({ required_serial_count: 2 })] } } as never);
    expect(lines.map((l) => [l.line_index, l.required_serial_count])).toEqual([[0, 2], [1, null]]);
    expect(requiredSerialCount(item(), guitar([1, 2], ["a", "b"], { quantity: 2, packQty: 3 }))).toBe(6);
  });

  it.each([
    ["a line that no longer matches", [guitar([9001], ["FW-ST-0001"], { productId: 3002 })], [item()], { 0: [9002] }, "The saved Electric Guitar ST Sunburst line no longer matches this conflict."],
    ["too few units", [guitar([9001, 9011], ["FW-ST-0001", "x"])], [item({ required_serial_count: 2 })], { 0: [9002] }, "Select exactly 2 available serial number(s) for Electric Guitar ST Sunburst."],
    ["a unit that is not free", [guitar([9001], ["FW-ST-0001"])], [item()], { 0: [9999] }, "Select exactly 1 available serial number(s) for Electric Guitar ST Sunburst."],
    ["units of two rows", [guitar([9001, 9002], ["FW-ST-0001", "FW-ST-0002"], { inventoryId: null })], [item({ required_serial_count: 2 })], { 0: [9002, 9105] }, "Choose serial numbers from one inventory row for Electric Guitar ST Sunburst."],
    ["a row the catalog lost", [guitar([9001], ["FW-ST-0001"], { inventoryId: null })], [item()], { 0: [9106] }, "The selected inventory row for Electric Guitar ST Sunburst is no longer available."],
  ] as const)("refuses %s, writing nothing", (_name, lines, conflicts, chosen, message) => {
    const product = app.product(3001);
    product.musical!.availableSerialUnits.push(
      { ...product.musical!.availableSerialUnits[0]!, id: 9105, inventoryId: 7009, serialNumber: "FW-ST-0105" },
      { ...product.musical!.availableSerialUnits[0]!, id: 9106, inventoryId: 7010, serialNumber: "FW-ST-0106" },
    );
    product.batches.push({ ...product.batches[0]!, id: 7009 });
    expect(() => correctedSale(app.ctx, record([...lines], [...conflicts]), { ...chosen } as unknown as Record<string, number[]>, "now")).toThrow(message);
  });

  it("a unit held by another tab's bill is reserved; keeping the first of two units audits only the second", () => {
    app.ctx.vars.billDrafts.set("other-tab", { cart: [{ productId: 3001, serialUnitIds: [9003], serialUnitId: 9003 }] } as never);
    const two = [guitar([9002, 9001], ["FW-ST-0002", "FW-ST-0001"])];
    expect(() => correctedSale(app.ctx, record(two, [item({ required_serial_count: 2 })]), { 0: [9002, 9003] }, "now")).toThrow(
      "One or more selected serial numbers for Electric Guitar ST Sunburst are already reserved.",
    );
    app.ctx.vars.billDrafts.delete("other-tab");
    const fixed = correctedSale(app.ctx, record(two, [item({ required_serial_count: 2 })]), { 0: [9002, 9003] }, "now");
    expect((fixed.serialConflictResolutions as unknown[]).map((r) => (r as { previousSerialUnitId: number }).previousSerialUnitId)).toEqual([9001]);
    expect(fixed.lines[0]).toMatchObject({ serialUnitIds: [9002, 9003], rate: 45000, gstRate: 18, lineTotal: 90000 });
  });
});
