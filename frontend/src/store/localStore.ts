// DesktopLocalStore: the front end's one persistence facade. In the desktop
// program it keeps its tables in desktop-pos.db through the host's "sql"
// plugin; in a browser preview the same methods use browser storage.
import { isDesktop } from "../platform/bridge";
import type { CatalogProduct, CompletedSale, Customer, Doctor, DraftBillSnapshot, PendingSaleStatus } from "../state/types";
import * as drafts from "./drafts";
import { MSG_SCOPE_REQUIRED, StorageError } from "./errors";
import * as sequence from "./invoiceSequence";
import * as master from "./masterData";
import type { MasterBootstrapPage, MasterBootstrapStage, MasterCacheSnapshot, MasterDelta } from "./masterTypes";
import * as sales from "./pendingSales";
import * as profiles from "./profiles";
import type { CachedSalesReturn, LoadedDrafts, PendingSaleRecord, SalesReturnPage } from "./records";
import * as returns from "./salesReturns";
import { checkoutIntentsRead, DATABASE_URL, META_VALUE_SQL, SCHEMA_VERSION, UPSERT_META_SQL, localSchemaStatements } from "./schema";
import { SqlDatabase } from "./sqlDatabase";
import { nowIso } from "./records";

/** True inside the desktop program; decided at every call. */
export function isDesktopRuntime(): boolean {
  return isDesktop();
}

export class DesktopLocalStore {
  db: SqlDatabase | null = null;
  initialized = false;
  /** Tail of the serial queue: settles when the last task handed in has finished. */
  transactionQueue: Promise<void> = Promise.resolve();
  activeMasterScope: string | null = null;
  activeOperationalScope: string | null = null;

  // Shared by concurrent first callers, so the database is opened once.
  private opening: Promise<SqlDatabase> | null = null;

  isDesktopRuntime(): boolean {
    return isDesktopRuntime();
  }

  setMasterScope(scope: string | null): void {
    this.activeMasterScope = scope;
  }

  setOperationalScope(scope: string | null): void {
    this.activeOperationalScope = scope;
  }

  scopedMetaKey(key: string): string | null {
    return this.activeOperationalScope ? `${key}:${this.activeOperationalScope}` : null;
  }

  scopedStorageKey(prefix: string, scope?: string | null): string | null {
    const target = scope || this.activeOperationalScope;
    return target ? `${prefix}.${encodeURIComponent(target)}` : null;
  }

  requireOperationalScope(): string {
    if (!this.activeOperationalScope) throw new StorageError(MSG_SCOPE_REQUIRED);
    return this.activeOperationalScope;
  }

  /** The open database in the desktop program (opened on first use); null in a browser. */
  async getDb(): Promise<SqlDatabase | null> {
    if (!isDesktopRuntime()) return null;
    if (this.db) return this.db;
    if (!this.opening) {
      this.opening = SqlDatabase.load(DATABASE_URL).then(
        (db) => {
          this.db = db;
          return db;
        },
        (error: unknown) => {
          this.opening = null;
          throw error;
        },
      );
    }
    return this.opening;
  }

  async initialize(): Promise<void> {
    if (this.initialized) return;
    const db = await this.getDb();
    if (!db) {
      console.info("Desktop runtime not detected; draft storage uses the browser's localStorage.");
      this.initialized = true;
      return;
    }
    // Sent together: the host runs a database's statements one at a time in
    // the order they came, without a round trip between them. The schema is
    // stamped only once every one of them stands.
    await Promise.all(
      ["PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 15000", ...localSchemaStatements].map((statement) => db.execute(statement)),
    );
    await db.execute(UPSERT_META_SQL, ["schema_version", SCHEMA_VERSION, nowIso()]);
    this.initialized = true;
  }

  /** Runs one storage task after every task handed in before it; its failure is this caller's alone. */
  runSerialized<T>(task: () => Promise<T> | T): Promise<T> {
    const previous = this.transactionQueue;
    let release!: () => void;
    this.transactionQueue = new Promise<void>((resolve) => {
      release = resolve;
    });
    return previous.then(async () => {
      try {
        return await task();
      } finally {
        release();
      }
    });
  }

