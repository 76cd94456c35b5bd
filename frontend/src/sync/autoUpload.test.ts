// @vitest-environment happy-dom
// Queued bills going up by themselves: only when due, never beside another
// upload, and with a pause that doubles after runs that leave bills behind.
import { beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser } from "../store/testing/fakeHost";
import { sale } from "../store/testing/fixtures";
import { AUTO_UPLOAD_FIRST_PAUSE_MS, AutoUploadPacer, uploadPendingSales } from "./autoUpload";
import type { SyncTenantApi } from "./ports";
import { DesktopSalesSyncRunner } from "./salesSyncRunner";
import type { SalesSyncResponse } from "./serverTypes";
import { createTestApp, type TestApp } from "./testing/app";

let store: DesktopLocalStore;
let app: TestApp;
let uploads: number;
let refuse: boolean;

beforeEach(() => {
  installBrowser();
  store = new DesktopLocalStore();
  uploads = 0;
  refuse = false;
  const tenant = {
    async syncSales(_s: unknown, sales: Array<{ reference: string }>): Promise<SalesSyncResponse> {
      if (sales.length > 0) uploads += 1;
      if (refuse) return { synced: [], failed: sales.map((s) => ({ reference: s.reference, message: "Refused." })), skipped: [] };
      return { synced: sales.map((s, i) => ({ reference: s.reference, sale_id: i + 1, invoice_no: `INV/${i + 1}` })), failed: [], skipped: [] };
    },
  } as unknown as SyncTenantApi;
  app = createTestApp({ store, tenant, session: { baseUrl: "https://shop.example.com", token: "t" } });
  app.state.connection = "online";
  // The master-data refresh after an upload is not under test here.
  app.vars.masterRefreshInFlight = new Promise(() => undefined);
});

describe("uploadPendingSales", () => {
  it("uploads a bill left in the queue, and does nothing when nothing is pending or the register is offline", async () => {
    const pacer = new AutoUploadPacer();
    const runner = new DesktopSalesSyncRunner();
    expect(await uploadPendingSales(app, runner, pacer)).toBe(false);
    await store.queueCompletedSale(sale({ storeId: 1 }));
    app.state.connection = "offline";
    expect(await uploadPendingSales(app, runner, pacer)).toBe(false);
    app.state.connection = "conflict";
    expect(await uploadPendingSales(app, runner, pacer)).toBe(true);
    expect([uploads, app.state.pendingSyncCount, app.state.connection]).toEqual([1, 0, "online"]);
    expect(app.toasts.at(-1)).toEqual({ message: "1 invoice synced to Indiranagar.", tone: "info" });
  });

  it("waits longer after each run that left bills behind, and not at all after a clean one", async () => {
    await store.queueCompletedSale(sale({ storeId: 1 }));
    const pacer = new AutoUploadPacer();
    const runner = new DesktopSalesSyncRunner();
    let now = 1_000_000;
    const clock = () => now;
    refuse = true;
    const pauses: number[] = [];
    for (let i = 0; i < 3; i += 1) {
      expect(await uploadPendingSales(app, runner, pacer, clock)).toBe(true);
      app.state.connection = "online";
      pauses.push(pacer.pauseMs);
      now += pacer.pauseMs - 1;
      expect(await uploadPendingSales(app, runner, pacer, clock)).toBe(false);
      now += 1;
    }
    expect(pauses).toEqual([AUTO_UPLOAD_FIRST_PAUSE_MS, 2 * AUTO_UPLOAD_FIRST_PAUSE_MS, 4 * AUTO_UPLOAD_FIRST_PAUSE_MS]);
    refuse = false;
    expect(await uploadPendingSales(app, runner, pacer, clock)).toBe(true);
    expect([uploads, pacer.pauseMs]).toEqual([4, 0]);
  });

  it("never starts beside a running upload", async () => {
    await store.queueCompletedSale(sale({ storeId: 1 }));
    const runner = new DesktopSalesSyncRunner();
    Object.defineProperty(runner, "busy", { get: () => true });
    expect(await uploadPendingSales(app, runner, new AutoUploadPacer())).toBe(false);
    app.state.connection = "syncing";
    expect(await uploadPendingSales(app, new DesktopSalesSyncRunner(), new AutoUploadPacer())).toBe(false);
    expect(uploads).toBe(0);
  });
});
