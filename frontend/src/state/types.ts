// Shared domain types of the point of sale. Front-end records use camelCase;
// records exchanged with the tenant server keep its snake_case keys.

/** Tenant base URL (trimmed, no trailing "/", lower case) + "|store:" + store id. */
export type StoreScope = string;

export type ConnectionState = "online" | "syncing" | "offline" | "suspended" | "conflict";
export type DiscountMode = "overall_only" | "item_only" | "both";
export type DiscountType = "percent" | "amount";
export type PaymentMode = "Cash" | "Card" | "UPI" | "Credit" | "Exchange";
export type PickerMode = "search" | "alternates";
export type AllocationMode = "manual" | "fifo";
export type StockTrackingMode = "batch_expiry" | "serial";
export type PendingSaleStatus = "queued" | "synced" | "failed" | "skipped";
export type ScreenPhase = "loading" | "login" | "store" | "register" | "ready";
export type WorkspaceId =
  | "sales"
  | "invoices"
  | "sales-returns-list"
  | "sales-return"
  | "transaction-invoice"
  | "cash-sessions";
export type InvoiceDateFilter = "none" | "today" | "yesterday" | "custom";
export type PostedInvoiceContext = "sales-search" | "invoice-workspace" | "sales-complete";
export type CashSessionTab = "overview" | "invoices" | "payments" | "cash_activity" | "change_history";

// ---- Master data (front-end form) ----

export interface Customer {
  id: number;
  customerCode?: string;
  name: string;
  phone: string;
  email?: string;
  gstNo?: string;
  state: string;
  loyaltyPointsBalance: number;
  address: string;
  isDefault: boolean;
}

export interface Doctor {
  id: number;
  name: string;
  phone: string;
  address: string;
  specialty: string;
  isDefault: boolean;
}

export interface SerialUnit {
  id: number;
  inventoryId: number;
  serialNumber: string;
  normalizedSerial: string;
  status: string;
  acquiredAt: string | null;
  warrantyStartsAt: string | null;
  warrantyExpiresAt: string | null;
}

export interface MusicalCategory {
  id: number;
  parentId: number | null;
  name: string;
  slug: string;
}

export interface MusicalBrand {
  id: number;
  name: string;
  slug: string;
}

export interface MusicalModel {
  id: number;
  name: string;
  modelCode: string | null;
  category: MusicalCategory;
  brand: MusicalBrand | null;
}

export interface MusicalAttribute {
  id: number;
  kind: string;
  name: string;
  slug: string;
  dataType: string;
  unit: string | null;
  allowedValues: unknown;
  isRequired: boolean;
  isFilterable: boolean;
  isComparable: boolean;
}

export interface MusicalSpecification {
  definitionId: number;
  name: string;
  slug: string;
  unit: string;
  value: unknown;
}

export interface MusicalVariant {
  definitionId: number;
  name: string;
  slug: string;
  value: unknown;
}

export interface MusicalDetails {
  barcode: string | null;
  hsn: string | null;
  warrantyMonths: number | null;
  model: MusicalModel | null;
  attributes: MusicalAttribute[];
  specifications: MusicalSpecification[];
  variants: MusicalVariant[];
  availableSerialUnits: SerialUnit[];
}

export interface ProductBatch {
  /** Inventory row id. */
  id: number | string;
  batchNo: string;
  /** YYYY-MM-DD or empty text. */
  expiryDate: string;
  receivedAt?: string;
  availableQty: number;
  mrp?: number;
  sellingPrice: number;
  packQty?: number;
  gstPercent?: number;
  purchasePrice?: number;
}

export interface CatalogProduct {
  id: number;
  sku: string;
  name: string;
  genericName: string;
  composition: string;
  rxRequired: boolean;
  gstRate: number;
  rackNo: string;
  packQty: number;
  isLoose: boolean;
  unitLabel: string;
  stockTrackingMode?: StockTrackingMode;
  musical?: MusicalDetails;
  batches: ProductBatch[];
}

// ---- Bill ----

export interface CartLine {
  lineId: string;
  productId: number;
  productName: string;
  rackNo: string;
  packQty: number;
  unitLabel: string;
  isLoose: boolean;
  rxRequired: boolean;
  batchId: number | string;
  batchNo: string;
  expiryDate: string;
  quantity: number;
  mrp: number;
  rate: number;
  gstRate: number;
  maxQty: number;
  itemDiscountType: DiscountType;
  itemDiscountValue: number;
  allocationMode: AllocationMode;
  fifoGroupId: string | null;
  isFifoSplit: boolean;
  serialUnitId: number | null;
  serialNumber: string;
  serialUnitIds: number[];
  serialNumbers: string[];
}

export interface BillTab {
  id: string;
  label: string;
}

export interface ExchangeContext {
  sourceInvoiceId: number;
  sourceInvoiceNo: string;
  salesReturnId: number;
  salesReturnNo: string;
  creditAmount: number;
  invoicePath: string;
  printPath: string;
  pdfPath: string;
}

