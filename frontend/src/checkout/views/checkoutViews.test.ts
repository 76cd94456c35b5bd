// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { addBatchToBill } from "../../billing/cartActions";
import { batch, product } from "../../billing/testing/harness";
import { createViewHarness } from "../../billing/views/testing/viewHarness";
import type { CheckoutSummary } from "../../state/types";
import { checkoutSummaryFromInvoice, renderCheckoutSummary, renderExchangeCreditCard, renderPaymentEntry, renderPostedInvoiceSummary } from "./index";

function dom(markup: unknown): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = String(markup);
  return host;
}

const money = (el: Element | null | undefined) => (el?.textContent ?? "").replace(/[^\d.]/g, "");

function summary(fields: Partial<CheckoutSummary>): CheckoutSummary {
  return {
    status: "queued", title: "Paid Successfully", subtitle: "", reference: "OFF-7", invoiceId: null, invoiceNumber: null, postedAtLabel: "15 Jun 2026",
    paymentMethod: "Split", totalAmount: 500, paidAmount: 500, billDiscountAmount: 0, loyaltyDiscountAmount: 0, loyaltyPointsRedeemed: 0,
    loyaltyPointsEarned: 0, tenderedAmount: 0, changeDue: 0, remainingAmount: 0, customerName: "", customerPhone: "", patientName: "",
    doctorName: "", itemCount: 1, quantityTotal: 1, paymentBreakdown: [], paymentNotes: "", exchangeCreditAmount: 0,
    exchangeSalesReturnNo: null, refundDueAmount: 0, infoNote: "", syncError: null, ...fields,
  };
}

function billOf(total: number) {
  const h = createViewHarness([product(1, [batch(1, { sellingPrice: total, gstPercent: 0 })])]);
  addBatchToBill(h.ctx, h.state.catalog[0]!, 1);
  return h;
}