  /** The same queue; opens no SQL transaction. */
  runInTransaction<T>(_db: SqlDatabase | null, task: () => Promise<T> | T): Promise<T> {
    return this.runSerialized(task);
  }

  /**
   * Runs several of the store's own writes as one task of its queue: the store
   * handed to `task` runs them directly instead of queueing each behind it.
   */
  runAsOneTask<T>(task: (inTask: DesktopLocalStore) => Promise<T> | T): Promise<T> {
    const direct = Object.create(this) as DesktopLocalStore;
    direct.runSerialized = <U>(work: () => Promise<U> | U): Promise<U> => Promise.resolve().then(work);
    return this.runSerialized(() => task(direct));
  }

  /**
   * Bringing up a new operational scope reads its checkout notes, drafts, tab
   * order and queue; these reads go out now, while the scope's master cache
   * still loads, and those steps take them instead of waiting for their own
   * (see SqlDatabase.readAhead). Desktop only, once the database is open.
   */
  readAheadForScope(): void {
    const db = this.db;
    const scope = this.activeOperationalScope;
    if (!db || !scope) return;
    for (const read of [checkoutIntentsRead, ...drafts.draftReads(scope), sales.queueRead(scope)]) db.readAhead(read.query, read.values, read.tables);
  }

  /** The steps that took the reads sent ahead are done. */
  endReadAhead(): void {
    this.db?.dropReadAhead();
  }

  // Records of the whole program in app_meta (desktop only; the browser path keeps none)
  async readMeta(key: string): Promise<string | null> {
    const db = await this.getDb();
    if (!db) return null;
    const rows = await db.select<{ value: unknown }>(META_VALUE_SQL, [key]);
    const value = rows[0]?.value;
    return typeof value === "string" ? value : null;
  }
  async writeMeta(key: string, value: string): Promise<void> {
    const db = await this.getDb();
    if (!db) return;
    await this.runSerialized(() => db.execute(UPSERT_META_SQL, [key, value, nowIso()]));
  }
  async deleteMeta(key: string): Promise<void> {
    const db = await this.getDb();
    if (!db) return;
    await this.runSerialized(() => db.execute("DELETE FROM app_meta WHERE key = $1", [key]));
  }

  // Drafts
  loadDrafts(): Promise<LoadedDrafts> {
    return drafts.loadDrafts(this);
  }
  saveDraft(draftKey: string, snapshot: DraftBillSnapshot, lineCount: number): Promise<void> {
    return drafts.saveDraft(this, draftKey, snapshot, lineCount);
  }
  removeDraft(draftKey: string): Promise<void> {
    return drafts.removeDraft(this, draftKey);
  }
  setActiveDraftKey(draftKey: string | null): Promise<void> {
    return drafts.setActiveDraftKey(this, draftKey);
  }
  setDraftOrder(draftKeys: readonly string[]): Promise<void> {
    return drafts.setDraftOrder(this, draftKeys);
  }

  // Queued sales
  extractReference(sale: unknown): string {
    return sales.extractReference(sale);
  }
  queueCompletedSale(sale: CompletedSale): Promise<string> {
    return sales.queueCompletedSale(this, sale);
  }
  queueNumberedSale(sale: CompletedSale, claim: sequence.NumberClaim): Promise<string | null> {
    return sales.queueNumberedSale(this, sale, claim);
  }
  updateCompletedSale(
    saleRef: string,
    payload: CompletedSale,
    status: PendingSaleStatus,
    syncedAt: string | null,
    scope?: string | null,
  ): Promise<void> {
    return sales.updateCompletedSale(this, saleRef, payload, status, syncedAt, scope);
  }
  mergeCompletedSale(saleRef: string, scope: string | null | undefined, change: sales.SaleRowChange): Promise<boolean> {
    return sales.mergeCompletedSale(this, saleRef, scope, change);
  }
  removeCompletedSale(saleRef: string): Promise<void> {
    return sales.removeCompletedSale(this, saleRef);
  }
  removeCompletedSaleUnless<R extends string>(
    saleRef: string,
    scope: string | null | undefined,
    keep: (stored: PendingSaleRecord) => R | null,
  ): Promise<R | "removed" | "missing"> {
    return sales.removeCompletedSaleUnless(this, saleRef, scope, keep);
  }
  loadCompletedSales(scope?: string | null): Promise<PendingSaleRecord[]> {
    return sales.loadCompletedSales(this, scope);
  }

