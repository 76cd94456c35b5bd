// The application variables that live beside posState for the lifetime of the app.
// Records owned by later subsystems are typed loosely here; their owners narrow them.
import { tenantToday } from "./batches";
import type { PosPermissions, DraftBillSnapshot, DesktopBootstrapPayload, ScreenPhase, WorkspaceId, InvoiceDateFilter, PostedInvoiceContext, CashSessionTab, PaymentEntry } from "./types";

type Timer = ReturnType<typeof setTimeout> | null;

export interface PrintSettings {
  color: boolean;
  [key: string]: unknown;
}

export interface LoginForm {
  baseUrl: string;
  email: string;
  password: string;
}

export interface NewCustomerForm {
  name: string;
  phone: string;
  email: string;
  gstNo: string;
  state: string;
  address: string;
}

export interface AppVariables {
  // Bill tabs and drafts
  billDrafts: Map<string, DraftBillSnapshot>;
  autosaveTimer: Timer;
  // Billing screen, cart and picker
  placeOfSupplyEditing: boolean;
  expandedLineSerials: Set<string>;
  expandedPackSizeProducts: Set<number>;
  pickerTargetLineId: string | null;
  pickerReturnFocus: string;
  productSearchDebounceTimer: Timer;
  posAsideScrollTop: number;
  // Focus
  pendingFocus: unknown;
  // Payment entry
  paymentEntryReturnFocus: string;
  editingPaymentEntryKey: string | null;
  paymentEntryOpen: boolean;
  paymentEntryMode: string | null;
  paymentEntries: Array<PaymentEntry | Record<string, unknown>>;
  paymentNotes: string;
  cashCollectedInput: string;
  cashCollectedEdited: boolean;
  // Serial conflicts
  serialConflictReference: string | null;
  serialConflictSelections: Record<string, unknown>;
  serialConflictBusy: boolean;
  // Shell
  screenPhase: ScreenPhase;
  workspace: WorkspaceId;
  toast: unknown;
  toastTimer: Timer;
  windowMaximized: boolean;
  windowStateBound: boolean;
  alertFeed: unknown[];
  alertPanelOpen: boolean;
  profileMenuOpen: boolean;
  moduleMenuOpen: boolean;
  invoiceFilterMenuOpen: boolean;
  printSettingsOpen: boolean;
  // Printing
  previewDialog: unknown;
  printSettings: PrintSettings;
  pendingAutoPrint: unknown;
  lastAutoPrintKey: string | null;
  // Customers and doctors
  customerSearchOpen: boolean;
  doctorSearchOpen: boolean;
  customerCreateOpen: boolean;
  newCustomerForm: NewCustomerForm;
  newCustomerErrors: Record<string, string>;
  customerTransactionsOpen: boolean;
  customerTransactionsLoading: boolean;
  customerTransactionsLoadingMore: boolean;
  customerTransactions: unknown[];
  customerTransactionsPage: number;
  customerTransactionsHasMore: boolean;
  customerTransactionsLocal: unknown[];
  customerTransactionsScrollTop: number;
  customerTransactionDetailScrollTop: number;
  customerTransactionDetailLoading: boolean;
  customerTransactionInvoiceId: number | string | null;
  customerTransactionDetail: unknown;
  transactionInvoiceTab: unknown;
  // Invoice workspace
  invoiceList: unknown[];
  selectedInvoice: unknown;
  invoiceWorkspaceDetail: unknown;
  invoiceListLoadedAt: number;
  invoiceListRequestedAt: number;
  invoiceListStale: boolean;
  invoiceListVersion: number;
  /** Raised by every first-page request and by the reset: an answer counts only while it is unchanged. */
  invoiceListRequestSeq: number;
  invoiceListSearch: string;
  invoiceListLoading: boolean;
  invoiceListLoadingMore: boolean;
  /** Why the last list load failed, shown with a way to try again; null after a load that worked. */
  invoiceListError: string | null;
  invoiceListPage: number;
  invoiceListHasMore: boolean;
  localInvoiceList: unknown[];
  invoiceListScrollTop: number;
  invoiceDateFilter: InvoiceDateFilter;
  invoiceCustomDate: string;
  activeInvoice: unknown;
  activeInvoiceSource: PostedInvoiceContext | null;
  editingInvoiceId: number | string | null;
  draftBeforeEdit: DraftBillSnapshot | null;
  invoiceLookupBusy: boolean;
  /** A void, a cancelled void or a discard is running: their buttons wait. */
  invoiceCorrectionBusy: boolean;
  // Sales returns
  salesReturnListOpened: boolean;
  salesReturnList: unknown[];
  selectedSalesReturn: unknown;
  salesReturnSearch: string;
  salesReturnListFromCache: boolean;
  /** Why the last list request failed, shown with a way to try again; null once one works. */
  salesReturnListError: string | null;
  salesReturnListPage: number;
  salesReturnListHasMore: boolean;
  salesReturnListLoading: boolean;
  salesReturnListLoadedSearch: string;
  salesReturnListLoadedAt: number;
  salesReturnListRequestedAt: number;
  salesReturnListStale: boolean;
  salesReturnListVersion: number;
  salesReturnListRequestSeq: number;
  salesReturnListScrollTop: number;
  salesReturnTab: unknown;
  salesReturnPreview: unknown;
  recordedSalesReturn: unknown;
  salesReturnQuantities: Record<string, number>;
  salesReturnDate: string;
  salesReturnReason: string;
  salesReturnLoading: boolean;
  salesReturnSubmitting: boolean;
  salesReturnScrollTop: number;
  // Cash sessions
  cashSessionsEnabled: boolean;
  cashSessionDailyCloseRequired: boolean;
  cashSessionState: unknown;
  cashSessionBusy: boolean;
  cashSessionsLoadedAt: number;
  cashSessionsRequestedAt: number;
  cashSessionsRefresh: Promise<unknown> | null;
  cashSessionsVersion: number;
  selectedCashSessionId: number | string | null;
  cashSessionTab: CashSessionTab;
  cashSessionInvoices: unknown[];
  cashSessionInvoicesPage: number;
  cashSessionInvoicesHasMore: boolean;
  cashSessionInvoicesLoading: boolean;
  cashSessionInvoicesError: string;
  cashSessionInvoicesRequestSeq: number;
  cashSessionPayments: unknown[];
  cashSessionPaymentsPage: number;
  cashSessionPaymentsHasMore: boolean;
  cashSessionPaymentsLoading: boolean;
  cashSessionPaymentsError: string;
  cashSessionPaymentsRequestSeq: number;
  cashSessionFilterDate: string;
  cashCloseOpen: boolean;
  cashCloseStep: number;
  cashCloseDenominations: Record<string, number>;
  cashCloseOnlineTotals: { card: number; upi: number };
  cashCloseNote: string;
  cashCloseError: string;
  savedDenominationsOpen: boolean;
  // Tenant session
  tenantTimeZone: string;
  bootstrapPayload: DesktopBootstrapPayload | null;
  registerClaim: unknown;
  registerClaimPollTimer: Timer;
  heartbeatTimer: Timer;
  heartbeatRunning: boolean;
  heartbeatFailures: number;
  offlineRetryTimer: Timer;
  offlineLimitReached: boolean;
  /** Start-up stopped: the local store did not answer in time (the page must be reloaded). */
  localStoreStalled: boolean;
  lastFullBootstrapAt: number;
  currentSession: unknown;
  offlineBillingExpiresAt: string | null;
  invoiceSequenceReady: boolean;
  authBusy: boolean;
  authError: string;
  loginForm: LoginForm;
  userPermissions: PosPermissions;
  // Synchronisation
  operationalScope: string | null;
  localSaleQueue: unknown[];
  masterCheckpoint: { globalCursor: number; storeCursor: number } | null;
  masterContextHash: string | null;
  masterRefreshInFlight: Promise<unknown> | null;
  masterDataRefreshedAt: number;
}

