// @vitest-environment happy-dom
// The upload against the fake tenant server over HTTP: a lost answer after the
// server committed, and overlapping sync requests.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser } from "../store/testing/fakeHost";
import { sale } from "../store/testing/fixtures";
import { DesktopSalesSyncRunner } from "./salesSyncRunner";
import { syncNow } from "./syncNow";
import { createTestApp, type TestApp } from "./testing/app";
import { demoSaleLine, httpTenant, nodeFetchForClient, requestJson, signInDemo } from "./testing/httpTenant";
import { DesktopTenantClient } from "../tenant/client";
// @ts-expect-error plain JavaScript module of the fake tenant server
import { startFakeTenant } from "../../../tools/fake-tenant/server.mjs";

let server: { baseUrl: string; close(): Promise<void> };
const control = (path: string, body?: unknown, method = "POST") =>
  requestJson(`${server.baseUrl}/__control${path}`, method, null, body);

beforeAll(async () => {
  server = await startFakeTenant({ port: 0, control: true });
});
afterAll(() => server.close());

const line = demoSaleLine();

let store: DesktopLocalStore;
let app: TestApp;

async function invoicesFor(reference: string): Promise<unknown[]> {
  const state = await control("/state", undefined, "GET");
  const all = (state.tenants as Array<{ invoices: Array<{ reference: string }> }>).flatMap((t) => t.invoices);
  return all.filter((i) => i.reference === reference);
}

beforeEach(async () => {
  await control("/reset");
  installBrowser();
  store = new DesktopLocalStore();
  app = createTestApp({ store, tenant: new DesktopTenantClient({ fetch: nodeFetchForClient }), session: await signInDemo(server.baseUrl) });
  app.state.connection = "online";
});

describe("upload over HTTP", () => {
  it("a connection dropped after the server committed leaves exactly one invoice once the register reconnects", async () => {
    const ref = await store.queueCompletedSale(sale({ storeId: 1, lines: [line] }));
    await control("/faults", { path: "/desktop/sales/sync", method: "POST", drop_after_commit: true, times: 1 });
    const runner = new DesktopSalesSyncRunner();
    const first = await runner.run(app.state, {
      db: store, tenantSession: app.tenant, session: app.session, operationalScope: app.operationalScope(),
      selectedStoreId: 1, selectedStoreName: "Indiranagar",
    });
    expect(first).toMatchObject({ connection: "offline", failedCount: 1 });
    expect((await store.loadCompletedSales())[0].status).toBe("queued");
    expect(await invoicesFor(ref)).toHaveLength(1);

    await syncNow(app, runner);
    await app.vars.masterRefreshInFlight;
    const [row] = await store.loadCompletedSales();
    expect(row.status).toBe("synced");
    expect(row.payload.syncedInvoiceId).toBeGreaterThan(0);
    expect(await invoicesFor(ref)).toHaveLength(1);
    expect(app.state).toMatchObject({ connection: "online", pendingSyncCount: 0, failedSyncCount: 0 });
  });

  it("two overlapping syncNow calls send each bill once", async () => {
    const refs = [
      await store.queueCompletedSale(sale({ storeId: 1, lines: [line] })),
      await store.queueCompletedSale(sale({ storeId: 1, lines: [line] })),
    ];
    await control("/log", undefined, "DELETE");
    const runner = new DesktopSalesSyncRunner();
    await Promise.all([syncNow(app, runner), syncNow(app, runner)]);
    await app.vars.masterRefreshInFlight;
    const log = (await control("/log?path=/desktop/sales/sync", undefined, "GET")).requests as Array<{ body: { sales: Array<{ reference: string }> } }>;
    const sent = log.flatMap((entry) => entry.body.sales.map((s) => s.reference));
    expect(sent.sort()).toEqual([...refs].sort());
    for (const ref of refs) expect(await invoicesFor(ref)).toHaveLength(1);
    expect(app.state.notice).toBe("2 invoices synced to Indiranagar.");
  });
});
