// A checkout context over a fresh POS state, with hooks that record what the
// shell would show and scripted neighbours (cash gate, upload, catalog reload).
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import type { CartLine, CatalogProduct, Customer, DesktopBootstrapPayload, Doctor, DraftBillSnapshot } from "../../state/types";
import type { DesktopLocalStore } from "../../store/localStore";
import type { SyncRunResult } from "../../sync/syncResult";
import type { CheckoutContext, CheckoutFocusTarget, ToastTone } from "../context";
import { postedCheckoutSummary } from "../completedSale";

export const SCOPE = "https://demo.talvex.test|store:7";
export const FIXED_NOW = new Date("2025-06-15T09:30:00.000Z");

export interface Seen {
  toasts: { text: string; tone: ToastTone }[];
  renders: number;
  focus: CheckoutFocusTarget[];
  uploads: number;
  reloads: number;
  savedActive: number;
}

export function product(fields: Partial<CatalogProduct> = {}): CatalogProduct {
  return {
    id: 101,
    sku: "PARA-500",
    name: "Paracetamol 500",
    genericName: "Paracetamol",
    composition: "Paracetamol 500 mg",
    rxRequired: false,
    gstRate: 12,
    rackNo: "A1",
    packQty: 10,
    isLoose: false,
    unitLabel: "Strip",
    stockTrackingMode: "batch_expiry",
    batches: [{ id: 501, batchNo: "B1", expiryDate: "2027-01-31", availableQty: 20, mrp: 12, sellingPrice: 10 }],
    ...fields,
  };
}

export function line(fields: Partial<CartLine> = {}): CartLine {
  return {
    lineId: "line-1",
    productId: 101,
    productName: "Paracetamol 500",
    rackNo: "",
    packQty: 10,
    unitLabel: "Strip",
    isLoose: false,
    rxRequired: false,
    batchId: 501,
    batchNo: "B1",
    expiryDate: "2027-01-31",
    quantity: 3,
    mrp: 12,
    rate: 10,
    gstRate: 12,
    maxQty: 20,
    itemDiscountType: "percent",
    itemDiscountValue: 0,
    allocationMode: "manual",
    fifoGroupId: null,
    isFifoSplit: false,
    serialUnitId: null,
    serialNumber: "",
    serialUnitIds: [],
    serialNumbers: [],
    ...fields,
  };
}

export const customer: Customer = {
  id: 11, customerCode: "C-11", name: "Asha Rao", phone: "9876543210", email: "asha@example.test", gstNo: "",
  state: "29", loyaltyPointsBalance: 400, address: "MG Road", isDefault: false,
};
export const walkInCustomer: Customer = {
  id: 1, name: "Walk-in Customer", phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: true,
};
export const doctor: Doctor = { id: 21, name: "Dr. Mehta", phone: "080", address: "Clinic", specialty: "GP", isDefault: false };

export function bootstrap(fields: { prefix?: string; financialYear?: string | null; nextNumber?: number; withTemplate?: boolean } = {}): DesktopBootstrapPayload {
  return {
    tenant: { domain: "demo", industry_type: "pharmacy" },
    user: { id: 3, name: "Cashier" },
    stores: [{ id: 7, name: "Indiranagar" }],
    selected_store: { id: 7, name: "Indiranagar", gst_no: "29ABCDE1234F1Z5", address: "100 Ft Road", phone: "080-1", email: null, drug_license_no_1: "DL-1" },
    desktop_register: {
      id: 5, name: "Counter 1", status: "approved", device_id: "dev", invoice_prefix: fields.prefix ?? "blr",
      invoice_next_number: fields.nextNumber ?? 1, offline_billing_allowed: true, maximum_offline_duration_days: 7,
    },
    register_claim: null,
    financial_year: fields.financialYear === undefined ? "2025-26" : fields.financialYear,
    settings: fields.withTemplate === false ? {} : {
      invoice_template: { key: "a4", label: "A4" },
      invoice_content: { patient_name: true, doctor_name: true, item_batch: true, item_expiry: true, hsn: true },
      invoice_appearance: { accent: "#123" },
      invoice_branding: { footer: "Thank you" },
    },
    server_verified_at: "2025-06-15T09:00:00.000Z",
    auth: {},
  };
}

export interface Harness {
  ctx: CheckoutContext;
  seen: Seen;
  /** The scripted upload answer; null means the run throws. */
  uploadAnswer: (ctx: CheckoutContext) => Promise<SyncRunResult>;
  gate: () => Promise<boolean>;
}

