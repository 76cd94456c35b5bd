// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { addBatchToBill, addProductWithFifo, setLineDiscountType, setLineDiscountValue, setLineQuantity } from "../cartActions";
import { addSerialUnitToBill } from "../serials";
import { batch, product, serialProduct, unit } from "../testing/harness";
import { billingViews, renderSalesView, setPlaceOfSupplyFromCustomer } from "./index";
import { createViewHarness } from "./testing/viewHarness";

function dom(markup: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = markup;
  return host;
}

const headers = (root: HTMLElement) => [...root.querySelectorAll(".pos-items-table thead th")].map((th) => th.textContent);

describe("cart rows", () => {
  it("shows a FIFO group head editable and its split line locked to auto", () => {
    const h = createViewHarness([product(1, [batch(1, { availableQty: 2, expiryDate: "2026-09-30" }), batch(2, { expiryDate: "2027-03-31" })])]);
    addProductWithFifo(h.ctx, 1);
    h.state.cart[0]!.quantity = 2;
    addProductWithFifo(h.ctx, 1);
    expect(h.state.cart).toHaveLength(2);
    const rows = dom(renderSalesView(h.view).toString()).querySelectorAll("tr.pos-line:not(.pos-line--search)");
    const [head, split] = [rows[0]!, rows[1]!];
    expect(head.querySelector(".pos-line-badge--kind")?.textContent).toBe("FIFO");
    expect((head.querySelector("[data-qty-input]") as HTMLInputElement).disabled).toBe(false);
    expect(head.querySelector('[data-action="remove-line"]')).not.toBeNull();
    expect(split.querySelector(".pos-line-badge--kind")?.textContent).toBe("FIFO Split");
    expect((split.querySelector("[data-qty-input]") as HTMLInputElement).disabled).toBe(true);
    expect(split.querySelector(".pos-cell-remove")?.textContent?.trim()).toBe("auto");
    expect(split.querySelector(".pos-cell-exp")?.textContent).toBe("03/27");
  });

  it("a FIFO group's amount discount reads as typed on each of its lines, while the lines keep their shares", () => {
    const h = createViewHarness([product(1, [batch(1, { availableQty: 3, expiryDate: "2026-09-30" }), batch(2, { expiryDate: "2027-03-31" })])]);
    h.state.posDiscountMode = "both";
    addProductWithFifo(h.ctx, 1);
    setLineQuantity(h.ctx, h.state.cart[0]!.lineId, 5);
    setLineDiscountType(h.ctx, h.state.cart[0]!.lineId, "amount");
    const shown = () =>
      [...dom(renderSalesView(h.view).toString()).querySelectorAll<HTMLInputElement>("[data-item-discount-value]")].map((i) => i.value);
    for (const [line, typed] of [[0, "5"], [1, "2"]] as const) {
      setLineDiscountValue(h.ctx, h.state.cart[line]!.lineId, typed);
      expect(shown()).toEqual([`${typed}.00`, `${typed}.00`]);
    }
    expect(h.state.cart.map((l) => l.itemDiscountValue)).toEqual([1.2, 0.8]);
  });

  it("locks a complete bill: no row search, disabled inputs, locked, its stored state, summary aside", () => {
    const h = createViewHarness([product(1, [batch(1)])]);
    addBatchToBill(h.ctx, h.state.catalog[0]!, 1);
    h.state.posDiscountMode = "both";
    h.flags.complete = true;
    h.state.lastInvoiceRef = "IND1/2026-27/00001";
    h.state.checkoutSummary = {
      status: "queued", title: "", subtitle: "", reference: "OFF-1", invoiceId: null, invoiceNumber: null, postedAtLabel: null,
      paymentMethod: "Cash", totalAmount: 50, paidAmount: 50, billDiscountAmount: 0, loyaltyDiscountAmount: 0, loyaltyPointsRedeemed: 0,
      loyaltyPointsEarned: 0, tenderedAmount: 100, changeDue: 50, remainingAmount: 0, customerName: "", customerPhone: "", patientName: "",
      doctorName: "", itemCount: 1, quantityTotal: 1, paymentBreakdown: [{ paymentMode: "Cash", amount: 50, referenceNo: null }],
      paymentNotes: "", exchangeCreditAmount: 0, exchangeSalesReturnNo: null, refundDueAmount: 0, infoNote: "",
    };
    const root = dom(renderSalesView(h.view).toString());
    expect(root.querySelector("[data-row-search-input]")).toBeNull();
    expect((root.querySelector("[data-qty-input]") as HTMLInputElement).disabled).toBe(true);
    expect((root.querySelector("[data-item-discount-value]") as HTMLInputElement).disabled).toBe(true);
    expect(root.querySelector(".pos-cell-remove")?.textContent?.trim()).toBe("locked");
    // Stored on the register only: not "posted" until the server has it.
    expect(root.querySelector(".pos-footer .pos-pill")?.textContent).toBe("Saved on this register");
    h.state.checkoutSummary = { ...h.state.checkoutSummary, status: "posted", invoiceId: 9, invoiceNumber: "IND1/2026-27/00001" };
    expect(dom(renderSalesView(h.view).toString()).querySelector(".pos-footer .pos-pill")?.textContent).toBe("Bill posted");
    expect(root.querySelector(".pos-success-card")).not.toBeNull();
    expect(root.querySelector("[data-customer-input]")).toBeNull();
    expect(root.querySelector(".pos-items-head")?.textContent).toContain("Invoice IND1/2026-27/00001 is complete.");
    expect(root.textContent).toContain("Cash Collected");
    expect(root.querySelectorAll(".summary-row--entry")).toHaveLength(0);
  });

  it("drops Batch and Exp outside pharmacy mode", () => {
    const h = createViewHarness([serialProduct(5, [batch(51)], [unit(1, 51)])]);
    h.state.tenantIndustry = "music";
    const root = dom(renderSalesView(h.view).toString());
    expect(headers(root)).toEqual(["S.No", "Product", "Qty", "MRP", "Disc", "Rate", "GST%", "Amount", "Remove"]);
    expect(root.querySelector(".pos-items-table")?.classList.contains("pos-items-table--standard")).toBe(true);
    expect(root.querySelector(".pos-footer__text")?.textContent).toBe("Available stock is allocated after quantity confirmation.");
    expect(root.querySelector(".pos-aside-section--patient")).toBeNull();
  });

  it("shows three serials and +2 more, then all five and Show less", () => {
    const units = [1, 2, 3, 4, 5].map((id) => unit(id, 51));
    const h = createViewHarness([serialProduct(5, [batch(51, { packQty: 5 })], units)]);
    for (const u of units) addSerialUnitToBill(h.ctx, 5, u.id);
    const line = h.state.cart[0]!;
    let badge = dom(renderSalesView(h.view).toString()).querySelector(".pos-line-badge--serial")!;
    expect(badge.textContent).toContain("Serials: SN1, SN2, SN3");
    expect(badge.querySelector("button")?.textContent).toBe("+2 more");
    expect(badge.getAttribute("title")).toBe("SN1, SN2, SN3, SN4, SN5");
    h.vars.expandedLineSerials.add(line.lineId);
    badge = dom(renderSalesView(h.view).toString()).querySelector(".pos-line-badge--serial")!;
    expect(badge.textContent).toContain("SN4, SN5");
    expect(badge.querySelector("button")?.textContent).toBe("Show less");
  });

  it("notes the price without GST for inclusive prices", () => {
    const h = createViewHarness([product(1, [batch(1, { sellingPrice: 112, gstPercent: 12 })])]);
    addBatchToBill(h.ctx, h.state.catalog[0]!, 1);
    h.state.posPricesIncludeGst = true;
    const note = dom(renderSalesView(h.view).toString()).querySelector(".pos-rate-note")?.textContent ?? "";
    expect(note.replace(/\s/g, " ")).toMatch(/^Ex GST ₹100\.00$/);
  });

  it("highlights the missing doctor only once an RX line is on the bill", () => {
    const h = createViewHarness([product(1, [batch(1)], { rxRequired: true })]);
    h.state.tenantIndustry = "pharmacy";
    let root = dom(renderSalesView(h.view).toString());
    expect(root.querySelector("[data-doctor-input]")?.classList.contains("pos-text-input--danger")).toBe(false);
    addBatchToBill(h.ctx, h.state.catalog[0]!, 1);
    root = dom(renderSalesView(h.view).toString());
    expect(root.querySelector("[data-doctor-input]")?.classList.contains("pos-text-input--danger")).toBe(true);
    expect(root.querySelector("[data-customer-input]")?.classList.contains("pos-text-input--danger")).toBe(true);
    expect(root.querySelector("[data-patient-input]")?.classList.contains("pos-text-input--danger")).toBe(true);
  });
});