describe("payment entry", () => {
  it("warns about 50.00 over-allocated and disables the confirm button", () => {
    const h = billOf(500);
    h.vars.paymentEntryOpen = true;
    h.vars.paymentEntryMode = "Card";
    h.vars.paymentEntries = [{ entryKey: "k1", paymentMode: "Card", amount: "550.00", referenceNo: "", notes: "" }];
    const root = dom(renderPaymentEntry(h.view.checkout));
    const remaining = [...root.querySelectorAll(".payentry-metric")].find((m) => m.textContent?.includes("Remaining to Allocate"));
    expect(money(remaining?.querySelector("strong"))).toBe("50.00");
    expect(remaining?.querySelector("strong")?.classList.contains("payentry-amount--warn")).toBe(true);
    expect(root.querySelector(".payentry-alert--error")?.textContent).toBe("Allocated payment exceeds the bill total.");
    expect((root.querySelector('[data-action="confirm-payment-entry"]') as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows cash collected, change and a shortfall alert for cash rows", () => {
    const h = billOf(500);
    h.vars.paymentEntryOpen = true;
    h.vars.paymentEntryMode = "Cash";
    h.vars.paymentEntries = [
      { entryKey: "c", paymentMode: "Cash", amount: "300", referenceNo: "", notes: "" },
      { entryKey: "d", paymentMode: "Card", amount: "200", referenceNo: "R1", notes: "" },
    ];
    h.vars.cashCollectedInput = "250";
    const root = dom(renderPaymentEntry(h.view.checkout));
    expect(root.querySelectorAll(".payentry-row")).toHaveLength(2);
    expect(root.querySelector("[data-cash-collected-input]")).not.toBeNull();
    expect(root.textContent).toContain("more to record this payment.");
    expect(root.querySelector(".payentry-title")?.textContent).toBe("Record Payment");
    expect(root.querySelector('select[data-entry-key="d"] option[selected]')?.textContent).toBe("Card");
  });

  it("renders nothing while closed", () => {
    expect(String(renderPaymentEntry(billOf(10).view.checkout))).toBe("");
  });
});

describe("checkout summary", () => {
  it("lists no entry rows for a single Cash payment and shows cash and change", () => {
    const h = billOf(500);
    h.state.checkoutSummary = summary({ paymentMethod: "Cash", tenderedAmount: 600, changeDue: 100, paymentBreakdown: [{ paymentMode: "Cash", amount: 500, referenceNo: null }] });
    const root = dom(renderCheckoutSummary(h.view.checkout));
    expect(root.querySelectorAll(".summary-row--entry")).toHaveLength(0);
    expect(root.textContent).toContain("Cash Collected");
    expect(root.textContent).toContain("Remaining to be given");
    expect(root.textContent).toContain("Local Reference");
  });

  it("lists Cash 300.00 and Card (ref) 200.00 for a split payment", () => {
    const h = billOf(500);
    h.state.checkoutSummary = summary({
      paymentBreakdown: [{ paymentMode: "Cash", amount: 300, referenceNo: null }, { paymentMode: "Card", amount: 200, referenceNo: "AUTH42" }],
    });
    const rows = [...dom(renderCheckoutSummary(h.view.checkout)).querySelectorAll(".summary-row--entry")];
    expect(rows.map((r) => r.querySelector(".summary-row__label")?.textContent)).toEqual(["Cash", "Card (AUTH42)"]);
    expect(rows.map((r) => money(r.querySelector("strong")))).toEqual(["300.00", "200.00"]);
  });

  it.each([
    [summary({ syncError: "Serial GTR-1 already sold" }), "Sync needs attention: Serial GTR-1 already sold"],
    [summary({}), "Waiting for server sync."],
  ])("a queued summary shows its pending note", (s, text) => {
    const h = billOf(500);
    h.state.checkoutSummary = s;
    expect(dom(renderCheckoutSummary(h.view.checkout)).textContent).toContain(text);
  });

  it("a posted summary shows neither pending note and links the server documents", () => {
    const h = billOf(500);
    h.state.checkoutSummary = summary({ status: "posted", invoiceId: 81, invoiceNumber: " IND1/2026-27/00009 " });
    const root = dom(renderCheckoutSummary(h.view.checkout));
    expect(root.textContent).not.toContain("Sync needs attention");
    expect(root.textContent).not.toContain("Waiting for server sync");
    expect(root.textContent).toContain("IND1/2026-27/00009");
    expect(root.querySelector("a.summary-action-link")?.getAttribute("href")).toBe("https://demo.talvex.test/sales/81/invoice?print=1");
  });
});

describe("exchange credit", () => {
  it("applies 500.00 of 800.00 and leaves 300.00 to refund", () => {
    const h = billOf(500);
    h.state.exchangeContext = {
      sourceInvoiceId: 3, sourceInvoiceNo: "IND1/1", salesReturnId: 4, salesReturnNo: "SR-4", creditAmount: 800,
      invoicePath: "/sales/3/invoice", printPath: "/sales-returns/4/print", pdfPath: "javascript:alert(1)",
    };
    const card = dom(renderExchangeCreditCard(h.view.checkout, 500));
    const figures = [...card.querySelectorAll(".exchange-credit-figure")].map((f) => [f.querySelector("span")?.textContent, money(f.querySelector("strong"))]);
    expect(figures).toEqual([["Applied Now", "500.00"], ["Bill Balance", "0.00"], ["Refund Due", "300.00"]]);
    expect([...card.querySelectorAll("a")].map((a) => a.getAttribute("href"))).not.toContain("javascript:alert(1)");
    h.vars.paymentEntryOpen = true;
    h.vars.paymentEntryMode = "Cash";
    h.vars.paymentEntries = [{ entryKey: "x", paymentMode: "Exchange", amount: "500.00", referenceNo: "SR-4", notes: "" }];
    const entry = dom(renderPaymentEntry(h.view.checkout));
    expect(entry.querySelector(".payentry-refund")?.textContent).toContain("Refund to customer");
    expect(money(entry.querySelector(".payentry-refund strong"))).toBe("300.00");
    expect((entry.querySelector("[data-payment-entry-amount]") as HTMLInputElement).readOnly).toBe(true);
  });
});

describe("posted invoice summary", () => {
  it("reads the server invoice and counts its returns", () => {
    const h = billOf(500);
    const invoice = {
      id: 12, invoice_no: "IND1/2026-27/00012", posted_at: "2026-06-15T05:00:00Z", payment_method: "Cash", total: 500, paid_amount: 500,
      balance_amount: 0, tendered_amount: 500, change_due: 0, discount_amount: 0, loyalty_discount_amount: 0, item_count: 2,
      items: [{ quantity: 1.5 }, { quantity: 2 }], customer: { name: "Asha", phone: "98" }, sales_return: { count: 2, latest_return_no: "SR-9" },
    };
    expect(checkoutSummaryFromInvoice(invoice).quantityTotal).toBe(3.5);
    h.vars.activeInvoice = invoice;
    const root = dom(renderPostedInvoiceSummary(h.view.checkout));
    expect(root.textContent).toContain("2 sales returns recorded Latest: SR-9");
    expect(root.textContent).toContain("Qty: 3.5");
    expect(root.textContent).toContain("Cash Collected");
  });
});
