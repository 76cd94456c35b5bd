// Giving back a reserved bill number whose sale could not be stored, as long as
// no later number was issued since: the sequence then has no gap and no reuse.
import { BROWSER_KEYS } from "../store/browserStorage";
import type { DesktopLocalStore } from "../store/localStore";

export interface ReservedNumber {
  scope: string;
  registerId: number | string;
  financialYear: string;
  billNo: string;
}

// The local store keeps the next number to issue under this key.
function sequenceKey(n: ReservedNumber): string {
  return `invoice-sequence:${String(n.registerId)}:${n.financialYear}:${n.scope}`;
}

function numberOf(billNo: string): number | null {
  const match = /\/(\d+)$/.exec(billNo.trim());
  const n = match ? Number(match[1]) : Number.NaN;
  return Number.isSafeInteger(n) && n >= 1 ? n : null;
}

/** True when the number was given back; false when a later one was issued or it cannot be read. */
export async function releaseInvoiceNumber(store: DesktopLocalStore, reserved: ReservedNumber): Promise<boolean> {
  const n = numberOf(reserved.billNo);
  if (n === null) return false;
  const key = sequenceKey(reserved);
  const db = await store.getDb();
  return store.runSerialized(async () => {
    if (!db) {
      const text = window.localStorage.getItem(BROWSER_KEYS.invoiceSequences);
      if (text === null) return false;
      const sequences = JSON.parse(text) as Record<string, unknown>;
      if (Math.floor(Number(sequences[key])) !== n + 1) return false;
      window.localStorage.setItem(BROWSER_KEYS.invoiceSequences, JSON.stringify({ ...sequences, [key]: n }));
      return true;
    }
    const result = await db.execute(
      "UPDATE app_meta SET value = CAST($2 AS TEXT), updated_at = $3 " +
        "WHERE key = $1 AND CAST(CAST(value AS REAL) AS INTEGER) = $4",
      [key, n, new Date().toISOString(), n + 1],
    );
    return result.rowsAffected > 0;
  });
}
