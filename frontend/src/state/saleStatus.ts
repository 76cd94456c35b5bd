// What a queued sale's stored status means for the cashier.
import type { CompletedSale, PendingSaleStatus } from "./types";

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/**
 * The sale needs attention because its last upload, or the void sent with it,
 * failed. A void the cashier requested after a failure, with no failure since,
 * waits as a pending void instead. Counted and labelled as "Sync Failed".
 */
export function isSyncFailedSale(status: PendingSaleStatus | string, payload: Partial<CompletedSale> | null | undefined): boolean {
  if (status !== "failed" || trimmed(payload?.voidedAt)) return false;
  return !payload?.voidRequested || trimmed(payload?.syncError) !== "";
}
