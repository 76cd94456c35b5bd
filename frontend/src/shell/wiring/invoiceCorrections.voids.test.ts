// @vitest-environment happy-dom
// Void, cancelled void and discard of queued bills against an upload in
// flight (before its request, while the server holds it, after its answer),
// online and offline, over the real local store, the real upload runner and
// the fake tenant server.
import { beforeEach, describe, expect, it } from "vitest";
import type { CompletedSale, CompletedSaleLine } from "../../state/types";
import { deductSaleStock } from "../../sync";
import { sale } from "../../store/testing/fixtures";
import { control, correctionPaths, PHARMACY, useCorrectionApp, type CorrectionApp } from "../testing/correctionApp";

let server = { baseUrl: "" };

const line = (quantity = 2): CompletedSaleLine => ({
  productId: 1001, productName: "Paracetamol 650mg", productSku: "PCM-650", productGenericName: "Paracetamol",
  productComposition: "", rackNo: "A1", packQty: 10, unitLabel: "Strip", isLoose: false, rxRequired: false,
  inventoryId: 5002, batchNo: "PCM2402", expiryDate: "", quantity, mrp: 32, rate: 30, gstRate: 12,
  itemDiscountType: "percent", itemDiscountValue: 0, allocationMode: "fifo", fifoGroupId: null, isFifoSplit: false,
  serialUnitIds: [], serialNumbers: [], lineSubtotal: 30 * quantity, manualDiscountAmount: 0, overallDiscountShare: 0,
  loyaltyDiscountShare: 0, totalDiscountAmount: 0, taxableAmount: 26.79 * quantity, gstAmount: 3.21 * quantity,
  lineTotal: 30 * quantity, effectiveUnitPrice: 30,
});

