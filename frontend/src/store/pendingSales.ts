// The offline invoice queue of the operational scope.
import type { CompletedSale, PendingSaleStatus } from "../state/types";
import { BROWSER_KEYS, hasLocalStorage, readText, writeJson } from "./browserStorage";
import { StorageError } from "./errors";
import { advancePastClaim, type NumberClaim } from "./invoiceSequence";
import type { DesktopLocalStore } from "./localStore";
import { type PendingSaleRecord, nowIso } from "./records";
import type { StoreRead } from "./schema";

interface SaleRow {
  sale_ref: unknown;
  payload_json: unknown;
  status: unknown;
  queued_at: unknown;
  synced_at: unknown;
}

// Enough to get past any run of colliding references; reaching it means the table is unusable.
const MAX_REFERENCE_ATTEMPTS = 1000;

export function extractReference(sale: unknown): string {
  if (sale !== null && typeof sale === "object" && "reference" in sale) {
    const reference = (sale as { reference?: unknown }).reference;
    if (typeof reference === "string" && reference.trim()) return reference;
  }
  return `pending-${Date.now()}`;
}

function hasOwnReference(sale: unknown): boolean {
  const reference = (sale as { reference?: unknown } | null)?.reference;
  return typeof reference === "string" && reference.trim() !== "";
}

function transactionId(sale: unknown): string {
  const id = (sale as { localTransactionId?: unknown } | null)?.localTransactionId;
  return typeof id === "string" ? id.trim() : "";
}

/** Whether a stored sale and a sale being queued are the same bill (so re-queuing replaces it). */
function sameSale(stored: unknown, incoming: unknown): boolean {
  const a = transactionId(stored);
  const b = transactionId(incoming);
  return a === "" || b === "" || a === b;
}

function candidateReference(base: string, attempt: number): string {
  return attempt === 0 ? base : `${base}-${attempt + 1}`;
}

function withReference(sale: CompletedSale, reference: string, ownReference: boolean): CompletedSale {
  if (!ownReference || sale.reference === reference) return sale;
  return { ...sale, reference };
}

// The upsert replaces an existing row only when it holds the same sale: $5 = 1
// allows replacing at all, $6 is the incoming sale's transaction id, and a row
// without one (or a sale without one) counts as the same sale. A row of another
// sale, or one whose JSON cannot be read, is left alone (0 rows affected).
const STORED_ID =
  "coalesce(CASE WHEN json_type(scoped_pending_sales.payload_json, '$.localTransactionId') = 'text' " +
  "THEN trim(json_extract(scoped_pending_sales.payload_json, '$.localTransactionId')) END, '')";
// A numbered bill ($7, not empty) is stored only while no other stored bill of
// the scope carries its number; the check and the insert are one statement, so
// two windows on one file can never both store a number.
const STORED_BILL_NO = "upper(trim(coalesce(CAST(json_extract(other.payload_json, '$.billNo') AS TEXT), '')))";
const OTHER_ID =
  "coalesce(CASE WHEN json_type(other.payload_json, '$.localTransactionId') = 'text' " +
  "THEN trim(json_extract(other.payload_json, '$.localTransactionId')) END, '')";
const NUMBER_TAKEN =
  "SELECT 1 FROM scoped_pending_sales AS other WHERE other.scope = $1 AND json_valid(other.payload_json) " +
  `AND ${STORED_BILL_NO} = upper(trim($7)) AND NOT ($6 <> '' AND ${OTHER_ID} = $6)`;
const QUEUE_SALE_SQL =
  "INSERT INTO scoped_pending_sales (scope, sale_ref, payload_json, status, queued_at, synced_at) " +
  `SELECT $1, $2, $3, 'queued', $4, NULL WHERE $7 = '' OR NOT EXISTS (${NUMBER_TAKEN}) ` +
  "ON CONFLICT(scope, sale_ref) DO UPDATE SET " +
  "payload_json = excluded.payload_json, status = 'queued', queued_at = excluded.queued_at, synced_at = NULL " +
  "WHERE $5 = 1 AND CASE WHEN json_valid(scoped_pending_sales.payload_json) " +
  `THEN ($6 = '' OR ${STORED_ID} IN ('', $6)) ELSE 0 END`;

/**
 * Queues a finished sale and returns the reference it is stored under. A new
 * sale whose reference is already taken by a different sale gets a fresh
 * reference ("-2", "-3" ... appended) instead of replacing it.
 */
export async function queueCompletedSale(store: DesktopLocalStore, sale: CompletedSale): Promise<string> {
  return (await queueSale(store, sale, null)) as string;
}

const billNoOf = (sale: unknown): string => {
  const billNo = (sale as { billNo?: unknown } | null)?.billNo;
  return typeof billNo === "string" ? billNo.trim().toUpperCase() : "";
};

/**
 * Queues a numbered sale and takes its number in the same step: the sale is
 * stored only when no other stored bill carries its number, and the sequence
 * then moves past it. Null when the number is taken (nothing is stored).
 */
