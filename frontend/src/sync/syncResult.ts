// The result of one upload run and the texts built from it.
import type { ConnectionState } from "../state/types";
import type { FailedSaleItem, SkippedSaleItem, SyncedSaleItem } from "./serverTypes";
import { isClientTimeout, isTenantSessionError, isTenantSuspended } from "./tenantErrors";

export interface SyncRunResult {
  syncedCount: number;
  failedCount: number;
  skippedCount: number;
  syncedItems: SyncedSaleItem[];
  failedItems: FailedSaleItem[];
  skippedItems: SkippedSaleItem[];
  note: string;
  connection: ConnectionState;
}

export const MSG_NEED_SCOPE = "Sign in and select a store before syncing desktop invoices.";
export const MSG_ALL_SYNCED = "Everything is already synced.";
export const MSG_UNREACHABLE = "The server could not be reached. Local offline data remains available.";
export const MSG_STATUS_UNREACHABLE = "The server could not receive the desktop sync status.";
export const MSG_UPLOAD_FAILED = "Desktop sync failed right now. Pending invoices are still queued locally.";
export const MSG_OTHER_STORE = "Queued for a different store, so it was left untouched.";
export const MSG_VOID_FAILED = "The invoice synced, but its void request could not be completed.";
export const MSG_SYNCED_AND_VOIDED = "Invoice synced and voided.";

export function connectionAfterSyncError(error: unknown): ConnectionState {
  if (isTenantSuspended(error)) return "suspended";
  // The client's own time-out is a server that did not answer, not a refusal.
  if (isClientTimeout(error)) return "offline";
  return isTenantSessionError(error) ? "conflict" : "offline";
}

export function errorMessageOr(error: unknown, fallback: string): string {
  return isTenantSessionError(error) ? error.message : fallback;
}

export function emptyResult(note: string, connection: ConnectionState): SyncRunResult {
  return result([], [], [], note, connection);
}

export function result(
  syncedItems: SyncedSaleItem[],
  failedItems: FailedSaleItem[],
  skippedItems: SkippedSaleItem[],
  note: string,
  connection: ConnectionState,
): SyncRunResult {
  return {
    syncedCount: syncedItems.length,
    failedCount: failedItems.length,
    skippedCount: skippedItems.length,
    syncedItems,
    failedItems,
    skippedItems,
    note,
    connection,
  };
}

const trimmedText = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

export function syncItemLabel(item: { invoice_no?: unknown; invoiceNo?: unknown; reference?: unknown }): string {
  return trimmedText(item.invoiceNo) || trimmedText(item.invoice_no) || trimmedText(item.reference) || "Queued invoice";
}

/** Copies a server element with its texts trimmed, empty ones left out, and a default message. */
export function cleanItem<T extends { reference?: unknown; invoice_no?: unknown; synced_at?: unknown; message?: unknown }>(
  item: T,
  defaultMessage: string,
): T {
  const out: Record<string, unknown> = { ...item };
  for (const field of ["reference", "invoice_no", "synced_at"] as const) {
    const value = trimmedText(item[field]);
    if (value) out[field] = value;
    else delete out[field];
  }
  out.message = trimmedText(item.message) || defaultMessage;
  return out as T;
}

export function buildNote(
  synced: SyncedSaleItem[],
  failed: FailedSaleItem[],
  skipped: SkippedSaleItem[],
  storeName: string | null,
): string {
  const parts: string[] = [];
  const store = storeName && storeName.trim() ? storeName.trim() : "the selected store";
  if (synced.length === 1) parts.push(`1 invoice synced to ${store}.`);
  else if (synced.length > 1) parts.push(`${synced.length} invoices synced to ${store}.`);
  if (failed.length === 1) parts.push(`${syncItemLabel(failed[0])} needs attention: ${failed[0].message}`);
  else if (failed.length > 1)
    parts.push(`${failed.length} invoices still need attention. First: ${syncItemLabel(failed[0])} - ${failed[0].message}`);
  if (skipped.length === 1) parts.push(`${syncItemLabel(skipped[0])} was skipped: ${skipped[0].message}`);
  else if (skipped.length > 1)
    parts.push(`${skipped.length} queued invoices were left untouched. First: ${syncItemLabel(skipped[0])} - ${skipped[0].message}`);
  return parts.join(" ") || MSG_ALL_SYNCED;
}
