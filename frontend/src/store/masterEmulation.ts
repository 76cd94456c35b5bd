// The browser preview's stand-in for the host's master-data commands, on the
// IndexedDB keys of each scope (laid out as masterLayout.ts describes). Each
// command is one IndexedDB transaction, so a refused or failed one leaves
// everything as it was.
import type { Customer, Doctor } from "../state/types";
import { type BrowserCacheTx, withBrowserCacheTx } from "./browserCache";
import { BROWSER_KEYS } from "./browserStorage";
import { StorageError } from "./errors";
import {
  appendCachePart,
  type CacheHead,
  cacheFields,
  cacheParts,
  inlinePart,
  partKey,
  readCacheRecords,
  type RecordPart,
  snapshotOf,
  type StageHead,
  stageFields,
  stagePages,
  writeCompacted,
} from "./masterLayout";
import {
  LOCAL_PROFILE_MIN_ID,
  type MasterBootstrapPage,
  type MasterBootstrapStage,
  type MasterCacheSnapshot,
  type MasterDelta,
} from "./masterTypes";

export const cacheKey = (scope: string): string => `${BROWSER_KEYS.masterCache}.${scope}`;
export const stageKey = (scope: string): string => `${BROWSER_KEYS.masterBootstrap}.${scope}`;

// Past this many parts a delta folds the cache back into one part, so loads stay quick.
export const MAX_CACHE_PARTS = 64;

const list = <T>(value: T[] | undefined | null): T[] => (Array.isArray(value) ? value : []);

export function emulateLoadCache(scope: string): Promise<MasterCacheSnapshot | null> {
  return withBrowserCacheTx("readonly", async (tx) => {
    const head = await tx.get<CacheHead>(cacheKey(scope));
    if (!head) return null;
    // An old-layout snapshot is handed back exactly as it was stored.
    if (cacheParts(head) === null) return head as MasterCacheSnapshot;
    return snapshotOf(head, await readCacheRecords(tx, cacheKey(scope), head));
  });
}

export function emulateLoadStage(scope: string): Promise<MasterBootstrapStage | null> {
  return withBrowserCacheTx("readonly", async (tx) => {
    const head = await tx.get<StageHead>(stageKey(scope));
    return head ? stageFields(head) : null;
  });
}

export function emulateSavePage(scope: string, page: MasterBootstrapPage): Promise<MasterBootstrapStage> {
  const key = stageKey(scope);
  return withBrowserCacheTx("readwrite", async (tx) => {
    const stage = await tx.get<StageHead>(key);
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
    let pages = stage ? stagePages(stage) : 0;
    if (pages === null) {
      // An old-layout stage: its gathered records become page 0.
      tx.put(partKey(key, 0), inlinePart(stage as StageHead));
      pages = 1;
    }
    const records: RecordPart = {
      customers: list(page.customers),
      doctors: list(page.doctors),
      catalog: list(page.catalog),
    };
    tx.put(partKey(key, pages), records);
    const next = stageFields(page);
    tx.put(key, { ...next, pages: pages + 1 } satisfies StageHead);
    return next;
  });
}

async function deleteStage(tx: BrowserCacheTx, key: string, stage: StageHead | null): Promise<void> {
  const pages = stage ? stagePages(stage) ?? 0 : 0;
  for (let index = 0; index < pages; index += 1) tx.delete(partKey(key, index));
  tx.delete(key);
}

export function emulateClearStage(scope: string): Promise<void> {
  const key = stageKey(scope);
  return withBrowserCacheTx("readwrite", async (tx) => deleteStage(tx, key, await tx.get<StageHead>(key)));
}

function localProfiles<T extends { id: number }>(records: readonly T[]): T[] {
  return records.filter((record) => Number(record?.id) >= LOCAL_PROFILE_MIN_ID);
}

