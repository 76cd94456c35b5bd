// @vitest-environment happy-dom
// The master-data driver against the fake tenant server over HTTP, with the
// local store's browser path (IndexedDB) as the cache.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser } from "../store/testing/fakeHost";
import type { Customer } from "../state/types";
import { mapMasterRecords } from "./mappers";
import { syncMasterData } from "./masterSync";
import { buildStoreScope } from "../state/storeScope";
import { createTestApp, type TestApp } from "./testing/app";
import { httpTenant, nodeFetchForClient, requestJson, signInDemo } from "./testing/httpTenant";
import { DesktopTenantClient } from "../tenant/client";
// @ts-expect-error plain JavaScript module of the fake tenant server
import { startFakeTenant } from "../../../tools/fake-tenant/server.mjs";

let server: { baseUrl: string; close(): Promise<void> };
const control = (path: string, body?: unknown, method = "POST") =>
  requestJson(`${server.baseUrl}/__control${path}`, method, null, body);
const bootstrapLog = async () =>
  ((await control("/log?path=/desktop/master-data/bootstrap", undefined, "GET")).requests as Array<{ query: Record<string, string>; status: number }>);

beforeAll(async () => {
  server = await startFakeTenant({ port: 0, control: true });
});
afterAll(() => server.close());

let store: DesktopLocalStore;
let app: TestApp;
let scope: string;

beforeEach(async () => {
  await control("/reset");
  installBrowser();
  store = new DesktopLocalStore();
  const session = await signInDemo(server.baseUrl);
  app = createTestApp({ store, tenant: new DesktopTenantClient({ fetch: nodeFetchForClient }), session });
  scope = buildStoreScope(session.baseUrl, 1);
  await control("/log", undefined, "DELETE");
});

const local: Customer = { id: 1_000_000_000_123, name: "Walk-in local", phone: "9000000000", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false };

