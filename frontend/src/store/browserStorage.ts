// localStorage helpers of the browser preview.
import { MSG_BROWSER_UNAVAILABLE, MSG_BROWSER_WRITE, wrapStorageError, StorageError } from "./errors";

export const BROWSER_KEYS = {
  drafts: "talvex.desktop.drafts.v1",
  activeDraftKey: "talvex.desktop.activeDraftKey.v1",
  draftOrder: "talvex.desktop.draftOrder.v1",
  pendingSales: "talvex.desktop.pendingSales.v1",
  invoiceSequences: "talvex.desktop.invoiceSequences.v1",
  customers: "talvex.desktop.customers.v1",
  doctors: "talvex.desktop.doctors.v1",
  catalog: "talvex.desktop.catalog.v1",
  masterCache: "talvex.desktop.masterCache.v2",
  masterBootstrap: "talvex.desktop.masterBootstrap.v2",
  salesReturns: "talvex.desktop.salesReturns.v1",
} as const;

export function hasLocalStorage(): boolean {
  try {
    return typeof window !== "undefined" && !!window.localStorage;
  } catch {
    return false;
  }
}

/** The stored text, or null when absent or when there is no localStorage. */
export function readText(key: string): string | null {
  if (!hasLocalStorage()) return null;
  return window.localStorage.getItem(key);
}

/** Writes the text; a browser without localStorage or a full one fails loudly. */
export function writeText(key: string, value: string): void {
  if (!hasLocalStorage()) throw new StorageError(MSG_BROWSER_UNAVAILABLE);
  try {
    window.localStorage.setItem(key, value);
  } catch (error) {
    throw wrapStorageError(MSG_BROWSER_WRITE, error);
  }
}

export function removeText(key: string): void {
  if (!hasLocalStorage()) throw new StorageError(MSG_BROWSER_UNAVAILABLE);
  try {
    window.localStorage.removeItem(key);
  } catch (error) {
    throw wrapStorageError(MSG_BROWSER_WRITE, error);
  }
}

export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
}