  // Sales returns
  saveSalesReturns<T extends CachedSalesReturn>(scope: string | null | undefined, records: readonly T[]): Promise<void> {
    return returns.saveSalesReturns(this, scope, records);
  }
  loadSalesReturns<T extends CachedSalesReturn = CachedSalesReturn>(
    scope: string | null | undefined,
    searchText: string,
    page: number,
    pageSize = 20,
  ): Promise<SalesReturnPage<T>> {
    return returns.loadSalesReturns<T>(this, scope, searchText, page, pageSize);
  }
  clearSalesReturns(scope: string | null | undefined): Promise<void> {
    return returns.clearSalesReturns(this, scope);
  }

  // Invoice-number sequence
  reconcileInvoiceSequence(
    registerId: number | string,
    prefix: string,
    financialYear: string,
    serverNextNumber: unknown,
  ): Promise<number> {
    return sequence.reconcileInvoiceSequence(this, registerId, prefix, financialYear, serverNextNumber);
  }
  reserveInvoiceNumber(
    registerId: number | string,
    prefix: string,
    financialYear: string,
    serverNextNumber: unknown,
  ): Promise<string> {
    return sequence.reserveInvoiceNumber(this, registerId, prefix, financialYear, serverNextNumber);
  }
  hasInvoiceSequence(registerId: number | string, financialYear: string): Promise<boolean> {
    return sequence.hasInvoiceSequence(this, registerId, financialYear);
  }
  peekInvoiceNumber(registerId: number | string, financialYear: string, serverNextNumber: unknown): Promise<number> {
    return sequence.peekInvoiceNumber(this, registerId, financialYear, serverNextNumber);
  }

  // Master data
  loadMasterCache(scope: string): Promise<MasterCacheSnapshot | null> {
    return master.loadMasterCache(this, scope);
  }
  loadMasterBootstrapStage(scope: string): Promise<MasterBootstrapStage | null> {
    return master.loadMasterBootstrapStage(this, scope);
  }
  saveMasterBootstrapPage(scope: string, page: MasterBootstrapPage): Promise<MasterBootstrapStage> {
    return master.saveMasterBootstrapPage(this, scope, page);
  }
  clearMasterBootstrapStage(scope: string): Promise<void> {
    return master.clearMasterBootstrapStage(this, scope);
  }
  finishMasterBootstrap(scope: string): Promise<MasterCacheSnapshot> {
    return master.finishMasterBootstrap(this, scope);
  }
  applyMasterDelta(scope: string, delta: MasterDelta): Promise<void> {
    return master.applyMasterDelta(this, scope, delta);
  }
  upsertMasterProfiles(scope: string, customers: Customer[], doctors: Doctor[]): Promise<void> {
    return master.upsertMasterProfiles(this, scope, customers, doctors);
  }
  loadCatalog(): Promise<CatalogProduct[]> {
    return profiles.loadCatalog(this);
  }
  replaceCustomers(customers: Customer[]): Promise<void> {
    return profiles.replaceCustomers(this, customers);
  }
  replaceDoctors(doctors: Doctor[]): Promise<void> {
    return profiles.replaceDoctors(this, doctors);
  }
  removeLocalProfiles(customerIds: number[], doctorIds: number[]): Promise<void> {
    return profiles.removeLocalProfiles(this, customerIds, doctorIds);
  }
}

export const localStore = new DesktopLocalStore();
