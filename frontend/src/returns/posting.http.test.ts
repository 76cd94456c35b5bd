// The return form against the fake tenant over HTTP: what is recorded on the
// server, once, whatever happens to the answers.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { PostedInvoice } from "../state/postedInvoice";
import type { RecordedSalesReturn, SalesReturnPreview } from "../state/salesReturn";
import { DesktopTenantClient } from "../tenant/client";
import { startFakeTenantServer, type FakeTenant } from "../tenant/testing/fakeTenant";
import { saleBody } from "../tenant/testing/saleBody";
import { nodeFetchForClient, signInDemo } from "../sync/testing/httpTenant";
import { openSalesReturn, submitSalesReturn } from "./posting";
import { setReturnQuantity } from "./selection";
import { createReturnsHarness, type ReturnsHarness } from "./testing/harness";

const client = new DesktopTenantClient({ fetch: nodeFetchForClient, storage: null, events: null, isDesktop: () => false });
let tenant: FakeTenant;
let session: { baseUrl: string; token: string };
let invoiceNo = 0;

beforeAll(async () => {
  tenant = await startFakeTenantServer();
  session = await signInDemo(tenant.baseUrl);
});
afterAll(() => tenant.close());
beforeEach(() => tenant.control("DELETE", "/faults"));

/** A fresh invoice of two strips at 30.00 each, opened as the shown invoice. */
async function billedInvoice(h: ReturnsHarness): Promise<PostedInvoice> {
  invoiceNo += 1;
  const result = (await client.syncSales(session, [saleBody(`ret-form-${invoiceNo}-${Date.now()}`)])) as { synced: Array<{ sale_id: number }> };
  const invoice = await client.loadInvoice(session, result.synced[0].sale_id);
  h.ctx.vars.activeInvoice = invoice;
  h.ctx.vars.activeInvoiceSource = "invoice-workspace";
  return invoice;
}

function formHarness(): ReturnsHarness {
  return createReturnsHarness({ client, session });
}

async function openWithOne(h: ReturnsHarness): Promise<PostedInvoice> {
  const invoice = await billedInvoice(h);
  await openSalesReturn(h.ctx);
  setReturnQuantity(h.ctx.vars, invoice.items[0].id, "1");
  return invoice;
}

async function serverReturns(invoiceId: number) {
  const state = (await tenant.control("GET", "/state")) as { tenants: Array<{ sales_returns: Array<{ sale_id: number; return_no: string }> }> };
  return state.tenants[0].sales_returns.filter((r) => r.sale_id === invoiceId);
}

const returnPath = (id: number) => `/desktop/invoices/${id}/sales-return`;

