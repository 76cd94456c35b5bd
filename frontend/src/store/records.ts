// Records the local store keeps, in the form callers see them.
import type { CompletedSale, DraftBillSnapshot, PendingSaleStatus } from "../state/types";

export interface DraftRecord {
  draftKey: string;
  lineCount: number;
  payload: DraftBillSnapshot;
  updatedAt: string;
}

export interface LoadedDrafts {
  activeDraftKey: string | null;
  drafts: DraftRecord[];
  /** Draft keys in the order of the cashier's tabs, when stored. */
  tabOrder?: string[];
}

export interface PendingSaleRecord {
  saleRef: string;
  payload: CompletedSale;
  status: PendingSaleStatus;
  queuedAt: string;
  syncedAt: string | null;
}

/** The fields of a server sales-return row that the cache indexes; the rest is kept as sent. */
export interface CachedSalesReturn {
  id: number;
  return_date?: string | null;
  return_no: string;
  invoice_no: string;
  customer_name: string;
  [field: string]: unknown;
}

export interface SalesReturnPage<T extends CachedSalesReturn = CachedSalesReturn> {
  items: T[];
  hasMore: boolean;
}

/**
 * Drops every existing record whose id is to be deleted, then puts each new
 * record by id: an existing id is replaced in its place, a new id is appended.
 */
export function mergeRecordsById<T>(
  existing: readonly T[],
  incoming: readonly T[],
  deleteIds: readonly unknown[] = [],
): T[] {
  const gone = new Set(deleteIds.map(idKey));
  const result = existing.filter((record) => !gone.has(idKey(recordId(record))));
  const index = new Map<string, number>();
  result.forEach((record, position) => index.set(idKey(recordId(record)), position));
  for (const record of incoming) {
    const key = idKey(recordId(record));
    const at = index.get(key);
    if (at === undefined) {
      index.set(key, result.length);
      result.push(record);
    } else {
      result[at] = record;
    }
  }
  return result;
}

export function recordId(record: unknown): unknown {
  return record !== null && typeof record === "object" ? (record as { id?: unknown }).id : undefined;
}

// Numeric ids compare by value; anything else by its JSON text.
export function idKey(id: unknown): string {
  return typeof id === "number" || typeof id === "bigint" ? String(id) : JSON.stringify(id ?? null);
}

export function nowIso(): string {
  return new Date().toISOString();
}
