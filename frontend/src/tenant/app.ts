// The running point of sale as the tenant session sees it. The shell builds one
// of these; routines of other subsystems come in through `hooks` and may be left
// out until their subsystem exists.
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { Customer, Doctor, CatalogProduct, TenantSettings } from "../state/types";
import type { MasterCacheSnapshot } from "../store/masterTypes";
import type { DesktopTenantClient } from "./client";
import type { DesktopTenantSession } from "./session";

export type ToastTone = "info" | "warning";

export interface MasterLists {
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
}

/** The local store's part in the session (the real `localStore` has all of it). */
export interface TenantStore {
  initialize(): Promise<void>;
  setMasterScope(scope: string | null): void;
  loadMasterCache(scope: string): Promise<MasterCacheSnapshot | null>;
  clearMasterBootstrapStage(scope: string): Promise<void>;
  reconcileInvoiceSequence(registerId: number | string, prefix: string, financialYear: string, serverNext: unknown): Promise<number>;
  hasInvoiceSequence(registerId: number | string, financialYear: string): Promise<boolean>;
  /** Sends the reads that bringing up a new operational scope makes, while its master cache loads. */
  readAheadForScope?(): void;
  endReadAhead?(): void;
}

export interface TenantHooks {
  render?(): void;
  showToast?(message: string, tone: ToastTone): void;
  /** Sets the focus target of the next render; defaults to `vars.pendingFocus`. */
  focus?(key: string): void;
  /** The operational-scope switch with its reset; returns whether the scope changed. */
  switchOperationalScope(scope: string | null): boolean;
  // Master data
  applyMasterDataToState?(lists: MasterLists): void;
  applyMasterContext?(context: { settings: unknown; permissions: unknown }): void;
  /** Rebuilds the working catalog; from the given products when the caller already loaded the cache. */
  reloadCatalog?(fromCache?: readonly CatalogProduct[]): Promise<void> | void;
  refreshMasterDataInBackground?(failureText: string): void;
  // Bill tabs, queue, sales upload
  restoreDraftTabs?(): Promise<void> | void;
  refreshPendingSyncCounts?(): Promise<void> | void;
  syncNow?(): Promise<unknown> | void;
  /** Uploads the queued bills in the background when some are pending and none is being uploaded. */
  uploadPendingSales?(): Promise<unknown> | void;
  /** Brings the open bill within new discount and loyalty limits. */
  clampOpenBill?(): void;
  // Cash sessions
  restoreCachedCashSession?(): void;
  refreshCashSessions?(): Promise<void> | void;
  hasUsableCashSession?(): boolean;
  // Register approval
  requestRegisterApproval?(): Promise<void> | void;
  stopRegisterClaimPolling?(): void;
  // Workspaces
  reloadInvoiceWorkspace?(): Promise<void> | void;
  reloadSalesReturnList?(): Promise<void> | void;
}

export interface TenantApp {
  state: PosState;
  vars: AppVariables;
  client: DesktopTenantClient;
  store: TenantStore;
  hooks: TenantHooks;
  /** Epoch milliseconds; tests pass a clock. */
  now?(): number;
  /** False when the web view reports no network. */
  isNetworkAvailable?(): boolean;
}

export function nowMs(app: TenantApp): number {
  return app.now ? app.now() : Date.now();
}

export function currentSession(app: TenantApp): DesktopTenantSession | null {
  const v = app.vars.currentSession as DesktopTenantSession | null;
  return v && typeof v.baseUrl === "string" && typeof v.token === "string" ? v : null;
}

export function render(app: TenantApp): void {
  app.hooks.render?.();
}

export function toast(app: TenantApp, message: string, tone: ToastTone): void {
  app.hooks.showToast?.(message, tone);
}

export function focus(app: TenantApp, key: string): void {
  if (app.hooks.focus) app.hooks.focus(key);
  else app.vars.pendingFocus = key;
}

export function networkAvailable(app: TenantApp): boolean {
  if (app.isNetworkAvailable) return app.isNetworkAvailable();
  const nav = (globalThis as { navigator?: { onLine?: unknown } }).navigator;
  return !(nav && nav.onLine === false);
}

export function emptyMasterLists(app: TenantApp): void {
  const lists: MasterLists = { customers: [], doctors: [], catalog: [] };
  if (app.hooks.applyMasterDataToState) app.hooks.applyMasterDataToState(lists);
  else Object.assign(app.state, lists);
}

export type { TenantSettings };

/** Starts the background upload of queued bills; it reports its own outcome. */
export function uploadPendingInBackground(app: TenantApp): void {
  try {
    void Promise.resolve(app.hooks.uploadPendingSales?.()).catch((error: unknown) =>
      console.error("Desktop background upload failed", error),
    );
  } catch (error) {
    console.error("Desktop background upload failed", error);
  }
}
