// The six cash-session requests of the tenant server. Writes carry an
// Idempotency-Key and name the session they are meant for.
import type { AuthorizedRequest } from "../tenant/client";
import { pathId } from "../tenant/pathIds";
import type { DesktopTenantSession } from "../tenant/session";
import type { Denominations, OnlineTotals } from "./types";

/** The list is asked for at start-up, by the heartbeat and by the billing gate: it must end. */
export const CASH_SESSION_LIST_TIMEOUT_MS = 10_000;

export interface CashTenantClient {
  authorizedRequest(session: DesktopTenantSession, path: string, request?: AuthorizedRequest): Promise<unknown>;
}

export interface OpenCashSessionBody {
  opening_cash: number;
  opening_note: string | null;
}

export interface CashMovementBody {
  session_id: number;
  type: "in" | "out";
  amount: number;
  note: string;
}

export interface CloseCashSessionBody {
  session_id: number;
  denominations: Denominations;
  online_totals: OnlineTotals;
  closing_note: string | null;
}

export interface CashTenantApi {
  loadCashSessions(session: DesktopTenantSession): Promise<unknown>;
  openCashSession(session: DesktopTenantSession, body: OpenCashSessionBody, idempotencyKey: string): Promise<unknown>;
  addCashMovement(session: DesktopTenantSession, body: CashMovementBody, idempotencyKey: string): Promise<unknown>;
  closeCashSession(session: DesktopTenantSession, body: CloseCashSessionBody, idempotencyKey: string): Promise<unknown>;
  loadCashSessionInvoices(session: DesktopTenantSession, sessionId: number, page: number): Promise<unknown>;
  loadCashSessionPayments(session: DesktopTenantSession, sessionId: number, page: number): Promise<unknown>;
}

const sessionOf = (answer: unknown): unknown => (answer as { session?: unknown } | null)?.session ?? null;

export function createCashTenantApi(client: CashTenantClient): CashTenantApi {
  const page = async (session: DesktopTenantSession, sessionId: number, kind: "invoices" | "payments", n: number) =>
    client.authorizedRequest(session, `/desktop/cash-sessions/${pathId(sessionId, "cash session")}/${kind}`, {
      query: [["page", Math.max(1, Math.floor(n))]],
    });
  return {
    loadCashSessions: (session) => client.authorizedRequest(session, "/desktop/cash-sessions", { timeoutMs: CASH_SESSION_LIST_TIMEOUT_MS }),
    openCashSession: async (session, body, idempotencyKey) =>
      sessionOf(await client.authorizedRequest(session, "/desktop/cash-sessions", { method: "POST", body, idempotencyKey })),
    addCashMovement: async (session, body, idempotencyKey) =>
      sessionOf(await client.authorizedRequest(session, "/desktop/cash-sessions/movements", { method: "POST", body, idempotencyKey })),
    closeCashSession: async (session, body, idempotencyKey) =>
      sessionOf(await client.authorizedRequest(session, "/desktop/cash-sessions/close", { method: "POST", body, idempotencyKey })),
    loadCashSessionInvoices: (session, sessionId, n) => page(session, sessionId, "invoices", n),
    loadCashSessionPayments: (session, sessionId, n) => page(session, sessionId, "payments", n),
  };
}
