import { beforeEach, describe, expect, it, vi } from "vitest";
import { ensureCashSessionForBilling, MSG_CLOSE_PREVIOUS_SESSION, MSG_OPEN_TODAYS_SESSION } from "./gate";
import { cashSessionCacheKey, hasUsableCashSession } from "./model";
import { refreshCashSessions, restoreCachedCashSession } from "./refresh";
import { cashHarness, list, refusal, SCOPE, sentOf, session, TODAY, YESTERDAY, type CashHarness } from "./testing/harness";

// Failed requests are logged; the tests read what the cashier sees instead.
beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => undefined));

const openToday = () => list(session());
const openYesterday = () => list(session({ session_date: YESTERDAY }));
const closedToday = () => list(null, [session({ status: "closed", counted_closing_cash: 210 })]);

type Setup = {
  enabled?: boolean;
  daily?: boolean;
  held: ReturnType<typeof list> | null;
  connection: "online" | "offline";
  server?: ReturnType<typeof list> | Error;
  cached?: ReturnType<typeof list>;
};

function gateWith(setup: Setup): CashHarness {
  const h = cashHarness({ list: setup.held, connection: setup.connection });
  h.ctx.vars.cashSessionsEnabled = setup.enabled ?? true;
  h.ctx.vars.cashSessionDailyCloseRequired = setup.daily ?? true;
  if (setup.server instanceof Error) h.answers.loadCashSessions = setup.server;
  else if (setup.server) h.server.list = setup.server;
  if (setup.cached) h.storage.set(cashSessionCacheKey(SCOPE)!, JSON.stringify(setup.cached));
  h.ctx.vars.cashSessionFilterDate = "2025-06-01";
  return h;
}

describe("the billing gate", () => {
  it.each<[string, Setup, boolean, string | null, number]>([
    ["sessions off, offline, nothing held", { enabled: false, held: null, connection: "offline" }, true, null, 0],
    ["open today held", { held: openToday(), connection: "online" }, true, null, 0],
    ["yesterday's open session without the daily close", { daily: false, held: openYesterday(), connection: "offline" }, true, null, 0],
    ["yesterday's open session, daily close, offline", { held: openYesterday(), connection: "offline" }, false, MSG_CLOSE_PREVIOUS_SESSION, 0],
    ["yesterday's open session, daily close, the server agrees", { held: openYesterday(), connection: "online" }, false, MSG_CLOSE_PREVIOUS_SESSION, 1],
    ["nothing held, the server has today's session", { held: null, connection: "online", server: openToday() }, true, null, 1],
    ["nothing held, the server has none", { held: null, connection: "online", server: list(null) }, false, MSG_OPEN_TODAYS_SESSION, 1],
    ["nothing held, offline", { held: null, connection: "offline" }, false, MSG_OPEN_TODAYS_SESSION, 0],
    ["today's session closed", { held: closedToday(), connection: "online", server: closedToday() }, false, MSG_OPEN_TODAYS_SESSION, 1],
    ["the list fails, the cached one is usable", { held: null, connection: "online", server: refusal("down", 503), cached: openToday() }, true, null, 1],
  ])("%s", async (_, setup, allowed, notice, requests) => {
    const h = gateWith(setup);
    h.ctx.vars.paymentEntryOpen = true;
    expect(await ensureCashSessionForBilling(h.ctx)).toBe(allowed);
    expect(sentOf(h, "loadCashSessions")).toHaveLength(requests);
    if (allowed) {
      expect([h.workspaces, h.toasts, h.ctx.vars.paymentEntryOpen]).toEqual([[], [], true]);
      return;
    }
    expect(h.ctx.state.notice).toBe(notice);
    expect(h.toasts).toEqual([{ text: notice, tone: "warning" }]);
    expect(h.workspaces).toEqual(["cash-sessions"]);
    expect(h.ctx.vars.paymentEntryOpen).toBe(false);
    // The cashier is led to the session to close, or to today's form.
    if (notice === MSG_CLOSE_PREVIOUS_SESSION) expect([h.ctx.vars.selectedCashSessionId, h.ctx.vars.cashSessionFilterDate]).toEqual([601, YESTERDAY]);
    else expect(h.ctx.vars.cashSessionFilterDate).toBe(TODAY);
  });
});

describe("the list request", () => {
  it("is shared by every caller, cached per scope, and restored from the cache after a failure", async () => {
    const h = cashHarness({ list: null });
    h.server.list = openToday();
    h.hold.add("loadCashSessions");
    const a = refreshCashSessions(h.ctx);
    const b = refreshCashSessions(h.ctx);
    expect(sentOf(h, "loadCashSessions")).toHaveLength(1);
    h.held[0].release();
    await Promise.all([a, b]);
    expect(hasUsableCashSession(h.ctx.vars, new Date("2025-06-15T09:30:00.000Z"))).toBe(true);
    expect(h.ctx.vars.selectedCashSessionId).toBe(601);
    expect(h.ctx.vars.cashSessionsRefresh).toBeNull();
    expect(JSON.parse(h.storage.get(cashSessionCacheKey(SCOPE)!)!).current.id).toBe(601);

    // A new scope starts empty, reads its own cache, and keeps a held list over a failed request.
    h.ctx.vars.cashSessionState = null;
    h.hold.clear();
    h.answers.loadCashSessions = refusal("down", 503);
    await refreshCashSessions(h.ctx);
    expect((h.ctx.vars.cashSessionState as ReturnType<typeof list>).current?.id).toBe(601);
    h.storage.set(cashSessionCacheKey(SCOPE)!, "{broken");
    h.ctx.vars.cashSessionState = null;
    restoreCachedCashSession(h.ctx);
    expect(h.ctx.vars.cashSessionState).toBeNull();
  });

  it("asks for the list with a ten-second time-out and puts only safe session ids into paths", async () => {
    const { createCashTenantApi, CASH_SESSION_LIST_TIMEOUT_MS } = await import("./requests");
    const seen: unknown[] = [];
    const api = createCashTenantApi({ authorizedRequest: async (_s, path, request) => void seen.push([path, request]) });
    await api.loadCashSessions({ baseUrl: "https://t.test", token: "t" });
    await api.loadCashSessionInvoices({ baseUrl: "https://t.test", token: "t" }, 601, 2);
    expect(CASH_SESSION_LIST_TIMEOUT_MS).toBe(10_000);
    expect(seen).toEqual([
      ["/desktop/cash-sessions", { timeoutMs: 10_000 }],
      ["/desktop/cash-sessions/601/invoices", { query: [["page", 2]] }],
    ]);
    await expect(api.loadCashSessionPayments({ baseUrl: "https://t.test", token: "t" }, "1/../2" as unknown as number, 1)).rejects.toThrow(
      "The cash session id is not valid, so nothing was sent.",
    );
  });
});