export interface CheckoutPaymentRow {
  paymentMode: PaymentMode;
  amount: number;
  referenceNo: string | null;
}

export interface CheckoutSummary {
  status: "queued" | "posted";
  title: string;
  subtitle: string;
  reference: string;
  invoiceId: number | null;
  invoiceNumber: string | null;
  postedAtLabel: string | null;
  paymentMethod: string;
  totalAmount: number;
  paidAmount: number;
  billDiscountAmount: number;
  loyaltyDiscountAmount: number;
  loyaltyPointsRedeemed: number;
  loyaltyPointsEarned: number;
  tenderedAmount: number;
  changeDue: number;
  remainingAmount: number;
  customerName: string;
  customerPhone: string;
  patientName: string;
  doctorName: string;
  itemCount: number;
  quantityTotal: number;
  paymentBreakdown: CheckoutPaymentRow[];
  paymentNotes: string;
  exchangeCreditAmount: number;
  exchangeSalesReturnNo: string | null;
  refundDueAmount: number;
  infoNote: string;
  syncError?: string | null;
}

export interface DraftBillSnapshot {
  selectedCustomerId: number | null;
  customerName: string;
  placeOfSupply: string;
  selectedDoctorId: number | null;
  patientName: string;
  doctorName: string;
  overallDiscountType: DiscountType;
  overallDiscountValue: number;
  loyaltyRedeemPoints: number;
  selectedPaymentMode: string | null;
  lastInvoiceRef: string | null;
  checkoutSummary: CheckoutSummary | null;
  exchangeContext: ExchangeContext | null;
  showProductPicker: boolean;
  pickerMode: PickerMode;
  pickerSourceProductId: number | null;
  productPickerSearch: string;
  rowSearchTerm: string;
  expandedBatchProductIds: number[];
  batchSearchByProductId: Record<string, string>;
  cart: CartLine[];
}

// ---- Totals ----

export interface LineBreakdown {
  lineSubtotal: number;
  manualDiscountAmount: number;
  overallDiscountShare: number;
  loyaltyDiscountShare: number;
  totalDiscountAmount: number;
  taxableAmount: number;
  gstAmount: number;
  lineTotal: number;
}

export interface SaleTotals {
  subtotal: number;
  itemDiscountAmount: number;
  billDiscount: number;
  billDiscountAmount: number;
  loyaltyDiscount: number;
  discountAmount: number;
  taxableValue: number;
  gstAmount: number;
  total: number;
  summaryItemCount: number;
  summaryQuantity: number;
}

/** The one source of bill totals; a completed sale keeps it without the breakdown. */
export interface CartTotals extends SaleTotals {
  lineBreakdownById: Record<string, LineBreakdown>;
}

export interface LineTax {
  taxableAmount: number;
  gstAmount: number;
  total: number;
}

export interface DiscountResult {
  amount: number;
  value: number;
  type: DiscountType;
}

// ---- Completed sale ----

export interface PaymentEntry {
  paymentMode: PaymentMode;
  amount: number;
  referenceNo: string | null;
  notes: string | null;
}

export interface DiscountContext {
  overallDiscountType: DiscountType;
  overallDiscountValue: number;
  loyaltyRedeemPoints: number;
  loyaltyDiscountAmount: number;
}

export interface CustomerSnapshot {
  id: number;
  name: string;
  phone: string;
  email?: string;
  gstNo?: string;
  state: string;
  address: string;
  isDefault: boolean;
}

export interface DoctorSnapshot {
  id: number;
  name: string;
  phone: string;
  address: string;
  specialty: string;
  isDefault: boolean;
}

/** Tenant print settings as the server sends them; only the keys the receipt reads are named. */
export interface InvoiceTemplate {
  key?: string;
  label?: string;
  is_thermal?: boolean;
  page_size?: string;
  width_mm?: number;
  height_mm?: number | null;
  sheet_width?: string;
  shows_customer_info?: boolean;
  [key: string]: unknown;
}

export type InvoiceContentFlags = Record<string, unknown>;
export type InvoiceAppearance = Record<string, unknown>;
export type InvoiceBranding = Record<string, unknown>;

export interface InvoiceProfileStore {
  name: string;
  address: string;
  phone: string;
  email: string;
  gstNo: string;
  stateCode: string;
  drugLicenseNo1: string;
  drugLicenseNo2: string;
}

export interface InvoiceProfile {
  template: InvoiceTemplate;
  content: InvoiceContentFlags;
  appearance: InvoiceAppearance;
  branding: InvoiceBranding;
  store: InvoiceProfileStore;
  pricesIncludeGst: boolean;
}

