// @vitest-environment happy-dom
// Opening, searching and stepping through invoices, online against a scripted
// tenant and offline from the real local store; and the local rebuild's
// figures against the checkout's totals for the same bill.
import { beforeEach, describe, expect, it } from "vitest";
import { beginCheckout } from "../checkout/beginCheckout";
import { finalizeCheckout } from "../checkout/finalize";
import { line, makeCheckout, SCOPE as CHECKOUT_SCOPE } from "../checkout/testing/harness";
import type { PostedInvoice } from "../state/postedInvoice";
import { computeCartTotals } from "../state/totals";
import type { CompletedSale } from "../state/types";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser, installDesktopHost } from "../store/testing/fakeHost";
import { navigateInvoice, openInvoiceListEntry, openPostedInvoice, searchInvoiceByNumber } from "./detail";
import { invoiceListEntryFromQueuedSale, localInvoiceEntries } from "./entries";
import { refreshInvoiceWorkspace } from "./list";
import { gstSplit, postedInvoiceFromLocalEntry } from "./localRebuild";
import { makeInvoices, openStore, queuedSale, SCOPE, serverRows, until } from "./testing/harness";

const shown = (h: ReturnType<typeof makeInvoices>) => (h.ctx.vars.activeInvoice as PostedInvoice | null)?.invoice_no ?? null;
const lastToast = (h: ReturnType<typeof makeInvoices>) => h.seen.toasts.at(-1)?.text;

let store: DesktopLocalStore;

beforeEach(async () => {
  installBrowser();
  store = await openStore();
});

async function queueBills(numbers: string[], fields: Partial<CompletedSale> = {}): Promise<void> {
  for (const [i, billNo] of numbers.entries()) {
    await store.queueCompletedSale(queuedSale({ billNo, completedAt: new Date(Date.parse("2025-06-15T08:00:00.000Z") + i * 60_000).toISOString(), ...fields }));
  }
}

describe("detail sequencing", () => {
  it("a newer open supersedes an older one whose answer comes late", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(3);
    const release = h.tenant.hold("load");
    const older = openPostedInvoice(h.ctx, 1000);
    await openPostedInvoice(h.ctx, 999);
    expect(shown(h)).toBe("SRP/2025-26/00999");
    release();
    await older;
    expect(shown(h)).toBe("SRP/2025-26/00999");
    expect(h.ctx.vars.invoiceLookupBusy).toBe(false);
  });

  it("a slow lookup never lands on a bill the cashier started editing meanwhile", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(3);
    h.ctx.vars.workspace = "sales";
    h.ctx.state.invoiceSearch = "SRP/2025-26/00999";
    const release = h.tenant.hold("lookup");
    const lookup = searchInvoiceByNumber(h.ctx);
    await until(() => h.tenant.calls.length === 1);
    h.ctx.state.cart.push(line({ lineId: "typed-meanwhile" }));
    release();
    await lookup;
    expect(h.ctx.vars.activeInvoice).toBeNull();
    expect(h.ctx.vars.invoiceLookupBusy).toBe(false);
    // Another tab made active meanwhile is the same.
    h.ctx.state.cart = [];
    const again = h.tenant.hold("lookup");
    const second = searchInvoiceByNumber(h.ctx);
    await until(() => h.tenant.calls.length === 2);
    h.ctx.state.activeTabId = "bill-2";
    again();
    await second;
    expect(h.ctx.vars.activeInvoice).toBeNull();
  });

  it("refuses ids that are not positive safe integers before any request, and keeps the shown invoice when an answer is unreadable", async () => {
    const h = makeInvoices(store);
    h.tenant.rows = serverRows(2);
    for (const id of [0, -3, "7/void", 1.5, Number.MAX_SAFE_INTEGER + 2]) await openPostedInvoice(h.ctx, id);
    expect(h.tenant.calls).toEqual([]);
    await openPostedInvoice(h.ctx, 1000);
    h.tenant.failNext.load = new Error("unexpected token");
    await openPostedInvoice(h.ctx, 999);
    expect(shown(h)).toBe("SRP/2025-26/01000");
    expect(lastToast(h)).toBe("The posted invoice could not be loaded right now.");
  });
});

