// How the browser emulation lays the master data out in IndexedDB. The stage
// and the cache each keep a small head under their own key ("...v2." + scope)
// and their records in parts under [that key, part number], so a page or a
// delta writes only its own records. Heads written before parts existed hold
// the records themselves; they are read as they are and moved into part 0 on
// the next write.
import type { CatalogProduct, Customer, Doctor } from "../state/types";
import type { BrowserCacheTx } from "./browserCache";
import type { MasterBootstrapStage, MasterCacheSnapshot, MasterCheckpoint } from "./masterTypes";
import { RecordFold } from "./recordFold";

export interface RecordPart {
  customers?: Customer[];
  doctors?: Doctor[];
  catalog?: CatalogProduct[];
  deleteCustomers?: unknown[];
  deleteDoctors?: unknown[];
  deleteCatalog?: unknown[];
  /** The lists are a stored snapshot taken as they are, not merged into what came before. */
  base?: boolean;
}

export interface StageHead extends MasterBootstrapStage {
  pages?: number;
  customers?: Customer[];
  doctors?: Doctor[];
  catalog?: CatalogProduct[];
}

export interface CacheHead {
  customers?: Customer[];
  doctors?: Doctor[];
  catalog?: CatalogProduct[];
  checkpoint: MasterCheckpoint;
  loadedAt: string;
  settings: unknown;
  permissions: unknown;
  parts?: number;
}

export const partKey = (headKey: string, index: number): IDBValidKey => [headKey, index];

const list = <T>(value: T[] | undefined | null): T[] => (Array.isArray(value) ? value : []);

const partCount = (value: unknown): number | null =>
  typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;

export const stagePages = (head: StageHead): number | null => partCount(head.pages);
export const cacheParts = (head: CacheHead): number | null => partCount(head.parts);

export function stageFields(stage: MasterBootstrapStage): MasterBootstrapStage {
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

export function cacheFields(head: Omit<CacheHead, "parts">, parts: number): CacheHead {
  return {
    checkpoint: head.checkpoint,
    loadedAt: head.loadedAt,
    settings: head.settings,
    permissions: head.permissions,
    parts,
  };
}

export function isEmptyPart(part: RecordPart): boolean {
  return (
    list(part.customers).length === 0 &&
    list(part.doctors).length === 0 &&
    list(part.catalog).length === 0 &&
    list(part.deleteCustomers).length === 0 &&
    list(part.deleteDoctors).length === 0 &&
    list(part.deleteCatalog).length === 0
  );
}

/** The records an old-layout head holds, as part 0. */
export function inlinePart(head: { customers?: unknown; doctors?: unknown; catalog?: unknown }): RecordPart {
  return {
    customers: list(head.customers as Customer[]),
    doctors: list(head.doctors as Doctor[]),
    catalog: list(head.catalog as CatalogProduct[]),
    base: true,
  };
}

export async function readParts(tx: BrowserCacheTx, headKey: string, count: number): Promise<RecordPart[]> {
  const keys = Array.from({ length: count }, (_, index) => partKey(headKey, index));
  const parts = await Promise.all(keys.map((key) => tx.get<RecordPart>(key)));
  return parts.map((part) => part ?? {});
}

export interface FoldedRecords {
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
}

export function foldParts(parts: readonly RecordPart[]): FoldedRecords {
  const customers = new RecordFold<Customer>();
  const doctors = new RecordFold<Doctor>();
  const catalog = new RecordFold<CatalogProduct>();
  for (const part of parts) {
    if (part.base) {
      customers.start(part.customers);
      doctors.start(part.doctors);
      catalog.start(part.catalog);
    } else {
      customers.apply(part.customers, part.deleteCustomers);
      doctors.apply(part.doctors, part.deleteDoctors);
      catalog.apply(part.catalog, part.deleteCatalog);
    }
  }
  return { customers: customers.result(), doctors: doctors.result(), catalog: catalog.result() };
}

/** Every record list of the cache, whichever layout wrote it. */
export async function readCacheRecords(tx: BrowserCacheTx, headKey: string, head: CacheHead): Promise<FoldedRecords> {
  const parts = cacheParts(head);
  if (parts === null) {
    return { customers: list(head.customers), doctors: list(head.doctors), catalog: list(head.catalog) };
  }
  return foldParts(await readParts(tx, headKey, parts));
}

export function snapshotOf(head: CacheHead, records: FoldedRecords): MasterCacheSnapshot {
  return {
    customers: records.customers,
    doctors: records.doctors,
    catalog: records.catalog,
    checkpoint: head.checkpoint,
    loadedAt: head.loadedAt,
    settings: head.settings,
    permissions: head.permissions,
  };
}

/**
 * Puts one more part after the cache's parts (moving an old-layout head's
 * records into part 0 first) and returns the new part count.
 */
export function appendCachePart(tx: BrowserCacheTx, headKey: string, head: CacheHead, part: RecordPart): number {
  let count = cacheParts(head);
  if (count === null) {
    tx.put(partKey(headKey, 0), inlinePart(head));
    count = 1;
  }
  if (isEmptyPart(part)) return count;
  tx.put(partKey(headKey, count), part);
  return count + 1;
}

/** Rewrites the cache's records as one part; returns the new part count. */
export function writeCompacted(tx: BrowserCacheTx, headKey: string, records: FoldedRecords, oldCount: number): number {
  tx.put(partKey(headKey, 0), { ...records, base: true } satisfies RecordPart);
  for (let index = 1; index < oldCount; index += 1) tx.delete(partKey(headKey, index));
  return 1;
}
