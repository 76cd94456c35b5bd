// @vitest-environment happy-dom
// Finalising a bill against the real local store on a SQLite engine, with the
// host's statements failed or held where a case needs it.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { type FakeHost, installDesktopHost } from "../store/testing/fakeHost";
import { sale } from "../store/testing/fixtures";
import type { SyncRunResult } from "../sync/syncResult";
import { beginCheckout, checkoutBlockers } from "./beginCheckout";
import { MSG_NOT_STORED, finalizeCheckout } from "./finalize";
import { type Harness, SCOPE, bootstrap, line, makeCheckout, product } from "./testing/harness";

const PEEK = "AS stored FROM app_meta WHERE key";
const QUEUE = "INSERT INTO scoped_pending_sales";

let host: FakeHost;
let store: DesktopLocalStore;

async function openStore(): Promise<DesktopLocalStore> {
  const s = new DesktopLocalStore();
  await s.initialize();
  s.setOperationalScope(SCOPE);
  return s;
}

beforeEach(async () => {
  host = await installDesktopHost();
  store = await openStore();
  await store.reconcileInvoiceSequence(5, "blr", "2025-26", 1);
});
afterEach(() => host.uninstall());

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 500 && !check(); i += 1) await new Promise((r) => setTimeout(r, 1));
  expect(check()).toBe(true);
}

function ready(options: { online?: boolean } = {}): Harness {
  const h = makeCheckout(store, options);
  beginCheckout(h.ctx, "Cash");
  expect(h.ctx.vars.paymentEntryOpen).toBe(true);
  return h;
}

const stock = (h: Harness) => h.ctx.state.catalog[0]!.batches[0]!.availableQty;

function synced(reference: string, invoiceNo: string): SyncRunResult {
  return {
    syncedCount: 1, failedCount: 0, skippedCount: 0, syncedItems: [{ reference, sale_id: 900, invoice_no: invoiceNo, synced_at: "2025-06-15T09:31:00.000Z" }],
    failedItems: [], skippedItems: [], note: "1 invoice synced to Indiranagar.", connection: "online",
  };
}

