// Batch order, expiry on the tenant's calendar day, price sets, stock and tracking modes.
import { toFiniteNumber } from "./money";
import type { CatalogProduct, ProductBatch } from "./types";

const idCollator = new Intl.Collator("en", { numeric: true });

const digitsOnlyId = /^\d{1,15}$/;

function dateKey(value: unknown): number {
  if (typeof value !== "string" || value === "") return Number.MAX_SAFE_INTEGER;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : Number.MAX_SAFE_INTEGER;
}

type FifoBatch = Pick<ProductBatch, "id" | "expiryDate"> & { receivedAt?: string | null };

/** A new list: earliest expiry first, then earliest received, then id in numeric text order; undated last. */
export function sortBatchesFifo<T extends FifoBatch>(batches: readonly T[]): T[] {
  const keyed = batches.map((batch) => ({
    batch,
    expiry: dateKey(batch.expiryDate),
    received: dateKey(batch.receivedAt),
    id: String(batch.id ?? ""),
    num: typeof batch.id === "number" ? batch.id : digitsOnlyId.test(String(batch.id ?? "")) ? Number(batch.id) : Number.NaN,
  }));
  keyed.sort((a, b) => {
    if (a.expiry !== b.expiry) return a.expiry < b.expiry ? -1 : 1;
    if (a.received !== b.received) return a.received < b.received ? -1 : 1;
    // Inventory row ids are integers; comparing them as numbers gives the numeric collation order cheaply.
    if (a.num === a.num && b.num === b.num && a.num !== b.num) return a.num < b.num ? -1 : 1;
    if (a.id === b.id) return 0;
    return idCollator.compare(a.id, b.id);
  });
  return keyed.map((k) => k.batch);
}

const dayFormats = new Map<string, Intl.DateTimeFormat | null>();