export function queueNumberedSale(store: DesktopLocalStore, sale: CompletedSale, claim: NumberClaim): Promise<string | null> {
  return queueSale(store, sale, claim);
}

async function queueSale(store: DesktopLocalStore, sale: CompletedSale, claim: NumberClaim | null): Promise<string | null> {
  const scope = store.requireOperationalScope();
  const base = extractReference(sale);
  const ownReference = hasOwnReference(sale);
  const queuedAt = nowIso();
  const incomingId = transactionId(sale);
  const billNo = claim ? billNoOf(sale) : "";
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.pendingSales, scope) as string;
    const list = readBrowserSalesForWrite(key);
    const taken = (record: PendingSaleRecord) =>
      billNoOf(record.payload) === billNo && !(incomingId !== "" && transactionId(record.payload) === incomingId);
    if (billNo !== "" && list.some(taken)) return null;
    for (let attempt = 0; attempt < MAX_REFERENCE_ATTEMPTS; attempt += 1) {
      const saleRef = candidateReference(base, attempt);
      const existing = list.find((record) => record.saleRef === saleRef);
      if (existing && !(ownReference && sameSale(existing.payload, sale))) continue;
      const record: PendingSaleRecord = {
        saleRef,
        payload: withReference(sale, saleRef, ownReference),
        status: "queued",
        queuedAt,
        syncedAt: null,
      };
      writeJson(key, [record, ...list.filter((entry) => entry.saleRef !== saleRef)]);
      if (claim) await advancePastClaim(store, claim, scope);
      return saleRef;
    }
    throw new StorageError("The sale could not be given a free local reference.");
  }
  return store.runSerialized(async () => {
    for (let attempt = 0; attempt < MAX_REFERENCE_ATTEMPTS; attempt += 1) {
      const saleRef = candidateReference(base, attempt);
      const payloadJson = JSON.stringify(withReference(sale, saleRef, ownReference));
      const result = await db.execute(QUEUE_SALE_SQL, [
        scope,
        saleRef,
        payloadJson,
        queuedAt,
        ownReference ? 1 : 0,
        incomingId,
        billNo,
      ]);
      if (result.rowsAffected > 0) {
        if (claim) {
          try {
            await advancePastClaim(store, claim, scope);
          } catch (error) {
            // The bill is stored with its number; the next bill skips a number a stored bill carries.
            console.error("Desktop invoice sequence could not be moved on", error);
          }
        }
        return saleRef;
      }
      if (billNo !== "") {
        const taken = await db.select(`${NUMBER_TAKEN} LIMIT 1`, [scope, "", "", "", 0, incomingId, billNo]);
        if (taken.length > 0) return null;
      }
    }
    throw new StorageError("The sale could not be given a free local reference.");
  });
}

function readBrowserSales(key: string): PendingSaleRecord[] {
  const text = readText(key);
  if (text === null) return [];
  const parsed: unknown = JSON.parse(text);
  return Array.isArray(parsed) ? (parsed as PendingSaleRecord[]) : [];
}

// A stored queue that cannot be read is never overwritten: it may hold bills.
function readBrowserSalesForWrite(key: string): PendingSaleRecord[] {
  try {
    return readBrowserSales(key);
  } catch (error) {
    throw new StorageError("The locally queued sales cannot be read, so this change was not saved.", {
      cause: error,
    });
  }
}

export async function updateCompletedSale(
  store: DesktopLocalStore,
  saleRef: string,
  payload: CompletedSale,
  status: PendingSaleStatus,
  syncedAt: string | null,
  scope?: string | null,
): Promise<void> {
  const target = scope || store.requireOperationalScope();
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.pendingSales, target) as string;
    const list = readBrowserSalesForWrite(key);
    const index = list.findIndex((record) => record.saleRef === saleRef);
    if (index < 0) return;
    list[index] = { ...list[index], payload, status, syncedAt };
    writeJson(key, list);
    return;
  }
  const payloadJson = JSON.stringify(payload);
  await store.runSerialized(() =>
    db.execute(
      "UPDATE scoped_pending_sales SET payload_json = $3, status = $4, synced_at = $5 " +
        "WHERE scope = $1 AND sale_ref = $2",
      [target, saleRef, payloadJson, status, syncedAt],
    ),
  );
}

export async function removeCompletedSale(store: DesktopLocalStore, saleRef: string): Promise<void> {
  const scope = store.requireOperationalScope();
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.pendingSales, scope) as string;
    writeJson(key, readBrowserSalesForWrite(key).filter((record) => record.saleRef !== saleRef));
    return;
  }
  await store.runSerialized(() =>
    db.execute("DELETE FROM scoped_pending_sales WHERE scope = $1 AND sale_ref = $2", [scope, saleRef]),
  );
}