export function emulateFinish(scope: string): Promise<void> {
  const key = stageKey(scope);
  const target = cacheKey(scope);
  return withBrowserCacheTx("readwrite", async (tx) => {
    const stage = await tx.get<StageHead>(key);
    if (!stage || stage.complete !== true) throw new StorageError("Master-data bootstrap is incomplete.");
    const cache = await tx.get<CacheHead>(target);
    const old = cache ? await readCacheRecords(tx, target, cache) : null;
    const oldParts = cache ? cacheParts(cache) ?? 0 : 0;
    // The staged pages become the cache's parts one by one, so only one page is copied at a time.
    const pages = stagePages(stage);
    let count = 0;
    if (pages === null) {
      tx.put(partKey(target, count++), inlinePart(stage));
    } else {
      for (let index = 0; index < pages; index += 1) {
        const part = (await tx.get<RecordPart>(partKey(key, index))) ?? {};
        tx.put(partKey(target, count++), part);
      }
    }
    const locals: RecordPart = {
      customers: localProfiles<Customer>(old?.customers ?? []),
      doctors: localProfiles<Doctor>(old?.doctors ?? []),
    };
    if (locals.customers!.length > 0 || locals.doctors!.length > 0) tx.put(partKey(target, count++), locals);
    for (let index = count; index < oldParts; index += 1) tx.delete(partKey(target, index));
    const head = { checkpoint: stage.checkpoint, loadedAt: stage.loadedAt, settings: stage.settings, permissions: stage.permissions };
    tx.put(target, cacheFields(head, count));
    await deleteStage(tx, key, stage);
  });
}

const given = (value: unknown): boolean => value !== null && value !== undefined;

// Writes one more part of changed records and the new head; folds the parts into one when they are many.
async function writeCacheChange(
  tx: BrowserCacheTx,
  key: string,
  cache: CacheHead,
  part: RecordPart,
  head: Omit<CacheHead, "parts">,
): Promise<void> {
  let count = appendCachePart(tx, key, cache, part);
  if (count > MAX_CACHE_PARTS) {
    const folded = await readCacheRecords(tx, key, { ...cache, parts: count });
    count = writeCompacted(tx, key, folded, count);
  }
  tx.put(key, cacheFields(head, count));
}

export function emulateApplyDelta(scope: string, delta: MasterDelta): Promise<void> {
  const key = cacheKey(scope);
  return withBrowserCacheTx("readwrite", async (tx) => {
    const cache = await tx.get<CacheHead>(key);
    if (!cache) throw new StorageError("Incremental master-data cache is missing. Bootstrap is required.");
    if (
      cache.checkpoint?.globalCursor !== delta.expectedCheckpoint?.globalCursor ||
      cache.checkpoint?.storeCursor !== delta.expectedCheckpoint?.storeCursor
    ) {
      throw new StorageError("The scoped master-data checkpoint changed during sync. Retry required.");
    }
    const part: RecordPart = {
      customers: list(delta.customers),
      doctors: list(delta.doctors),
      catalog: list(delta.catalog),
      deleteCustomers: list(delta.deleteCustomers),
      deleteDoctors: list(delta.deleteDoctors),
      deleteCatalog: list(delta.deleteCatalog),
    };
    await writeCacheChange(tx, key, cache, part, {
      checkpoint: delta.checkpoint,
      loadedAt: delta.loadedAt,
      settings: given(delta.settings) ? delta.settings : cache.settings,
      permissions: given(delta.permissions) ? delta.permissions : cache.permissions,
    });
  });
}

export function emulateUpsertProfiles(scope: string, customers: Customer[], doctors: Doctor[]): Promise<void> {
  const key = cacheKey(scope);
  return withBrowserCacheTx("readwrite", async (tx) => {
    const cache = await tx.get<CacheHead>(key);
    if (!cache) throw new StorageError("The scoped master-data cache is missing.");
    await writeCacheChange(tx, key, cache, { customers: list(customers), doctors: list(doctors) }, cache);
  });
}
