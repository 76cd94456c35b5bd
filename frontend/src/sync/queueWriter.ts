// Writes a run's answers into the queued sales as they are stored at that
// moment: the read and the writes are one task of the store's serial queue,
// so a void request, a correction or a discard made during the upload stays.
import { BROWSER_KEYS, readText, writeJson } from "../store/browserStorage";
import type { PendingSaleRecord } from "../store/records";
import type { SaleRowUpdate, SyncStore } from "./ports";

export type RowChange = (stored: PendingSaleRecord) => SaleRowUpdate | null;

interface SqlLike {
  execute(query: string, values?: readonly unknown[]): Promise<unknown>;
}

interface StoreInternals {
  getDb?(): Promise<SqlLike | null>;
  scopedStorageKey?(prefix: string, scope?: string | null): string | null;
}

const UPDATE_SQL =
  "UPDATE scoped_pending_sales SET payload_json = $3, status = $4, synced_at = $5 WHERE scope = $1 AND sale_ref = $2";

/** Applies the changes in one serialised task; returns the references that were written. */
export async function mergeQueuedSales(
  store: SyncStore,
  scope: string,
  changes: ReadonlyMap<string, RowChange>,
): Promise<Set<string>> {
  const written = new Set<string>();
  if (changes.size === 0) return written;
  if (store.mergeCompletedSale) {
    for (const [saleRef, change] of changes) {
      if (await store.mergeCompletedSale(saleRef, scope, change)) written.add(saleRef);
    }
    return written;
  }
  const internals = store as unknown as StoreInternals;
  await store.runSerialized(async () => {
    const db = internals.getDb ? await internals.getDb() : null;
    if (db) {
      const rows = await store.loadCompletedSales(scope);
      for (const row of rows) {
        const change = changes.get(row.saleRef);
        const update = change ? change(row) : null;
        if (!update) continue;
        await db.execute(UPDATE_SQL, [scope, row.saleRef, JSON.stringify(update.payload), update.status, update.syncedAt]);
        written.add(row.saleRef);
      }
      return;
    }
    const key = internals.scopedStorageKey?.(BROWSER_KEYS.pendingSales, scope);
    if (!key) return;
    const text = readText(key);
    const list = text === null ? [] : (JSON.parse(text) as PendingSaleRecord[]);
    if (!Array.isArray(list)) return;
    let changed = false;
    list.forEach((row, index) => {
      const change = changes.get(row.saleRef);
      const update = change ? change(row) : null;
      if (!update) return;
      list[index] = { ...row, payload: update.payload, status: update.status, syncedAt: update.syncedAt };
      written.add(row.saleRef);
      changed = true;
    });
    if (changed) writeJson(key, list);
  });
  return written;
}