describe("finalizeCheckout", () => {
  it("numbers the bill from the local sequence and queues it under its transaction id", async () => {
    const h = ready();
    await finalizeCheckout(h.ctx);
    const [record] = await store.loadCompletedSales(SCOPE);
    expect(record!.payload.billNo).toBe("BLR/2025-26/00001");
    expect(record!.saleRef).toBe(record!.payload.localTransactionId);
    expect(record!.status).toBe("queued");
    expect(h.ctx.state.checkoutSummary).toMatchObject({ status: "queued", reference: record!.saleRef, invoiceNumber: "BLR/2025-26/00001" });
    expect(h.ctx.state.lastInvoiceRef).toBe("BLR/2025-26/00001");
    expect(h.ctx.vars.paymentEntryOpen).toBe(false);
    expect(stock(h)).toBe(17);
    const drafts = (await store.loadDrafts()).drafts;
    expect(drafts.map((d) => d.payload.checkoutSummary?.reference)).toEqual([record!.saleRef]);
    // Named by its number, never by the transaction id it is queued under.
    expect(h.ctx.state.notice).toBe("Payment saved locally as BLR/2025-26/00001. Sync will continue automatically when the device is online.");
    expect(h.seen.uploads).toBe(0);
  });

  it("a register without prefix gets an offline reference and reserves nothing", async () => {
    const h = ready();
    h.ctx.vars.bootstrapPayload = bootstrap({ prefix: "  " });
    await finalizeCheckout(h.ctx);
    const [record] = await store.loadCompletedSales(SCOPE);
    expect(record!.saleRef).toMatch(/^OFF-\d{8}-[0-9A-Z]{5}$/);
    expect(record!.saleRef).not.toBe(record!.payload.localTransactionId);
    expect("billNo" in record!.payload).toBe(false);
    expect(record!.payload.financialYear).toBe("2025-26");
    expect(h.ctx.state.notice).toBe(`Payment saved locally as ${record!.saleRef}. Sync will continue automatically when the device is online.`);
    expect(host.calls.some((c) => String(c.args.query ?? "").includes(PEEK))).toBe(false);
  });

  it("a failed reservation stores nothing and leaves the entry open", async () => {
    const h = ready();
    host.failOnce(PEEK, "disk I/O error");
    await finalizeCheckout(h.ctx);
    expect(h.ctx.state.notice).toMatch(/^Unable to reserve the next desktop bill number\. \(.*disk I\/O error.*\)$/);
    expect(h.seen.toasts.at(-1)?.tone).toBe("warning");
    expect(h.ctx.vars.paymentEntryOpen).toBe(true);
    expect(await store.loadCompletedSales(SCOPE)).toEqual([]);
    expect((await store.loadDrafts()).drafts).toEqual([]);
    expect(stock(h)).toBe(20);
  });

  it("a failed queue write takes no stock, says so, and uses up no number", async () => {
    const h = ready();
    host.failOnce(QUEUE, "database or disk is full");
    await finalizeCheckout(h.ctx);
    expect(h.ctx.state.notice).toContain(MSG_NOT_STORED);
    expect(h.ctx.state.notice).toContain("database or disk is full");
    expect(h.seen.toasts.at(-1)?.tone).toBe("warning");
    expect(h.ctx.vars.paymentEntryOpen).toBe(true);
    expect(h.ctx.state.checkoutSummary).toBeNull();
    expect(stock(h)).toBe(20);
    expect(h.ctx.vars.localSaleQueue).toEqual([]);
    expect(await store.loadCompletedSales(SCOPE)).toEqual([]);
    // Confirming again stores the bill under the same number.
    await finalizeCheckout(h.ctx);
    const records = await store.loadCompletedSales(SCOPE);
    expect(records.map((r) => r.payload.billNo)).toEqual(["BLR/2025-26/00001"]);
    expect(stock(h)).toBe(17);
  });

  it("a number another window stores first is skipped: the two bills never share one", async () => {
    const h = ready();
    const release = host.hold(QUEUE);
    const run = finalizeCheckout(h.ctx);
    await until(() => host.calls.some((c) => String(c.args.query ?? "").includes(QUEUE)));
    const other = await openStore();
    const claim = { registerId: 5, financialYear: "2025-26", number: 1 };
    expect(await other.queueNumberedSale(sale({ billNo: "BLR/2025-26/00001", localTransactionId: "other-window" }), claim)).not.toBeNull();
    release();
    await run;
    const numbers = (await store.loadCompletedSales(SCOPE)).map((r) => r.payload.billNo).sort();
    expect(numbers).toEqual(["BLR/2025-26/00001", "BLR/2025-26/00002"]);
    expect(h.ctx.state.lastInvoiceRef).toBe("BLR/2025-26/00002");
    expect(await store.peekInvoiceNumber(5, "2025-26", 1)).toBe(3);
  });

  it("two confirms in a row record one sale", async () => {
    const h = ready();
    await Promise.all([finalizeCheckout(h.ctx), finalizeCheckout(h.ctx), finalizeCheckout(h.ctx)]);
    expect(await store.loadCompletedSales(SCOPE)).toHaveLength(1);
    expect(host.calls.filter((c) => String(c.args.query ?? "").includes(QUEUE))).toHaveLength(1);
    expect(stock(h)).toBe(17);
  });

  it("a confirm after the cash gate refused does nothing", async () => {
    const h = ready();
    h.gate = async () => {
      h.ctx.vars.paymentEntryOpen = false;
      return false;
    };
    await finalizeCheckout(h.ctx);
    expect(await store.loadCompletedSales(SCOPE)).toEqual([]);
  });

  it("sold serial units leave the catalog at once", async () => {
    const h = ready();
    const units = [5, 6, 7].map((id) => ({
      id, inventoryId: 501, serialNumber: `SN${id}`, normalizedSerial: `SN${id}`, status: "available",
      acquiredAt: null, warrantyStartsAt: null, warrantyExpiresAt: null,
    }));
    h.ctx.state.catalog = [product({ stockTrackingMode: "serial", musical: {
      barcode: null, hsn: null, warrantyMonths: null, model: null, attributes: [], specifications: [], variants: [], availableSerialUnits: units,
    } })];
    h.ctx.state.cart = [line({ quantity: 2, serialUnitIds: [5, 7], serialNumbers: ["SN5", "SN7"] })];
    beginCheckout(h.ctx, "Cash");
    await finalizeCheckout(h.ctx);
    expect(h.ctx.state.catalog[0]!.musical!.availableSerialUnits.map((u) => u.id)).toEqual([6]);
    expect(stock(h)).toBe(18);
  });

  it("a catalog replaced while the sale is stored is rebuilt from the store, not deducted again", async () => {
    const h = ready();
    const release = host.hold(QUEUE);
    const run = finalizeCheckout(h.ctx);
    await until(() => host.calls.some((c) => String(c.args.query ?? "").includes(QUEUE)));
    // A reload lands meanwhile with its own copy of the catalog.
    h.ctx.state.catalog = [product()];
    release();
    await run;
    expect(stock(h)).toBe(20);
    expect(h.seen.reloads).toBe(1);
  });
});