/** What loading a scope's queue reads: its sales, newest first. */
export function queueRead(scope: string): StoreRead {
  return {
    query: "SELECT sale_ref, payload_json, status, queued_at, synced_at FROM scoped_pending_sales WHERE scope = $1 ORDER BY queued_at DESC",
    values: [scope],
    tables: ["scoped_pending_sales"],
  };
}

export async function loadCompletedSales(
  store: DesktopLocalStore,
  scope?: string | null,
): Promise<PendingSaleRecord[]> {
  const target = scope || store.activeOperationalScope;
  if (!target) return [];
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.pendingSales, target);
    if (!key || !hasLocalStorage()) return [];
    try {
      return readBrowserSales(key);
    } catch (error) {
      console.error("Failed to load local pending sales fallback", error);
      return [];
    }
  }
  const read = queueRead(target);
  const rows = await db.select<SaleRow>(read.query, read.values);
  const records: PendingSaleRecord[] = [];
  for (const row of rows) {
    const record = parseSaleRow(row);
    if (record) records.push(record);
  }
  return records;
}

function parseSaleRow(row: SaleRow): PendingSaleRecord | null {
  try {
    return {
      saleRef: String(row.sale_ref),
      payload: JSON.parse(String(row.payload_json)) as CompletedSale,
      status: String(row.status) as PendingSaleStatus,
      queuedAt: String(row.queued_at),
      syncedAt: typeof row.synced_at === "string" ? row.synced_at : null,
    };
  } catch (error) {
    console.error("Failed to parse persisted sale row", error);
    return null;
  }
}

type SaleDb = NonNullable<Awaited<ReturnType<DesktopLocalStore["getDb"]>>>;

/** One queued sale as stored, or null when it is missing or unreadable. */
async function readSaleRow(db: SaleDb, scope: string, saleRef: string): Promise<PendingSaleRecord | null> {
  const rows = await db.select<SaleRow>(
    "SELECT sale_ref, payload_json, status, queued_at, synced_at FROM scoped_pending_sales WHERE scope = $1 AND sale_ref = $2",
    [scope, saleRef],
  );
  return rows.length > 0 ? parseSaleRow(rows[0]) : null;
}

export type SaleRowChange = (stored: PendingSaleRecord) => {
  payload: CompletedSale;
  status: PendingSaleStatus;
  syncedAt: string | null;
} | null;

/**
 * Reads the queued sale and writes what `change` makes of it, in one task of
 * the serial queue, so nothing written in between is lost. A missing or
 * unreadable row, or a null change, writes nothing; the result says whether
 * the row was written.
 */
export async function mergeCompletedSale(
  store: DesktopLocalStore,
  saleRef: string,
  scope: string | null | undefined,
  change: SaleRowChange,
): Promise<boolean> {
  const target = scope || store.requireOperationalScope();
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.pendingSales, target) as string;
    return store.runSerialized(() => {
      const list = readBrowserSalesForWrite(key);
      const index = list.findIndex((record) => record.saleRef === saleRef);
      if (index < 0) return false;
      const update = change(list[index]);
      if (!update) return false;
      list[index] = { ...list[index], payload: update.payload, status: update.status, syncedAt: update.syncedAt };
      writeJson(key, list);
      return true;
    });
  }
  // The read and the write are one task; calling runSerialized again inside would wait on itself.
  return store.runSerialized(async () => {
    const record = await readSaleRow(db, target, saleRef);
    if (!record) return false;
    const update = change(record);
    if (!update) return false;
    await db.execute(
      "UPDATE scoped_pending_sales SET payload_json = $3, status = $4, synced_at = $5 " +
        "WHERE scope = $1 AND sale_ref = $2",
      [target, saleRef, JSON.stringify(update.payload), update.status, update.syncedAt],
    );
    return true;
  });
}

/**
 * Deletes the queued sale when `keep` finds nothing against it, deciding on
 * the row as stored at that moment (one task of the serial queue). Gives
 * "removed", "missing" (no readable row) or the reason `keep` returned.
 */
export async function removeCompletedSaleUnless<R extends string>(
  store: DesktopLocalStore,
  saleRef: string,
  scope: string | null | undefined,
  keep: (stored: PendingSaleRecord) => R | null,
): Promise<R | "removed" | "missing"> {
  const target = scope || store.requireOperationalScope();
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.pendingSales, target) as string;
    return store.runSerialized(() => {
      const list = readBrowserSalesForWrite(key);
      const record = list.find((entry) => entry.saleRef === saleRef);
      if (!record) return "missing" as const;
      const reason = keep(record);
      if (reason !== null) return reason;
      writeJson(key, list.filter((entry) => entry.saleRef !== saleRef));
      return "removed" as const;
    });
  }
  return store.runSerialized(async () => {
    const record = await readSaleRow(db, target, saleRef);
    if (!record) return "missing" as const;
    const reason = keep(record);
    if (reason !== null) return reason;
    await db.execute("DELETE FROM scoped_pending_sales WHERE scope = $1 AND sale_ref = $2", [target, saleRef]);
    return "removed" as const;
  });
}

