// The held session list, read defensively from whatever the server or the
// cache gave, and the pure rules over it: usable session, selection, counts.
import type { AppVariables } from "../state/appVariables";
import { tenantToday } from "../state/batches";
import { cashSessionsKeyPrefix } from "../state/constants";
import { roundMoney, toFiniteNumber } from "../state/money";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { positiveSafeId } from "../tenant/pathIds";
import type { CashMovement, CashSession, CashSessionList, Denominations, OnlineTotals } from "./types";

type Loose = Record<string, unknown>;

const isObject = (value: unknown): value is Loose => value !== null && typeof value === "object" && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");
const textOrNull = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const amount = (value: unknown): number => roundMoney(toFiniteNumber(value));
const amountOrNull = (value: unknown): number | null =>
  value === null || value === undefined || value === "" || !Number.isFinite(Number(value)) ? null : roundMoney(Number(value));

function onlineTotals(value: unknown): OnlineTotals | null {
  if (!isObject(value)) return null;
  return { card: amount(value.card), upi: amount(value.upi) };
}

function denominationCounts(value: unknown): Denominations | null {
  if (!isObject(value)) return null;
  const out: Denominations = {};
  for (const [key, count] of Object.entries(value)) out[key] = Math.max(0, Math.floor(toFiniteNumber(count)));
  return out;
}

function movement(value: unknown): CashMovement | null {
  if (!isObject(value)) return null;
  return {
    type: value.type === "out" ? "out" : "in",
    amount: amount(value.amount),
    note: textOrNull(value.note),
    created_at: textOrNull(value.created_at),
  };
}

/** A session with an id fit for a request path, else null. */
export function normalizeCashSession(value: unknown): CashSession | null {
  if (!isObject(value)) return null;
  const id = positiveSafeId(value.id);
  if (id === null) return null;
  const metrics = isObject(value.metrics) ? value.metrics : {};
  return {
    id,
    session_no: text(value.session_no),
    session_date: text(value.session_date),
    status: text(value.status),
    user_name: textOrNull(value.user_name),
    opened_at: textOrNull(value.opened_at),
    closed_at: textOrNull(value.closed_at),
    opening_cash: amount(value.opening_cash),
    counted_closing_cash: amountOrNull(value.counted_closing_cash),
    discrepancy_amount: amountOrNull(value.discrepancy_amount),
    online_totals: onlineTotals(value.online_totals),
    closing_denominations: denominationCounts(value.closing_denominations),
    metrics: {
      total_sales: amount(metrics.total_sales),
      invoice_count: Math.max(0, Math.floor(toFiniteNumber(metrics.invoice_count))),
      cash_sales: amount(metrics.cash_sales),
      cash_in: amount(metrics.cash_in),
      cash_out: amount(metrics.cash_out),
      expected_cash: amount(metrics.expected_cash),
    },
    payment_summary: (Array.isArray(value.payment_summary) ? value.payment_summary : [])
      .filter(isObject)
      .map((row) => ({ label: text(row.label), amount: amount(row.amount) })),
    movements: (Array.isArray(value.movements) ? value.movements : []).map(movement).filter((m): m is CashMovement => m !== null),
  };
}

export const MSG_INVALID_CASH_LIST = "The server returned an invalid cash-session list.";

/** The list answer (or cached text's value); throws when it is not a list at all. */
export function normalizeCashSessionList(value: unknown): CashSessionList {
  if (!isObject(value) || !Array.isArray(value.sessions)) throw new Error(MSG_INVALID_CASH_LIST);
  const denominations = (Array.isArray(value.denominations) ? value.denominations : [])
    .map((d) => Number(d))
    .filter((d) => Number.isFinite(d) && d > 0);
  return {
    current: normalizeCashSession(value.current),
    sessions: value.sessions.map(normalizeCashSession).filter((s): s is CashSession => s !== null),
    denominations: [...new Set(denominations)],
  };
}

export function heldList(vars: Pick<AppVariables, "cashSessionState">): CashSessionList | null {
  return (vars.cashSessionState as CashSessionList | null) ?? null;
}

export function cashSessionCacheKey(scope: string | null | undefined): string | null {
  return scope ? `${cashSessionsKeyPrefix}.${encodeURIComponent(scope)}` : null;
}

type UsableVars = Pick<AppVariables, "cashSessionState" | "cashSessionDailyCloseRequired" | "tenantTimeZone">;

export function isOpen(session: CashSession | null | undefined): boolean {
  return Boolean(session && session.status === "open");
}

/** An open session dated before today while the tenant wants each day closed. */
export function isStaleOpenSession(vars: UsableVars, now: Date = new Date()): boolean {
  const current = heldList(vars)?.current;
  return Boolean(current && isOpen(current) && vars.cashSessionDailyCloseRequired && current.session_date !== tenantToday(vars.tenantTimeZone, now));
}

export function hasUsableCashSession(vars: UsableVars, now: Date = new Date()): boolean {
  return isOpen(heldList(vars)?.current) && !isStaleOpenSession(vars, now);
}

export function findCashSession(vars: Pick<AppVariables, "cashSessionState">, id: unknown): CashSession | null {
  const wanted = positiveSafeId(id);
  const list = heldList(vars);
  if (wanted === null || !list) return null;
  return list.sessions.find((s) => s.id === wanted) ?? (list.current?.id === wanted ? list.current : null);
}

/** The selected session as listed, else the register's open one, else none. */
export function selectedCashSession(vars: Pick<AppVariables, "cashSessionState" | "selectedCashSessionId">): CashSession | null {
  const list = heldList(vars);
  if (!list) return null;
  const wanted = positiveSafeId(vars.selectedCashSessionId);
  return (wanted !== null ? list.sessions.find((s) => s.id === wanted) : undefined) ?? list.current ?? null;
}

/** Sum of value x count over the list's denominations; bad or negative counts count 0. */
export function denominationTotal(vars: Pick<AppVariables, "cashSessionState">, counts: Denominations | null | undefined): number {
  let total = 0;
  for (const value of heldList(vars)?.denominations ?? []) {
    const count = Math.floor(toFiniteNumber(counts?.[String(value)]));
    if (count > 0) total += value * count;
  }
  return roundMoney(total);
}

/** A typed amount: empty is 0, negative is raised to 0, paise kept; null when it is not a number. */
export function readAmount(typed: string | null | undefined): number | null {
  const trimmed = (typed ?? "").trim();
  if (trimmed === "") return 0;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return null;
  return roundMoney(Math.max(0, n));
}

/** Puts a session first in the held list, replacing the entry with its id. */
export function putFirst(list: CashSessionList, session: CashSession): CashSessionList {
  return { ...list, sessions: [session, ...list.sessions.filter((s) => s.id !== session.id)] };
}

/** The server's own sentence; a lost connection or a bad answer gets the fallback. */
export function messageOf(error: unknown, fallback: string): string {
  return isDesktopTenantSessionError(error) && error.message.trim() !== "" ? error.message : fallback;
}

/** The id of a session's Cash In / Out panel. */
export function movementPanelId(sessionId: number): string {
  return `cash-movement-panel-${sessionId}`;
}