let ids = 0;

export function makeCheckout(store: DesktopLocalStore, options: { online?: boolean } = {}): Harness {
  const state = createInitialPosState();
  const vars = createAppVariables({ tenantTimeZone: "UTC", now: FIXED_NOW });
  state.customers = [customer, walkInCustomer];
  state.doctors = [doctor];
  state.catalog = [product()];
  state.cart = [line()];
  state.selectedCustomerId = customer.id;
  state.customerName = customer.name;
  state.patientName = "Ravi";
  state.placeOfSupply = "29";
  state.supplierStateCode = "29";
  state.storeName = "Indiranagar";
  state.loyaltyEnabled = false;
  state.connection = options.online ? "online" : "offline";
  state.posPricesIncludeGst = true;
  vars.bootstrapPayload = bootstrap();
  vars.operationalScope = SCOPE;
  const seen: Seen = { toasts: [], renders: 0, focus: [], uploads: 0, reloads: 0, savedActive: 0 };
  const h: Harness = {
    ctx: undefined as unknown as CheckoutContext,
    seen,
    uploadAnswer: async () => ({ syncedCount: 0, failedCount: 0, skippedCount: 0, syncedItems: [], failedItems: [], skippedItems: [], note: "", connection: "online" }),
    gate: async () => true,
  };
  const captureBillSnapshot = (): DraftBillSnapshot => ({
    selectedCustomerId: state.selectedCustomerId, customerName: state.customerName, placeOfSupply: state.placeOfSupply,
    selectedDoctorId: state.selectedDoctorId, patientName: state.patientName, doctorName: state.doctorName,
    overallDiscountType: state.overallDiscountType, overallDiscountValue: state.overallDiscountValue,
    loyaltyRedeemPoints: state.loyaltyRedeemPoints, selectedPaymentMode: state.selectedPaymentMode,
    lastInvoiceRef: state.lastInvoiceRef, checkoutSummary: state.checkoutSummary ? { ...state.checkoutSummary } : null,
    exchangeContext: state.exchangeContext, showProductPicker: false, pickerMode: "search", pickerSourceProductId: null,
    productPickerSearch: "", rowSearchTerm: state.rowSearchTerm, expandedBatchProductIds: [], batchSearchByProductId: {},
    cart: state.cart.map((l) => ({ ...l, serialUnitIds: [...l.serialUnitIds], serialNumbers: [...l.serialNumbers] })),
  });
  const ctx: CheckoutContext = {
    state,
    vars,
    store,
    hooks: {
      render: () => void (seen.renders += 1),
      newId: () => `00000000-0000-4000-8000-${String(++ids).padStart(12, "0")}`,
      setPendingFocus: (target) => void seen.focus.push(target),
      showToast: (text, tone) => void seen.toasts.push({ text, tone }),
      activeFocusKey: () => "row-search",
      ensureNotEditingInvoice: () => true,
      billingBlockerMessage: () => null,
      validateCartSerials: () => null,
      ensureCashSessionForBilling: () => h.gate(),
      captureBillSnapshot,
      saveActiveDraft: async () => {
        seen.savedActive += 1;
        const snapshot = captureBillSnapshot();
        vars.billDrafts.set(state.activeTabId, snapshot);
        await store.saveDraft(state.activeTabId, snapshot, snapshot.cart.length);
      },
      currentSession: () => ({ baseUrl: "https://demo.talvex.test", token: "t" }),
      runSalesSync: () => {
        seen.uploads += 1;
        return h.uploadAnswer(ctx);
      },
      refreshPendingSyncCounts: async () => {
        const records = await store.loadCompletedSales(SCOPE);
        vars.localSaleQueue = records.map((r) => ({ status: r.status, payload: r.payload, saleRef: r.saleRef }));
        state.pendingSyncCount = records.filter((r) => r.status !== "synced").length;
      },
      alertSyncProblems: () => undefined,
      markCheckoutPosted: (item) => {
        if (!state.checkoutSummary) return;
        state.checkoutSummary = postedCheckoutSummary(state.checkoutSummary, item, FIXED_NOW);
        state.lastInvoiceRef = state.checkoutSummary.invoiceNumber;
      },
      refreshMasterDataInBackground: () => undefined,
      reloadCatalog: async () => void (seen.reloads += 1),
      now: () => FIXED_NOW,
      makeOfflineReference: () => `OFF-20250615-${String(++ids).padStart(5, "0").slice(-5)}`,
    },
  };
  h.ctx = ctx;
  return h;
}