let numbers = 0;
function bill(): CompletedSale {
  numbers += 1;
  return sale({
    storeId: 1,
    billNo: `T${process.pid}/2025-26/${String(numbers).padStart(5, "0")}`,
    placeOfSupply: "29",
    paidAmount: 60,
    paymentEntries: [{ paymentMode: "Cash", amount: 60, referenceNo: null, notes: null }],
    totals: {
      subtotal: 60, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0, discountAmount: 0,
      taxableValue: 53.57, gstAmount: 6.43, total: 60, summaryItemCount: 1, summaryQuantity: 2,
    },
    discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
    lines: [line()],
  });
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function untilLogged(path: string): Promise<void> {
  for (let i = 0; i < 200; i += 1) {
    const log = await control(server, `/log?path=${encodeURIComponent(path)}`, undefined, "GET");
    if ((log.requests as Array<{ body?: { sales?: unknown[] } }>).some((r) => (r.body?.sales?.length ?? 0) > 0)) return;
    await pause(5);
  }
  throw new Error(`${path} was never asked`);
}

type When = "before" | "during" | "after";

describe.each(correctionPaths)("corrections against an upload in flight on the %s path", (path) => {
  const fixture = useCorrectionApp(() => PHARMACY, path);
  let app: CorrectionApp;
  beforeEach(() => {
    app = fixture.app();
    server = fixture.server;
  });

  const h = () => app.handlers();
  const act = {
    void: (ref: string) => Promise.resolve(h().voidLocalInvoice!(ref)),
    cancel: (ref: string) => Promise.resolve(h().cancelLocalVoid!(ref)),
    discard: (ref: string) => Promise.resolve(h().discardLocalInvoice!(ref)),
  };
  const warned = () => app.warned();
  const batchQty = () => app.product(1001).batches.find((b) => b.id === 5002)!.availableQty;

  /** Queues a bill as checkout leaves it: stored, and its stock off the in-memory catalog. */
  async function ring(): Promise<{ ref: string; sold: CompletedSale }> {
    const sold = bill();
    const ref = await app.queue(sold);
    deductSaleStock(app.ctx.state.catalog, sold);
    return { ref, sold };
  }

  /**
   * Runs the correction at the given moment of an upload started online; the
   * server holds the upload for a while, and the connection is as asked when
   * the correction begins. Going offline during the upload loses its answer
   * (the server keeps the bills) unless told otherwise.
   */
  async function around(when: When, offline: boolean, correction: () => Promise<unknown>, lost = offline): Promise<void> {
    const upload = async () => {
      app.setOnline(true);
      await app.ctx.fix.syncNow();
    };
    if (when === "before") {
      app.setOnline(!offline);
      await correction();
      if (!offline) return;
      await upload();
      return;
    }
    if (when === "after") {
      await upload();
      await app.ctx.vars.masterRefreshInFlight;
      app.setOnline(!offline);
      await correction();
      return;
    }
    // Offline here means the network went while the server held the upload:
    // the server keeps the bill, its answer never comes back.
    await control(server, "/faults", { path: "/desktop/sales/sync", method: "POST", delay_ms: 250, times: 1, ...(lost ? { drop_after_commit: true } : {}) });
    const running = upload();
    await untilLogged("/desktop/sales/sync");
    if (offline) app.ctx.state.connection = "offline";
    const corrected = correction();
    await pause(60);
    expect(app.ctx.vars.invoiceCorrectionBusy).toBe(true);
    await Promise.all([running, corrected]);
  }

  describe("void", () => {
    it.each(["before", "during", "after"] as const)("online, %s the upload: the server voids the one invoice it holds", async (when) => {
      const { ref } = await ring();
      await around(when, false, () => act.void(ref));
      const row = await app.row(ref);
      expect(row?.payload).toMatchObject({ voidRequested: false, voidSentAt: null });
      expect(row?.payload.voidedAt).toBeTruthy();
      expect((await app.serverInvoices(ref)).map((i) => i.status)).toEqual(["voided"]);
      expect(warned()).toEqual([]);
    });

    it.each([
      ["before", "queued"],
      ["during", "queued"],
      ["after", "synced"],
    ] as const)("offline, %s the upload: recorded on the queued copy, stock back at once, sent by the next upload", async (when, status) => {
      const { ref } = await ring();
      const sold = batchQty();
      await around(when, true, () => act.void(ref));
      const row = await app.row(ref);
      if (when !== "before") {
        expect(app.ctx.state.connection).toBe("offline");
        expect(row?.status).toBe(status);
        expect(row?.payload).toMatchObject({ voidRequested: true, voidReason: "Customer changed mind" });
        expect(app.ctx.state.pendingSyncCount).toBe(1);
      }
      expect(batchQty()).toBe(sold + 2);
      // Reconnected, the void goes up with the next upload.
      app.setOnline(true);
      await app.ctx.fix.syncNow();
      expect((await app.row(ref))?.payload.voidedAt).toBeTruthy();
      expect((await app.serverInvoices(ref)).map((i) => i.status)).toEqual(["voided"]);
    });

    it("is refused for a short reason, an unknown bill, without the right and while suspended, changing nothing", async () => {
      const { ref } = await ring();
      app.setOnline(false);
      app.dialog.prompt = " four ";
      await act.void(ref);
      app.dialog.prompt = "fives";
      await act.void("OFF-NOPE");
      app.ctx.vars.userPermissions.salesVoid = false;
      await act.void(ref);
      app.ctx.vars.userPermissions.salesVoid = true;
      app.ctx.state.connection = "suspended";
      await act.void(ref);
      expect(warned()).toEqual([
        "Enter at least 5 characters for the void reason.",
        "This local invoice is not available to void.",
        "Your role does not have Sales void access.",
        "Invoice changes are unavailable while this tenant is suspended.",
      ]);
      expect((await app.row(ref))?.payload.voidRequested).toBeFalsy();
      app.setOnline(false);
      await act.void(ref);
      expect((await app.row(ref))?.payload).toMatchObject({ voidRequested: true, voidReason: "fives" });
    });

    it("asked twice gives the stock back once", async () => {
      const { ref } = await ring();
      const sold = batchQty();
      app.setOnline(false);
      await act.void(ref);
      await act.void(ref);
      expect(batchQty()).toBe(sold + 2);
    });
  });

  describe("cancelling a pending void", () => {
    async function pendingVoid(): Promise<string> {
      const { ref } = await ring();
      app.setOnline(false);
      await act.void(ref);
      return ref;
    }

    it("offline before the upload: the void is gone, the stock is taken again, and the bill posts", async () => {
      const ref = await pendingVoid();
      const voided = batchQty();
      await around("before", true, () => act.cancel(ref));
      expect(batchQty()).toBe(voided - 2);
      expect(app.toasts.map((t) => t.text)).toContain("Pending void request cancelled.");
      const row = await app.row(ref);
      expect(row).toMatchObject({ status: "synced" });
      expect(row?.payload).toMatchObject({ voidRequested: false, voidReason: null });
      expect((await app.serverInvoices(ref)).map((i) => i.status)).toEqual(["posted"]);
    });

    it.each(["during", "after"] as const)("offline, %s an upload that carried the void: refused, the bill shows it voided", async (when) => {
      const ref = await pendingVoid();
      await around(when, true, () => act.cancel(ref), false);
      expect(warned()).toContain("The server has already voided this invoice, so the void request can no longer be cancelled.");
      expect((await app.row(ref))?.payload.voidedAt).toBeTruthy();
    });

    it("offline during an upload whose answer was lost: the void never left, so it is cancelled and the bill stays posted", async () => {
      const ref = await pendingVoid();
      await around("during", true, () => act.cancel(ref));
      expect((await app.row(ref))?.payload.voidRequested).toBe(false);
      app.setOnline(true);
      await app.ctx.fix.syncNow();
      expect((await app.serverInvoices(ref)).map((i) => i.status)).toEqual(["posted"]);
    });

    it("after an upload whose void got no answer: refused, the void may be on the server", async () => {
      const ref = await pendingVoid();
      await control(server, "/faults", { path: "/desktop/invoices/*", method: "POST", drop_after_commit: true, times: 1 });
      app.setOnline(true);
      await app.ctx.fix.syncNow();
      app.setOnline(false);
      await act.cancel(ref);
      expect(warned()).toContain(
        "This void request was already sent to the server, so it can no longer be cancelled. Reconnect to see whether the server voided the invoice.",
      );
      // The retry goes with the same key: the server answers the void it already made.
      app.setOnline(true);
      await app.ctx.fix.syncNow();
      expect((await app.row(ref))?.payload).toMatchObject({ voidRequested: false, voidSentAt: null });
      expect((await app.serverInvoices(ref)).map((i) => i.status)).toEqual(["voided"]);
    });

    it("online is refused", async () => {
      const ref = await pendingVoid();
      app.setOnline(true);
      await act.cancel(ref);
      expect(warned()).toEqual(["A pending void can only be cancelled while offline, before the server processes it."]);
      expect((await app.row(ref))?.payload.voidRequested).toBe(true);
    });
  });

  describe("discard", () => {
    it.each([
      ["before", false],
      ["before", true],
    ] as const)("%s the upload (offline %s): the bill is gone and never reaches the server", async (when, offline) => {
      const { ref } = await ring();
      await around(when, offline, () => act.discard(ref));
      if (offline) {
        app.setOnline(true);
        await app.ctx.fix.syncNow();
      }
      expect(await app.row(ref)).toBeUndefined();
      expect(await app.serverInvoices(ref)).toEqual([]);
      expect(app.toasts.map((t) => t.text)).toContain(`Local invoice ${ref} was discarded.`);
    });

    it.each([
      ["during", false],
      ["after", false],
      ["after", true],
    ] as const)("%s an upload the server accepted (offline %s): kept, to be voided instead", async (when, offline) => {
      const { ref } = await ring();
      await around(when, offline, () => act.discard(ref));
      expect((await app.row(ref))?.status).toBe("synced");
      expect(warned()).toContain(`Invoice ${ref} has already been posted to the server, so it cannot be discarded. Void it instead.`);
      expect(await app.serverInvoices(ref)).toHaveLength(1);
    });

    it("offline during an upload whose answer was lost: kept until the server has told", async () => {
      const { ref } = await ring();
      await around("during", true, () => act.discard(ref));
      expect(warned()).toContain(`Invoice ${ref} may already be on the server: its last upload got no answer. Sync again before discarding it.`);
      app.setOnline(true);
      await app.ctx.fix.syncNow();
      expect((await app.row(ref))?.status).toBe("synced");
      expect(await app.serverInvoices(ref)).toHaveLength(1);
    });

    it("online, after an upload whose answer was lost: the server is asked and the bill is kept", async () => {
      const { ref } = await ring();
      await control(server, "/faults", { path: "/desktop/sales/sync", method: "POST", drop_after_commit: true, times: 1 });
      await app.ctx.fix.syncNow();
      app.setOnline(true);
      expect((await app.row(ref))?.status).toBe("queued");
      await act.discard(ref);
      expect(await app.row(ref)).toBeDefined();
      expect(warned()).toContain(`Invoice ${ref} has already been posted to the server, so it cannot be discarded. Void it instead.`);
    });

    it("without the right, or declined, changes nothing", async () => {
      const { ref } = await ring();
      app.dialog.confirm = false;
      await act.discard(ref);
      app.ctx.vars.userPermissions.salesDelete = false;
      await act.discard(ref);
      expect(warned()).toEqual(["Your role does not have Sales delete access."]);
      expect(await app.row(ref)).toBeDefined();
    });
  });
});

describe("voiding a posted invoice online", () => {
  const fixture = useCorrectionApp();
  let app: CorrectionApp;
  beforeEach(() => {
    app = fixture.app();
    server = fixture.server;
  });

  async function postedOnScreen(): Promise<{ ref: string; id: number }> {
    const ref = await app.queue(bill());
    await app.ctx.fix.syncNow();
    await app.ctx.vars.masterRefreshInFlight;
    const id = Number((await app.row(ref))?.payload.syncedInvoiceId);
    await app.t.ctx.registries.handlers.openPostedInvoice!(id, "invoice-workspace");
    return { ref, id };
  }
  const shown = () => app.ctx.vars.activeInvoice as { id: number; status: string };
  const voidIt = () => Promise.resolve(app.t.ctx.registries.handlers.voidPostedInvoice!());
  const warned = () => app.warned();

  it.each([
    ["a refusal", { status: 422, body: { message: "This invoice is locked for the day." } }, "This invoice is locked for the day."],
    ["an answer it cannot read", { malformed: "json" }, "The server sent an invoice the desktop app cannot read."],
    ["no answer", { drop: true }, "Unable to void this invoice right now."],
  ])("%s leaves the invoice as it was, with a clear sentence", async (_name, fault, message) => {
    const { id } = await postedOnScreen();
    await control(server, "/faults", { path: `/desktop/invoices/${id}/void`, method: "POST", times: 1, ...fault });
    await voidIt();
    expect(warned()).toEqual([message]);
    expect(shown()).toMatchObject({ id, status: "posted" });
    expect(app.ctx.vars.invoiceCorrectionBusy).toBe(false);
  });

  it("is reported done even when the stock refresh after it fails, and this device's copy shows it voided", async () => {
    const { ref, id } = await postedOnScreen();
    await control(server, "/faults", { path: "/desktop/master-data/*", status: 500, times: 1 });
    await voidIt();
    expect(shown()).toMatchObject({ id, status: "voided" });
    const number = (app.ctx.vars.activeInvoice as { invoice_no: string }).invoice_no;
    expect(app.toasts.map((t) => t.text)).toContain(`Invoice ${number} was voided.`);
    expect(warned().at(-1)).toMatch(/was voided, but the stock could not be refreshed/);
    expect((await app.row(ref))?.payload.voidedAt).toBeTruthy();
    expect((await app.serverInvoices(ref)).map((i) => i.status)).toEqual(["voided"]);
  });

  it("is refused without the right, and a cancelled or short reason sends nothing", async () => {
    const { id } = await postedOnScreen();
    app.ctx.vars.userPermissions.salesVoid = false;
    await voidIt();
    app.ctx.vars.userPermissions.salesVoid = true;
    app.dialog.prompt = null;
    await voidIt();
    app.dialog.prompt = "oops";
    await voidIt();
    expect(warned()).toEqual(["Your role cannot void this invoice.", "Enter at least 5 characters for the void reason."]);
    expect(shown()).toMatchObject({ id, status: "posted" });
    const voids = await control(server, `/log?path=${encodeURIComponent(`/desktop/invoices/${id}/void`)}`, undefined, "GET");
    expect(voids.requests).toEqual([]);
  });
});