describe("stepping and searching", () => {
  it("offline walks this device's queue newest first and says where it ends", async () => {
    await queueBills(["A/1", "A/2", "A/3"]);
    const h = makeInvoices(store, { online: false });
    h.ctx.vars.workspace = "sales";
    await navigateInvoice(h.ctx, 1);
    expect(lastToast(h)).toBe("There is no later local invoice on this device.");
    await navigateInvoice(h.ctx, -1);
    expect(shown(h)).toBe("A/3");
    await navigateInvoice(h.ctx, -1);
    await navigateInvoice(h.ctx, -1);
    expect(shown(h)).toBe("A/1");
    await navigateInvoice(h.ctx, -1);
    expect(lastToast(h)).toBe("There is no earlier local invoice on this device.");
    await navigateInvoice(h.ctx, 1);
    expect(shown(h)).toBe("A/2");
    expect(h.ctx.vars.activeInvoiceSource).toBe("sales-search");
    expect(h.tenant.calls).toEqual([]);
  });

  it("offline, a number found exactly wins over one that merely contains it", async () => {
    await queueBills(["A/1", "A/10"]);
    const h = makeInvoices(store, { online: false });
    h.ctx.vars.workspace = "sales";
    h.ctx.state.invoiceSearch = " a/1 ";
    await searchInvoiceByNumber(h.ctx);
    expect(shown(h)).toBe("A/1");
    h.ctx.state.invoiceSearch = "A/9";
    await searchInvoiceByNumber(h.ctx);
    expect(lastToast(h)).toBe("No locally cached invoice matched A/9.");
  });

  it("online with nothing shown, Previous opens the newest invoice of the store and Next has nothing later", async () => {
    const h = makeInvoices(store);
    h.ctx.vars.workspace = "sales";
    h.tenant.rows = serverRows(3);
    await navigateInvoice(h.ctx, 1);
    expect(h.ctx.state.notice).toBe("There is no later posted invoice for this store.");
    await navigateInvoice(h.ctx, -1);
    expect(shown(h)).toBe("SRP/2025-26/01000");
    expect(h.tenant.calls[0]).toMatchObject({ kind: "list", search: "", query: {} });
    await navigateInvoice(h.ctx, -1);
    expect(shown(h)).toBe("SRP/2025-26/00999");
    await navigateInvoice(h.ctx, 1);
    expect(shown(h)).toBe("SRP/2025-26/01000");
    await navigateInvoice(h.ctx, 1);
    expect(h.ctx.state.notice).toBe("There is no later posted invoice for this store.");
  });

  it("opening a local entry online shows it from the queue without a request", async () => {
    await queueBills(["A/1"]);
    const h = makeInvoices(store);
    await refreshInvoiceWorkspace(h.ctx, false);
    const local = (h.ctx.vars.invoiceList as Array<{ id: number; localReference?: string }>).find((e) => e.localReference)!;
    h.tenant.calls.length = 0;
    await openInvoiceListEntry(h.ctx, local.id);
    expect(h.ctx.state.notice).toBe("Invoice A/1 is stored locally and still needs to sync.");
    expect(h.ctx.vars.activeInvoice).toBeNull();
    expect(h.tenant.calls).toEqual([]);
  });
});

describe("local rebuild", () => {
  it.each([
    ["29", 10.01, { inter: false, cgst: 5, sgst: 5.01, igst: 0 }],
    ["27", 10.01, { inter: true, cgst: 0, sgst: 0, igst: 10.01 }],
    ["", 0.03, { inter: false, cgst: 0.01, sgst: 0.02, igst: 0 }],
  ])("splits GST with place of supply %j", (place, gst, expected) => {
    expect(gstSplit(gst, "29", place || "29")).toEqual(expected);
    const entry = invoiceListEntryFromQueuedSale({
      saleRef: "R-1", status: "queued", queuedAt: "2025-06-15T09:30:00.000Z", syncedAt: null,
      payload: queuedSale({ placeOfSupply: place, totals: { ...queuedSale().totals, gstAmount: gst } }),
    })!;
    const invoice = postedInvoiceFromLocalEntry({ supplierStateCode: "29", timeZone: "Asia/Kolkata" }, entry, [entry])!;
    expect([invoice.cgst_amount, invoice.sgst_amount, invoice.igst_amount]).toEqual([expected.cgst, expected.sgst, expected.igst]);
    expect(invoice.tax_supply_type).toBe(expected.inter ? "inter_state" : "intra_state");
  });

  it.each(["desktop", "browser"] as const)("has the checkout's figures for the same bill (%s path)", async (path) => {
    const host = path === "desktop" ? await installDesktopHost() : null;
    try {
      const local = await openStore(CHECKOUT_SCOPE);
      await local.reconcileInvoiceSequence(5, "blr", "2025-26", 1);
      const c = makeCheckout(local);
      c.ctx.state.cart = [
        line({ lineId: "l1", quantity: 3, itemDiscountType: "percent", itemDiscountValue: 5 }),
        line({ lineId: "l2", productName: "Cough Syrup", rate: 95.5, mrp: 110, gstRate: 18, quantity: 1, batchId: 502 }),
      ];
      c.ctx.state.overallDiscountType = "amount";
      c.ctx.state.overallDiscountValue = 7;
      const totals = computeCartTotals(c.ctx.state);
      beginCheckout(c.ctx, "Cash");
      await finalizeCheckout(c.ctx);
      const [entry] = localInvoiceEntries(await local.loadCompletedSales(CHECKOUT_SCOPE));
      const invoice = postedInvoiceFromLocalEntry({ supplierStateCode: "29", timeZone: "Asia/Kolkata" }, entry!, [entry!])!;
      expect(invoice.invoice_no).toBe("BLR/2025-26/00001");
      expect([invoice.subtotal, invoice.discount_amount, invoice.taxable_amount, invoice.gst_amount, invoice.total]).toEqual([
        totals.subtotal, totals.discountAmount, totals.taxableValue, totals.gstAmount, totals.total,
      ]);
      expect(invoice.items.map((i) => [i.line_total, i.taxable_amount, i.gst_amount])).toEqual(
        ["l1", "l2"].map((id) => [totals.lineBreakdownById[id]!.lineTotal, totals.lineBreakdownById[id]!.taxableAmount, totals.lineBreakdownById[id]!.gstAmount]),
      );
      expect(Math.round((invoice.cgst_amount + invoice.sgst_amount) * 100)).toBe(Math.round(totals.gstAmount * 100));
      expect(invoice.sale_date).toBe("2025-06-15");
    } finally {
      host?.uninstall();
      installBrowser();
    }
  });
});
