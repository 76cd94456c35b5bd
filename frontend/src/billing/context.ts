// What the billing workspace reads and writes: the POS state, the drafts of the
// open tabs, a few closure variables of the application, the local store's
// draft methods and the shell routines it calls back into.
import type { DiscountType, DraftBillSnapshot } from "../state/types";
import type { PosState } from "../state/posState";
import type { LoadedDrafts, PendingSaleRecord } from "../store/records";

/** One entry of the offline invoice queue as billing reads it. */
export type QueuedSale = Pick<PendingSaleRecord, "status" | "payload"> & { saleRef?: string };

/** The keys of the POS state this workspace works with. */
export type BillingState = Pick<
  PosState,
  | "posDiscountMode"
  | "posMaxDiscountPercent"
  | "supplierStateCode"
  | "notice"
  | "queuedDraftCount"
  | "lastInvoiceRef"
  | "selectedCustomerId"
  | "customerName"
  | "placeOfSupply"
  | "selectedDoctorId"
  | "patientName"
  | "doctorName"
  | "overallDiscountType"
  | "overallDiscountValue"
  | "loyaltyRedeemPoints"
  | "selectedPaymentMode"
  | "checkoutSummary"
  | "exchangeContext"
  | "cart"
  | "showProductPicker"
  | "pickerMode"
  | "pickerSourceProductId"
  | "productPickerSearch"
  | "rowSearchTerm"
  | "expandedBatchProductIds"
  | "batchSearchByProductId"
  | "tabs"
  | "activeTabId"
  | "customers"
  | "doctors"
  | "catalog"
>;

/** Closure variables of the application that billing changes. */
export interface BillingVars {
  placeOfSupplyEditing: boolean;
  customerSearchOpen: boolean;
  doctorSearchOpen: boolean;
  customerTransactionsOpen: boolean;
  customerCreateOpen: boolean;
  /** Line ids whose serial list is shown expanded. */
  expandedLineSerials: Set<string>;
}

export type ToastTone = "warning" | "info";

/** A focus key ("row-search", "picker-search", ...) or a field of one line or product. */
export type FocusTarget =
  | string
  | { kind: "quantity"; lineId: string; select: boolean }
  | { kind: "batch-search"; productId: number };

/** Shell and neighbouring routines; plugged in by the application. */
export interface BillingHooks {
  /** Synchronous full render. */
  render(): void;
  /** One render on the next animation frame. */
  scheduleRender(): void;
  showToast(text: string, tone: ToastTone): void;
  /** Focus target applied by the next render. */
  setPendingFocus(target: FocusTarget): void;
  /** Closes the product picker, returns focus to where it was opened from, autosaves and renders. */
  closeProductPicker(): void;
  /** Resets the picker's own state (used when a bill without an open picker is applied). */
  resetProductPicker(): void;
  isEditingPostedInvoice(): boolean;
  /** Sets the notice and a warning toast and answers false while a posted invoice is edited. */
  ensureNotEditingInvoice(text: string): boolean;
  /** Closes a posted invoice under review on the billing screen. */
  closePostedInvoice(): void;
  clampLineDiscount(value: unknown, type: DiscountType, lineAmount?: number): number;
  clampBillDiscount(value: unknown): number;
  clampRedeemPoints(points: unknown): number;
  resetPaymentEntry(): void;
  resetCustomerForm(): void;
  resetCustomerTransactions(): void;
}

export interface DraftStore {
  loadDrafts(): Promise<LoadedDrafts>;
  saveDraft(draftKey: string, snapshot: DraftBillSnapshot, lineCount: number): Promise<void>;
  removeDraft(draftKey: string): Promise<void>;
  setActiveDraftKey(draftKey: string | null): Promise<void>;
  setDraftOrder(draftKeys: readonly string[]): Promise<void>;
}

/** The 250 ms draft autosave (see autosave.ts). */
export interface AutosaveControl {
  schedule(): void;
  cancel(): void;
  /** Writes a pending autosave now; nothing when none is pending. */
  flush(): Promise<void>;
}

export interface BillingContext {
  state: BillingState;
  /** Latest snapshot of every open tab, by tab id. */
  billDrafts: Map<string, DraftBillSnapshot>;
  vars: BillingVars;
  hooks: BillingHooks;
  store: DraftStore;
  autosave: AutosaveControl;
  /** The offline invoice queue as last loaded (`localSaleQueue`). */
  localSaleQueue(): readonly QueuedSale[];
  selectedStoreId(): number | null;
  /** The operational scope now; results of an await are dropped once it changed. */
  operationalScope(): string | null;
  /** The tenant's calendar day, YYYY-MM-DD. */
  today(): string;
  newId(): string;
}

export { maxBillTabs } from "./rules";

export function setNotice(ctx: BillingContext, text: string, toast: ToastTone | null = null): void {
  ctx.state.notice = text;
  if (toast) ctx.hooks.showToast(text, toast);
}
