// The text that keys everything cached or queued for one store of one tenant.
import type { StoreScope } from "./types";

export function buildStoreScope(baseUrl: string, storeId: number | string): StoreScope {
  const base = String(baseUrl ?? "").trim().replace(/\/+$/, "").toLowerCase();
  return `${base}|store:${String(storeId)}`;
}