describe("place of supply from a customer", () => {
  it.each([
    [{ state: "Karnataka", gstNo: "" }, "29"],
    [{ state: "", gstNo: "33ABCDE1234F1Z5" }, "33"],
    [null, "32"],
  ])("customer %j gives %s", (customer, code) => {
    const state = { placeOfSupply: "", supplierStateCode: "32" };
    const vars = { placeOfSupplyEditing: true };
    setPlaceOfSupplyFromCustomer(state, vars, customer);
    expect(state.placeOfSupply).toBe(code);
    expect(vars.placeOfSupplyEditing).toBe(false);
  });
});

describe("hostile catalog text", () => {
  const evil = `<img src=x onerror=alert(1)>`;
  const quote = `"><svg onload=alert(2)> ' x`;

  it("stays inert in the picker, the cart, the payment entry and the summary", () => {
    const h = createViewHarness([
      product(1, [batch(1, { batchNo: quote })], { name: evil, sku: quote, genericName: evil, composition: quote, rackNo: evil, unitLabel: quote }),
    ]);
    h.state.tenantIndustry = "pharmacy";
    addBatchToBill(h.ctx, h.state.catalog[0]!, 1);
    h.state.customerName = evil;
    h.state.patientName = quote;
    h.state.notice = evil;
    h.state.rowSearchTerm = quote;
    h.state.showProductPicker = true;
    h.state.productPickerSearch = "img";
    h.state.expandedBatchProductIds = [1];
    h.state.batchSearchByProductId = { "1": quote.slice(0, 0) };
    h.vars.paymentEntryOpen = true;
    h.vars.paymentEntryMode = "Cash";
    h.vars.paymentEntries = [{ entryKey: quote, paymentMode: "Cash", amount: quote, referenceNo: evil, notes: "" }];
    h.vars.paymentNotes = `</textarea>${evil}`;
    const views = billingViews(h.view);
    const markup = [views.sales(), views.productPicker(), views.paymentEntry()].map(String).join("");
    const root = dom(markup);
    expect(root.querySelectorAll("img, svg, script")).toHaveLength(0);
    const handlers = [...root.querySelectorAll("*")].flatMap((el) => [...el.attributes].map((a) => a.name)).filter((n) => n.startsWith("on"));
    expect(handlers).toEqual([]);
    expect(root.querySelector(".picker-card__name")?.textContent).toBe(evil);
    expect(root.querySelector(".pos-line-name")?.textContent).toBe(evil);
    expect((root.querySelector("[data-customer-input]") as HTMLInputElement).value).toBe(evil);
    expect((root.querySelector("[data-payment-entry-reference]") as HTMLInputElement).value).toBe(evil);
    expect(root.querySelector("[data-payment-entry-amount]")?.getAttribute("data-entry-key")).toBe(quote);
    expect((root.querySelector("[data-payment-notes]") as HTMLTextAreaElement).value).toBe(`</textarea>${evil}`);

    h.state.checkoutSummary = {
      status: "queued", title: evil, subtitle: quote, reference: quote, invoiceId: null, invoiceNumber: null, postedAtLabel: evil,
      paymentMethod: evil, totalAmount: 50, paidAmount: 50, billDiscountAmount: 0, loyaltyDiscountAmount: 0, loyaltyPointsRedeemed: 0,
      loyaltyPointsEarned: 0, tenderedAmount: 0, changeDue: 0, remainingAmount: 0, customerName: evil, customerPhone: quote,
      patientName: evil, doctorName: quote, itemCount: 1, quantityTotal: 1,
      paymentBreakdown: [{ paymentMode: "Cash", amount: 20, referenceNo: evil }, { paymentMode: "Card", amount: 30, referenceNo: quote }],
      paymentNotes: evil, exchangeCreditAmount: 0, exchangeSalesReturnNo: null, refundDueAmount: 0, infoNote: evil, syncError: evil,
    };
    h.flags.complete = true;
    const summary = dom(views.sales().toString());
    expect(summary.querySelectorAll("img, svg, script")).toHaveLength(0);
    expect(summary.querySelector(".pos-success-title")?.textContent).toBe(evil);
    expect(summary.querySelector('[data-action="print-local-receipt"]')?.getAttribute("data-reference")).toBe(quote);
    expect(summary.textContent).toContain(`Sync needs attention: ${evil}`);
  });
});
