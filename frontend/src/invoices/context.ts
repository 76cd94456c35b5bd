// What the invoice workspace reads and writes: the state, the application
// variables, the queue of sales, the tenant client, and the shell's routines.
import { isOfflineConnection } from "../state/display";
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { InvoiceListPage, InvoiceListQuery, PostedInvoice } from "../state/postedInvoice";
import type { PostedInvoiceContext } from "../state/types";
import type { PendingSaleRecord } from "../store/records";

export type ToastTone = "info" | "warning";

export interface InvoiceSession {
  baseUrl: string;
  token: string;
}

export interface InvoiceTenantApi {
  listInvoicesPage(session: InvoiceSession, search?: string, query?: InvoiceListQuery): Promise<InvoiceListPage>;
  listInvoices(session: InvoiceSession, search?: string, query?: InvoiceListQuery): Promise<unknown[]>;
  loadInvoice(session: InvoiceSession, invoiceId: unknown): Promise<PostedInvoice>;
  lookupInvoice(session: InvoiceSession, invoiceNo: string): Promise<PostedInvoice>;
}

export interface InvoiceStore {
  loadCompletedSales(scope?: string | null): Promise<PendingSaleRecord[]>;
}

export interface InvoiceHooks {
  render(): void;
  showToast(text: string, tone: ToastTone): void;
  setPendingFocus(key: string | null): void;
  /** False, with the text as notice and warning, while a posted invoice is being edited. */
  ensureNotEditingInvoice(text: string): boolean;
  canBrowsePostedInvoices(): boolean;
  closePostedInvoice(): void;
  setActivePostedInvoice(invoice: PostedInvoice, context: PostedInvoiceContext): void;
  /** Closes the header search, the product picker, the new-customer form, the payment entry and, unless kept, the customer history. */
  closeBillingOverlays(keepCustomerHistory: boolean): void;
  /** A server-side void completes a pending local void (the void flow plugs it in). */
  reconcileServerVoid?(invoice: PostedInvoice): Promise<void> | void;
  now(): Date;
}

/** Sequencing of the list's requests, held beside the variables for the life of the app. */
export interface InvoiceListQueue {
  /** A first-page request that arrived while one was loading; it runs when that one ends. */
  pending: {
    preserveSelection: boolean;
    keepLoaded: boolean;
    scope: string;
    done: Promise<void>;
    resolve(): void;
    /** Starts it anyway when the older page never answers. */
    timer?: ReturnType<typeof setTimeout>;
  } | null;
  /** How long that request waits for an older page that does not answer; defaults to 10 s. */
  waitMs?: number;
}

export interface InvoiceContext {
  state: PosState;
  vars: AppVariables;
  store: InvoiceStore;
  client: InvoiceTenantApi;
  session(): InvoiceSession | null;
  hooks: InvoiceHooks;
  queue: InvoiceListQueue;
  /** Counter of detail requests: a newer open supersedes an older one. */
  detail: { seq: number };
}

export function isConnected(ctx: Pick<InvoiceContext, "state">): boolean {
  return !isOfflineConnection(ctx.state.connection);
}

/** A session, a selected store and a connection that is neither offline nor suspended. */
export function isOnline(ctx: InvoiceContext): boolean {
  return ctx.session() !== null && Boolean(ctx.vars.bootstrapPayload?.selected_store) && isConnected(ctx);
}
