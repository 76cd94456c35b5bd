// The master-data driver: a staged, paged bootstrap that resumes across runs,
// then change pages applied under the cache's checkpoint.
import { LOCAL_PROFILE_MIN_ID } from "../store/masterTypes";
import type { MasterBootstrapAfter, MasterBootstrapStage, MasterCheckpoint } from "../store/masterTypes";
import { mapMasterRecords } from "./mappers";
import {
  applyMasterContext,
  applyMasterDataToState,
  mergeList,
  mergeMasterChanges,
  reloadCatalog,
  reloadCatalogProducts,
} from "./masterState";
import type { CatalogProduct } from "../state/types";
import type { SyncApp, SyncSession } from "./ports";
import type { MasterBootstrapPage, ServerCheckpoint } from "./serverTypes";
import { describeStorageError } from "./storageError";
import { buildStoreScope } from "../state/storeScope";
import { isTenantSessionError } from "./tenantErrors";

export const BOOTSTRAP_PAGE_SIZE = 5000;
export const MSG_STORE_CHANGED = "The selected store changed while master data was syncing.";
export const MSG_NO_PROGRESS = "Master-data bootstrap stopped making progress.";
export const MSG_RESET_AGAIN =
  "The server asked for a fresh master-data download twice in one run. Cached desktop data remains available.";

/** Failure of the driver that is not the server's or the store's own error. */
export class MasterSyncError extends Error {
  override readonly name = "MasterSyncError";
}

export function isCurrentStoreScope(app: SyncApp, scope: string, storeId: number): boolean {
  const session = app.currentSession();
  const store = app.selectedStore();
  return session !== null && store !== null && store.id === storeId && buildStoreScope(session.baseUrl, storeId) === scope;
}

const toCheckpoint = (c: ServerCheckpoint): MasterCheckpoint => ({ globalCursor: c.global_cursor, storeCursor: c.store_cursor });
const ZERO_AFTER: MasterBootstrapAfter = { customers: 0, doctors: 0, catalog: 0 };
const LISTS = ["customers", "doctors", "catalog"] as const;

interface RunContext {
  app: SyncApp;
  session: SyncSession;
  storeId: number;
  scope: string;
  resets: number;
  /** The cache's catalog as of this run's bootstrap, kept current with the change sets; null without one. */
  cacheCatalog: CatalogProduct[] | null;
  /** Products a change set of this run wrote (by id), when there was no bootstrap. */
  changedProducts: Map<number, CatalogProduct>;
}

function requireCurrent(run: RunContext): void {
  if (!isCurrentStoreScope(run.app, run.scope, run.storeId)) throw new MasterSyncError(MSG_STORE_CHANGED);
}

/** Returns false when the scope went away after a local write (a quiet stop). */
async function bootstrap(run: RunContext): Promise<boolean> {
  const { app, scope, storeId, session } = run;
  let stage: MasterBootstrapStage | null = await app.store.loadMasterBootstrapStage(scope);
  requireCurrent(run);
  let restarted = false;
  let lastPage: MasterBootstrapPage | null = null;
  while (stage === null || !stage.complete) {
    const token: string | null = stage ? stage.bootstrapToken : null;
    const after: MasterBootstrapAfter = stage ? { ...stage.nextAfter } : { ...ZERO_AFTER };
    let page: MasterBootstrapPage;
    try {
      page = await app.tenant.loadMasterDataBootstrapPage(session, storeId, token, after, BOOTSTRAP_PAGE_SIZE);
    } catch (error) {
      if (isTenantSessionError(error) && error.status === 422 && stage !== null && !restarted) {
        requireCurrent(run);
        await app.store.clearMasterBootstrapStage(scope);
        requireCurrent(run);
        stage = null;
        restarted = true;
        continue;
      }
      throw error;
    }
    requireCurrent(run);
    const sync = page.sync;
    for (const list of LISTS) {
      if (sync.has_more[list] && sync.next_after[list] <= after[list]) throw new MasterSyncError(MSG_NO_PROGRESS);
    }
    const records = mapMasterRecords(page);
    if (after.customers === 0 && after.doctors === 0 && after.catalog === 0) {
      records.customers.push(...app.state.customers.filter((c) => c.id >= LOCAL_PROFILE_MIN_ID));
      records.doctors.push(...app.state.doctors.filter((d) => d.id >= LOCAL_PROFILE_MIN_ID));
    }
    stage = await app.store.saveMasterBootstrapPage(scope, {
      expectedToken: token,
      expectedAfter: after,
      bootstrapToken: sync.bootstrap_token,
      nextAfter: { customers: sync.next_after.customers, doctors: sync.next_after.doctors, catalog: sync.next_after.catalog },
      customers: records.customers,
      doctors: records.doctors,
      catalog: records.catalog,
      checkpoint: toCheckpoint(sync.checkpoint),
      complete: !LISTS.some((list) => sync.has_more[list]),
      loadedAt: page.loaded_at,
      settings: page.settings,
      permissions: page.permissions,
    });
    requireCurrent(run);
    lastPage = page;
    app.vars.masterContextHash = sync.context_hash;
  }
  requireCurrent(run);
  const cache = await app.store.finishMasterBootstrap(scope);
  if (!isCurrentStoreScope(app, scope, storeId)) return false;
  applyMasterContext(app, lastPage ?? cache);
  applyMasterDataToState(app, cache);
  run.cacheCatalog = cache.catalog;
  run.changedProducts.clear();
  app.vars.masterCheckpoint = { globalCursor: cache.checkpoint.globalCursor, storeCursor: cache.checkpoint.storeCursor };
  return true;
}

