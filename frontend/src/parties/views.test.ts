// @vitest-environment happy-dom
// The party fields' suggestions and offers, the add-customer form with its
// messages, and the history panel, with server texts that must stay text.
import { describe, expect, it } from "vitest";
import { createViewHarness } from "../billing/views/testing/viewHarness";
import { renderSalesView } from "../billing/views/salesView";
import { readPostedInvoice } from "../state/postedInvoice";
import { LOCAL_PROFILE_MIN_ID } from "../store/masterTypes";
import { openCustomerForm, setNewCustomerField } from "./create";
import type { CustomerTransaction } from "./historyEntries";
import { canQuickCreateCustomer, canQuickCreateDoctor, customerSuggestions, doctorSuggestions } from "./rules";
import { customer, doctor, makeParties } from "./testing/harness";
import { validateNewCustomer } from "./validation";
import { renderCustomerModal } from "./views/customerModal";
import { renderCustomerTransactions } from "./views/history";

const evil = `<img src=x onerror="alert(1)">`;
const dom = (markup: string) => {
  const root = document.createElement("div");
  root.innerHTML = markup;
  return root;
};

function billingScreen() {
  const h = createViewHarness();
  const parties = { state: h.state, vars: h.vars };
  Object.assign(h.view, {
    customerSuggestions: () => customerSuggestions(parties),
    doctorSuggestions: () => doctorSuggestions(parties),
    canQuickCreateCustomer: () => canQuickCreateCustomer(parties),
    canQuickCreateDoctor: () => canQuickCreateDoctor(parties),
  });
  h.state.tenantIndustry = "pharmacy";
  h.state.customerPhoneDigits = 10;
  h.state.customers = Array.from({ length: 25 }, (_, i) => customer(100 + i, `${evil} Asha ${i}`, `98765001${String(i).padStart(2, "0")}`, { address: "MG Road" }));
  h.state.doctors = [doctor(7, `Dr. ${evil}`, { specialty: "GP" })];
  return h;
}

describe("the party fields", () => {
  it("suggest at most 20 matches by name, phone or address, and offer ten typed digits as a new customer", () => {
    const h = billingScreen();
    h.state.customerName = "mg road";
    let root = dom(renderSalesView(h.view).toString());
    expect(root.querySelectorAll('[data-action="select-customer"]')).toHaveLength(20);
    expect(root.querySelectorAll("img")).toHaveLength(0);
    expect(root.querySelector('[data-action="create-customer"]')).toBeNull();

    h.state.customerName = "98765001";
    expect(dom(renderSalesView(h.view).toString()).querySelector('[data-action="create-customer"]')).toBeNull();
    h.state.customerName = " 9876500199 ";
    root = dom(renderSalesView(h.view).toString());
    expect(root.querySelector('[data-action="create-customer"]')?.textContent).toBe("+ Add 9876500199 as new customer");
    expect(root.querySelector(".pos-empty-note")?.textContent).toBe("No matching customers found.");
    // A listed phone is chosen, not created again.
    h.state.customerName = "9876500105";
    expect(dom(renderSalesView(h.view).toString()).querySelector('[data-action="create-customer"]')).toBeNull();
    h.vars.userPermissions.customersCreate = false;
    h.state.customerName = "9876500199";
    expect(dom(renderSalesView(h.view).toString()).querySelector('[data-action="create-customer"]')).toBeNull();

    h.state.doctorName = "dr.";
    root = dom(renderSalesView(h.view).toString());
    expect(root.querySelector('[data-action="select-doctor"]')?.textContent).toContain(`Dr. ${evil}`);
    expect(root.querySelector('[data-action="create-doctor"]')?.hasAttribute("disabled")).toBe(false);
    expect(root.querySelectorAll("img")).toHaveLength(0);
  });
});

