// Date and time texts in the machine's locale and time zone.
// A plain "YYYY-MM-DD" is a calendar day and is shown as written, whatever the zone.

const plainDay = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The date a value stands for, or null when it cannot be read. */
export function parseDateValue(value: unknown): Date | null {
  if (value === null || value === undefined || value === "") return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === "string") {
    const m = plainDay.exec(value.trim());
    if (m) {
      const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
      return Number.isNaN(d.getTime()) ? null : d;
    }
  }
  if (typeof value !== "string" && typeof value !== "number") return null;
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export function formatDateTime(value: unknown): string {
  const d = parseDateValue(value);
  if (!d) return "-";
  return d.toLocaleString(undefined, {
    year: "numeric",
    month: "short",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
}

/** "MM/YY". */
export function formatExpiry(value: unknown): string {
  const d = parseDateValue(value);
  if (!d) return "-";
  return `${pad2(d.getMonth() + 1)}/${String(d.getFullYear() % 100).padStart(2, "0")}`;
}

/** "MM/YYYY". */
export function formatMonthYear(value: unknown): string {
  const d = parseDateValue(value);
  if (!d) return "-";
  return `${pad2(d.getMonth() + 1)}/${d.getFullYear()}`;
}

/** The local calendar day of a date value as "YYYY-MM-DD"; empty text when unreadable. */
export function toIsoDate(value: unknown): string {
  const d = parseDateValue(value);
  if (!d) return "";
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function isoDateOrNull(value: unknown): string | null {
  const d = parseDateValue(value);
  return d ? toIsoDate(d) : null;
}

export function formatDisplayDate(value: unknown): string {
  const d = parseDateValue(value);
  if (!d) return value === null || value === undefined ? "" : String(value);
  return d.toLocaleDateString(undefined, { day: "2-digit", month: "short", year: "numeric" });
}

/** The current instant as stored: ISO 8601 in UTC with milliseconds. */
export function nowIsoText(now: Date = new Date()): string {
  return now.toISOString();
}
