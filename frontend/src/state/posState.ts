// The one working state of the point of sale: keys, types and the template of a fresh state.
import { firstBillTabId, firstBillTabLabel } from "./constants";
import {
  demoCashierName,
  demoCatalog,
  demoCustomers,
  demoDoctors,
  demoLastSyncAt,
  demoNotice,
  demoStoreName,
  demoTenantHost,
} from "./demoSeed";
import type {
  BillTab,
  CartLine,
  CatalogProduct,
  CheckoutSummary,
  ConnectionState,
  Customer,
  DiscountMode,
  DiscountType,
  Doctor,
  ExchangeContext,
  PickerMode,
} from "./types";

export interface PaymentShortcuts {
  cash: string | null;
  card: string | null;
  upi: string | null;
  credit: string | null;
}

/** Exactly 54 keys; nothing else is ever added. */
export interface PosState {
  // Settings
  tenantHost: string;
  tenantIndustry: string;
  storeName: string;
  cashierName: string;
  customerPhoneDigits: number | null;
  posDiscountMode: DiscountMode;
  posMaxDiscountPercent: number;
  posPricesIncludeGst: boolean;
  loyaltyEnabled: boolean;
  loyaltyEarnAmountPerPoint: number;
  loyaltyRedeemValuePerPoint: number;
  loyaltyMinimumBillAmount: number;
  /** Points, not rupees. */
  loyaltyMaxRedeemPerBill: number;
  posPaymentShortcuts: PaymentShortcuts;
  posPaymentEntryShortcut: string;
  posProductSearchShortcut: string | null;
  posCustomerShortcut: string | null;
  posNewBillShortcut: string | null;
  allowSellingPriceOverrideMrp: boolean;
  // Connection, counters and messages
  connection: ConnectionState;
  pendingSyncCount: number;
  failedSyncCount: number;
  queuedDraftCount: number;
  lastSyncAt: string | null;
  notice: string;
  lastInvoiceRef: string | null;
  // The bill of the active tab
  selectedCustomerId: number | null;
  customerName: string;
  supplierStateCode: string;
  placeOfSupply: string;
  selectedDoctorId: number | null;
  patientName: string;
  doctorName: string;
  overallDiscountType: DiscountType;
  overallDiscountValue: number;
  loyaltyRedeemPoints: number;
  selectedPaymentMode: string | null;
  checkoutSummary: CheckoutSummary | null;
  exchangeContext: ExchangeContext | null;
  cart: CartLine[];
  // Picker and searches
  showProductPicker: boolean;
  pickerMode: PickerMode;
  pickerSourceProductId: number | null;
  productPickerSearch: string;
  rowSearchTerm: string;
  expandedBatchProductIds: number[];
  batchSearchByProductId: Record<string, string>;
  showInvoiceSearch: boolean;
  invoiceSearch: string;
  // Tabs and master data
  tabs: BillTab[];
  activeTabId: string;
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
}

export const posStateKeys: readonly (keyof PosState)[] = Object.freeze([
  "tenantHost", "tenantIndustry", "storeName", "cashierName", "customerPhoneDigits", "posDiscountMode",
  "posMaxDiscountPercent", "posPricesIncludeGst", "loyaltyEnabled", "loyaltyEarnAmountPerPoint",
  "loyaltyRedeemValuePerPoint", "loyaltyMinimumBillAmount", "loyaltyMaxRedeemPerBill", "posPaymentShortcuts",
  "posPaymentEntryShortcut", "posProductSearchShortcut", "posCustomerShortcut", "posNewBillShortcut",
  "allowSellingPriceOverrideMrp",
  "connection", "pendingSyncCount", "failedSyncCount", "queuedDraftCount", "lastSyncAt", "notice", "lastInvoiceRef",
  "selectedCustomerId", "customerName", "supplierStateCode", "placeOfSupply", "selectedDoctorId", "patientName",
  "doctorName", "overallDiscountType", "overallDiscountValue", "loyaltyRedeemPoints", "selectedPaymentMode",
  "checkoutSummary", "exchangeContext", "cart",
  "showProductPicker", "pickerMode", "pickerSourceProductId", "productPickerSearch", "rowSearchTerm",
  "expandedBatchProductIds", "batchSearchByProductId", "showInvoiceSearch", "invoiceSearch",
  "tabs", "activeTabId", "customers", "doctors", "catalog",
] as (keyof PosState)[]);

/** Template of every fresh state. Never handed out; copies are made from it. */
export const initialPosState: Readonly<PosState> = Object.freeze<PosState>({
  tenantHost: demoTenantHost,
  tenantIndustry: "pharmacy",
  storeName: demoStoreName,
  cashierName: demoCashierName,
  customerPhoneDigits: 10,
  posDiscountMode: "overall_only",
  posMaxDiscountPercent: 100,
  posPricesIncludeGst: true,
  loyaltyEnabled: true,
  loyaltyEarnAmountPerPoint: 100,
  loyaltyRedeemValuePerPoint: 1,
  loyaltyMinimumBillAmount: 100,
  loyaltyMaxRedeemPerBill: 250,
  posPaymentShortcuts: { cash: "F2", card: "F3", upi: "F4", credit: "F5" },
  posPaymentEntryShortcut: "ENTER",
  posProductSearchShortcut: "F1",
  posCustomerShortcut: "F11",
  posNewBillShortcut: "ALT+N",
  allowSellingPriceOverrideMrp: false,
  connection: "online",
  pendingSyncCount: 2,
  failedSyncCount: 0,
  queuedDraftCount: 1,
  lastSyncAt: demoLastSyncAt,
  notice: demoNotice,
  lastInvoiceRef: null,
  selectedCustomerId: null,
  customerName: "",
  supplierStateCode: "",
  placeOfSupply: "",
  selectedDoctorId: null,
  patientName: "",
  doctorName: "",
  overallDiscountType: "percent",
  overallDiscountValue: 0,
  loyaltyRedeemPoints: 0,
  selectedPaymentMode: null,
  checkoutSummary: null,
  exchangeContext: null,
  cart: [],
  showProductPicker: false,
  pickerMode: "search",
  pickerSourceProductId: null,
  productPickerSearch: "",
  rowSearchTerm: "",
  expandedBatchProductIds: [],
  batchSearchByProductId: {},
  showInvoiceSearch: false,
  invoiceSearch: "",
  tabs: [{ id: firstBillTabId, label: firstBillTabLabel }],
  activeTabId: firstBillTabId,
  customers: demoCustomers,
  doctors: demoDoctors,
  catalog: demoCatalog,
});

/** A new state that shares no list or object with the template or with any other state. */
export function createInitialPosState(): PosState {
  const t = initialPosState;
  return {
    ...t,
    posPaymentShortcuts: { ...t.posPaymentShortcuts },
    tabs: t.tabs.map((tab) => ({ ...tab })),
    customers: t.customers.map((c) => ({ ...c })),
    doctors: t.doctors.map((d) => ({ ...d })),
    catalog: t.catalog.map((p) => ({ ...p, batches: p.batches.map((b) => ({ ...b })) })),
    expandedBatchProductIds: [...t.expandedBatchProductIds],
    batchSearchByProductId: { ...t.batchSearchByProductId },
    cart: t.cart.map((line) => ({ ...line, serialUnitIds: [...line.serialUnitIds], serialNumbers: [...line.serialNumbers] })),
    checkoutSummary: null,
  };
}