describe("syncMasterData over HTTP", () => {
  it("bootstraps a fresh scope, keeps local profiles and lands on the page's checkpoint", async () => {
    app.state.customers = [local];
    await syncMasterData(app);
    const cache = await store.loadMasterCache(scope);
    expect(cache?.customers.map((c) => c.id)).toContain(local.id);
    expect(app.state.customers.map((c) => c.id)).toContain(local.id);
    expect(app.state.catalog.length).toBeGreaterThan(0);
    expect(app.vars.masterCheckpoint).toEqual(cache?.checkpoint);
    expect(app.vars.masterContextHash).toMatch(/^[0-9a-f]{64}$/);
    expect(await store.loadMasterBootstrapStage(scope)).toBeNull();
    // The expired batch of the demo catalog never reaches the state.
    const today = app.today();
    for (const p of app.state.catalog) for (const b of p.batches) expect(b.expiryDate === "" || b.expiryDate >= today).toBe(true);
  });

  it("resumes a stored stage with its token and positions", async () => {
    const first = await httpTenant().loadMasterDataBootstrapPage(app.session!, 1, null, { customers: 0, doctors: 0, catalog: 0 }, 3);
    const mapped = mapMasterRecords(first);
    await store.saveMasterBootstrapPage(scope, {
      expectedToken: null, expectedAfter: { customers: 0, doctors: 0, catalog: 0 },
      bootstrapToken: first.sync.bootstrap_token, nextAfter: first.sync.next_after,
      ...mapped, checkpoint: { globalCursor: first.sync.checkpoint.global_cursor, storeCursor: first.sync.checkpoint.store_cursor },
      complete: false, loadedAt: first.loaded_at, settings: first.settings, permissions: first.permissions,
    });
    await control("/log", undefined, "DELETE");
    await syncMasterData(app);
    const log = await bootstrapLog();
    expect(log[0].query).toMatchObject({ bootstrap_token: first.sync.bootstrap_token, after_customers: String(first.sync.next_after.customers) });
    const ids = (await store.loadMasterCache(scope))!.customers.map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toEqual(expect.arrayContaining([301, 302, 303, 304, 305, 306, 307, 308]));
  });

  it("a stage the server no longer accepts (422) is dropped once and the bootstrap starts again", async () => {
    const first = await httpTenant().loadMasterDataBootstrapPage(app.session!, 1, null, { customers: 0, doctors: 0, catalog: 0 }, 3);
    await store.saveMasterBootstrapPage(scope, {
      expectedToken: null, expectedAfter: { customers: 0, doctors: 0, catalog: 0 },
      bootstrapToken: first.sync.bootstrap_token, nextAfter: first.sync.next_after, ...mapMasterRecords(first),
      checkpoint: { globalCursor: 1, storeCursor: 1 }, complete: false, loadedAt: "", settings: null, permissions: null,
    });
    await control("/master/restart");
    await control("/log", undefined, "DELETE");
    await syncMasterData(app);
    const log = await bootstrapLog();
    expect(log.map((e) => [e.status, Boolean(e.query.bootstrap_token)])).toEqual([[422, true], [200, false]]);
    expect(app.vars.masterCheckpoint).not.toBeNull();
  });

  it("a second 422 in the same run fails and keeps the stage as stored", async () => {
    await store.saveMasterBootstrapPage(scope, {
      expectedToken: null, expectedAfter: { customers: 0, doctors: 0, catalog: 0 }, bootstrapToken: "gone",
      nextAfter: { customers: 3, doctors: 0, catalog: 0 }, customers: [], doctors: [], catalog: [],
      checkpoint: { globalCursor: 1, storeCursor: 1 }, complete: false, loadedAt: "", settings: null, permissions: null,
    });
    await control("/faults", { path: "/desktop/master-data/bootstrap", status: 422, body: { message: "Start again." }, times: 2 });
    await expect(syncMasterData(app)).rejects.toThrow("Start again.");
    expect(await store.loadMasterBootstrapStage(scope)).toBeNull(); // dropped by the one restart
    expect(await store.loadMasterCache(scope)).toBeNull();
    expect(app.vars.masterCheckpoint).toBeNull();
  });

  it("a malformed page is never applied", async () => {
    await control("/faults", { path: "/desktop/master-data/bootstrap", malformed: true, times: 1 });
    await expect(syncMasterData(app)).rejects.toThrow("invalid master-data bootstrap page");
    expect(await store.loadMasterBootstrapStage(scope)).toBeNull();
    expect(await store.loadMasterCache(scope)).toBeNull();
    expect(app.state.catalog).toEqual([]);
  });

  it("applies deletes and changes in merge order, then a reset re-bootstraps in the same call", async () => {
    await syncMasterData(app);
    const before = app.state.customers.map((c) => c.id);
    await control("/data", {
      kind: "customers",
      upsert: [{ id: 303, name: "Renamed 303" }, { id: 399, customer_code: "C399", name: "New 399", phone: "9", email: null, gst_no: null, state: "KA", loyalty_points_balance: null, address: "", is_default: false }],
      delete: [302],
    });
    await syncMasterData(app);
    const ids = app.state.customers.map((c) => c.id);
    expect(ids).toEqual([...before.filter((id) => id !== 302), 399]);
    expect(app.state.customers.find((c) => c.id === 303)?.name).toBe("Renamed 303");
    const cached = (await store.loadMasterCache(scope))!;
    expect(cached.customers.map((c) => c.id)).not.toContain(302);
    expect(app.vars.masterCheckpoint).toEqual(cached.checkpoint);

    await control("/master/restart");
    await control("/log", undefined, "DELETE");
    await syncMasterData(app);
    const changes = (await control("/log?path=/desktop/master-data/changes", undefined, "GET")).requests;
    expect(changes.length).toBe(2); // reset_required, then the fresh bootstrap's first change page
    expect((await bootstrapLog()).length).toBe(1);
    expect(app.vars.masterCheckpoint).toEqual((await store.loadMasterCache(scope))!.checkpoint);
  });
});