describe("the upload answer reaches only its own bill", () => {
  it("the footer counts the bill as pending while its upload runs", async () => {
    const h = ready({ online: true });
    let pendingDuringUpload = -1;
    h.uploadAnswer = async (ctx) => {
      pendingDuringUpload = ctx.state.pendingSyncCount;
      const [record] = await store.loadCompletedSales(SCOPE);
      await store.updateCompletedSale(record!.saleRef, record!.payload, "synced", "2025-06-15T09:31:00.000Z");
      return synced(record!.saleRef, "INV-1");
    };
    await finalizeCheckout(h.ctx);
    expect([pendingDuringUpload, h.ctx.state.pendingSyncCount]).toEqual([1, 0]);
  });

  it("a reused tab never shows the previous bill's number or posted state", async () => {
    const h = ready({ online: true });
    let answer!: (r: SyncRunResult) => void;
    h.uploadAnswer = () => new Promise((resolve) => (answer = resolve));
    const run = finalizeCheckout(h.ctx);
    await until(() => h.seen.uploads === 1);
    const reference = h.ctx.state.checkoutSummary!.reference;
    // "Start New Bill" in the same tab, and a new sale typed.
    h.ctx.state.checkoutSummary = null;
    h.ctx.state.lastInvoiceRef = null;
    h.ctx.state.cart = [line({ lineId: "line-2" })];
    answer(synced(reference, "INV-0042"));
    await run;
    expect(h.ctx.state.checkoutSummary).toBeNull();
    expect(h.ctx.state.lastInvoiceRef).toBeNull();
    expect(h.seen.savedActive).toBe(0);
    expect(h.ctx.state.notice).toBe("Invoice INV-0042 posted successfully.");
  });

  it("an earlier bill's answer that comes with a later bill's upload reaches the earlier bill's tab", async () => {
    // The first bill's upload failed; it stays in its tab, queued.
    const h = ready({ online: true });
    h.uploadAnswer = async () => { throw new Error("socket hang up"); };
    await finalizeCheckout(h.ctx);
    const first = h.ctx.state.checkoutSummary!.reference;
    const firstTab = h.ctx.state.activeTabId;
    // The second bill, on another tab: its upload carries both.
    h.ctx.state.activeTabId = "bill-2";
    h.ctx.state.checkoutSummary = null;
    h.ctx.state.cart = [line({ lineId: "line-2" })];
    beginCheckout(h.ctx, "Cash");
    h.uploadAnswer = async (ctx) => {
      const both = synced(first, "INV-0001");
      both.syncedItems.push({ reference: ctx.state.checkoutSummary!.reference, sale_id: 901, invoice_no: "INV-0002", synced_at: "2025-06-15T09:32:00.000Z" });
      both.syncedCount = 2;
      return both;
    };
    await finalizeCheckout(h.ctx);
    expect(h.ctx.state.checkoutSummary).toMatchObject({ status: "posted", invoiceNumber: "INV-0002" });
    expect(h.ctx.vars.billDrafts.get(firstTab)!.checkoutSummary).toMatchObject({ status: "posted", invoiceNumber: "INV-0001" });
    const stored = (await store.loadDrafts()).drafts.find((d) => d.draftKey === firstTab)!;
    expect(stored.payload.checkoutSummary).toMatchObject({ status: "posted", invoiceNumber: "INV-0001" });
  });

  it("a bill left in another tab gets its posted summary in that tab's draft", async () => {
    const h = ready({ online: true });
    let answer!: (r: SyncRunResult) => void;
    h.uploadAnswer = () => new Promise((resolve) => (answer = resolve));
    const run = finalizeCheckout(h.ctx);
    await until(() => h.seen.uploads === 1);
    const reference = h.ctx.state.checkoutSummary!.reference;
    const firstTab = h.ctx.state.activeTabId;
    h.ctx.state.activeTabId = "bill-2";
    h.ctx.state.checkoutSummary = null;
    h.ctx.state.lastInvoiceRef = null;
    answer(synced(reference, "INV-0042"));
    await run;
    expect(h.ctx.state.checkoutSummary).toBeNull();
    const draft = h.ctx.vars.billDrafts.get(firstTab)!;
    expect(draft.checkoutSummary).toMatchObject({ status: "posted", invoiceNumber: "INV-0042", invoiceId: 900 });
    expect(draft.lastInvoiceRef).toBe("INV-0042");
    const stored = (await store.loadDrafts()).drafts.find((d) => d.draftKey === firstTab)!;
    expect(stored.payload.checkoutSummary?.status).toBe("posted");
  });

  it("the bill on screen is posted; a failure of this bill shows as its sync error", async () => {
    const h = ready({ online: true });
    h.uploadAnswer = async () => synced(h.ctx.state.checkoutSummary!.reference, "INV-0042");
    await finalizeCheckout(h.ctx);
    expect(h.ctx.state.checkoutSummary).toMatchObject({ status: "posted", invoiceNumber: "INV-0042" });
    expect(h.ctx.state.notice).toBe("Invoice INV-0042 posted successfully.");
    expect(h.seen.toasts.at(-1)).toEqual({ text: "Invoice INV-0042 posted successfully.", tone: "info" });

    const g = ready({ online: true });
    g.ctx.state.cart = [line({ lineId: "line-9" })];
    beginCheckout(g.ctx, "Cash");
    g.uploadAnswer = async (ctx) => ({
      syncedCount: 0, failedCount: 1, skippedCount: 0, syncedItems: [], skippedItems: [],
      failedItems: [{ reference: ctx.state.checkoutSummary!.reference, message: "Batch B1 is out of stock." }],
      note: "BLR/2025-26/00002 needs attention: Batch B1 is out of stock.", connection: "online",
    });
    await finalizeCheckout(g.ctx);
    expect(g.ctx.state.checkoutSummary).toMatchObject({ status: "queued", syncError: "Batch B1 is out of stock." });
    expect(g.seen.toasts.at(-1)?.tone).toBe("warning");
  });
});