export const defaultPrintSettings: Readonly<PrintSettings> = Object.freeze({ color: true });

/** Stored print settings over the default; unreadable text gives the default. */
export function parsePrintSettings(text: string | null | undefined): PrintSettings {
  if (typeof text !== "string" || text === "") return { ...defaultPrintSettings };
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return { ...defaultPrintSettings };
    return { ...defaultPrintSettings, ...(parsed as Record<string, unknown>) } as PrintSettings;
  } catch {
    return { ...defaultPrintSettings };
  }
}

export function emptyCustomerForm(): NewCustomerForm {
  return { name: "", phone: "", email: "", gstNo: "", state: "", address: "" };
}

export interface AppVariableInit {
  tenantTimeZone: string;
  printSettings?: PrintSettings;
  loginForm?: LoginForm;
  now?: Date;
}

export function createAppVariables(init: AppVariableInit): AppVariables {
  const tz = init.tenantTimeZone;
  return {
    billDrafts: new Map(),
    autosaveTimer: null,
    placeOfSupplyEditing: false,
    expandedLineSerials: new Set(),
    expandedPackSizeProducts: new Set(),
    pickerTargetLineId: null,
    pickerReturnFocus: "quick-product-search",
    productSearchDebounceTimer: null,
    posAsideScrollTop: 0,
    pendingFocus: null,
    paymentEntryReturnFocus: "quick-product-search",
    editingPaymentEntryKey: null,
    paymentEntryOpen: false,
    paymentEntryMode: null,
    paymentEntries: [],
    paymentNotes: "",
    cashCollectedInput: "",
    cashCollectedEdited: false,
    serialConflictReference: null,
    serialConflictSelections: {},
    serialConflictBusy: false,
    screenPhase: "loading",
    workspace: "sales",
    toast: null,
    toastTimer: null,
    windowMaximized: false,
    windowStateBound: false,
    alertFeed: [],
    alertPanelOpen: false,
    profileMenuOpen: false,
    moduleMenuOpen: false,
    invoiceFilterMenuOpen: false,
    printSettingsOpen: false,
    previewDialog: null,
    printSettings: init.printSettings ?? { ...defaultPrintSettings },
    pendingAutoPrint: null,
    lastAutoPrintKey: null,
    customerSearchOpen: true,
    doctorSearchOpen: true,
    customerCreateOpen: false,
    newCustomerForm: emptyCustomerForm(),
    newCustomerErrors: {},
    customerTransactionsOpen: false,
    customerTransactionsLoading: false,
    customerTransactionsLoadingMore: false,
    customerTransactions: [],
    customerTransactionsPage: 0,
    customerTransactionsHasMore: false,
    customerTransactionsLocal: [],
    customerTransactionsScrollTop: 0,
    customerTransactionDetailScrollTop: 0,
    customerTransactionDetailLoading: false,
    customerTransactionInvoiceId: null,
    customerTransactionDetail: null,
    transactionInvoiceTab: null,
    invoiceList: [],
    selectedInvoice: null,
    invoiceWorkspaceDetail: null,
    invoiceListLoadedAt: 0,
    invoiceListRequestedAt: 0,
    invoiceListStale: false,
    invoiceListVersion: 0,
    invoiceListRequestSeq: 0,
    invoiceListSearch: "",
    invoiceListLoading: false,
    invoiceListLoadingMore: false,
    invoiceListError: null,
    invoiceListPage: 0,
    invoiceListHasMore: false,
    localInvoiceList: [],
    invoiceListScrollTop: 0,
    invoiceDateFilter: "none",
    invoiceCustomDate: "",
    activeInvoice: null,
    activeInvoiceSource: null,
    editingInvoiceId: null,
    draftBeforeEdit: null,
    invoiceLookupBusy: false,
    invoiceCorrectionBusy: false,
    salesReturnListOpened: false,
    salesReturnList: [],
    selectedSalesReturn: null,
    salesReturnSearch: "",
    salesReturnListFromCache: false,
    salesReturnListError: null,
    salesReturnListPage: 0,
    salesReturnListHasMore: false,
    salesReturnListLoading: false,
    salesReturnListLoadedSearch: "",
    salesReturnListLoadedAt: 0,
    salesReturnListRequestedAt: 0,
    salesReturnListStale: false,
    salesReturnListVersion: 0,
    salesReturnListRequestSeq: 0,
    salesReturnListScrollTop: 0,
    salesReturnTab: null,
    salesReturnPreview: null,
    recordedSalesReturn: null,
    salesReturnQuantities: {},
    salesReturnDate: "",
    salesReturnReason: "",
    salesReturnLoading: false,
    salesReturnSubmitting: false,
    salesReturnScrollTop: 0,
    cashSessionsEnabled: false,
    cashSessionDailyCloseRequired: true,
    cashSessionState: null,
    cashSessionBusy: false,
    cashSessionsLoadedAt: 0,
    cashSessionsRequestedAt: 0,
    cashSessionsRefresh: null,
    cashSessionsVersion: 0,
    selectedCashSessionId: null,
    cashSessionTab: "overview",
    cashSessionInvoices: [],
    cashSessionInvoicesPage: 0,
    cashSessionInvoicesHasMore: false,
    cashSessionInvoicesLoading: false,
    cashSessionInvoicesError: "",
    cashSessionInvoicesRequestSeq: 0,
    cashSessionPayments: [],
    cashSessionPaymentsPage: 0,
    cashSessionPaymentsHasMore: false,
    cashSessionPaymentsLoading: false,
    cashSessionPaymentsError: "",
    cashSessionPaymentsRequestSeq: 0,
    cashSessionFilterDate: tenantToday(tz, init.now),
    cashCloseOpen: false,
    cashCloseStep: 1,
    cashCloseDenominations: {},
    cashCloseOnlineTotals: { card: 0, upi: 0 },
    cashCloseNote: "",
    cashCloseError: "",
    savedDenominationsOpen: false,
    tenantTimeZone: tz,
    bootstrapPayload: null,
    registerClaim: null,
    registerClaimPollTimer: null,
    heartbeatTimer: null,
    heartbeatRunning: false,
    heartbeatFailures: 0,
    offlineRetryTimer: null,
    offlineLimitReached: false,
    localStoreStalled: false,
    lastFullBootstrapAt: 0,
    currentSession: null,
    offlineBillingExpiresAt: null,
    invoiceSequenceReady: false,
    authBusy: false,
    authError: "",
    loginForm: init.loginForm ?? { baseUrl: "", email: "", password: "" },
    userPermissions: { customersCreate: true, doctorsCreate: true, salesDelete: false, salesVoid: false },
    operationalScope: null,
    localSaleQueue: [],
    masterCheckpoint: null,
    masterContextHash: null,
    masterRefreshInFlight: null,
    masterDataRefreshedAt: 0,
  };
}
