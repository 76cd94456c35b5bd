// The browser preview's stand-in for the host's master-data commands, on the
// IndexedDB keys of each scope.
import type { CatalogProduct, Customer, Doctor } from "../state/types";
import { deleteBrowserCache, readBrowserCache, writeBrowserCache } from "./browserCache";
import { BROWSER_KEYS } from "./browserStorage";
import { StorageError } from "./errors";
import {
  type BrowserBootstrapStage,
  LOCAL_PROFILE_MIN_ID,
  type MasterBootstrapPage,
  type MasterBootstrapStage,
  type MasterCacheSnapshot,
  type MasterDelta,
} from "./masterTypes";
import { mergeRecordsById } from "./records";

export const cacheKey = (scope: string): string => `${BROWSER_KEYS.masterCache}.${scope}`;
export const stageKey = (scope: string): string => `${BROWSER_KEYS.masterBootstrap}.${scope}`;

function stripRecords(stage: BrowserBootstrapStage): MasterBootstrapStage {
  return {
    bootstrapToken: stage.bootstrapToken,
    nextAfter: stage.nextAfter,
    checkpoint: stage.checkpoint,
    complete: stage.complete,
    loadedAt: stage.loadedAt,
    settings: stage.settings,
    permissions: stage.permissions,
  };
}

const list = <T>(value: T[] | undefined | null): T[] => (Array.isArray(value) ? value : []);

export async function emulateLoadCache(scope: string): Promise<MasterCacheSnapshot | null> {
  return readBrowserCache<MasterCacheSnapshot>(cacheKey(scope));
}

export async function emulateLoadStage(scope: string): Promise<MasterBootstrapStage | null> {
  const stage = await readBrowserCache<BrowserBootstrapStage>(stageKey(scope));
  return stage ? stripRecords(stage) : null;
}

export async function emulateSavePage(scope: string, page: MasterBootstrapPage): Promise<MasterBootstrapStage> {
  const stage = await readBrowserCache<BrowserBootstrapStage>(stageKey(scope));
  const expected = page.expectedAfter;
  if (stage) {
    const matches =
      page.expectedToken === stage.bootstrapToken &&
      expected?.customers === stage.nextAfter?.customers &&
      expected?.doctors === stage.nextAfter?.doctors &&
      expected?.catalog === stage.nextAfter?.catalog;
    if (!matches) throw new StorageError("The master-data bootstrap stage changed during sync. Retry required.");
  } else {
    const fresh =
      page.expectedToken === null &&
      expected?.customers === 0 &&
      expected?.doctors === 0 &&
      expected?.catalog === 0;
    if (!fresh) throw new StorageError("The master-data bootstrap stage is missing. Restart is required.");
  }
  const next: BrowserBootstrapStage = {
    bootstrapToken: page.bootstrapToken,
    nextAfter: page.nextAfter,
    checkpoint: page.checkpoint,
    complete: page.complete,
    loadedAt: page.loadedAt,
    settings: page.settings,
    permissions: page.permissions,
    customers: mergeRecordsById(list(stage?.customers), list(page.customers)),
    doctors: mergeRecordsById(list(stage?.doctors), list(page.doctors)),
    catalog: mergeRecordsById(list(stage?.catalog), list(page.catalog)),
  };
  await writeBrowserCache(stageKey(scope), next);
  return stripRecords(next);
}

export async function emulateClearStage(scope: string): Promise<void> {
  await deleteBrowserCache(stageKey(scope));
}

function localProfiles<T extends { id: number }>(records: readonly T[]): T[] {
  return records.filter((record) => Number(record?.id) >= LOCAL_PROFILE_MIN_ID);
}

export async function emulateFinish(scope: string): Promise<void> {
  const stage = await readBrowserCache<BrowserBootstrapStage>(stageKey(scope));
  if (!stage || stage.complete !== true) throw new StorageError("Master-data bootstrap is incomplete.");
  const cache = await readBrowserCache<MasterCacheSnapshot>(cacheKey(scope));
  const snapshot: MasterCacheSnapshot = {
    customers: mergeRecordsById<Customer>(list(stage.customers), localProfiles(list(cache?.customers))),
    doctors: mergeRecordsById<Doctor>(list(stage.doctors), localProfiles(list(cache?.doctors))),
    catalog: list<CatalogProduct>(stage.catalog),
    checkpoint: stage.checkpoint,
    loadedAt: stage.loadedAt,
    settings: stage.settings,
    permissions: stage.permissions,
  };
  await writeBrowserCache(cacheKey(scope), snapshot);
  await deleteBrowserCache(stageKey(scope));
}

const given = (value: unknown): boolean => value !== null && value !== undefined;

export async function emulateApplyDelta(scope: string, delta: MasterDelta): Promise<void> {
  const cache = await readBrowserCache<MasterCacheSnapshot>(cacheKey(scope));
  if (!cache) throw new StorageError("Incremental master-data cache is missing. Bootstrap is required.");
  if (
    cache.checkpoint?.globalCursor !== delta.expectedCheckpoint?.globalCursor ||
    cache.checkpoint?.storeCursor !== delta.expectedCheckpoint?.storeCursor
  ) {
    throw new StorageError("The scoped master-data checkpoint changed during sync. Retry required.");
  }
  const snapshot: MasterCacheSnapshot = {
    customers: mergeRecordsById(list(cache.customers), list(delta.customers), list(delta.deleteCustomers)),
    doctors: mergeRecordsById(list(cache.doctors), list(delta.doctors), list(delta.deleteDoctors)),
    catalog: mergeRecordsById(list(cache.catalog), list(delta.catalog), list(delta.deleteCatalog)),
    checkpoint: delta.checkpoint,
    loadedAt: delta.loadedAt,
    settings: given(delta.settings) ? delta.settings : cache.settings,
    permissions: given(delta.permissions) ? delta.permissions : cache.permissions,
  };
  await writeBrowserCache(cacheKey(scope), snapshot);
}

export async function emulateUpsertProfiles(scope: string, customers: Customer[], doctors: Doctor[]): Promise<void> {
  const cache = await readBrowserCache<MasterCacheSnapshot>(cacheKey(scope));
  if (!cache) throw new StorageError("The scoped master-data cache is missing.");
  await writeBrowserCache(cacheKey(scope), {
    ...cache,
    customers: mergeRecordsById(list(cache.customers), list(customers)),
    doctors: mergeRecordsById(list(cache.doctors), list(doctors)),
  });
}
