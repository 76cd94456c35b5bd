// The register's local invoice-number sequence, one per register, financial
// year and operational scope. The stored value is the next number to issue.
import { BROWSER_KEYS, readText, writeJson } from "./browserStorage";
import { StorageError } from "./errors";
import type { DesktopLocalStore } from "./localStore";
import { nowIso } from "./records";

const MSG_RECONCILE_SCOPE = "A tenant and store must be selected before reconciling invoice numbers.";
const MSG_RESERVE_SCOPE = "A tenant and store must be selected before reserving invoice numbers.";
const MSG_DAMAGED = "The local invoice sequence is damaged. Reconnect this register before billing.";
const MSG_MISSING = "The local invoice sequence is missing. Reconnect this register before billing.";

function keyFor(registerId: unknown, financialYear: string, scope: string): string {
  return `invoice-sequence:${String(registerId)}:${financialYear}:${scope}`;
}

function sequenceKey(store: DesktopLocalStore, registerId: unknown, financialYear: string): string | null {
  const scope = store.activeOperationalScope;
  return scope ? keyFor(registerId, financialYear, scope) : null;
}

/** max(1, floor(value)); missing, non-numeric or zero counts as 1. */
export function normalizeServerNext(value: unknown): number {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) && n > 0 ? n : 1;
}

export function formatBillNumber(prefix: string, financialYear: string, number: number): string {
  return `${prefix.trim().toUpperCase()}/${financialYear}/${String(number).padStart(5, "0")}`;
}

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

/** The highest number used by a queued bill of this prefix and year, plus one; at least 1. */
function nextAfterQueued(billNos: readonly unknown[], prefix: string, financialYear: string): number {
  const pattern = new RegExp(
    `^${escapePattern(prefix.trim().toUpperCase())}/${escapePattern(financialYear)}/(\\d+)$`,
    "i",
  );
  let next = 1;
  for (const billNo of billNos) {
    if (typeof billNo !== "string") continue;
    const match = pattern.exec(billNo.trim());
    if (match) next = Math.max(next, Number(match[1]) + 1);
  }
  return next;
}

// The stored text read as a number and floored, in SQL; CAST of text that is
// not a number gives 0.
const STORED_NUMBER = "CAST(CAST(value AS REAL) AS INTEGER)";

export async function reconcileInvoiceSequence(
  store: DesktopLocalStore,
  registerId: unknown,
  prefix: string,
  financialYear: string,
  serverNextNumber: unknown,
): Promise<number> {
  const key = sequenceKey(store, registerId, financialYear);
  if (!key) throw new StorageError(MSG_RECONCILE_SCOPE);
  const scope = store.activeOperationalScope;
  const queued = await store.loadCompletedSales(scope);
  const floor = Math.max(
    normalizeServerNext(serverNextNumber),
    nextAfterQueued(queued.map((record) => record.payload?.billNo), prefix, financialYear),
  );
  const db = await store.getDb();
  if (!db) {
    const sequences = readSequences() ?? {};
    const stored = Math.floor(Number(sequences[key]));
    const next = Math.max(floor, Number.isFinite(stored) && stored > 0 ? stored : 1);
    writeJson(BROWSER_KEYS.invoiceSequences, { ...sequences, [key]: next });
    return next;
  }
  // One statement, so a reservation from another window or process between our
  // read and write cannot be undone: the stored number only ever grows.
  const rows = await store.runSerialized(() =>
    db.select<{ next_number: unknown }>(
      "INSERT INTO app_meta (key, value, updated_at) VALUES ($1, CAST(CAST($2 AS INTEGER) AS TEXT), $3) " +
        "ON CONFLICT(key) DO UPDATE SET value = CAST(max(CAST(excluded.value AS INTEGER), " +
        `CASE WHEN ${STORED_NUMBER} > 0 THEN ${STORED_NUMBER} ELSE 1 END) AS TEXT), ` +
        "updated_at = excluded.updated_at RETURNING CAST(value AS INTEGER) AS next_number",
      [key, floor, nowIso()],
      true,
    ),
  );
  const next = Number(rows[0]?.next_number);
  if (!Number.isSafeInteger(next)) throw new StorageError(MSG_MISSING);
  return next;
}