function dayFormat(timeZone: string): Intl.DateTimeFormat | null {
  let f = dayFormats.get(timeZone);
  if (f === undefined) {
    try {
      f = new Intl.DateTimeFormat("en-US", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" });
    } catch {
      f = null;
    }
    dayFormats.set(timeZone, f);
  }
  return f;
}

// The last answer, by zone and whole second (a day never turns inside a
// second): a render asks once per listed product, each asking the formatter.
let lastDay: { zone: unknown; second: number; day: string } | null = null;

/** Today's date ("YYYY-MM-DD") in the tenant's time zone; the UTC date when the zone is not accepted. */
export function tenantToday(timeZone: string | null | undefined, now: Date = new Date()): string {
  const second = Math.floor(now.getTime() / 1000);
  if (lastDay && lastDay.zone === timeZone && lastDay.second === second) return lastDay.day;
  const day = dayIn(timeZone, now);
  lastDay = { zone: timeZone, second, day };
  return day;
}

function dayIn(timeZone: string | null | undefined, now: Date): string {
  const f = typeof timeZone === "string" && timeZone !== "" ? dayFormat(timeZone) : null;
  if (f) {
    let year = "";
    let month = "";
    let day = "";
    for (const part of f.formatToParts(now)) {
      if (part.type === "year") year = part.value;
      else if (part.type === "month") month = part.value;
      else if (part.type === "day") day = part.value;
    }
    if (year && month && day) return `${year}-${month}-${day}`;
  }
  return now.toISOString().slice(0, 10);
}

const isoDay = /^\d{4}-\d{2}-\d{2}$/;

/** Expired only for a plain "YYYY-MM-DD" before `today`; a batch expiring today still sells. */
export function isExpiredDate(date: unknown, today: string): boolean {
  // The comparison first: it rules out almost every batch before the pattern is tried.
  return typeof date === "string" && date < today && isoDay.test(date);
}

function packSize(value: unknown): number {
  return Math.max(1, toFiniteNumber(value, 1));
}

export function hasMultiplePriceSets(batches: readonly Partial<ProductBatch>[]): boolean {
  let first: string | null = null;
  for (const b of batches) {
    const key = [
      toFiniteNumber(b.mrp).toFixed(4),
      toFiniteNumber(b.sellingPrice).toFixed(4),
      toFiniteNumber(b.gstPercent).toFixed(4),
      String(packSize(b.packQty)),
    ].join("|");
    if (first === null) first = key;
    else if (key !== first) return true;
  }
  return false;
}

function isFiniteNumber(v: unknown): boolean {
  return typeof v === "number" && Number.isFinite(v);
}

function isPositiveInteger(v: unknown): boolean {
  return typeof v === "number" && Number.isInteger(v) && v >= 1;
}

/** A catalog cached before batches carried these fields is rebuilt rather than used. */
export function hasOutdatedCatalogShape(catalog: readonly CatalogProduct[]): boolean {
  for (const product of catalog) {
    for (const batch of product.batches ?? []) {
      if (typeof batch.receivedAt !== "string") return true;
      if (!isPositiveInteger(batch.packQty)) return true;
      if (!isFiniteNumber(batch.gstPercent) || !isFiniteNumber(batch.purchasePrice)) return true;
    }
    if (product.stockTrackingMode === "serial") {
      for (const unit of product.musical?.availableSerialUnits ?? []) {
        if (!isPositiveInteger(unit.inventoryId)) return true;
      }
    }
  }
  return false;
}

export interface SerialLine {
  serialUnitIds?: readonly unknown[] | null;
  serialUnitId?: unknown;
}

export interface ReservingSale {
  status?: string;
  storeId?: number | null;
  voidRequested?: boolean;
  voidedAt?: string | null;
  lines?: readonly SerialLine[] | null;
}

/** Positive integer serial ids of a line: its list, else its single id. */
export function lineSerialUnitIds(line: SerialLine): number[] {
  const raw = Array.isArray(line.serialUnitIds)
    ? line.serialUnitIds
    : line.serialUnitId !== null && line.serialUnitId !== undefined
      ? [line.serialUnitId]
      : [];
  const out: number[] = [];
  for (const v of raw) {
    const n = Number(v);
    if (Number.isInteger(n) && n > 0) out.push(n);
  }
  return out;
}

export function collectReservedSerialUnitIds(input: {
  storeId: number | null;
  completedSales: readonly ReservingSale[];
  draftLineGroups: readonly (readonly SerialLine[])[];
  currentLines: readonly SerialLine[];
}): Set<number> {
  const ids = new Set<number>();
  const addLines = (lines: readonly SerialLine[] | null | undefined) => {
    for (const line of lines ?? []) for (const id of lineSerialUnitIds(line)) ids.add(id);
  };
  for (const sale of input.completedSales) {
    const open = sale.status !== "synced" || sale.voidRequested === true;
    if (open && !sale.voidedAt && sale.storeId === input.storeId) addLines(sale.lines);
  }
  for (const group of input.draftLineGroups) addLines(group);
  addLines(input.currentLines);
  return ids;
}

type TrackedProduct = Pick<CatalogProduct, "stockTrackingMode">;

export function isBatchTracked(product: TrackedProduct): boolean {
  return (product.stockTrackingMode ?? "batch_expiry") === "batch_expiry";
}

export function isSerialTracked(product: TrackedProduct): boolean {
  return product.stockTrackingMode === "serial";
}

export function productStockQuantity(product: Pick<CatalogProduct, "stockTrackingMode" | "batches" | "musical">): number {
  if (isSerialTracked(product)) return product.musical?.availableSerialUnits?.length ?? 0;
  let sum = 0;
  for (const b of product.batches ?? []) sum += toFiniteNumber(b.availableQty);
  return sum;
}

export function isPharmacyMode(industry: unknown, catalog: readonly TrackedProduct[]): boolean {
  return industry === "pharmacy" || catalog.some(isBatchTracked);
}

export interface FifoTake<T> {
  batch: T;
  take: number;
}

/**
 * Units to take from each batch in FIFO order, skipping expired and exhausted batches.
 * `used` gives the quantity other cart lines already hold of a batch.
 */
export function planFifoAllocation<T extends FifoBatch & Pick<ProductBatch, "availableQty">>(
  batches: readonly T[],
  quantity: number,
  today: string,
  used: (batchId: T["id"]) => number = () => 0,
): { takes: FifoTake<T>[]; allocated: number } {
  let remaining = Math.max(0, toFiniteNumber(quantity));
  const takes: FifoTake<T>[] = [];
  let allocated = 0;
  for (const batch of sortBatchesFifo(batches)) {
    if (remaining <= 0) break;
    const free = Math.max(0, toFiniteNumber(batch.availableQty) - used(batch.id));
    if (free <= 0 || isExpiredDate(batch.expiryDate, today)) continue;
    const take = Math.min(free, remaining);
    takes.push({ batch, take });
    allocated += take;
    remaining -= take;
  }
  return { takes, allocated };
}
