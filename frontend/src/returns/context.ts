// What the returns subsystem reads and writes: the state, the application
// variables, the tenant client's return endpoints, the local store's return
// cache, the bill tabs it opens an exchange in, and the shell's routines.
import { isOfflineConnection } from "../state/display";
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { PostedInvoice } from "../state/postedInvoice";
import type {
  SalesReturnListPage,
  SalesReturnPreview,
  SalesReturnRecord,
  SalesReturnRequest,
  SalesReturnResult,
  SalesReturnTab,
} from "../state/salesReturn";
import type { DraftBillSnapshot, PostedInvoiceContext } from "../state/types";

export type ToastTone = "info" | "warning";

export interface ReturnsSession {
  baseUrl: string;
  token: string;
}

export interface ReturnsTenantApi {
  listSalesReturns(session: ReturnsSession, search: string, page: number): Promise<SalesReturnListPage>;
  loadSalesReturnPreview(session: ReturnsSession, invoiceId: unknown): Promise<SalesReturnPreview>;
  createSalesReturn(session: ReturnsSession, invoiceId: unknown, body: SalesReturnRequest, idempotencyKey: string): Promise<SalesReturnResult>;
}

export interface ReturnsStore {
  saveSalesReturns(scope: string, records: SalesReturnRecord[]): Promise<void>;
  loadSalesReturns(scope: string, search: string, page: number, pageSize: number): Promise<{ items: SalesReturnRecord[]; hasMore: boolean }>;
  clearSalesReturns(scope: string): Promise<void>;
}

/** The bill tabs as the exchange needs them; the billing workspace provides them. */
export interface ExchangeBills {
  captureBillSnapshot(): DraftBillSnapshot;
  billSnapshotHasWork(snapshot: DraftBillSnapshot): boolean;
  /** The saved draft of a tab that is not on screen. */
  draftOf(tabId: string): DraftBillSnapshot | null;
  saveActiveDraft(): Promise<void>;
  pruneIdleBillTabs(): Promise<void>;
  /** A new empty tab at the end, renumbered, active and remembered as the active draft. */
  openEmptyTab(): Promise<void>;
  /** The active tab gets an empty bill. */
  applyEmptyBill(): void;
  clearActiveDraft(): Promise<void> | void;
  closeBillTab(tabId: string): Promise<void> | void;
}

export interface ReturnsHooks {
  render(): void;
  showToast(text: string, tone: ToastTone): void;
  setPendingFocus(key: string | null): void;
  cancelAutosave(): void;
  setActivePostedInvoice(invoice: PostedInvoice, context: PostedInvoiceContext): void;
  closePostedInvoice(): void;
  openPostedInvoice(invoiceId: number, context: PostedInvoiceContext): Promise<unknown> | unknown;
  /** The invoice workspace's list entry of an invoice; without it the list keeps its entries. */
  invoiceListEntryFromInvoice?(invoice: PostedInvoice): unknown;
  /** Puts the invoice's customer and doctor into the lists when they are missing. */
  ensureInvoicePartiesListed?(invoice: PostedInvoice): void;
  markInvoiceListsStale(): void;
  newKey(): string;
  now(): Date;
}

/** One submission of the return form: its key goes with every retry of the same request. */
export interface PendingSubmission {
  scope: string;
  saleId: number;
  key: string;
  /** The request as sent, as JSON text. */
  body: string;
  request: SalesReturnRequest;
  /** Returns recorded on the invoice before this submission. */
  returnCount: number;
  /** The outcome is unknown: the preview is reloaded before anything else is sent. */
  unresolved: boolean;
}

/** State the subsystem keeps beside the variables for the life of the app. */
export interface ReturnsMemory {
  /** Counter of preview requests: only the newest answer, for the open tab, is applied. */
  previewSeq: number;
  submission: PendingSubmission | null;
  /** A clear or close of a bill that carries exchange credit, waiting for the cashier's word. */
  discardConfirm: { scope: string; kind: "clear" | "close" | "pending"; tabId: string; returnId: number } | null;
  /** The stored exchange credit that waits for a bill, by scope, as last read or written. */
  pendingBook: Record<string, unknown[]> | null;
}

export interface ReturnsContext {
  state: PosState;
  vars: AppVariables;
  client: ReturnsTenantApi;
  store: ReturnsStore;
  bills: ExchangeBills;
  session(): ReturnsSession | null;
  hooks: ReturnsHooks;
  memory: ReturnsMemory;
  /** Browser storage for exchange credit that waits for a bill; none outside a page. */
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
}

export function createReturnsMemory(): ReturnsMemory {
  return { previewSeq: 0, submission: null, discardConfirm: null, pendingBook: null };
}

export function isConnected(state: Pick<PosState, "connection">): boolean {
  return !isOfflineConnection(state.connection);
}

// The variables hold these records loosely typed; this subsystem owns their shapes.
export const returnList = (vars: AppVariables): SalesReturnRecord[] => vars.salesReturnList as SalesReturnRecord[];
export const selectedReturn = (vars: AppVariables): SalesReturnRecord | null => (vars.selectedSalesReturn as SalesReturnRecord | null) ?? null;
export const returnTab = (vars: AppVariables): SalesReturnTab | null => (vars.salesReturnTab as SalesReturnTab | null) ?? null;
export const returnPreview = (vars: AppVariables): SalesReturnPreview | null => (vars.salesReturnPreview as SalesReturnPreview | null) ?? null;

export function setNotice(ctx: ReturnsContext, text: string, tone?: ToastTone): void {
  ctx.state.notice = text;
  if (tone) ctx.hooks.showToast(text, tone);
}
