// @vitest-environment happy-dom
// Closing the drawer against the fake tenant over HTTP while a cash bill of
// the session is still in this register's queue: the close uploads it first
// (or waits for the upload already running), so the count meets it.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createCashLocal, createCashTenantApi, heldList, refreshCashSessions, startCashSessionClose, submitCashSessionClose, type CashContext } from "../../cash";
import { createAppVariables } from "../../state/appVariables";
import { DesktopLocalStore } from "../../store/localStore";
import { installBrowser } from "../../store/testing/fakeHost";
import { sale } from "../../store/testing/fixtures";
import { DesktopSalesSyncRunner } from "../../sync/salesSyncRunner";
import { refreshPendingSyncCounts, syncNow } from "../../sync/syncNow";
import { createTestApp, type TestApp } from "../../sync/testing/app";
import { demoSaleLine, nodeFetchForClient, requestJson, signInDemo } from "../../sync/testing/httpTenant";
import { DesktopTenantClient } from "../../tenant/client";
import type { DesktopTenantSession } from "../../tenant/session";
import { uploadPendingSales } from "./cash";
// @ts-expect-error plain JavaScript module of the fake tenant server
import { startFakeTenant } from "../../../../tools/fake-tenant/server.mjs";

let server: { baseUrl: string; close(): Promise<void> };
const control = (path: string, body?: unknown, method = "POST") => requestJson(`${server.baseUrl}/__control${path}`, method, null, body);

beforeAll(async () => {
  server = await startFakeTenant({ port: 0, control: true });
});
afterAll(() => server.close());

const line = demoSaleLine(2);

let store: DesktopLocalStore;
let app: TestApp;
let session: DesktopTenantSession;
let client: DesktopTenantClient;

beforeEach(async () => {
  await control("/reset");
  installBrowser();
  store = new DesktopLocalStore();
  client = new DesktopTenantClient({ fetch: nodeFetchForClient });
  session = await signInDemo(server.baseUrl);
  app = createTestApp({ store, tenant: client, session });
  app.state.connection = "online";
});

function cashContext(runner: DesktopSalesSyncRunner): CashContext & { toasts: string[] } {
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata" });
  vars.operationalScope = app.operationalScope();
  vars.currentSession = session;
  vars.cashSessionsEnabled = true;
  const toasts: string[] = [];
  let key = 0;
  const fields: Record<string, string> = { "cash-closing-card": "0", "cash-closing-upi": "0" };
  return {
    toasts,
    state: app.state,
    vars,
    api: createCashTenantApi(client),
    storage: null,
    session: () => session,
    newKey: () => `close-test-${++key}`,
    local: createCashLocal(),
    hooks: {
      render: () => undefined,
      showToast: (text) => void toasts.push(text),
      setPendingFocus: () => undefined,
      switchWorkspace: () => undefined,
      closePaymentEntry: () => undefined,
      readField: (id) => fields[id] ?? null,
      clearFields: () => undefined,
      uploadPendingSales: () => uploadPendingSales({ sync: app, runner }),
      now: () => new Date(),
    },
  };
}

describe("closing with a cash bill still queued", () => {
  it.each([
    ["uploads it first", false],
    ["waits for the upload already running", true],
  ])("%s, and the count of 160 matches", async (_, inFlight) => {
    const runner = new DesktopSalesSyncRunner();
    const ctx = cashContext(runner);
    await ctx.api.openCashSession(session, { opening_cash: 100, opening_note: null }, "open-1");
    const reference = await store.queueCompletedSale(sale({ storeId: 1, lines: [line], paidAmount: 60, cashTendered: 60, totals: { total: 60 } as never }));
    await refreshPendingSyncCounts(app);
    expect(app.state.pendingSyncCount).toBe(1);

    await refreshCashSessions(ctx);
    const open = heldList(ctx.vars)!.current!;
    expect(open.metrics?.expected_cash).toBe(100);
    let running: Promise<unknown> | null = null;
    if (inFlight) {
      await control("/faults", { path: "/desktop/sales/sync", method: "POST", delay_ms: 300, times: 1 });
      running = syncNow(app, runner);
      expect(app.state.connection).toBe("syncing");
    }
    startCashSessionClose(ctx, open);
    ctx.vars.cashCloseDenominations = { "100": 1, "50": 1, "10": 1 };
    await submitCashSessionClose(ctx);
    await running;

    expect(ctx.vars.cashCloseError).toBe("");
    expect(ctx.toasts.at(-1)).toBe("Cash session closed.");
    const closed = heldList(ctx.vars)!.sessions.find((s) => s.id === open.id)!;
    expect([closed.status, closed.counted_closing_cash, closed.discrepancy_amount, closed.metrics?.cash_sales]).toEqual(["closed", 160, 0, 60]);
    expect(app.state.pendingSyncCount).toBe(0);
    const facts = (await control("/state", undefined, "GET")) as { tenants: Array<{ cash_sessions: Array<{ id: number; invoices: string[] }> }> };
    expect(facts.tenants[0].cash_sessions.find((s) => s.id === open.id)?.invoices).toEqual([reference]);
  });

  it("with the server out of reach the bill stays queued and the close is refused with the count", async () => {
    const runner = new DesktopSalesSyncRunner();
    const ctx = cashContext(runner);
    await ctx.api.openCashSession(session, { opening_cash: 100, opening_note: null }, "open-2");
    await store.queueCompletedSale(sale({ storeId: 1, lines: [line], paidAmount: 60, totals: { total: 60 } as never }));
    await refreshCashSessions(ctx);
    await control("/faults", { path: "/desktop/sales/sync", method: "POST", status: 503, times: 1 });
    startCashSessionClose(ctx, heldList(ctx.vars)!.current);
    await submitCashSessionClose(ctx);
    expect(ctx.vars.cashCloseError).toBe("1 bill of this register is still waiting to upload. Sync it before closing the cash session.");
    expect(ctx.vars.cashCloseOpen).toBe(true);
    expect(heldList(ctx.vars)!.current?.status).toBe("open");
  });
});
