// What the customers-and-doctors subsystem reads and writes: the state, the
// application variables, the tenant client, the local store and the shell's
// routines, plus its own busy flags and request counters.
import { isOfflineConnection } from "../state/display";
import type { AppVariables, NewCustomerForm } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { InvoiceListPage, InvoiceListQuery, PostedInvoice } from "../state/postedInvoice";
import type { Customer, Doctor, PostedInvoiceContext, WorkspaceId } from "../state/types";
import type { PendingSaleRecord } from "../store/records";

export type ToastTone = "info" | "warning";

export interface PartySession {
  baseUrl: string;
  token: string;
}

/** A created customer or doctor as the server sent it. */
export type CreatedRecord = Record<string, unknown> & { id: number; name: string };

export interface PartiesTenantApi {
  createCustomer(session: PartySession, form: NewCustomerForm, idempotencyKey: string): Promise<CreatedRecord>;
  createDoctor(session: PartySession, request: { name: string }, idempotencyKey: string): Promise<CreatedRecord>;
  listInvoicesPage(session: PartySession, search?: string, query?: InvoiceListQuery): Promise<InvoiceListPage>;
  loadInvoice(session: PartySession, invoiceId: unknown): Promise<PostedInvoice>;
}

export interface PartiesStore {
  replaceCustomers(customers: Customer[]): Promise<void>;
  replaceDoctors(doctors: Doctor[]): Promise<void>;
  /** Removes local profiles (ids of 10^12 and above) from the cache of the master scope. */
  removeLocalProfiles(customerIds: number[], doctorIds: number[]): Promise<void>;
  loadCompletedSales(scope?: string | null): Promise<PendingSaleRecord[]>;
}

export interface PartiesHooks {
  render(): void;
  showToast(text: string, tone: ToastTone): void;
  setPendingFocus(key: string | null): void;
  scheduleAutosave(): void;
  clampRedeemPoints(points: unknown): number;
  setPlaceOfSupplyFromCustomer(customer: Customer | null): void;
  /** False, with the text as notice and warning, while a posted invoice is being edited. */
  ensureNotEditingInvoice(text: string): boolean;
  /** Shows a loaded invoice in a workspace (the bill's overlays close with it). */
  showPostedInvoice(invoice: PostedInvoice, workspace: WorkspaceId, context: PostedInvoiceContext): void;
  closePostedInvoice(): void;
  now(): Date;
  sleep?(ms: number): Promise<void>;
}

/** The key of a create whose answer was lost: a retry of the same request sends it again. */
export interface PendingCreate {
  body: string;
  key: string;
}

export interface PartiesContext {
  state: PosState;
  vars: AppVariables;
  store: PartiesStore;
  client: PartiesTenantApi;
  session(): PartySession | null;
  hooks: PartiesHooks;
  busy: { customer: boolean; doctor: boolean };
  pending: { customer: PendingCreate | null; doctor: PendingCreate | null };
  /** The last local profile id handed out, so two never share one. */
  lastLocalId: number;
  /** Counters of the history's requests: a newer list or detail request supersedes an older one. */
  history: { list: number; detail: number };
  /** Where the history shown came from: its next page comes from the same place. */
  historySource: "server" | "local";
  /** How often a create whose answer is lost is sent (with the same key). */
  createAttempts: number;
  createRetryDelayMs: number;
}

export function createPartiesState(): Pick<
  PartiesContext,
  "busy" | "pending" | "lastLocalId" | "history" | "historySource" | "createAttempts" | "createRetryDelayMs"
> {
  return {
    busy: { customer: false, doctor: false },
    pending: { customer: null, doctor: null },
    lastLocalId: 0,
    history: { list: 0, detail: 0 },
    historySource: "server",
    createAttempts: 2,
    createRetryDelayMs: 1_000,
  };
}

export function isConnected(state: Pick<PosState, "connection">): boolean {
  return !isOfflineConnection(state.connection);
}

/** A session, a selected store and a connection that is neither offline nor suspended. */
export function canReachTenant(ctx: PartiesContext): boolean {
  return ctx.session() !== null && Boolean(ctx.vars.bootstrapPayload?.selected_store) && isConnected(ctx.state);
}
