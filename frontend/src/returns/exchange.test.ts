// The form's answers and the exchange credit with scripted answers: late,
// for another invoice, after the tabs filled up or the store changed.
import { describe, expect, it } from "vitest";
import { readPostedInvoice, type PostedInvoice } from "../state/postedInvoice";
import type { SalesReturnPreview, SalesReturnResult } from "../state/salesReturn";
import { switchOperationalScope } from "../state/scope";
import { startNewBill } from "../billing";
import type { ReturnsTenantApi } from "./context";
import { loadPendingExchanges, offeredPendingExchanges, openPendingExchange } from "./exchange";
import { cancelExchangeDiscard, clearActiveDraftGuarded, closeBillTabGuarded, confirmExchangeDiscard } from "./guard";
import { closeSalesReturnWorkspace, openSalesReturn, submitSalesReturn } from "./posting";
import { setReturnQuantity } from "./selection";
import { createReturnsHarness, deferred, preview, previewItem, SCOPE, type ReturnsHarness } from "./testing/harness";

function invoice(id: number, fields: Record<string, unknown> = {}): PostedInvoice {
  return readPostedInvoice({
    id,
    invoice_no: `INV/${id}`,
    customer: { id: 11, name: "Asha Rao", phone: "9876543210" },
    doctor_id: 21,
    doctor_name: "Dr. Mehta",
    sales_return: { show_action: true, can_create: true, tooltip: "Record a return or exchange.", count: 0, latest_return_no: null },
    ...fields,
  }) as PostedInvoice;
}

function result(id: number, total = 112): SalesReturnResult {
  return {
    invoice: invoice(id, { sales_return: { show_action: true, can_create: true, count: 1, latest_return_no: `SR/${id}` } }),
    sales_return: { id: 40000 + id, return_no: `SR/${id}`, total, invoice_path: `/sales-returns/${40000 + id}/invoice`, print_path: "", pdf_path: "" },
    message: `Return SR/${id} recorded. Continue with the exchange bill.`,
  };
}

async function openForm(h: ReturnsHarness, id = 70001): Promise<void> {
  h.ctx.vars.activeInvoice = invoice(id);
  await openSalesReturn(h.ctx);
  setReturnQuantity(h.ctx.vars, 1, "1");
}

/** Eight tabs, each with a customer typed in: every one holds work. */
async function fillTabs(h: ReturnsHarness): Promise<void> {
  const b = h.billing.ctx;
  b.state.customerName = "Walk-in 1";
  while (b.state.tabs.length < 8) {
    await startNewBill(b);
    b.state.customerName = `Walk-in ${b.state.tabs.length}`;
  }
}

describe("previews", () => {
  it("a late preview of another invoice is not applied to the tab now open", async () => {
    const answers = new Map<number, ReturnType<typeof deferred<SalesReturnPreview>>>();
    const client: Partial<ReturnsTenantApi> = {
      loadSalesReturnPreview: (_s, id) => {
        const d = deferred<SalesReturnPreview>();
        answers.set(Number(id), d);
        return d.promise;
      },
    };
    const h = createReturnsHarness({ client });
    h.ctx.vars.activeInvoice = invoice(1);
    const first = openSalesReturn(h.ctx);
    closeSalesReturnWorkspace(h.ctx);
    h.ctx.vars.activeInvoice = invoice(2);
    const second = openSalesReturn(h.ctx);
    answers.get(2)!.resolve(preview([previewItem()], { sale_id: 2, invoice_no: "INV/2" }));
    await second;
    answers.get(1)!.resolve(preview([previewItem()], { sale_id: 1, invoice_no: "INV/1" }));
    await first;
    expect([(h.ctx.vars.salesReturnPreview as SalesReturnPreview).sale_id, h.ctx.vars.salesReturnLoading, h.ctx.state.notice]).toEqual([2, false, "Sales return ready for INV/2."]);
    expect(h.ctx.vars.salesReturnTab).toEqual({ saleId: 2, label: "Return INV/2" });
  });

  it("refuses an ineligible invoice, an offline register, and a failed preview closes the tab", async () => {
    const h = createReturnsHarness({ client: { loadSalesReturnPreview: async () => Promise.reject(new Error("network")) } });
    h.ctx.vars.activeInvoice = invoice(3, { sales_return: { show_action: true, can_create: false, tooltip: "Every item has been returned." } });
    await openSalesReturn(h.ctx);
    h.ctx.vars.activeInvoice = invoice(3);
    h.ctx.state.connection = "offline";
    await openSalesReturn(h.ctx);
    h.ctx.state.connection = "online";
    await openSalesReturn(h.ctx);
    expect(h.warnings()).toEqual([
      "Every item has been returned.",
      "Reconnect to the tenant before opening sales return.",
      "The sales return preview could not be loaded right now.",
    ]);
    expect([h.ctx.vars.salesReturnTab, h.ctx.vars.workspace]).toEqual([null, "sales"]);
  });
});

