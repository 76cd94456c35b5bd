// What synchronisation needs from the local store, the tenant client and the
// application around it. The real objects satisfy these shapes; tests pass
// scripted ones.
import type { PosState } from "../state/posState";
import type {
  CatalogProduct,
  CompletedSale,
  Customer,
  Doctor,
  PendingSaleStatus,
  PosPermissions,
  TenantSettings,
} from "../state/types";
import type {
  MasterBootstrapPage as StagePage,
  MasterBootstrapStage,
  MasterCacheSnapshot,
  MasterCheckpoint,
  MasterDelta,
  MasterBootstrapAfter,
} from "../store/masterTypes";
import type { PendingSaleRecord } from "../store/records";
import type {
  MasterBootstrapPage,
  MasterChangeSet,
  SalesSyncResponse,
  SyncHealth,
  VoidedInvoice,
} from "./serverTypes";
import type { SyncSalePayload } from "./salePayload";
import type { SyncRunResult } from "./syncResult";

export interface SyncSession {
  baseUrl: string;
  token: string;
}

export interface SyncTenantApi {
  loadMasterDataBootstrapPage(
    session: SyncSession,
    storeId: number,
    bootstrapToken: string | null,
    after: MasterBootstrapAfter,
    pageSize?: number,
  ): Promise<MasterBootstrapPage>;
  loadMasterDataChanges(
    session: SyncSession,
    storeId: number,
    checkpoint: MasterCheckpoint,
    contextHash?: string,
  ): Promise<MasterChangeSet>;
  syncSales(session: SyncSession, sales: SyncSalePayload[], health?: SyncHealth): Promise<SalesSyncResponse>;
  voidInvoice(session: SyncSession, invoiceId: number, reason: string, idempotencyKey?: string): Promise<VoidedInvoice>;
}

export interface SyncStore {
  activeOperationalScope: string | null;
  runSerialized<T>(task: () => Promise<T> | T): Promise<T>;
  loadMasterCache(scope: string): Promise<MasterCacheSnapshot | null>;
  loadMasterBootstrapStage(scope: string): Promise<MasterBootstrapStage | null>;
  saveMasterBootstrapPage(scope: string, page: StagePage): Promise<MasterBootstrapStage>;
  clearMasterBootstrapStage(scope: string): Promise<void>;
  finishMasterBootstrap(scope: string): Promise<MasterCacheSnapshot>;
  applyMasterDelta(scope: string, delta: MasterDelta): Promise<void>;
  loadCatalog(): Promise<CatalogProduct[]>;
  loadCompletedSales(scope?: string | null): Promise<PendingSaleRecord[]>;
  updateCompletedSale(
    saleRef: string,
    payload: CompletedSale,
    status: PendingSaleStatus,
    syncedAt: string | null,
    scope?: string | null,
  ): Promise<void>;
  /**
   * Reads a queued sale and writes what `change` makes of it, as one task of
   * the serial queue. `change` returning null writes nothing.
   */
  mergeCompletedSale(
    saleRef: string,
    scope: string,
    change: (record: PendingSaleRecord) => SaleRowUpdate | null,
  ): Promise<boolean>;
}

export interface SaleRowUpdate {
  payload: CompletedSale;
  status: PendingSaleStatus;
  syncedAt: string | null;
}

export type ToastTone = "info" | "warning";

export interface SelectedStoreRef {
  id: number;
  name: string | null;
}

/** Application variables owned by synchronisation (they live beside the state). */
export interface SyncVariables {
  masterCheckpoint: MasterCheckpoint | null;
  masterContextHash: string | null;
  masterRefreshInFlight: Promise<void> | null;
  masterDataRefreshedAt: number;
  localSaleQueue: Array<Pick<PendingSaleRecord, "status" | "payload">>;
  userPermissions: PosPermissions;
}

/**
 * The application as synchronisation sees it. Reads are functions because the
 * session, the store and the scope change while an await is pending.
 */
export interface SyncApp {
  state: PosState;
  vars: SyncVariables;
  store: SyncStore;
  tenant: SyncTenantApi;
  currentSession(): SyncSession | null;
  selectedStore(): SelectedStoreRef | null;
  operationalScope(): string | null;
  /** Today in the tenant's time zone, "YYYY-MM-DD". */
  today(): string;
  hooks: SyncHooks;
}

/** Routines of other subsystems; each may be left out until its subsystem exists. */
export interface SyncHooks {
  render?(): void;
  showToast?(message: string, tone: ToastTone): void;
  recordAlert?(message: string, tone: ToastTone): void;
  refreshCartLinesFromCatalog?(): void;
  applyTenantSettings?(settings: TenantSettings): void;
  reopenCustomerSearch?(): void;
  reopenDoctorSearch?(): void;
  markInvoiceListsStale?(): void;
  runHeartbeat?(): Promise<void>;
  saveActiveDraft?(): Promise<void> | void;
  /** Hands an upload's answers to the finished bills of the other tabs. */
  routeSyncResult?(result: SyncRunResult): Promise<void> | void;
  reloadInvoiceWorkspace?(): Promise<void> | void;
  scheduleAutoPrint?(invoiceRef: string, invoiceId: number | null): void;
  preloadPostedInvoiceContext?(invoiceId: number): Promise<void> | void;
  isBillingWorkspace?(): boolean;
  formatDateTime?(value: unknown): string;
  now?(): Date;
}

export type { Customer, Doctor };
