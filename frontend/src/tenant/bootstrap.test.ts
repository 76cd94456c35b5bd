import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyBootstrap } from "./bootstrap";
import { verifyInvoiceSequence } from "./context";
import { signOutSession } from "./endSession";
import { onSessionRevoked, onTenantSuspended } from "./pageEvents";
import { makeHarness, payload, scriptedFetch } from "./testing/harness";

const BASE = "https://Shop.Example.com";
const SCOPE = "https://shop.example.com|store:1";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function signedIn(hooks = {}) {
  const h = makeHarness({ hooks });
  h.app.vars.currentSession = { baseUrl: BASE, token: "tok" };
  return h;
}

describe("applyBootstrap", () => {
  it("without a selected store shows the store screen and empties the master lists", async () => {
    const h = signedIn();
    h.app.state.customers = [{ id: 1 } as never];
    h.app.vars.masterCheckpoint = { globalCursor: 1, storeCursor: 1 };
    await applyBootstrap(h.app, payload({ selected_store: null }));
    expect(h.app.vars.screenPhase).toBe("store");
    expect(h.app.state.customers).toEqual([]);
    expect(h.app.vars.masterCheckpoint).toBeNull();
    expect(h.app.vars.operationalScope).toBeNull();
    expect(h.app.state.notice).toBe("Select a store to continue in Desktop POS.");
  });

  it("without an active register asks for approval only when verified", async () => {
    const h = signedIn();
    await applyBootstrap(h.app, payload({}, { status: "pending" }), false);
    expect(h.hookCalls).not.toContain("requestRegisterApproval");
    await applyBootstrap(h.app, payload({}, { status: "pending" }), true);
    expect(h.hookCalls).toContain("requestRegisterApproval");
    expect(h.app.vars.screenPhase).toBe("register");
    expect(h.app.vars.operationalScope).toBeNull();
  });

  it("takes the scope, the cached master data (read once), and keeps the approved context", async () => {
    const applied: unknown[] = [];
    const rebuiltFrom: unknown[] = [];
    const h = signedIn({
      applyMasterDataToState: (lists: unknown) => applied.push(lists),
      applyMasterContext: (ctx: unknown) => applied.push(ctx),
      reloadCatalog: (fromCache: unknown) => void rebuiltFrom.push(fromCache),
    });
    const catalog = [{ id: 7, name: "Paracetamol", batches: [] } as never];
    h.store.caches.set(SCOPE, {
      customers: [],
      doctors: [],
      catalog,
      checkpoint: { globalCursor: 4, storeCursor: 9 },
      loadedAt: "x",
      settings: { loyalty_enabled: true },
      permissions: { sales_void: true },
    });
    await applyBootstrap(h.app, payload());
    expect(h.app.vars.operationalScope).toBe(SCOPE);
    expect(h.store.masterScope).toBe(SCOPE);
    expect(h.app.vars.masterCheckpoint).toEqual({ globalCursor: 4, storeCursor: 9 });
    // The working catalog is rebuilt from the snapshot just read, not from a second load.
    expect(h.store.calls.filter((c) => c.startsWith("loadMasterCache"))).toEqual([`loadMasterCache:${SCOPE}`]);
    expect(rebuiltFrom).toEqual([catalog]);
    expect(applied.at(-1)).toEqual({ settings: { loyalty_enabled: true }, permissions: { sales_void: true } });
    expect(h.app.vars.screenPhase).toBe("ready");
    expect(h.app.vars.invoiceSequenceReady).toBe(true);
    expect(h.store.calls).toContain("reconcile:11:2025-26");
    expect(h.client.restoreApprovedBootstrap({ baseUrl: BASE, token: "tok" })).not.toBeNull();
    expect(h.app.vars.offlineBillingExpiresAt).toBe("2025-06-12T09:00:00.000Z");
    expect(h.hookCalls).toContain("masterRefresh:The latest master data could not be downloaded. Cached desktop data remains available.");
  });

  it("without a usable cache all rights are off until master data arrives; an outdated catalog clears its stage", async () => {
    const h = signedIn();
    h.store.caches.set(SCOPE, {
      customers: [],
      doctors: [],
      catalog: [{ id: 1, name: "old shape", batches: [{ id: 1, batchNo: "B1" }] } as never],
      checkpoint: { globalCursor: 1, storeCursor: 1 },
      loadedAt: "x",
      settings: null,
      permissions: null,
    });
    await applyBootstrap(h.app, payload());
    expect(h.app.vars.masterCheckpoint).toBeNull();
    expect(h.store.calls).toContain(`clearStage:${SCOPE}`);
    expect(h.app.vars.userPermissions).toEqual({ customersCreate: false, doctorsCreate: false, salesDelete: false, salesVoid: false });
  });

  it.each([
    [true, false, "cash-sessions"],
    [true, true, "sales"],
  ])("cash sessions enabled, usable session %s/%s -> workspace %s", async (_, usable, workspace) => {
    let refreshed = 0;
    const h = signedIn({ refreshCashSessions: () => void (refreshed += 1), hasUsableCashSession: () => usable });
    await applyBootstrap(h.app, payload({ settings: { cash_sessions_enabled: true } }));
    expect(refreshed).toBe(1);
    expect(h.app.vars.workspace).toBe(workspace);
  });

  it("a hung cash-session list holds back neither the master refresh nor a register that holds a usable session", async () => {
    const order: string[] = [];
    const h = signedIn({
      refreshCashSessions: () => (order.push("cash list"), new Promise(() => undefined)),
      hasUsableCashSession: () => true,
      refreshMasterDataInBackground: () => void order.push("master refresh"),
    });
    await applyBootstrap(h.app, payload({ settings: { cash_sessions_enabled: true } }));
    expect(order).toEqual(["master refresh", "cash list"]);
    expect(h.app.vars.workspace).toBe("sales");
  });

  it("leaves the cash-session workspace when cash sessions are off", async () => {
    const h = signedIn();
    await applyBootstrap(h.app, payload());
    h.app.vars.workspace = "cash-sessions";
    await applyBootstrap(h.app, payload({ settings: { cash_sessions_enabled: false } }));
    expect(h.app.vars.workspace).toBe("sales");
  });
});