describe("beginCheckout blockers, in order", () => {
  it.each([
    { name: "billing blocked", set: (h: Harness) => (h.ctx.hooks.billingBlockerMessage = () => "Offline billing is disabled."), text: "Offline billing is disabled." },
    { name: "empty cart", set: (h: Harness) => (h.ctx.state.cart = []), text: checkoutBlockers.emptyCart },
    { name: "serial problem", set: (h: Harness) => (h.ctx.hooks.validateCartSerials = () => "Pick 1 more serial."), text: "Pick 1 more serial." },
    { name: "no customer", set: (h: Harness) => (h.ctx.state.selectedCustomerId = null), text: checkoutBlockers.noCustomer },
    { name: "GST without place of supply", set: (h: Harness) => (h.ctx.state.placeOfSupply = ""), text: checkoutBlockers.noPlaceOfSupply },
    { name: "pharmacy without patient", set: (h: Harness) => (h.ctx.state.patientName = " "), text: checkoutBlockers.noPatient },
    { name: "RX line without doctor", set: (h: Harness) => { h.ctx.state.cart = [line({ rxRequired: true })]; h.ctx.state.doctorName = ""; }, text: checkoutBlockers.noDoctor },
  ])("$name", ({ set, text }) => {
    const h = makeCheckout(store);
    set(h);
    // Every later blocker holds too, so only the order picks the text.
    h.ctx.state.doctorName = "";
    h.ctx.state.cart = h.ctx.state.cart.map((l) => ({ ...l, rxRequired: true }));
    beginCheckout(h.ctx, "Card");
    expect(h.ctx.state.notice).toBe(text);
    expect(h.seen.toasts.at(-1)).toEqual({ text, tone: "warning" });
    expect(h.ctx.vars.paymentEntryOpen).toBe(false);
  });

  it("a bill without GST may have no place of supply", () => {
    const h = makeCheckout(store);
    h.ctx.state.cart = [line({ gstRate: 0 })];
    h.ctx.state.placeOfSupply = "";
    beginCheckout(h.ctx, "UPI");
    expect([h.ctx.vars.paymentEntryOpen, h.ctx.vars.paymentEntryMode]).toEqual([true, "UPI"]);
    expect(h.seen.focus.at(-1)).toMatchObject({ kind: "payment-entry-amount" });
  });
});

describe("the draft autosave during finalising", () => {
  it("an autosave suspended while finalising cannot leave an editable copy of the queued bill", async () => {
    const { createAutosave } = await import("../billing/autosave");
    const { isFinalizingCheckout } = await import("./finalize");
    const h = ready();
    const autosave = createAutosave({
      save: () => h.ctx.hooks.saveActiveDraft(),
      isSuspended: () => isFinalizingCheckout(h.ctx),
      delayMs: 5,
    });
    h.ctx.hooks.cancelAutosave = () => autosave.cancel();
    autosave.schedule();
    const release = host.hold(QUEUE);
    const run = finalizeCheckout(h.ctx);
    await until(() => host.calls.some((c) => String(c.args.query ?? "").includes(QUEUE)));
    autosave.schedule(); // an edit event while the sale is being stored
    await new Promise((r) => setTimeout(r, 20));
    release();
    await run;
    await new Promise((r) => setTimeout(r, 20));
    const drafts = (await store.loadDrafts()).drafts;
    expect(drafts).toHaveLength(1);
    expect(drafts[0]!.payload.checkoutSummary?.status).toBe("queued");
  });
});
