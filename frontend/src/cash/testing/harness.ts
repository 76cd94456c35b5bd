// A cash context over a fresh state with a scripted tenant: each request is
// recorded and answered by a handler the test sets, or held until released.
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import { DesktopTenantSessionError } from "../../tenant/errors";
import { createCashLocal, type CashContext } from "../context";
import type { CashTenantApi } from "../requests";
import type { CashSession, CashSessionList } from "../types";

export const SCOPE = "https://demo.talvex.test|store:1";
export const NOW = new Date("2025-06-15T09:30:00.000Z"); // 15:00 in Kolkata
export const TODAY = "2025-06-15";
export const YESTERDAY = "2025-06-14";

export type Method = keyof CashTenantApi;
export interface Sent {
  method: Method;
  args: unknown[];
}

export function session(fields: Partial<CashSession> = {}): CashSession {
  return {
    id: 601,
    session_no: "CS-101-601",
    session_date: TODAY,
    status: "open",
    user_name: "Asha Pillai",
    opened_at: "2025-06-15T03:30:00.000Z",
    closed_at: null,
    opening_cash: 100,
    counted_closing_cash: null,
    discrepancy_amount: 0,
    online_totals: { card: 0, upi: 0 },
    closing_denominations: null,
    metrics: { total_sales: 60, invoice_count: 1, cash_sales: 60, cash_in: 50, cash_out: 0, expected_cash: 210 },
    payment_summary: [{ label: "Cash", amount: 60 }],
    movements: [],
    ...fields,
  };
}

export function list(current: CashSession | null, sessions: CashSession[] = current ? [current] : []): CashSessionList {
  return { current, sessions, denominations: [500, 200, 100, 50, 10] };
}

export const refusal = (message: string, status = 422) => new DesktopTenantSessionError(message, status, { message });

interface Held {
  release(value?: unknown): void;
  fail(error: unknown): void;
}

export interface CashHarness {
  ctx: CashContext;
  sent: Sent[];
  toasts: Array<{ text: string; tone: string }>;
  workspaces: string[];
  cleared: string[][];
  fields: Record<string, string>;
  storage: Map<string, string>;
  /** Answers by method; a function gets the arguments. Unset methods answer the server list. */
  answers: Partial<Record<Method, unknown>>;
  /** The list the server holds, answered by loadCashSessions. */
  server: { list: CashSessionList };
  /** When set, requests of these methods wait until released. */
  hold: Set<Method>;
  held: Array<Held & { method: Method }>;
  pending: { count: number; uploads: number };
  closedEntries: number;
}

export function cashHarness(setup: { list?: CashSessionList | null; connection?: "online" | "offline" } = {}): CashHarness {
  const state = createInitialPosState();
  state.connection = setup.connection ?? "online";
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata", now: NOW });
  vars.operationalScope = SCOPE;
  vars.currentSession = { baseUrl: "https://demo.talvex.test", token: "tok" };
  vars.cashSessionsEnabled = true;
  vars.cashSessionState = setup.list === undefined ? null : setup.list;
  const h = {} as CashHarness;
  const storage = new Map<string, string>();
  let keys = 0;
  const call = (method: Method) => (...args: unknown[]) => {
    h.sent.push({ method, args });
    if (h.hold.has(method)) {
      return new Promise((resolve, reject) => h.held.push({ method, release: (v) => resolve(v ?? answer()), fail: reject }));
    }
    return Promise.resolve().then(answer);
    function answer(): unknown {
      const a = h.answers[method];
      if (a instanceof Error) throw a;
      if (typeof a === "function") return (a as (...x: unknown[]) => unknown)(...args);
      if (a !== undefined) return a;
      return method === "loadCashSessions" ? structuredClone(h.server.list) : session();
    }
  };
  const api = Object.fromEntries(
    (["loadCashSessions", "openCashSession", "addCashMovement", "closeCashSession", "loadCashSessionInvoices", "loadCashSessionPayments"] as Method[]).map(
      (m) => [m, call(m)],
    ),
  ) as unknown as CashTenantApi;
  const ctx: CashContext = {
    state,
    vars,
    api,
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) },
    session: () => vars.currentSession as { baseUrl: string; token: string } | null,
    newKey: () => `key-${++keys}`,
    local: createCashLocal(),
    hooks: {
      render: () => undefined,
      showToast: (text, tone) => h.toasts.push({ text, tone }),
      setPendingFocus: () => undefined,
      switchWorkspace: (view) => {
        h.workspaces.push(view);
        vars.workspace = view;
      },
      closePaymentEntry: () => {
        h.closedEntries += 1;
        vars.paymentEntryOpen = false;
      },
      readField: (id) => (id in h.fields ? h.fields[id] : null),
      clearFields: (ids) => h.cleared.push([...ids]),
      uploadPendingSales: async () => {
        h.pending.uploads += 1;
        return h.pending.count;
      },
      now: () => NOW,
    },
  };
  Object.assign(h, {
    ctx,
    sent: [],
    toasts: [],
    workspaces: [],
    cleared: [],
    fields: {},
    storage,
    answers: {},
    server: { list: setup.list ?? list(null) },
    hold: new Set(),
    held: [],
    pending: { count: 0, uploads: 0 },
    closedEntries: 0,
  });
  return h;
}

export const lastToast = (h: CashHarness): string | undefined => h.toasts.at(-1)?.text;
export const sentOf = (h: CashHarness, method: Method): Sent[] => h.sent.filter((s) => s.method === method);
