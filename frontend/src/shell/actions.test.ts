// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { printSettingsKey } from "../state/constants";
import { actionTable } from "./actions";
import { cashActionTable } from "./cashActions";
import { clickAction, createTestShell, settle, type TestShell } from "./testing/harness";
import { createPrintingContext, registerPrinting } from "./wiring/printing";

const subject: Record<string, string> = {
  "data-store-id": "3",
  "data-workspace": "invoices",
  "data-tab-id": "bill-2",
  "data-product-id": "5",
  "data-batch-id": "6",
  "data-serial-unit-id": "7",
  "data-line-id": "line-1",
  "data-entry-key": "k1",
  "data-customer-id": "8",
  "data-doctor-id": "9",
  "data-invoice-id": "10",
  "data-invoice-no": "INV/1",
  "data-reference": "REF-1",
  "data-sale-id": "11",
  "data-sale-item-id": "12",
  "data-return-id": "13",
  "data-session-id": "14",
  "data-tab": "payments",
  "data-filter-value": "yesterday",
  "data-selected": "true",
  "data-print-url": "https://t.test/print/1",
  "data-download-url": "https://t.test/pdf/1",
};

const anyPhase = [
  "desktop-login",
  "refresh-register-approval",
  "desktop-select-store",
  "open-desktop-store-picker",
  "cancel-desktop-store-picker",
  "desktop-logout",
  "retry-desktop-start",
  "toggle-module-menu",
  "desktop-minimize-window",
  "desktop-close-window",
  "close-print-settings",
  "save-print-settings",
  "close-serial-conflict-resolution",
  "load-more-sales-returns",
  "select-sales-return-list-item",
  "open-existing-sales-return",
  "close-sales-return-list-workspace",
  "clear-patient",
];

/** Ready-phase actions that hand over to a feature routine, with the call they make. */
const delegated: Record<string, unknown[]> = {
  "sync-now": ["syncNow"],
  "desktop-print-url": ["printServerDocument", "https://t.test/print/1"],
  "desktop-download-url": ["downloadServerPdf", "https://t.test/pdf/1"],
  "preview-invoice": ["previewPostedInvoice", 10, "INV/1"],
  "print-local-receipt": ["printLocalReceipt", "REF-1"],
  "preview-local-receipt": ["previewLocalReceipt", "REF-1"],
  "download-local-receipt": ["downloadLocalReceiptPdf", "REF-1"],
  "search-invoice-workspace": ["refreshInvoiceWorkspace", false],
  "refresh-invoice-workspace": ["refreshInvoiceWorkspace", true],
  "set-invoice-workspace-date-filter": ["setInvoiceDateFilter", "yesterday", { closeMenu: true, preserveSelection: false }],
  "clear-invoice-workspace-date-filter": ["clearInvoiceDateFilter"],
  "open-invoice-workspace-entry": ["openInvoiceListEntry", 10],
  "previous-invoice": ["navigateInvoice", -1],
  "next-invoice": ["navigateInvoice", 1],
  "invoice-search-go": ["searchInvoiceByNumber"],
  "open-sales-return-invoice": ["openPostedInvoice", 11, "invoice-workspace"],
  "cancel-local-void": ["cancelLocalVoid", "REF-1"],
  "void-local-invoice": ["voidLocalInvoice", "REF-1"],
  "discard-local-invoice": ["discardLocalInvoice", "REF-1"],
  "void-posted-invoice": ["voidPostedInvoice"],
  "open-active-invoice-edit": ["startPostedInvoiceEdit"],
  "cancel-active-invoice-edit": ["cancelPostedInvoiceEdit"],
  "update-posted-invoice": ["updatePostedInvoice"],
  "open-serial-conflict-resolution": ["openSerialConflictResolution", "REF-1"],
  "apply-serial-conflict-resolution": ["applySerialConflictResolution"],
  "close-serial-conflict-resolution": ["closeSerialConflictResolution"],
  "search-sales-return-list": ["refreshSalesReturns", false],
  "load-more-sales-returns": ["refreshSalesReturns", true],
  "open-existing-sales-return": ["openExistingSalesReturn"],
  "select-sales-return-list-item": ["selectSalesReturn", 13],
  "close-sales-return-list-workspace": ["closeSalesReturnList"],
  "open-pending-exchange": ["openPendingExchange", 13],
  "drop-pending-exchange": ["dropPendingExchange", 13],
  "confirm-exchange-discard": ["confirmExchangeDiscard"],
  "cancel-exchange-discard": ["cancelExchangeDiscard"],
  "open-active-sales-return": ["openSalesReturn"],
  "close-sales-return-workspace": ["closeSalesReturnWorkspace"],
  "toggle-sales-return-row": ["toggleReturnRow", 12, true],
  "toggle-sales-return-all": ["toggleAllReturnRows", true],
  "submit-sales-return": ["submitSalesReturn", "return"],
  "submit-sales-exchange": ["submitSalesReturn", "exchange"],
  "create-new-bill": ["startNewBill"],
  "start-next-bill": ["startNewBill"],
  "switch-tab": ["switchBillTab", "bill-2"],
  "close-bill": ["closeBillTab", "bill-2"],
  "save-draft": ["saveDraftNow"],
  "clear-draft": ["clearActiveDraft"],
  "open-product-picker": ["openProductPicker"],
  "open-row-search-picker": ["openProductPicker", "amox"],
  "close-product-picker": ["closeProductPicker"],
  "back-to-product-search": ["backToProductSearch"],
  "show-alternates": ["showAlternates", 5],
  "fifo-add": ["addProductWithFifo", 5],
  "use-serial": ["addSerialUnitToBill", 5, 7],
  "edit-line-serials": ["editLineSerials", "line-1"],
  "remove-line-serial": ["removeLineSerial", "line-1", 7],
  "toggle-batches": ["toggleBatchRows", 5],
  "remove-line": ["removeCartLine", "line-1"],
  "checkout-cash": ["beginCheckout", "Cash"],
  "checkout-card": ["beginCheckout", "Card"],
  "checkout-upi": ["beginCheckout", "UPI"],
  "checkout-credit": ["beginCheckout", "Credit"],
  "close-payment-entry": ["closePaymentEntry"],
  "add-payment-entry": ["addPaymentRow"],
  "remove-payment-entry": ["removePaymentRow", "k1"],
  "confirm-payment-entry": ["finalizeCheckout"],
  "use-default-customer": ["selectDefaultCustomer"],
  "use-default-doctor": ["selectDefaultDoctor"],
  "select-customer": ["selectCustomer", 8],
  "select-doctor": ["selectDoctor", 9],
  "create-customer": ["openNewCustomerModal"],
  "close-customer-modal": ["closeCustomerModal"],
  "save-customer": ["saveNewCustomer"],
  "create-doctor": ["createDoctorFromSearch"],
  "edit-customer-search": ["editCustomerSearch"],
  "edit-doctor-search": ["editDoctorSearch"],
  "open-customer-transactions": ["openCustomerTransactions"],
  "close-customer-transactions": ["closeCustomerTransactions"],
  "open-customer-transaction-detail": ["openCustomerTransactionDetail", 10],
  "customer-transactions-back": ["closeCustomerTransactionDetail"],
  "open-customer-transaction-tab": ["openCustomerTransactionTab"],
  "open-customer-transaction-bill": ["openCustomerTransactionBill"],
  "close-transaction-invoice-workspace": ["closeTransactionInvoiceTab"],
  "save-print-settings": ["savePrintSettings"],
};

