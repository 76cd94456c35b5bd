// Cached pages of the server's sales returns, under the cache scope the caller passes.
import { deleteBrowserCache, readBrowserCache, writeBrowserCache } from "./browserCache";
import { BROWSER_KEYS } from "./browserStorage";
import type { DesktopLocalStore } from "./localStore";
import { type CachedSalesReturn, type SalesReturnPage, mergeRecordsById } from "./records";
import type { SqlValue } from "./sqlDatabase";

const CHUNK_SIZE = 100;

function browserKey(scope: string): string {
  return `${BROWSER_KEYS.salesReturns}.${scope}`;
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

/**
 * The record's JSON text when the cache can hold it, else null. A record the
 * table would refuse is left out on its own so the rest of its page is kept.
 */
function storableJson(record: unknown): string | null {
  if (record === null || typeof record !== "object") return null;
  const row = record as Partial<CachedSalesReturn>;
  if (!Number.isSafeInteger(row.id)) return null;
  if (!isText(row.return_no) || !isText(row.invoice_no) || !isText(row.customer_name)) return null;
  if (row.return_date !== undefined && row.return_date !== null && typeof row.return_date !== "string") return null;
  try {
    return JSON.stringify(record);
  } catch {
    return null;
  }
}

function keepStorable<T extends CachedSalesReturn>(records: readonly T[]): Array<{ record: T; json: string }> {
  const kept: Array<{ record: T; json: string }> = [];
  for (const record of records) {
    const json = storableJson(record);
    if (json === null) console.error("Skipped a sales return that cannot be cached", record);
    else kept.push({ record, json });
  }
  return kept;
}

export async function saveSalesReturns<T extends CachedSalesReturn>(
  store: DesktopLocalStore,
  scope: string | null | undefined,
  records: readonly T[],
): Promise<void> {
  if (!scope || records.length === 0) return;
  const kept = keepStorable(records);
  if (kept.length === 0) return;
  const db = await store.getDb();
  if (!db) {
    await store.runSerialized(async () => {
      const stored = await readBrowserCache<unknown>(browserKey(scope));
      const list = Array.isArray(stored) ? (stored as CachedSalesReturn[]) : [];
      await writeBrowserCache(browserKey(scope), mergeRecordsById(list, kept.map((entry) => entry.record)));
    });
    return;
  }
  await store.runSerialized(async () => {
    for (let start = 0; start < kept.length; start += CHUNK_SIZE) {
      const chunk = kept.slice(start, start + CHUNK_SIZE);
      const values: SqlValue[] = [];
      const tuples = chunk.map(({ record, json }, index) => {
        const base = index * 7;
        values.push(
          scope,
          record.id,
          record.return_date ?? null,
          record.return_no,
          record.invoice_no,
          record.customer_name,
          json,
        );
        return `(${[1, 2, 3, 4, 5, 6, 7].map((n) => `$${base + n}`).join(", ")})`;
      });
      await db.execute(
        "INSERT INTO scoped_sales_returns " +
          "(scope, return_id, return_date, return_no, invoice_no, customer_name, payload_json) VALUES " +
          tuples.join(", ") +
          " ON CONFLICT(scope, return_id) DO UPDATE SET return_date = excluded.return_date, " +
          "return_no = excluded.return_no, invoice_no = excluded.invoice_no, " +
          "customer_name = excluded.customer_name, payload_json = excluded.payload_json",
        values,
      );
    }
  });
}

function pageNumbers(page: number, pageSize: number): { page: number; size: number } {
  const p = Math.floor(Number(page));
  const s = Math.floor(Number(pageSize));
  return { page: Number.isFinite(p) ? Math.max(1, p) : 1, size: Number.isFinite(s) ? Math.max(1, s) : 20 };
}

export async function loadSalesReturns<T extends CachedSalesReturn = CachedSalesReturn>(
  store: DesktopLocalStore,
  scope: string | null | undefined,
  searchText: string,
  page: number,
  pageSize = 20,
): Promise<SalesReturnPage<T>> {
  if (!scope) return { items: [], hasMore: false };
  const { page: pageNo, size } = pageNumbers(page, pageSize);
  const search = asciiLower(String(searchText ?? "").trim());
  const offset = (pageNo - 1) * size;
  const db = await store.getDb();
  if (!db) {
    const stored = await readBrowserCache<unknown>(browserKey(scope));
    const list = (Array.isArray(stored) ? stored : []).filter(
      (record): record is T => record !== null && typeof record === "object",
    );
    const matching = list
      .filter((record) => search === "" || matchesSearch(record, search))
      .sort(compareReturns);
    return { items: matching.slice(offset, offset + size), hasMore: matching.length > offset + size };
  }
  // instr() rather than LIKE, so "%" and "_" in the search are plain characters.
  const rows = await db.select<{ payload_json: unknown }>(
    "SELECT payload_json FROM scoped_sales_returns WHERE scope = $1 AND ($2 = '' " +
      "OR instr(lower(return_no), $2) > 0 OR instr(lower(invoice_no), $2) > 0 " +
      "OR instr(lower(customer_name), $2) > 0) " +
      "ORDER BY return_date DESC, return_id DESC LIMIT $3 OFFSET $4",
    [scope, search, size + 1, offset],
  );
  const items: T[] = [];
  for (const row of rows.slice(0, size)) {
    try {
      items.push(JSON.parse(String(row.payload_json)) as T);
    } catch (error) {
      console.error("Failed to parse cached sales return", error);
    }
  }
  return { items, hasMore: rows.length > size };
}

function lowerField(value: unknown): string {
  return typeof value === "string" ? asciiLower(value) : "";
}

function matchesSearch(record: CachedSalesReturn, search: string): boolean {
  return (
    lowerField(record.return_no).includes(search) ||
    lowerField(record.invoice_no).includes(search) ||
    lowerField(record.customer_name).includes(search)
  );
}

function compareReturns(a: CachedSalesReturn, b: CachedSalesReturn): number {
  const dateA = typeof a.return_date === "string" ? a.return_date : "";
  const dateB = typeof b.return_date === "string" ? b.return_date : "";
  if (dateA !== dateB) return dateA < dateB ? 1 : -1;
  return Number(b.id) - Number(a.id);
}

export async function clearSalesReturns(store: DesktopLocalStore, scope: string | null | undefined): Promise<void> {
  if (!scope) return;
  const db = await store.getDb();
  if (!db) {
    await store.runSerialized(() => deleteBrowserCache(browserKey(scope)));
    return;
  }
  await store.runSerialized(() => db.execute("DELETE FROM scoped_sales_returns WHERE scope = $1", [scope]));
}

// SQLite's lower() folds A to Z only; the browser path folds the same, so a
// search finds the same returns on both.
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}