export interface CompletedSaleLine {
  productId: number;
  productName: string;
  productSku: string;
  productGenericName: string;
  productComposition: string;
  rackNo: string;
  packQty: number;
  unitLabel: string;
  isLoose: boolean;
  rxRequired: boolean;
  inventoryId: number | null;
  batchNo: string;
  expiryDate: string;
  quantity: number;
  mrp: number;
  rate: number;
  gstRate: number;
  itemDiscountType: DiscountType;
  itemDiscountValue: number;
  allocationMode: AllocationMode;
  fifoGroupId: string | null;
  isFifoSplit: boolean;
  serialUnitIds: number[];
  serialNumbers: string[];
  lineSubtotal: number;
  manualDiscountAmount: number;
  overallDiscountShare: number;
  loyaltyDiscountShare: number;
  totalDiscountAmount: number;
  taxableAmount: number;
  gstAmount: number;
  lineTotal: number;
  effectiveUnitPrice: number;
}

export interface CompletedSale {
  reference: string;
  localTransactionId: string;
  billNo?: string;
  financialYear?: string;
  storeId: number | null;
  storeName: string;
  placeOfSupply: string;
  completedAt: string;
  invoiceProfile?: InvoiceProfile;
  paymentMode: string;
  paymentEntries: PaymentEntry[];
  paymentNotes: string | null;
  cashTendered: number;
  changeDue: number;
  paidAmount: number;
  remainingAmount: number;
  customerId: number | null;
  customerName: string;
  customerPhone: string;
  customerSearch: string;
  customer: CustomerSnapshot | null;
  patientName: string;
  doctorId: number | null;
  doctorName: string;
  doctor: DoctorSnapshot | null;
  exchangeContext: ExchangeContext | null;
  totals: SaleTotals;
  discountContext: DiscountContext;
  lines: CompletedSaleLine[];
  // Added after queueing by the upload, voids and conflict resolution.
  syncedInvoiceId?: number | null;
  syncedInvoiceNo?: string | null;
  syncedAt?: string | null;
  syncError?: string | null;
  serialConflict?: unknown;
  voidRequested?: boolean;
  voidReason?: string | null;
  voidedAt?: string | null;
  /** Idempotency key of the pending void: every try of that void goes with it. */
  voidRequestKey?: string | null;
  /** When an upload sent the pending void and no answer has settled it since. */
  voidSentAt?: string | null;
  serialConflictResolutions?: unknown;
  /** When an upload sent the bill and got no answer; the next answer about it clears it. */
  uploadUnansweredAt?: string | null;
  /** When the cashier last corrected the bill's serial units. */
  serialCorrectedAt?: string | null;
}

// ---- Tenant context (server form) ----

export interface TenantSettings {
  timezone?: string | null;
  cash_sessions_enabled?: unknown;
  cash_session_daily_close_required?: unknown;
  customer_phone_digits?: unknown;
  pos_discount_mode?: unknown;
  pos_max_discount_percent?: unknown;
  pos_prices_include_gst?: unknown;
  loyalty_enabled?: unknown;
  loyalty_earn_amount_per_point?: unknown;
  loyalty_redeem_value_per_point?: unknown;
  loyalty_minimum_bill_amount?: unknown;
  loyalty_max_redeem_per_bill?: unknown;
  pos_cash_shortcut?: string | null;
  pos_card_shortcut?: string | null;
  pos_upi_shortcut?: string | null;
  pos_credit_shortcut?: string | null;
  pos_payment_entry_shortcut?: string | null;
  pos_product_search_shortcut?: string | null;
  pos_customer_shortcut?: string | null;
  pos_new_bill_shortcut?: string | null;
  allow_selling_price_override_mrp?: unknown;
  invoice_template?: InvoiceTemplate | null;
  invoice_content?: InvoiceContentFlags | null;
  invoice_appearance?: InvoiceAppearance | null;
  invoice_branding?: InvoiceBranding | null;
  [key: string]: unknown;
}

/** Server form of the user's rights; arrives only with master data. */
export interface TenantPermissions {
  customers_create: boolean;
  doctors_create: boolean;
  sales_delete: boolean;
  sales_void: boolean;
}

/** The rights as the state holds them (`userPermissions`). */
export interface PosPermissions {
  customersCreate: boolean;
  doctorsCreate: boolean;
  salesDelete: boolean;
  salesVoid: boolean;
}

export interface DesktopRegister {
  id: number;
  name: string;
  status: string;
  device_id: string;
  invoice_prefix: string;
  invoice_next_number: number;
  offline_billing_allowed: boolean;
  maximum_offline_duration_days: number;
}

export interface RegisterClaim {
  status: string;
  pairing_code?: string | null;
}

export interface BootstrapStore {
  id: number;
  name: string;
  code?: string | null;
  active?: boolean;
}

export interface SelectedStore {
  id: number;
  name: string;
  state?: string | null;
  gst_no?: string | null;
  address?: string | null;
  phone?: string | null;
  email?: string | null;
  drug_license_no_1?: string | null;
  drug_license_no_2?: string | null;
}

export interface DesktopBootstrapPayload {
  tenant: { domain: string; industry_type?: string | null };
  user: { id: number; name: string };
  stores: BootstrapStore[];
  selected_store: SelectedStore | null;
  desktop_register: DesktopRegister | null;
  register_claim: RegisterClaim | null;
  financial_year?: string | null;
  settings: TenantSettings | null;
  server_verified_at: string;
  auth: Record<string, unknown>;
}