// After a refused write the in-memory checkpoint follows what the cache holds.
async function adoptStoredCheckpoint(run: RunContext): Promise<void> {
  try {
    const cache = await run.app.store.loadMasterCache(run.scope);
    if (!isCurrentStoreScope(run.app, run.scope, run.storeId)) return;
    run.app.vars.masterCheckpoint = cache ? { ...cache.checkpoint } : null;
  } catch (error) {
    console.error("Desktop master checkpoint could not be re-read", describeStorageError(error));
  }
}

type Outcome = "done" | "quiet" | "reset";

async function applyChanges(run: RunContext): Promise<Outcome> {
  const { app, scope, storeId, session } = run;
  while (app.vars.masterCheckpoint !== null) {
    const from = app.vars.masterCheckpoint;
    const hash = app.vars.masterContextHash;
    const set = await app.tenant.loadMasterDataChanges(session, storeId, from, hash ?? undefined);
    requireCurrent(run);
    if (set.sync.reset_required) {
      app.vars.masterCheckpoint = null;
      app.vars.masterContextHash = null;
      return "reset";
    }
    const next = toCheckpoint(set.sync.checkpoint);
    const mapped = mapMasterRecords(set);
    const withContext = set.settings !== null && set.permissions !== null;
    try {
      await app.store.applyMasterDelta(scope, {
        expectedCheckpoint: from,
        customers: mapped.customers,
        doctors: mapped.doctors,
        catalog: mapped.catalog,
        deleteCustomers: set.deletes.customers,
        deleteDoctors: set.deletes.doctors,
        deleteCatalog: set.deletes.catalog,
        checkpoint: next,
        loadedAt: set.loaded_at,
        settings: withContext ? set.settings : null,
        permissions: withContext ? set.permissions : null,
      });
    } catch (error) {
      if (isCurrentStoreScope(app, scope, storeId)) await adoptStoredCheckpoint(run);
      throw error;
    }
    if (!isCurrentStoreScope(app, scope, storeId)) return "quiet";
    mergeMasterChanges(app, set, mapped);
    if (run.cacheCatalog) {
      run.cacheCatalog = mergeList(run.cacheCatalog, mapped.catalog, set.deletes.catalog);
    } else {
      for (const id of set.deletes.catalog) run.changedProducts.delete(Number(id));
      for (const product of mapped.catalog) run.changedProducts.set(product.id, product);
    }
    app.vars.masterCheckpoint = next;
    app.vars.masterContextHash = set.sync.context_hash;
    if (!set.sync.has_more.global && !set.sync.has_more.store) break;
    if (next.globalCursor === from.globalCursor && next.storeCursor === from.storeCursor) {
      console.warn("Desktop master-data changes did not advance; stopping until the next refresh.");
      break;
    }
  }
  return "done";
}

/** Brings the cache, the state and the checkpoint up to date for the selected store. */
export async function syncMasterData(app: SyncApp): Promise<void> {
  const session = app.currentSession();
  const store = app.selectedStore();
  if (!session || !store) return;
  const run: RunContext = { app, session, storeId: store.id, scope: buildStoreScope(session.baseUrl, store.id), resets: 0, cacheCatalog: null, changedProducts: new Map() };
  // A refresh a crash cut short left its staged pages behind: they are taken
  // up again (or dropped when the server no longer knows them), while the old
  // cache stays in use until the new one is finished.
  if (app.vars.masterCheckpoint !== null && (await app.store.loadMasterBootstrapStage(run.scope)) !== null) {
    requireCurrent(run);
    if (!(await bootstrap(run))) return;
  }
  for (;;) {
    if (app.vars.masterCheckpoint === null) {
      if (!(await bootstrap(run))) return;
    }
    const outcome = await applyChanges(run);
    if (outcome === "quiet") return;
    if (outcome === "done") break;
    run.resets += 1;
    if (run.resets > 1) throw new MasterSyncError(MSG_RESET_AGAIN);
  }
  requireCurrent(run);
  // The catalog is rebuilt once per run, from what this run already holds where it can.
  if (run.cacheCatalog) await reloadCatalog(app, run.cacheCatalog);
  else await reloadCatalogProducts(app, run.changedProducts);
  if (!isCurrentStoreScope(app, run.scope, run.storeId)) return;
  app.vars.masterDataRefreshedAt = Date.now();
}

/** Starts a refresh unless one runs; failures become one warning notice and toast. */
export function refreshMasterDataInBackground(app: SyncApp, failureText: string): Promise<void> | null {
  if (!app.currentSession() || !app.selectedStore() || app.vars.masterRefreshInFlight) return null;
  const storeName = app.selectedStore()?.name ?? "";
  const started = performance.now();
  const running = (async () => {
    try {
      await syncMasterData(app);
      console.info("Desktop master data refresh completed.", storeName, Math.round(performance.now() - started));
    } catch (error) {
      console.error("Desktop master data refresh failed after sync", error);
      const message = `${failureText} (${describeStorageError(error)})`;
      app.state.notice = message;
      app.hooks.showToast?.(message, "warning");
    } finally {
      app.vars.masterRefreshInFlight = null;
      app.hooks.render?.();
    }
  })();
  app.vars.masterRefreshInFlight = running;
  return running;
}
