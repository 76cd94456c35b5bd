// Record ids that go into request paths: only positive safe integers, so a
// value from the server or the page can never add a segment or a query.
import { DesktopTenantSessionError } from "./errors";

/** The id as a number, or null when it is not a positive safe integer. */
export function positiveSafeId(value: unknown): number | null {
  const id = typeof value === "string" && /^\d+$/.test(value.trim()) ? Number(value.trim()) : value;
  return typeof id === "number" && Number.isSafeInteger(id) && id > 0 ? id : null;
}

/** The id as a path segment; refused before any request is made. */
export function pathId(value: unknown, what = "record"): string {
  const id = positiveSafeId(value);
  if (id === null) throw new DesktopTenantSessionError(`The ${what} id is not valid, so nothing was sent.`, 400, null);
  return encodeURIComponent(String(id));
}

/** A fresh key for one write; the same key goes with every retry of that write. */
export function newIdempotencyKey(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const bytes = new Uint8Array(16);
  c!.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