let t: TestShell;

beforeEach(() => {
  vi.useFakeTimers();
  t = createTestShell();
  t.ctx.state.rowSearchTerm = "amox";
  t.ctx.state.catalog = [{ id: 5, name: "Amoxicillin" } as never];
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

describe("the action table", () => {
  it("names the 114 actions, and exactly these act before the point of sale is ready", () => {
    expect(Object.keys(actionTable)).toHaveLength(114);
    const free = Object.entries(actionTable).filter(([, a]) => !a.ready).map(([name]) => name);
    expect(free.sort()).toEqual([...anyPhase].sort());
    expect(Object.keys(cashActionTable)).toHaveLength(19);
  });

  it.each(Object.keys(actionTable).filter((name) => !anyPhase.includes(name)))(
    'phase "login": %s does nothing',
    async (name) => {
      t.ctx.vars.screenPhase = "login";
      const vars = JSON.stringify({ ...t.ctx.vars, billDrafts: null, expandedLineSerials: [...t.ctx.vars.expandedLineSerials], expandedPackSizeProducts: [...t.ctx.vars.expandedPackSizeProducts] });
      const state = JSON.stringify(t.ctx.state);
      clickAction(t, name, subject);
      await settle();
      expect(t.calls).toEqual([]);
      expect(t.renders()).toBe(0);
      expect(JSON.stringify(t.ctx.state)).toBe(state);
      expect(JSON.stringify({ ...t.ctx.vars, billDrafts: null, expandedLineSerials: [...t.ctx.vars.expandedLineSerials], expandedPackSizeProducts: [...t.ctx.vars.expandedPackSizeProducts] })).toBe(vars);
    },
  );

  it.each(Object.entries(delegated))('phase "ready": %s calls its routine', async (name, call) => {
    t.ctx.vars.screenPhase = "ready";
    clickAction(t, name, subject);
    await settle();
    expect(t.calls).toContainEqual(call);
  });

  it('"use-batch" adds the batch only for a product in the catalog', async () => {
    t.ctx.vars.screenPhase = "ready";
    clickAction(t, "use-batch", subject);
    clickAction(t, "use-batch", { ...subject, "data-product-id": "99" });
    await settle();
    expect(t.calls.filter((c) => c[0] === "addBatchToBill")).toEqual([["addBatchToBill", 5, 6]]);
  });

  it("the shell's own ready actions change their state", async () => {
    const { ctx } = t;
    ctx.vars.screenPhase = "ready";
    ctx.state.customers = [{ id: 8, name: "Meera" } as never];
    ctx.state.selectedCustomerId = 8;
    ctx.state.customerName = "98450";
    const steps: Array<[string, () => void]> = [
      ["toggle-profile-menu", () => expect(ctx.vars.profileMenuOpen).toBe(true)],
      ["toggle-alert-panel", () => expect([ctx.vars.alertPanelOpen, ctx.vars.profileMenuOpen]).toEqual([true, false])],
      ["clear-alerts", () => expect(ctx.vars.alertFeed).toEqual([])],
      ["toggle-pack-sizes", () => expect(ctx.vars.expandedPackSizeProducts.has(5)).toBe(true)],
      ["toggle-line-serials", () => expect(ctx.vars.expandedLineSerials.has("line-1")).toBe(true)],
      ["edit-place-of-supply", () => expect(ctx.vars.placeOfSupplyEditing).toBe(true)],
      ["copy-customer-to-patient", () => expect([ctx.state.patientName, ctx.vars.pendingFocus]).toEqual(["Meera", null])],
      ["clear-customer", () => expect([ctx.state.selectedCustomerId, ctx.state.customerName, ctx.vars.customerSearchOpen]).toEqual([null, "", true])],
      ["clear-doctor", () => expect([ctx.state.selectedDoctorId, ctx.vars.doctorSearchOpen]).toEqual([null, true])],
      ["toggle-invoice-workspace-filter", () => expect(ctx.vars.invoiceFilterMenuOpen).toBe(true)],
      ["open-settings-placeholder", () => expect(ctx.vars.printSettingsOpen).toBe(true)],
      ["toggle-invoice-search", () => expect(ctx.state.showInvoiceSearch).toBe(true)],
      ["close-posted-invoice", () => expect(ctx.state.notice).toBe("Returned to the active bill.")],
      ["open-sync-failed-invoices", () => expect([ctx.vars.invoiceListSearch, ctx.vars.workspace]).toEqual(["Sync Failed", "invoices"])],
      ["switch-workspace", () => expect(ctx.vars.workspace).toBe("invoices")],
    ];
    const shells: Record<string, string> = {
      "toggle-profile-menu": "data-profile-shell",
      "toggle-alert-panel": "data-alert-shell",
      "toggle-invoice-workspace-filter": "data-invoice-filter-shell",
    };
    for (const [name, check] of steps) {
      clickAction(t, name, subject, shells[name]);
      await settle();
      check();
    }
  });

  it('"save-print-settings" saves through the printing routine the wiring registers', async () => {
    const { ctx } = t;
    registerPrinting(ctx, createPrintingContext(ctx, { loadCompletedSales: async () => [] }));
    localStorage.removeItem(printSettingsKey);
    ctx.vars.screenPhase = "ready";
    ctx.vars.printSettingsOpen = true;
    ctx.render();
    (ctx.root.querySelector("#desktop-print-color") as HTMLInputElement).checked = false;
    (ctx.root.querySelector('[data-action="save-print-settings"]') as HTMLElement).click();
    await settle();
    expect([ctx.vars.printSettingsOpen, ctx.vars.printSettings]).toEqual([false, { color: false }]);
    expect(localStorage.getItem(printSettingsKey)).toBe('{"color":false}');
    expect(ctx.vars.toast).toEqual({ text: "Print settings saved.", tone: "info" });
    expect(ctx.root.querySelector(".desktop-print-settings")).toBeNull();
    expect(document.activeElement?.getAttribute("data-action")).toBe("open-settings-placeholder");
    expect(t.calls.filter((c) => c[0] === "savePrintSettings")).toEqual([]);
    localStorage.removeItem(printSettingsKey);
  });

  it("a click inside a cash action never reaches the data-action listener", async () => {
    t.ctx.vars.screenPhase = "ready";
    const outer = document.createElement("div");
    outer.setAttribute("data-action", "sync-now");
    outer.innerHTML = '<button data-cash-action="open-cash-session">Open</button>';
    t.ctx.root.appendChild(outer);
    (outer.firstElementChild as HTMLElement).click();
    await settle();
    expect(t.calls).toEqual([["submitOpenCashSession"]]);
  });

  it("a click outside the shells closes the alert panel, a click in the profile shell does not", async () => {
    const { ctx } = t;
    ctx.vars.screenPhase = "ready";
    ctx.vars.alertPanelOpen = true;
    const shell = document.createElement("div");
    shell.setAttribute("data-profile-shell", "true");
    shell.innerHTML = "<span>inside</span>";
    ctx.root.appendChild(shell);
    (shell.firstElementChild as HTMLElement).click();
    expect(ctx.vars.alertPanelOpen).toBe(true);
    ctx.root.click();
    expect(ctx.vars.alertPanelOpen).toBe(false);
  });

  it('"switch-workspace" does nothing at the sign-in screen; Enter in the password field signs in', async () => {
    const { ctx } = t;
    ctx.vars.screenPhase = "login";
    ctx.render();
    clickAction(t, "switch-workspace", subject);
    expect(ctx.vars.workspace).toBe("sales");
    ctx.vars.loginForm = { baseUrl: "https://t.test", email: "a@b.test", password: "pw" };
    const field = ctx.root.querySelector("[data-auth-password]") as HTMLInputElement;
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await settle();
    expect(t.calls.map((c) => c[0])).toContain("session.applyBootstrap");
  });
});
