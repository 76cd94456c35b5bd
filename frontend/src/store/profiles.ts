// The catalog and the customer and doctor profiles of the master scope, with
// the older storage used when no master-data cache exists.
import type { CatalogProduct, Customer, Doctor } from "../state/types";
import { readBrowserCache, writeBrowserCache } from "./browserCache";
import { BROWSER_KEYS, hasLocalStorage, readText, removeText, writeJson } from "./browserStorage";
import type { DesktopLocalStore } from "./localStore";
import { deleteMasterProfiles } from "./masterData";
import { LOCAL_PROFILE_MIN_ID } from "./masterTypes";
import { nowIso } from "./records";
import { UPSERT_META_SQL } from "./schema";

export async function loadCatalog(store: DesktopLocalStore): Promise<CatalogProduct[]> {
  const scope = store.activeMasterScope;
  if (scope) {
    const cache = await store.loadMasterCache(scope);
    return Array.isArray(cache?.catalog) ? cache.catalog : [];
  }
  const db = await store.getDb();
  if (db) {
    const rows = await db.select<{ value: unknown }>("SELECT value FROM app_meta WHERE key = $1 LIMIT 1", [
      "catalog-cache",
    ]);
    const text = rows[0]?.value;
    if (typeof text !== "string") return [];
    try {
      const parsed: unknown = JSON.parse(text);
      return Array.isArray(parsed) ? (parsed as CatalogProduct[]) : [];
    } catch (error) {
      console.error("Failed to parse persisted catalog cache", error);
      return [];
    }
  }
  try {
    const stored = await readBrowserCache<unknown>(BROWSER_KEYS.catalog);
    if (Array.isArray(stored)) return stored as CatalogProduct[];
    const text = hasLocalStorage() ? readText(BROWSER_KEYS.catalog) : null;
    const legacy: unknown = text === null ? null : JSON.parse(text);
    if (Array.isArray(legacy) && legacy.length > 0) {
      await writeBrowserCache(BROWSER_KEYS.catalog, legacy);
      removeText(BROWSER_KEYS.catalog);
      return legacy as CatalogProduct[];
    }
    return [];
  } catch (error) {
    console.error("Failed to load browser catalog cache", error);
    return [];
  }
}

/** The profiles whose JSON differs from the cached record of the same id. */
function changedProfiles<T extends { id: number }>(given: readonly T[], cached: readonly T[]): T[] {
  const byId = new Map(cached.map((record) => [String(record?.id), JSON.stringify(record)]));
  return given.filter((record) => byId.get(String(record?.id)) !== JSON.stringify(record));
}

export async function replaceCustomers(store: DesktopLocalStore, customers: Customer[]): Promise<void> {
  const scope = store.activeMasterScope;
  const cache = scope ? await store.loadMasterCache(scope) : null;
  if (scope && cache) {
    const changed = changedProfiles(customers, Array.isArray(cache.customers) ? cache.customers : []);
    if (changed.length > 0) await store.upsertMasterProfiles(scope, changed, []);
    return;
  }
  const db = await store.getDb();
  if (!db) {
    writeJson(BROWSER_KEYS.customers, customers);
    return;
  }
  const json = JSON.stringify(customers);
  await store.runSerialized(() => db.execute(UPSERT_META_SQL, ["customers-cache", json, nowIso()]));
}

export async function replaceDoctors(store: DesktopLocalStore, doctors: Doctor[]): Promise<void> {
  const scope = store.activeMasterScope;
  const cache = scope ? await store.loadMasterCache(scope) : null;
  if (scope && cache) {
    const changed = changedProfiles(doctors, Array.isArray(cache.doctors) ? cache.doctors : []);
    if (changed.length > 0) await store.upsertMasterProfiles(scope, [], changed);
    return;
  }
  const db = await store.getDb();
  if (!db) {
    writeJson(BROWSER_KEYS.doctors, doctors);
    return;
  }
  await store.runSerialized(async () => {
    const updatedAt = nowIso();
    await db.execute("DELETE FROM doctors", []);
    for (const doctor of doctors) {
      await db.execute(
        "INSERT INTO doctors (id, name, phone, address, specialty, is_default, updated_at) " +
          "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        [
          doctor.id,
          doctor.name,
          doctor.phone,
          doctor.address,
          doctor.specialty,
          doctor.isDefault ? 1 : 0,
          updatedAt,
        ],
      );
    }
  });
}

/**
 * Removes local profiles (ids of 10^12 and above) from the master scope's
 * cache, where a full replacement would keep them. Without a cache the whole
 * list was stored by the replacement already.
 */
export async function removeLocalProfiles(store: DesktopLocalStore, customerIds: number[], doctorIds: number[]): Promise<void> {
  const scope = store.activeMasterScope;
  if (!scope) return;
  const local = (ids: number[]) => ids.filter((id) => Number.isSafeInteger(id) && id >= LOCAL_PROFILE_MIN_ID);
  await deleteMasterProfiles(store, scope, local(customerIds), local(doctorIds));
}