describe("recording a return", () => {
  it("records the chosen quantity once, shows the updated invoice and reloads what is left", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    h.ctx.vars.salesReturnReason = "   ";
    await submitSalesReturn(h.ctx, "return");
    const recorded = h.ctx.vars.recordedSalesReturn as RecordedSalesReturn;
    expect(recorded.total).toBe(30);
    expect(h.ctx.state.notice).toBe(`Return ${recorded.return_no} recorded.`);
    const preview = h.ctx.vars.salesReturnPreview as SalesReturnPreview;
    expect([preview.items[0].remaining_quantity, preview.summary.return_count, h.ctx.vars.salesReturnQuantities]).toEqual([1, 1, {}]);
    expect((h.ctx.vars.activeInvoice as PostedInvoice).sales_return.latest_return_no).toBe(recorded.return_no);
    expect([h.seen.staleMarks, h.ctx.vars.salesReturnListStale, h.ctx.vars.salesReturnSubmitting]).toEqual([1, true, false]);
    const listed = await client.listSalesReturns(session, recorded.return_no);
    expect(listed.sales_returns[0].reason).toBeNull();
    expect(await serverReturns(invoice.id)).toHaveLength(1);
  });

  it("a second press while the first is being recorded sends nothing", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    const first = submitSalesReturn(h.ctx, "return");
    expect(h.ctx.vars.salesReturnSubmitting).toBe(true);
    await submitSalesReturn(h.ctx, "exchange");
    await first;
    const log = (await tenant.control("GET", `/log?path=${encodeURIComponent(returnPath(invoice.id))}&method=POST`)) as { requests: unknown[] };
    expect(log.requests).toHaveLength(1);
    expect(await serverReturns(invoice.id)).toHaveLength(1);
  });

  it("a lost answer is settled by the invoice and the same key: one return on the server", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    await tenant.control("POST", "/faults", { path: returnPath(invoice.id), method: "POST", drop_after_commit: true, times: 1 });
    await submitSalesReturn(h.ctx, "return");
    expect(h.ctx.state.notice).toMatch(/^Return SR\/.+ recorded\.$/);
    expect(await serverReturns(invoice.id)).toHaveLength(1);
    const log = (await tenant.control("GET", `/log?path=${encodeURIComponent(returnPath(invoice.id))}&method=POST`)) as { requests: Array<{ idempotent_replay?: boolean }> };
    expect(log.requests.map((r) => Boolean(r.idempotent_replay))).toEqual([false, true]);
  });

  it("while the outcome stays unknown the next submission checks the invoice first, and records nothing twice", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    await tenant.control("POST", "/faults", { path: returnPath(invoice.id), method: "POST", drop_after_commit: true, times: 1 });
    await tenant.control("POST", "/faults", { path: returnPath(invoice.id), method: "GET", status: 503, times: 1 });
    await submitSalesReturn(h.ctx, "return");
    expect(h.warnings().at(-1)).toMatch(/It may have been recorded; the invoice is checked again before the next try/);
    expect(h.ctx.vars.recordedSalesReturn).toBeNull();
    // The cashier tries again, even with a changed selection.
    setReturnQuantity(h.ctx.vars, invoice.items[0].id, "2");
    await submitSalesReturn(h.ctx, "return");
    expect((h.ctx.vars.recordedSalesReturn as RecordedSalesReturn).total).toBe(30);
    expect(await serverReturns(invoice.id)).toHaveLength(1);
  });

  it("a failure the server never recorded leaves the selection for a retry under a new key", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    await tenant.control("POST", "/faults", { path: returnPath(invoice.id), method: "POST", status: 503, times: 1, body: { message: "Server busy." } });
    await submitSalesReturn(h.ctx, "return");
    expect(h.warnings().at(-1)).toBe("Server busy.");
    expect(h.ctx.vars.salesReturnQuantities).toEqual({ [String(invoice.items[0].id)]: 1 });
    await submitSalesReturn(h.ctx, "return");
    expect(await serverReturns(invoice.id)).toHaveLength(1);
  });

  it("a server refusal shows its sentence and records nothing", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    // Another register returns both strips first.
    const preview = await client.loadSalesReturnPreview(session, invoice.id);
    await client.createSalesReturn(session, invoice.id, { intent: "return", return_date: preview.return_date_default, reason: null, items: [{ sale_item_id: invoice.items[0].id, quantity: 2 }] }, "other-register");
    await submitSalesReturn(h.ctx, "return");
    expect(h.warnings().at(-1)).toBe("Paracetamol 650mg has already been returned in full.");
    expect(h.ctx.memory.submission).toBeNull();
    expect(await serverReturns(invoice.id)).toHaveLength(1);
  });

  it("once recorded, a failed refresh of the form reads 'recorded, but'", async () => {
    const h = formHarness();
    const invoice = await openWithOne(h);
    await tenant.control("POST", "/faults", { path: returnPath(invoice.id), method: "GET", status: 503, times: 1 });
    await submitSalesReturn(h.ctx, "return");
    const recorded = h.ctx.vars.recordedSalesReturn as RecordedSalesReturn;
    expect(h.ctx.state.notice).toBe(`Sales return ${recorded.return_no} was recorded, but the form could not be refreshed. Close and reopen the return to see what is left to return.`);
    expect(h.ctx.vars.salesReturnQuantities).toEqual({});
  });
});

describe("recording an exchange", () => {
  it("opens a bill with the credit in the empty tab, or in a new one beside a bill in progress", async () => {
    const h = formHarness();
    await openWithOne(h);
    await submitSalesReturn(h.ctx, "exchange");
    const context = h.ctx.state.exchangeContext!;
    expect([context.creditAmount, context.sourceInvoiceNo, h.ctx.state.tabs.length, h.ctx.vars.workspace, h.ctx.vars.salesReturnTab]).toEqual([
      30, (h.ctx.vars.activeInvoice as PostedInvoice | null)?.invoice_no ?? context.sourceInvoiceNo, 1, "sales", null,
    ]);
    expect(h.ctx.state.notice).toBe(`Exchange credit ₹30.00 is ready from ${context.salesReturnNo}. Add the replacement items.`);
    expect(h.billing.ctx.billDrafts.get(h.ctx.state.activeTabId)?.exchangeContext?.salesReturnId).toBe(context.salesReturnId);

    // The exchange bill now has work; a second exchange opens Bill 2 and keeps Bill 1.
    await openWithOne(h);
    await submitSalesReturn(h.ctx, "exchange");
    expect(h.ctx.state.tabs.map((t) => t.label)).toEqual(["Bill 1", "Bill 2"]);
    expect(h.ctx.state.exchangeContext!.salesReturnId).not.toBe(context.salesReturnId);
    expect(h.billing.ctx.billDrafts.get(h.ctx.state.tabs[0].id)?.exchangeContext?.salesReturnId).toBe(context.salesReturnId);
  });

  it("a draft save that fails after the return is recorded reads 'recorded, but' and the bill keeps the credit", async () => {
    const h = formHarness();
    await openWithOne(h);
    h.billing.ctx.store = { ...h.billing.ctx.store, saveDraft: async () => Promise.reject(new Error("disk full")) };
    await submitSalesReturn(h.ctx, "exchange");
    const context = h.ctx.state.exchangeContext!;
    expect(context.creditAmount).toBe(30);
    expect(h.warnings().at(-1)).toBe(`Sales return ${context.salesReturnNo} was recorded, but the exchange bill could not be saved locally. Finish this bill before closing the app.`);
  });
});