describe("verifyInvoiceSequence", () => {
  it.each([
    ["no prefix", { invoice_prefix: " " }, "2025-26", true, false, null, true],
    ["no financial year", {}, "", false, false, null, true],
    ["verified reconciles", {}, "2025-26", true, false, null, true],
    ["snapshot with a stored sequence", {}, "2025-26", false, true, null, true],
    ["snapshot without one", {}, "2025-26", false, false, null, false],
    ["reconcile fails, none stored, was not ready", {}, "2025-26", true, false, "fail", false],
    ["reconcile fails, one stored", {}, "2025-26", true, true, "fail", true],
  ])("%s", async (_, register, year, verified, stored, failure, ready) => {
    const h = signedIn();
    if (stored) h.store.sequences.set("11:2025-26", 5);
    if (failure) h.store.reconcileError = new Error("disk");
    expect(await verifyInvoiceSequence(h.app, payload({ financial_year: year }, register), verified)).toBe(ready);
  });
});

describe("page verdicts and sign-out", () => {
  it("the suspension event suspends, remembers the memo and re-arms the beat in phase ready", async () => {
    const h = signedIn();
    await applyBootstrap(h.app, payload());
    onTenantSuspended(h.app, "");
    expect(h.app.state.connection).toBe("suspended");
    expect(h.app.state.notice).toBe("This tenant is currently suspended.");
    expect(h.toasts.at(-1)).toEqual(["This tenant is currently suspended.", "warning"]);
    expect(JSON.parse(h.storage.getItem("talvex.desktop.tenantSuspension.v1") ?? "{}")).toEqual({
      baseUrl: "https://Shop.Example.com",
      message: "This tenant is currently suspended.",
    });
    const toasts = h.toasts.length;
    onTenantSuspended(h.app, "Again.");
    expect(h.toasts).toHaveLength(toasts);
  });

  it("the revoked event ends the session with the default message and sets the connection online", async () => {
    const h = signedIn();
    await applyBootstrap(h.app, payload());
    h.app.state.connection = "offline";
    await onSessionRevoked(h.app, "");
    expect(h.app.vars.screenPhase).toBe("login");
    expect(h.app.vars.authError).toBe("This desktop session was logged out by an administrator. Please sign in again.");
    expect(h.app.state.connection).toBe("online");
    expect(h.app.vars.heartbeatTimer).toBeNull();
  });

  it("sign-out completes locally even when the server hangs and the vault fails", async () => {
    const { fetch } = scriptedFetch(() => "hang");
    const h = makeHarness({
      fetch,
      isDesktop: () => true,
      invokeCommand: async () => {
        throw "vault locked";
      },
    });
    h.app.vars.currentSession = { baseUrl: BASE, token: "tok" };
    await applyBootstrap(h.app, payload());
    const done = signOutSession(h.app);
    expect(h.app.vars.currentSession).toBeNull();
    expect(h.app.vars.operationalScope).toBeNull();
    expect(h.app.vars.heartbeatTimer).toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await done).toMatchObject({ status: 504 });
    expect(h.storage.getItem("talvex.desktop.approvedBootstrap.v1")).toBeNull();
  });
});
