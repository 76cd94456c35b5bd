// Applying a context of the register: store, scope, master cache, invoice sequence,
// cash-session gate and the heartbeat.
import { hasOutdatedCatalogShape, tenantToday } from "../state/batches";
import type { DesktopBootstrapPayload } from "../state/types";
import type { MasterCacheSnapshot } from "../store/masterTypes";
import { buildStoreScope } from "../state/storeScope";
import { currentSession, emptyMasterLists, nowMs, uploadPendingInBackground, type TenantApp } from "./app";
import { applyTenantContext, MSG_SELECT_STORE, verifyInvoiceSequence } from "./context";
import { scheduleHeartbeat } from "./heartbeat";
import { clearTenantSuspensionMemo, updateOfflineDeadline } from "./offline";
import { LocalStoreTimeoutError, localStoreAtStart } from "./timeout";
import { stopForStalledLocalStore } from "./stalledStore";
import { dropEarlyCacheRead, takeEarlyCacheRead } from "./earlyCacheRead";

export const MSG_MASTER_REFRESH_AFTER_BOOTSTRAP =
  "The latest master data could not be downloaded. Cached desktop data remains available.";

const NO_RIGHTS = { customersCreate: false, doctorsCreate: false, salesDelete: false, salesVoid: false };

// A cache read started before the server's context arrived (at start-up the
// register usually comes back to the store it left).
const preloads = new WeakMap<TenantApp, { scope: string; cache: Promise<MasterCacheSnapshot | null> }>();

/**
 * Starts reading a scope's master cache while the server is still being asked
 * (or takes the read the page's first script started for it); the next
 * application of that scope takes it.
 */
export function preloadMasterCache(app: TenantApp, scope: string): void {
  const cache = takeEarlyCacheRead(scope) ?? app.store.loadMasterCache(scope);
  // A failure is handled where the read is used.
  cache.catch(() => undefined);
  preloads.set(app, { scope, cache });
}

/** A preload nobody took (the server refused the session, say) is not kept. */
export function dropPreloadedMasterCache(app: TenantApp): void {
  preloads.delete(app);
  dropEarlyCacheRead();
}

function dropScope(app: TenantApp): void {
  app.hooks.switchOperationalScope(null);
  app.store.setMasterScope(null);
}

/**
 * Verified: fresh from the server. Not verified: the approved snapshot of an earlier run.
 * A local-store call that does not answer in time stops here with the stalled screen,
 * before anything of this context is written.
 */
export async function applyBootstrap(app: TenantApp, payload: DesktopBootstrapPayload, verified = true): Promise<void> {
  try {
    await applyContext(app, payload, verified);
  } catch (error) {
    if (!(error instanceof LocalStoreTimeoutError)) throw error;
    console.error("Desktop local store did not answer while applying the register context", error);
    stopForStalledLocalStore(app);
  } finally {
    app.store.endReadAhead?.();
  }
}

