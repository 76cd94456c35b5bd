// Wrappers of the host's master-data cache commands; a browser preview runs the
// emulation on IndexedDB instead. Writing commands go through the serial queue.
import type { Customer, Doctor } from "../state/types";
import { StorageError } from "./errors";
import { command, loadMasterCacheFromHost } from "./hostCommand";
import type { DesktopLocalStore } from "./localStore";
import {
  emulateApplyDelta,
  emulateClearStage,
  emulateFinish,
  emulateLoadCache,
  emulateLoadStage,
  emulateSavePage,
  emulateUpsertProfiles,
} from "./masterEmulation";
import type {
  ApplyMasterDeltaRequest,
  MasterBootstrapPage,
  MasterBootstrapStage,
  MasterCacheSnapshot,
  MasterDelta,
  SaveMasterBootstrapPageRequest,
  UpsertMasterProfilesRequest,
} from "./masterTypes";

export async function loadMasterCache(store: DesktopLocalStore, scope: string): Promise<MasterCacheSnapshot | null> {
  if (!store.isDesktopRuntime()) return emulateLoadCache(scope);
  return loadMasterCacheFromHost(scope);
}

export async function loadMasterBootstrapStage(
  store: DesktopLocalStore,
  scope: string,
): Promise<MasterBootstrapStage | null> {
  if (!store.isDesktopRuntime()) return emulateLoadStage(scope);
  return (await command<MasterBootstrapStage | null>("load_master_bootstrap_stage", { scope })) ?? null;
}

export function saveMasterBootstrapPage(
  store: DesktopLocalStore,
  scope: string,
  page: MasterBootstrapPage,
): Promise<MasterBootstrapStage> {
  const desktop = store.isDesktopRuntime();
  return store.runSerialized(() => {
    if (!desktop) return emulateSavePage(scope, page);
    const request: SaveMasterBootstrapPageRequest = { scope, ...page };
    return command<MasterBootstrapStage>("save_master_bootstrap_page", { request });
  });
}

export async function clearMasterBootstrapStage(store: DesktopLocalStore, scope: string): Promise<void> {
  const desktop = store.isDesktopRuntime();
  await store.runSerialized(() =>
    desktop ? command<null>("clear_master_bootstrap_stage", { scope }) : emulateClearStage(scope),
  );
}

export async function finishMasterBootstrap(store: DesktopLocalStore, scope: string): Promise<MasterCacheSnapshot> {
  const desktop = store.isDesktopRuntime();
  await store.runSerialized(() =>
    desktop ? command<unknown>("finish_master_bootstrap", { scope }) : emulateFinish(scope),
  );
  const snapshot = await loadMasterCache(store, scope);
  if (!snapshot) throw new StorageError("The completed master-data cache could not be loaded.");
  return snapshot;
}

export async function applyMasterDelta(store: DesktopLocalStore, scope: string, delta: MasterDelta): Promise<void> {
  const desktop = store.isDesktopRuntime();
  await store.runSerialized(() => {
    if (!desktop) return emulateApplyDelta(scope, delta);
    const request: ApplyMasterDeltaRequest = { scope, ...delta };
    return command<null>("apply_master_delta", { request });
  });
}

/**
 * The scope's checkpoint row alone: a delete needs only the position it is
 * checked against, not every record of the cache. The delta's own check
 * against the cache still refuses it when the position moved meanwhile.
 */
async function loadMasterCheckpoint(
  store: DesktopLocalStore,
  scope: string,
): Promise<Pick<MasterCacheSnapshot, "checkpoint" | "loadedAt"> | null> {
  const db = await store.getDb();
  if (!db) return null;
  // A database the cache was never opened on has no checkpoint table yet.
  const tables = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'master_checkpoints'",
  );
  if (tables.length === 0) return null;
  const rows = await db.select<{ global_cursor: number; store_cursor: number; loaded_at: string }>(
    "SELECT global_cursor, store_cursor, loaded_at FROM master_checkpoints WHERE scope = $1 LIMIT 1",
    [scope],
  );
  const row = rows[0];
  if (!row) return null;
  return { checkpoint: { globalCursor: Number(row.global_cursor), storeCursor: Number(row.store_cursor) }, loadedAt: String(row.loaded_at) };
}

/**
 * Deletes profiles from the scope's live cache. It rides on a change that
 * keeps the checkpoint where it is, read and written in one queued step, so
 * no change page can slip in between.
 */
export async function deleteMasterProfiles(
  store: DesktopLocalStore,
  scope: string,
  customerIds: number[],
  doctorIds: number[],
): Promise<void> {
  if (customerIds.length === 0 && doctorIds.length === 0) return;
  const desktop = store.isDesktopRuntime();
  await store.runSerialized(async () => {
    const cache = desktop ? await loadMasterCheckpoint(store, scope) : await emulateLoadCache(scope);
    if (!cache) return;
    const delta: MasterDelta = {
      expectedCheckpoint: cache.checkpoint,
      customers: [],
      doctors: [],
      catalog: [],
      deleteCustomers: customerIds,
      deleteDoctors: doctorIds,
      deleteCatalog: [],
      checkpoint: cache.checkpoint,
      loadedAt: cache.loadedAt,
      settings: null,
      permissions: null,
    };
    if (!desktop) return emulateApplyDelta(scope, delta);
    const request: ApplyMasterDeltaRequest = { scope, ...delta };
    await command<null>("apply_master_delta", { request });
  });
}

export async function upsertMasterProfiles(
  store: DesktopLocalStore,
  scope: string,
  customers: Customer[],
  doctors: Doctor[],
): Promise<void> {
  const desktop = store.isDesktopRuntime();
  await store.runSerialized(() => {
    if (!desktop) return emulateUpsertProfiles(scope, customers, doctors);
    const request: UpsertMasterProfilesRequest = { scope, customers, doctors };
    return command<null>("upsert_master_profiles", { request });
  });
}
