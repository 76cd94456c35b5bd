import { createHash, randomBytes } from 'node:crypto';

export const TENANT_TIME_ZONE = 'Asia/Kolkata';

export function nowIso() {
  return new Date().toISOString();
}

/** Calendar date (YYYY-MM-DD) of an instant in the tenant's time zone. */
export function tenantDate(instant = new Date(), timeZone = TENANT_TIME_ZONE) {
  const d = instant instanceof Date ? instant : new Date(instant);
  if (Number.isNaN(d.getTime())) return '';
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone, year: 'numeric', month: '2-digit', day: '2-digit',
  }).formatToParts(d);
  const get = (t) => parts.find((p) => p.type === t).value;
  return `${get('year')}-${get('month')}-${get('day')}`;
}

/** Today in the tenant's zone shifted by whole days, as YYYY-MM-DD. */
export function dayOffset(days, base = new Date()) {
  const today = tenantDate(base);
  const [y, m, d] = today.split('-').map(Number);
  const shifted = new Date(Date.UTC(y, m - 1, d + days));
  return shifted.toISOString().slice(0, 10);
}

export function isoDaysAgo(days) {
  return new Date(Date.now() - days * 86400000).toISOString();
}

/** "01 Apr 2025, 03:29 PM" in the tenant's zone (a zone the platform does not know gives the default). */
export function dateTimeLabel(iso, timeZone = TENANT_TIME_ZONE) {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return String(iso);
  const options = { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', hour12: true };
  let format;
  try {
    format = new Intl.DateTimeFormat('en-IN', { ...options, timeZone: timeZone || TENANT_TIME_ZONE });
  } catch {
    format = new Intl.DateTimeFormat('en-IN', { ...options, timeZone: TENANT_TIME_ZONE });
  }
  return format.format(d).replace(/\b(am|pm)$/i, (m) => m.toUpperCase());
}

/** The tenant's own time zone setting, else the default one. */
export function tenantZone(tenant) {
  const zone = tenant?.settings?.timezone;
  return typeof zone === 'string' && zone.trim() ? zone.trim() : TENANT_TIME_ZONE;
}

export function dateLabel(ymd) {
  if (!ymd) return '';
  const d = new Date(`${ymd}T00:00:00Z`);
  if (Number.isNaN(d.getTime())) return String(ymd);
  return new Intl.DateTimeFormat('en-IN', { timeZone: 'UTC', day: '2-digit', month: 'short', year: 'numeric' }).format(d);
}

/** Indian financial year (April to March) of a tenant date, e.g. "2025-26". */
export function financialYear(ymd = tenantDate()) {
  const [y, m] = ymd.split('-').map(Number);
  const start = m >= 4 ? y : y - 1;
  return `${start}-${String((start + 1) % 100).padStart(2, '0')}`;
}

export function sha256Hex(text) {
  return createHash('sha256').update(String(text)).digest('hex');
}

export function newToken() {
  return randomBytes(24).toString('hex');
}

export function pairingCode() {
  return String(100000 + (randomBytes(4).readUInt32BE(0) % 900000));
}

export function roundMoney(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  return Math.round((n + Number.EPSILON) * 100) / 100;
}

export function num(value, fallback = 0) {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

export function text(value) {
  return typeof value === 'string' ? value.trim() : '';
}

export function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function escapeHtml(value) {
  return String(value ?? '')
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;');
}

export function formatInr(value) {
  return `₹${roundMoney(value).toFixed(2)}`;
}

export function pad5(n) {
  return String(n).padStart(5, '0');
}

export function positiveInt(value) {
  const n = Number(value);
  return Number.isSafeInteger(n) && n > 0 ? n : 0;
}

export function nonNegativeInt(value, fallback = 0) {
  if (value === undefined || value === null || value === '') return fallback;
  const n = Number(value);
  return Number.isSafeInteger(n) && n >= 0 ? n : -1;
}

export function escapeRegExp(value) {
  return String(value).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