describe("exchange credit", () => {
  const scripted = (create: ReturnsTenantApi["createSalesReturn"]): Partial<ReturnsTenantApi> => ({
    loadSalesReturnPreview: async (_s, id) => preview([previewItem()], { sale_id: Number(id), invoice_no: `INV/${id}` }),
    createSalesReturn: create,
  });

  it("with eight bills holding work, nothing is sent", async () => {
    let sent = 0;
    const h = createReturnsHarness({ client: scripted(async () => (sent++, result(70001))) });
    await fillTabs(h);
    await openForm(h);
    await submitSalesReturn(h.ctx, "exchange");
    expect(sent).toBe(0);
    expect(h.warnings()).toEqual(["Close an existing bill before starting exchange. Only 8 bill tabs can stay open at once."]);
  });

  it("takes the invoice's parties into the exchange bill", async () => {
    const h = createReturnsHarness({ client: scripted(async () => result(70001)) });
    h.ctx.state.customers = [{ id: 11, name: "Asha Rao", phone: "9876543210", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false }];
    await openForm(h);
    await submitSalesReturn(h.ctx, "exchange");
    const s = h.ctx.state;
    expect([s.selectedCustomerId, s.customerName, s.selectedDoctorId, s.doctorName, h.ctx.vars.customerSearchOpen]).toEqual([11, "9876543210", 21, "Dr. Mehta", false]);
    expect(h.seen.toasts[0]).toEqual({ text: "Return SR/70001 recorded. Continue with the exchange bill.", tone: "info" });
  });

  it("when the tabs fill up while the request runs, the credit is kept and offered once a tab is free", async () => {
    const answer = deferred<SalesReturnResult>();
    const h = createReturnsHarness({ client: scripted(() => answer.promise) });
    await openForm(h);
    const submitting = submitSalesReturn(h.ctx, "exchange");
    await fillTabs(h);
    answer.resolve(result(70001));
    await submitting;
    expect(h.ctx.state.exchangeContext).toBeNull();
    expect(h.warnings().at(-1)).toBe(
      "You can open only 8 bills at a time. Please close an existing bill before starting an exchange. Exchange credit ₹112.00 from SR/70001 is kept and offered again once a bill tab is free.",
    );
    expect(offeredPendingExchanges(h.ctx).map((p) => p.context.salesReturnNo)).toEqual(["SR/70001"]);

    await h.ctx.bills.closeBillTab(h.ctx.state.tabs[7].id);
    await openPendingExchange(h.ctx, 40000 + 70001);
    expect(h.ctx.state.exchangeContext?.creditAmount).toBe(112);
    expect(loadPendingExchanges(h.ctx, SCOPE)).toEqual([]);
    expect(offeredPendingExchanges(h.ctx)).toEqual([]);
  });

  it("a store change while the request runs keeps the recorded credit for that store and says so", async () => {
    const answer = deferred<SalesReturnResult>();
    const h = createReturnsHarness({ client: scripted(() => answer.promise) });
    await openForm(h);
    const submitting = submitSalesReturn(h.ctx, "exchange");
    const hooks = { cancelAutosave() {}, closePostedInvoice() {}, applyEmptyBill() {}, closePrintPreview() {}, setOperationalScope() {} };
    switchOperationalScope({ posState: h.ctx.state, vars: h.ctx.vars, hooks }, `${SCOPE}2`);
    answer.resolve(result(70001));
    await submitting;
    expect(h.warnings()).toEqual([
      "Sales return SR/70001 was recorded for Indiranagar. Its exchange credit is kept and offered when that store is open again.",
    ]);
    expect(offeredPendingExchanges(h.ctx)).toEqual([]);
    switchOperationalScope({ posState: h.ctx.state, vars: h.ctx.vars, hooks }, SCOPE);
    expect(offeredPendingExchanges(h.ctx).map((p) => p.context.creditAmount)).toEqual([112]);
  });
});

describe("a bill that carries exchange credit", () => {
  async function withCredit(): Promise<ReturnsHarness> {
    const h = createReturnsHarness({
      client: {
        loadSalesReturnPreview: async (_s, id) => preview([previewItem()], { sale_id: Number(id) }),
        createSalesReturn: async () => result(70001),
      },
    });
    await openForm(h);
    await submitSalesReturn(h.ctx, "exchange");
    return h;
  }

  it("is cleared only after the cashier confirms", async () => {
    const h = await withCredit();
    await clearActiveDraftGuarded(h.ctx);
    expect([h.ctx.state.exchangeContext?.salesReturnNo, h.ctx.memory.discardConfirm?.kind]).toEqual(["SR/70001", "clear"]);
    cancelExchangeDiscard(h.ctx);
    expect([h.ctx.state.exchangeContext?.salesReturnNo, h.ctx.memory.discardConfirm]).toEqual(["SR/70001", null]);
    await clearActiveDraftGuarded(h.ctx);
    await confirmExchangeDiscard(h.ctx);
    expect(h.ctx.state.exchangeContext).toBeNull();
  });

  it("in another tab is closed only after the cashier confirms; a bill without credit closes at once", async () => {
    const h = await withCredit();
    const creditTab = h.ctx.state.activeTabId;
    await startNewBill(h.billing.ctx);
    h.ctx.state.customerName = "Ravi";
    await startNewBill(h.billing.ctx);
    const plainTab = h.ctx.state.tabs[1].id;
    await closeBillTabGuarded(h.ctx, plainTab);
    expect(h.ctx.state.tabs.some((t) => t.id === plainTab)).toBe(false);
    await closeBillTabGuarded(h.ctx, creditTab);
    expect(h.ctx.state.tabs.some((t) => t.id === creditTab)).toBe(true);
    await confirmExchangeDiscard(h.ctx);
    expect(h.ctx.state.tabs.some((t) => t.id === creditTab)).toBe(false);
  });
});
