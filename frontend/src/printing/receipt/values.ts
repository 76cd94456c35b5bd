// Value rules the offline receipt layouts share: numbers, texts, dates, tax rows.
import { normalizeStateCode } from "../../state/gstStates";
import type { SafeHtml } from "../../state/html";
import type { CompletedSale, InvoiceProfile } from "../../state/types";

export interface ReceiptTaxRow {
  label: "IGST" | "CGST" | "SGST";
  amount: number;
}

/** A value that is not a finite number counts as 0. */
export function receiptNumber(value: unknown): number {
  if (value === null || value === undefined || typeof value === "boolean" || value === "") return 0;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** "Rs. 12.50": two decimals, no grouping. */
export function formatReceiptMoney(value: unknown): string {
  const n = receiptNumber(value);
  const text = (Math.round(n * 100) / 100).toFixed(2);
  return `Rs. ${text === "-0.00" ? "0.00" : text}`;
}

export function receiptText(value: unknown, fallback = "-"): string {
  const text = typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "";
  return text === "" ? fallback : text;
}

/** True for a non-empty text after trimming. */
export function hasText(value: unknown): boolean {
  return receiptText(value, "") !== "";
}

export function receiptBillLabel(sale: Pick<CompletedSale, "billNo" | "reference">): string {
  const bill = receiptText(sale.billNo, "");
  if (bill !== "") return bill;
  return receiptText(sale.reference, "-");
}

function parseTime(value: unknown): Date | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

// Locale formats put narrow or no-break spaces before "PM"; the PDF's standard
// fonts have no such glyph, so they become plain spaces.
const plainSpaces = (text: string) => text.replace(/[\u00a0\u2000-\u200a\u202f\u205f]/g, " ");

export function receiptDate(value: unknown): string {
  const d = parseTime(value);
  return d ? plainSpaces(d.toLocaleDateString(undefined, { day: "2-digit", month: "short", year: "numeric" })) : "-";
}

export function receiptTime(value: unknown): string {
  const d = parseTime(value);
  return d ? plainSpaces(d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })) : "-";
}

/** "03/2026" for 2026-03-31; other date texts formatted alike; unreadable texts shown as they are. */
export function receiptExpiry(value: unknown): string {
  const text = receiptText(value, "");
  if (text === "") return "-";
  const ymd = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const d = ymd ? new Date(Number(ymd[1]), Number(ymd[2]) - 1, Number(ymd[3])) : new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  return d.toLocaleDateString(undefined, { month: "2-digit", year: "numeric" });
}

/** Whole quantities without decimals; else at most two decimals, trailing zeros dropped. */
export function receiptQuantity(value: unknown): string {
  const n = receiptNumber(value);
  if (Number.isInteger(n)) return String(n);
  return n.toFixed(2).replace(/0+$/, "").replace(/\.$/, "");
}

export function rateWithoutTax(rate: unknown, gstRate: unknown): number {
  const r = receiptNumber(rate);
  const g = receiptNumber(gstRate);
  return g > 0 ? (r * 100) / (100 + g) : r;
}

/** An appearance number when it reads as one ("6" counts, "0" gives 0), else the layout default. */
export function appearanceNumber(appearance: Record<string, unknown> | undefined, key: string, fallback: number): number {
  const value = appearance?.[key];
  if (value === null || value === undefined || typeof value === "boolean") return fallback;
  if (typeof value === "string" && value.trim() === "") return fallback;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isFinite(n) ? n : fallback;
}

export function contentFlag(profile: InvoiceProfile, key: string): boolean {
  return profile.content?.[key] === true;
}

/** Supplier state from the store's state code, else the first two characters of its GSTIN. */
export function supplierState(profile: InvoiceProfile): string {
  return normalizeStateCode(profile.store?.stateCode) || normalizeStateCode(String(profile.store?.gstNo ?? "").slice(0, 2));
}

/** IGST between states, else CGST and SGST halves with the odd paisa on SGST. */
export function receiptTaxRows(sale: Pick<CompletedSale, "totals" | "placeOfSupply">, profile: InvoiceProfile): ReceiptTaxRow[] {
  const paise = Math.max(0, Math.round(receiptNumber(sale.totals?.gstAmount) * 100));
  if (paise === 0) return [];
  const supplier = supplierState(profile);
  const supply = normalizeStateCode(sale.placeOfSupply) || supplier;
  if (supplier !== "" && supply !== "" && supplier !== supply) return [{ label: "IGST", amount: paise / 100 }];
  const cgst = Math.floor(paise / 2);
  return [
    { label: "CGST", amount: cgst / 100 },
    { label: "SGST", amount: (paise - cgst) / 100 },
  ];
}

export function taxRowLabel(row: ReceiptTaxRow, profile: InvoiceProfile): string {
  return profile.pricesIncludeGst === true ? `${row.label} (Included)` : row.label;
}

/** Keeps a CSS length or page size from the profile to plain tokens ("76.2mm", "A4 portrait"). */
export function cssToken(value: unknown, fallback: string): string {
  const text = typeof value === "string" ? value.trim() : typeof value === "number" && Number.isFinite(value) ? `${value}mm` : "";
  return /^[A-Za-z0-9.% -]+$/.test(text) ? text : fallback;
}

/** Sub total, discount and the tax rows, when the profile asks for the breakup. */
export function totalsBreakupRows(
  sale: CompletedSale,
  profile: InvoiceProfile,
  taxRows: ReceiptTaxRow[],
  row: (label: string, value: string) => SafeHtml,
): SafeHtml[] {
  if (!contentFlag(profile, "totals_breakup")) return [];
  return [
    row("Sub Total", formatReceiptMoney(sale.totals?.subtotal)),
    row("Discount", formatReceiptMoney(sale.totals?.discountAmount)),
    ...taxRows.map((r) => row(taxRowLabel(r, profile), formatReceiptMoney(r.amount))),
  ];
}