export async function reserveInvoiceNumber(
  store: DesktopLocalStore,
  registerId: unknown,
  prefix: string,
  financialYear: string,
  serverNextNumber: unknown,
): Promise<string> {
  const key = sequenceKey(store, registerId, financialYear);
  if (!key) throw new StorageError(MSG_RESERVE_SCOPE);
  const serverNext = normalizeServerNext(serverNextNumber);
  const db = await store.getDb();
  if (!db) {
    const [sequences, stored] = storedBrowserNumber(key);
    const n = Math.max(serverNext, stored);
    writeJson(BROWSER_KEYS.invoiceSequences, { ...sequences, [key]: n + 1 });
    return formatBillNumber(prefix, financialYear, n);
  }
  // Read and advance in one statement: two windows or programs on the same
  // file can never be handed the same number. No row comes back when the
  // sequence is missing or unusable, and then nothing is written.
  const rows = await store.runSerialized(() =>
    db.select<{ reserved_number: unknown }>(
      `UPDATE app_meta SET value = CAST(max(CAST($2 AS INTEGER), ${STORED_NUMBER}) + 1 AS TEXT), updated_at = $3 ` +
        `WHERE key = $1 AND ${STORED_NUMBER} >= 1 RETURNING CAST(value AS INTEGER) - 1 AS reserved_number`,
      [key, serverNext, nowIso()],
      true,
    ),
  );
  const reserved = Number(rows[0]?.reserved_number);
  if (!Number.isSafeInteger(reserved) || reserved < 1) throw new StorageError(MSG_MISSING);
  return formatBillNumber(prefix, financialYear, reserved);
}

/** Where a numbered bill takes its number from: the register's sequence for the year. */
export interface NumberClaim {
  registerId: number | string;
  financialYear: string;
  /** The number the bill carries. */
  number: number;
}

/**
 * The number the next bill would get, without taking it: max(1, server next,
 * stored). The number is taken only by storing the bill that carries it
 * (`queueCompletedSale` with a claim), so a crash in between uses up nothing.
 * Fails like a reservation when the sequence is missing or damaged.
 */
export async function peekInvoiceNumber(
  store: DesktopLocalStore,
  registerId: unknown,
  financialYear: string,
  serverNextNumber: unknown,
): Promise<number> {
  const key = sequenceKey(store, registerId, financialYear);
  if (!key) throw new StorageError(MSG_RESERVE_SCOPE);
  const serverNext = normalizeServerNext(serverNextNumber);
  const db = await store.getDb();
  if (!db) return Math.max(serverNext, storedBrowserNumber(key)[1]);
  const rows = await db.select<{ stored: unknown }>(`SELECT ${STORED_NUMBER} AS stored FROM app_meta WHERE key = $1`, [key]);
  const stored = rows.length > 0 ? Number(rows[0]?.stored) : Number.NaN;
  if (!Number.isSafeInteger(stored) || stored < 1) throw new StorageError(MSG_MISSING);
  return Math.max(serverNext, stored);
}

/** Moves the sequence past a number a stored bill now carries; never lowers it. */
export async function advancePastClaim(store: DesktopLocalStore, claim: NumberClaim, scope: string): Promise<void> {
  const key = keyFor(claim.registerId, claim.financialYear, scope);
  const db = await store.getDb();
  if (!db) {
    const sequences = readSequences();
    if (sequences === null) return;
    const stored = Math.floor(Number(sequences[key]));
    if (Number.isSafeInteger(stored) && stored > claim.number) return;
    writeJson(BROWSER_KEYS.invoiceSequences, { ...sequences, [key]: claim.number + 1 });
    return;
  }
  await db.execute(
    `UPDATE app_meta SET value = CAST(max(${STORED_NUMBER}, CAST($2 AS INTEGER)) AS TEXT), updated_at = $3 WHERE key = $1`,
    [key, claim.number + 1, nowIso()],
  );
}

export async function hasInvoiceSequence(
  store: DesktopLocalStore,
  registerId: unknown,
  financialYear: string,
): Promise<boolean> {
  const key = sequenceKey(store, registerId, financialYear);
  if (!key) return false;
  const db = await store.getDb();
  let value: unknown;
  if (!db) {
    value = readSequences()?.[key];
  } else {
    const rows = await db.select<{ value: unknown }>("SELECT value FROM app_meta WHERE key = $1 LIMIT 1", [key]);
    value = rows[0]?.value;
  }
  if (value === undefined || value === null || value === "") return false;
  const n = Number(value);
  return Number.isInteger(n) && n > 0;
}

/** The browser path's sequences and the stored number under `key`; fails when damaged or missing. */
function storedBrowserNumber(key: string): [Record<string, unknown>, number] {
  const sequences = readSequences();
  if (sequences === null) throw new StorageError(MSG_DAMAGED);
  const stored = Math.floor(Number(sequences[key]));
  if (!Number.isSafeInteger(stored) || stored < 1) throw new StorageError(MSG_MISSING);
  return [sequences, stored];
}

/** The stored sequences object; {} when absent, null when unreadable. */
function readSequences(): Record<string, unknown> | null {
  const text = readText(BROWSER_KEYS.invoiceSequences);
  if (text === null) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}
