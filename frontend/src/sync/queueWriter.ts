// Writes a run's answers into the queued sales as they are stored at that
// moment: each read and write is one task of the store's serial queue, so a
// void request, a correction or a discard made during the upload stays.
import type { PendingSaleRecord } from "../store/records";
import type { SaleRowUpdate, SyncStore } from "./ports";

export type RowChange = (stored: PendingSaleRecord) => SaleRowUpdate | null;

/** Applies the changes; returns the references that were written. */
export async function mergeQueuedSales(
  store: SyncStore,
  scope: string,
  changes: ReadonlyMap<string, RowChange>,
): Promise<Set<string>> {
  const written = new Set<string>();
  for (const [saleRef, change] of changes) {
    if (await store.mergeCompletedSale(saleRef, scope, change)) written.add(saleRef);
  }
  return written;
}