describe("the add-customer form", () => {
  it("shows each message beneath its field and the typed values as text; Save waits while it runs", () => {
    const h = makeParties({ store: {} as never, client: {} as never });
    openCustomerForm(h.ctx, "98765");
    setNewCustomerField(h.ctx, "name", `${evil}"`);
    setNewCustomerField(h.ctx, "email", "x@y");
    setNewCustomerField(h.ctx, "gstNo", "99abcde1234f1z5");
    setNewCustomerField(h.ctx, "state", "kerala");
    h.vars.newCustomerErrors = validateNewCustomer(h.vars.newCustomerForm, { customers: h.state.customers, phoneDigits: 10 }) as Record<string, string>;
    const view = { state: h.state, vars: h.vars, busy: h.ctx.busy, isPharmacy: () => true };
    const root = dom(renderCustomerModal(view).toString());
    const errorOf = (attr: string) => root.querySelector(`[${attr}]`)?.closest(".entity-modal-field")?.querySelector(".entity-modal-error")?.textContent;
    expect(errorOf("data-new-customer-phone")).toBe("Phone number must be 10 digits.");
    expect(errorOf("data-new-customer-email")).toBe("Email must be a valid email address.");
    expect(errorOf("data-new-customer-gstin")).toBe("The GSTIN must begin with a valid Indian state code.");
    expect(errorOf("data-new-customer-name")).toBeUndefined();
    expect(root.querySelector<HTMLInputElement>("[data-new-customer-name]")?.value).toBe(`${evil}"`);
    expect(root.querySelector<HTMLInputElement>("[data-new-customer-gstin]")?.value).toBe("99ABCDE1234F1Z5");
    expect(root.querySelector("[data-new-customer-state] option[selected]")?.getAttribute("value")).toBe("32");
    expect(root.querySelectorAll("img")).toHaveLength(0);
    h.ctx.busy.customer = true;
    const busy = dom(renderCustomerModal(view).toString());
    expect(busy.querySelector('[data-action="save-customer"]')?.textContent).toBe("Saving...");
    expect([...busy.querySelectorAll("button, input, select, textarea")].every((el) => el.hasAttribute("disabled"))).toBe(true);
  });
});

describe("the history panel", () => {
  it("shows cards, the hint of an entry not yet on the server, and the detail page, all as text", () => {
    const h = makeParties({ store: {} as never, client: {} as never });
    h.state.tenantIndustry = "pharmacy";
    h.state.customers.push(customer(LOCAL_PROFILE_MIN_ID + 1, `${evil} Sita`, "9876500444", { loyaltyPointsBalance: 12 }));
    h.state.selectedCustomerId = LOCAL_PROFILE_MIN_ID + 1;
    h.vars.customerTransactionsOpen = true;
    const entry = (fields: Partial<CustomerTransaction>): CustomerTransaction => ({
      invoiceId: null, saleRef: "OFF-1", queuedAt: "2025-06-15T09:00:00.000Z", postedAtLabel: "", paymentMode: "UPI", totalAmount: 21,
      paidAmount: 21, discountAmount: 0, itemCount: 2, quantityTotal: 2, patientName: "", doctorName: evil, itemSummary: evil,
      linePreview: [], statusLabel: "Paid", statusTone: "success", canOpenDetail: false, ...fields,
    });
    h.vars.customerTransactions = [entry({ invoiceId: 900, saleRef: `SRP/${evil}`, canOpenDetail: true }), entry({})];
    const view = { state: h.state, vars: h.vars, busy: h.ctx.busy, isPharmacy: () => true };
    let root = dom(renderCustomerTransactions(view, null).toString());
    expect(root.querySelector(".customer-transactions-head p")?.textContent).toBe(`${evil} Sita (${LOCAL_PROFILE_MIN_ID + 1})`);
    const [openable, plain] = [...root.querySelectorAll(".customer-transaction-card")];
    expect(openable?.getAttribute("data-invoice-id")).toBe("900");
    expect(openable?.textContent).toContain("2 items");
    expect(openable?.textContent).toContain(`Doctor: ${evil}`);
    expect(plain?.textContent).toContain("Detail opens after sync and online lookup.");
    expect(root.querySelector(".customer-transaction-badge--upi")).not.toBeNull();

    h.vars.customerTransactionInvoiceId = 900;
    h.vars.customerTransactionDetail = readPostedInvoice({
      id: 900, invoice_no: `SRP/${evil}`, customer: { name: evil }, doctor_name: evil, item_summary: evil, total: 21,
      items: [{ id: 1, product_name: evil, generic_name: evil, batch_no: "B1", expiry_date: "2027-10-31", quantity: 1.5, price: 14, line_total: 21 }],
    });
    root = dom(renderCustomerTransactions(view, null).toString());
    expect(root.querySelector(".customer-transaction-page__sub")?.textContent).toContain("Loyalty: 12 pts");
    expect(root.querySelector(".customer-transaction-items tbody td")?.textContent).toBe(`${evil}${evil}`);
    expect([...root.querySelectorAll(".customer-transaction-items th")].map((th) => th.textContent)).toEqual(["Product", "Batch", "Expiry", "Qty", "Rate", "Amount"]);
    expect(root.querySelectorAll("img")).toHaveLength(0);
    h.vars.workspace = "invoices";
    expect(renderCustomerTransactions(view, null).toString()).toBe("");
  });
});
