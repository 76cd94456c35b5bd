// The master cache of the store this register last worked in, asked for by the
// page's first script: reading a large cache takes longer than loading the rest
// of the page, so the two run side by side. The read is only a guess at the
// scope: start-up takes it only when the server (or the approved snapshot)
// names that very scope, and otherwise reads again.
import { isDesktop } from "../platform/bridge";
import { buildStoreScope } from "../state/storeScope";
import { loadMasterCacheFromHost } from "../store/hostCommand";
import type { MasterCacheSnapshot } from "../store/masterTypes";
import { positiveSafeId } from "./pathIds";
import { APPROVED_BOOTSTRAP_KEY, defaultStorage, readItem, type KeyValueStorage } from "./records";

export interface EarlyCacheRead {
  scope: string;
  cache: Promise<MasterCacheSnapshot | null>;
}

let pending: EarlyCacheRead | null = null;

/** The scope of the approved snapshot in local storage, or null. */
export function lastApprovedScope(storage: KeyValueStorage | null): string | null {
  const text = readItem(storage, APPROVED_BOOTSTRAP_KEY);
  if (text === null) return null;
  let snapshot: unknown;
  try {
    snapshot = JSON.parse(text);
  } catch {
    return null;
  }
  if (!snapshot || typeof snapshot !== "object") return null;
  const { baseUrl, payload } = snapshot as { baseUrl?: unknown; payload?: { selected_store?: { id?: unknown } | null } | null };
  const storeId = positiveSafeId(payload?.selected_store?.id);
  if (typeof baseUrl !== "string" || baseUrl.trim() === "" || storeId === null) return null;
  return buildStoreScope(baseUrl, storeId);
}

/** Starts the read in the desktop program when a register was approved here before. */
export function startEarlyCacheRead(
  storage: KeyValueStorage | null = defaultStorage(),
  load: (scope: string) => Promise<MasterCacheSnapshot | null> = loadMasterCacheFromHost,
  desktop: () => boolean = isDesktop,
): void {
  if (!desktop()) return;
  const scope = lastApprovedScope(storage);
  if (scope === null) return;
  const cache = load(scope);
  // A failure is met where the read is used.
  cache.catch(() => undefined);
  pending = { scope, cache };
}

/** The early read, once: for `scope` only; any other scope drops it. */
export function takeEarlyCacheRead(scope: string): Promise<MasterCacheSnapshot | null> | null {
  const read = pending;
  pending = null;
  return read !== null && read.scope === scope ? read.cache : null;
}

/** Nobody will take it (no session, say): its snapshot is not kept. */
export function dropEarlyCacheRead(): void {
  pending = null;
}