async function applyContext(app: TenantApp, payload: DesktopBootstrapPayload, verified: boolean): Promise<void> {
  const { state, vars, hooks } = app;
  const preload = preloads.get(app) ?? null;
  preloads.delete(app);
  applyTenantContext(app, payload);
  if (verified) {
    vars.lastFullBootstrapAt = nowMs(app);
    vars.heartbeatFailures = 0;
    clearTenantSuspensionMemo(app);
    state.connection = "online";
  }

  const store = payload.selected_store;
  if (!store) {
    dropScope(app);
    vars.masterCheckpoint = null;
    vars.masterContextHash = null;
    emptyMasterLists(app);
    vars.screenPhase = "store";
    state.notice = MSG_SELECT_STORE;
    return;
  }

  const register = payload.desktop_register;
  if (!register || register.status !== "active") {
    dropScope(app);
    vars.screenPhase = "register";
    if (verified) await hooks.requestRegisterApproval?.();
    return;
  }

  const session = currentSession(app);
  if (!session) return;

  const scope = buildStoreScope(session.baseUrl, store.id);
  const changed = hooks.switchOperationalScope(scope);
  const stillCurrent = (): boolean => vars.operationalScope === scope;
  app.store.setMasterScope(scope);
  vars.masterContextHash = null;
  if (changed) {
    vars.cashSessionFilterDate = tenantToday(vars.tenantTimeZone, new Date(nowMs(app)));
    emptyMasterLists(app);
    // The scope's drafts and queue are read while its cache loads; the steps after it take these reads.
    app.store.readAheadForScope?.();
  }

  let cache = null;
  try {
    cache = await localStoreAtStart(preload?.scope === scope ? preload.cache : app.store.loadMasterCache(scope));
    if (cache && hasOutdatedCatalogShape(cache.catalog)) {
      cache = null;
      await localStoreAtStart(app.store.clearMasterBootstrapStage(scope));
    }
  } catch (error) {
    if (error instanceof LocalStoreTimeoutError) throw error;
    // An unreadable cache is rebuilt by the background refresh below.
    console.error("Desktop master cache could not be loaded", error);
    cache = null;
  }
  if (!stillCurrent()) return;
  vars.masterCheckpoint = cache ? { ...cache.checkpoint } : null;
  if (cache) {
    hooks.applyMasterDataToState?.({ customers: cache.customers, doctors: cache.doctors, catalog: cache.catalog });
    hooks.applyMasterContext?.({ settings: cache.settings, permissions: cache.permissions });
  } else {
    emptyMasterLists(app);
    vars.userPermissions = { ...NO_RIGHTS };
  }

  if (changed) {
    hooks.restoreCachedCashSession?.();
    await localStoreAtStart(hooks.restoreDraftTabs?.());
    if (!stillCurrent()) return;
    await localStoreAtStart(hooks.refreshPendingSyncCounts?.());
    if (!stillCurrent()) return;
  }
  // The cache was just read: the catalog is rebuilt from it, not loaded a second time.
  await localStoreAtStart(hooks.reloadCatalog?.(cache?.catalog));
  if (!stillCurrent()) return;

  const ready = await localStoreAtStart(verifyInvoiceSequence(app, payload, verified));
  if (!stillCurrent()) return;
  vars.invoiceSequenceReady = ready;

  if (verified) {
    // Stored durably before the register shows as ready: a crash right after
    // the first sign-in still finds this device's register and its allowance.
    // Both writes go out together (in this order) and each reports its own failure.
    await Promise.all([app.client.rememberApprovedBootstrap(session, payload), app.client.noteTime(nowMs(app), payload.server_verified_at)]);
    if (!stillCurrent()) return;
    updateOfflineDeadline(app, payload);
  }

  hooks.stopRegisterClaimPolling?.();
  vars.registerClaim = null;
  vars.screenPhase = "ready";
  scheduleHeartbeat(app);

  // Started before the cash-session list, which must hold back neither.
  if (verified) {
    hooks.refreshMasterDataInBackground?.(MSG_MASTER_REFRESH_AFTER_BOOTSTRAP);
    // Bills queued before a crash, a sign-out or a store change go up without a click.
    uploadPendingInBackground(app);
  }

  if (vars.cashSessionsEnabled) {
    const refresh = verified ? hooks.refreshCashSessions?.() : undefined;
    // A usable session already held lets billing go on at once; the list catches up behind it.
    if (hooks.hasUsableCashSession && !hooks.hasUsableCashSession()) {
      await refresh;
      if (!stillCurrent()) return;
      if (!hooks.hasUsableCashSession()) vars.workspace = "cash-sessions";
    } else if (refresh) {
      void Promise.resolve(refresh).then(() => stillCurrent() && hooks.render?.());
    }
  } else if (vars.workspace === "cash-sessions") {
    vars.workspace = "sales";
  }

  if (vars.workspace === "invoices") await hooks.reloadInvoiceWorkspace?.();
}
