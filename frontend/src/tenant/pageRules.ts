// Checks on the server's answers (the register's context, master-data pages)
// before anything of them is used.
import type { MasterCheckpoint } from "../store/masterTypes";

export const BOOTSTRAP_PAGE_SIZE = 5000;
export const CHANGES_PAGE_SIZE = 200;
export const CHANGES_MAX_LIST = 400;

type Obj = Record<string, unknown>;

const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);
const isInteger = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v);
const isPositiveInteger = (v: unknown): v is number => isInteger(v) && v > 0;
const isContextHash = (v: unknown): boolean => typeof v === "string" && /^[0-9a-f]{64}$/.test(v);
const LISTS = ["customers", "doctors", "catalog"] as const;

export function validMusicalProductData(musical: unknown): boolean {
  if (!isObject(musical)) return false;
  const { attributes, specifications, variants, available_serial_units: units } = musical;
  if (!Array.isArray(attributes) || !Array.isArray(specifications) || !Array.isArray(variants) || !Array.isArray(units)) {
    return false;
  }
  return (
    attributes.every((a) => isObject(a) && isPositiveInteger(a.id)) &&
    specifications.every((s) => isObject(s) && isPositiveInteger(s.definition_id)) &&
    variants.every((v) => isObject(v) && isPositiveInteger(v.definition_id)) &&
    units.every(
      (u) => isObject(u) && isPositiveInteger(u.id) && u.status === "available" && typeof u.serial_number === "string",
    )
  );
}

/** The rules both kinds of page share: three lists of records with positive ids, sound `musical` blocks. */
export function validMasterDataPage(page: unknown): page is Obj {
  if (!isObject(page)) return false;
  for (const key of LISTS) {
    const list = page[key];
    if (!Array.isArray(list)) return false;
    if (!list.every((r) => isObject(r) && isPositiveInteger(r.id))) return false;
  }
  return (page.catalog as Obj[]).every((p) => !("musical" in p) || validMusicalProductData(p.musical));
}

function validCheckpoint(v: unknown, floor?: MasterCheckpoint): boolean {
  if (!isObject(v) || !isInteger(v.global_cursor) || !isInteger(v.store_cursor)) return false;
  if (floor) return v.global_cursor >= floor.globalCursor && v.store_cursor >= floor.storeCursor;
  return v.global_cursor >= 0 && v.store_cursor >= 0;
}

export function validBootstrapSync(sync: unknown, storeId: number): boolean {
  if (!isObject(sync)) return false;
  const { next_after: next, has_more: more } = sync;
  return (
    sync.store_id === storeId &&
    typeof sync.bootstrap_token === "string" &&
    sync.bootstrap_token.trim() !== "" &&
    isContextHash(sync.context_hash) &&
    isObject(next) &&
    LISTS.every((k) => isInteger(next[k])) &&
    isObject(more) &&
    LISTS.every((k) => typeof more[k] === "boolean") &&
    validCheckpoint(sync.checkpoint)
  );
}

export function validChangesSync(sync: unknown, storeId: number, previous: MasterCheckpoint): boolean {
  if (!isObject(sync)) return false;
  const more = sync.has_more;
  return (
    sync.store_id === storeId &&
    typeof sync.reset_required === "boolean" &&
    isContextHash(sync.context_hash) &&
    validCheckpoint(sync.checkpoint, previous) &&
    isObject(more) &&
    typeof more.global === "boolean" &&
    typeof more.store === "boolean"
  );
}

export function validBootstrapPage(page: unknown, storeId: number, pageSize: number): boolean {
  return (
    validMasterDataPage(page) &&
    validBootstrapSync(page.sync, storeId) &&
    LISTS.every((k) => (page[k] as unknown[]).length <= pageSize)
  );
}

export function validChangeSet(page: unknown, storeId: number, previous: MasterCheckpoint): boolean {
  if (!validMasterDataPage(page) || !validChangesSync(page.sync, storeId, previous)) return false;
  const deletes = page.deletes;
  if (!isObject(deletes) || !LISTS.every((k) => Array.isArray(deletes[k]) && (deletes[k] as unknown[]).every(isPositiveInteger))) {
    return false;
  }
  const bothNull = page.settings === null && page.permissions === null;
  const bothObjects = isObject(page.settings) && isObject(page.permissions);
  if (!bothNull && !bothObjects) return false;
  return LISTS.every((k) => (page[k] as unknown[]).length <= CHANGES_MAX_LIST);
}

/**
 * The register's context as the session needs it: tenant, user and store list,
 * and the selected store (null until one is chosen) with a usable id. A
 * truncated answer, or one that lacks these, is never applied.
 */
export function validBootstrapPayload(payload: unknown): boolean {
  if (!isObject(payload) || !isObject(payload.tenant) || !isObject(payload.user) || !Array.isArray(payload.stores)) return false;
  if (!("selected_store" in payload)) return false;
  const store = payload.selected_store;
  if (store !== null && !(isObject(store) && isPositiveInteger(store.id))) return false;
  const register = payload.desktop_register;
  return register === undefined || register === null || isObject(register);
}
