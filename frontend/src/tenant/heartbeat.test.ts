import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyBootstrap } from "./bootstrap";
import { runHeartbeat } from "./heartbeat";
import { json, makeHarness, payload, scriptedFetch } from "./testing/harness";

const BASE = "https://shop.example.com";
const T0 = Date.parse("2025-06-10T10:00:00.000Z");

type Answer = Response | "network-error" | "hang";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function status(over: Record<string, unknown> = {}, register: Record<string, unknown> = {}) {
  const p = payload({}, register);
  return { selected_store_id: 1, desktop_register: p.desktop_register, server_verified_at: new Date(T0).toISOString(), auth: {}, ...over };
}

async function onlineApp() {
  const script: Record<string, () => Answer> = {
    "/desktop/bootstrap": () => json(200, payload()),
    "/desktop/status": () => json(200, status()),
  };
  const { fetch, calls } = scriptedFetch((url) => (script[url.pathname] ?? (() => json(404, {})))());
  const h = makeHarness({ fetch, now: T0 });
  h.app.vars.currentSession = { baseUrl: BASE, token: "tok" };
  await applyBootstrap(h.app, payload(), true);
  let clock = T0;
  /** Moves app time and timers together. */
  const advance = async (ms: number) => {
    for (let left = ms; left > 0; ) {
      const step = Math.min(left, 1_000);
      clock += step;
      h.setNow(clock);
      await vi.advanceTimersByTimeAsync(step);
      left -= step;
    }
  };
  // A new scope forgets the last full fetch, so the first beat after it is a full one.
  await advance(30_000);
  expect(calls.map((c) => c.url.pathname)).toEqual(["/desktop/bootstrap"]);
  calls.length = 0;
  const paths = () => calls.map((c) => c.url.pathname.replace("/desktop/", ""));
  return { ...h, script, calls, paths, advance };
}

describe("heartbeat", () => {
  it("beats every 30 s with the status request and fetches the full context every 5 minutes", async () => {
    const h = await onlineApp();
    await h.advance(29_999);
    expect(h.paths()).toEqual([]);
    await h.advance(1);
    expect(h.paths()).toEqual(["status"]);
    await h.advance(270_000);
    expect(h.paths().filter((p) => p === "status")).toHaveLength(9);
    expect(h.paths().at(-1)).toBe("bootstrap");
    expect(h.app.state.connection).toBe("online");
  });

  it.each([
    ["network failure", "network-error" as const, "The server cannot be reached. Completed invoices will remain queued locally."],
    ["server error", json(500, { message: "boom" }), "The server returned an error. Completed invoices will remain queued locally."],
  ])("one %s changes nothing and retries in 3 s; the second goes offline", async (_, failure, notice) => {
    const h = await onlineApp();
    const before = h.app.state.notice;
    h.script["/desktop/status"] = () => (failure instanceof Response ? failure.clone() : failure);
    await h.advance(30_000);
    expect(h.app.state.connection).toBe("online");
    expect(h.app.state.notice).toBe(before);
    expect(h.toasts).toEqual([]);
    await h.advance(2_999);
    expect(h.calls).toHaveLength(1);
    h.script["/desktop/bootstrap"] = h.script["/desktop/status"];
    // The retry still counts as connected, so it asks for the status again.
    await h.advance(1);
    expect(h.calls).toHaveLength(2);
    expect(h.app.state.connection).toBe("offline");
    expect(h.app.state.notice).toBe(notice);
    expect(h.toasts).toEqual([[notice, "warning"]]);
    // Disconnected: a full bootstrap every 5 s, no second toast for the same notice.
    await h.advance(5_000);
    expect(h.paths()).toEqual(["status", "status", "bootstrap"]);
    expect(h.toasts).toHaveLength(1);
  });

  it.each([
    [2, "Server connection restored. Syncing locally saved invoices...", true],
    [0, "Server connection restored. Everything is already synced.", false],
  ])("back online with %i pending invoices", async (pending, notice, synced) => {
    const h = await onlineApp();
    h.app.state.connection = "offline";
    h.app.state.pendingSyncCount = pending;
    h.app.vars.salesReturnListOpened = true;
    let reloaded = 0;
    h.app.hooks.reloadSalesReturnList = () => {
      reloaded += 1;
    };
    await runHeartbeat(h.app);
    expect(h.paths()).toEqual(["bootstrap"]);
    expect(h.app.state.connection).toBe("online");
    expect(h.app.state.notice).toBe(notice);
    expect(h.toasts[0]).toEqual(["Server connection restored. Syncing locally saved invoices...", "info"]);
    expect(h.hookCalls.includes("syncNow")).toBe(synced);
    expect(reloaded).toBe(1);
  });

  it("from conflict the next beat is a full bootstrap with the restore notices; from suspended it names the tenant", async () => {
    const h = await onlineApp();
    h.app.state.connection = "conflict";
    await runHeartbeat(h.app);
    expect(h.paths()).toEqual(["bootstrap"]);
    expect(h.app.state.notice).toBe("Server connection restored. Everything is already synced.");
    h.app.state.connection = "suspended";
    h.storage.setItem("talvex.desktop.tenantSuspension.v1", JSON.stringify({ baseUrl: BASE, message: "x" }));
    await runHeartbeat(h.app);
    expect(h.app.state.notice).toBe("Tenant access restored. Everything is already synced.");
    expect(h.storage.getItem("talvex.desktop.tenantSuspension.v1")).toBeNull();
  });

  it("a suspension answered with 403 suspends instead of signing out, and beats every 5 s", async () => {
    const h = await onlineApp();
    h.script["/desktop/status"] = () => json(403, { message: "Tenant on hold.", code: "tenant_suspended" });
    await h.advance(30_000);
    expect(h.app.state.connection).toBe("suspended");
    expect(h.app.state.notice).toBe("Tenant on hold.");
    expect(h.app.vars.currentSession).not.toBeNull();
    expect(h.app.vars.screenPhase).toBe("ready");
    expect(h.toasts).toEqual([["Tenant on hold.", "warning"]]);
    h.script["/desktop/bootstrap"] = h.script["/desktop/status"];
    await h.advance(5_000);
    expect(h.paths()).toEqual(["status", "bootstrap"]);
    expect(h.toasts).toHaveLength(1);
  });

  it.each([401, 403, 404])("a %i drops the session and stops beating", async (code) => {
    const h = await onlineApp();
    h.script["/desktop/status"] = () => json(code, { message: "Signed out by admin." });
    await h.advance(30_000);
    expect(h.app.vars.screenPhase).toBe("login");
    expect(h.app.vars.authError).toBe("Signed out by admin.");
    expect(h.app.vars.currentSession).toBeNull();
    expect(h.app.vars.operationalScope).toBeNull();
    expect(h.app.vars.heartbeatTimer).toBeNull();
    expect(h.storage.getItem("talvex.desktop.approvedBootstrap.v1")).toBeNull();
    await h.advance(60_000);
    expect(h.calls).toHaveLength(1);
  });

  it("a deactivated register shows the register screen and stops the heartbeat", async () => {
    const h = await onlineApp();
    h.script["/desktop/status"] = () => json(200, status({}, { status: "disabled" }));
    await h.advance(30_000);
    expect(h.app.vars.screenPhase).toBe("register");
    expect(h.app.vars.authError).toBe("This desktop register is no longer active. Contact a tenant administrator.");
    expect(h.app.vars.heartbeatTimer).toBeNull();
  });

  it("a status naming another store fetches the bootstrap in the same beat and takes that store's scope", async () => {
    const h = await onlineApp();
    h.app.state.cart = [{ lineId: "l1" } as never];
    h.script["/desktop/status"] = () => json(200, status({ selected_store_id: 2 }));
    h.script["/desktop/bootstrap"] = () =>
      json(200, payload({ selected_store: { id: 2, name: "Koramangala", state: "KA" } }));
    await h.advance(30_000);
    expect(h.paths()).toEqual(["status", "bootstrap"]);
    expect(h.app.vars.operationalScope).toBe("https://shop.example.com|store:2");
    expect(h.store.masterScope).toBe("https://shop.example.com|store:2");
    expect(h.app.state.storeName).toBe("Koramangala");
    expect(h.app.state.cart).toEqual([]);
    expect(h.app.vars.screenPhase).toBe("ready");
    expect(h.app.vars.heartbeatTimer).not.toBeNull();
  });

  it("no network: offline at once with the device notice, no request", async () => {
    const h = await onlineApp();
    h.setNetwork(false);
    h.app.vars.heartbeatFailures = 1;
    await h.advance(30_000);
    expect(h.calls).toHaveLength(0);
    expect(h.app.state.connection).toBe("offline");
    expect(h.app.state.notice).toBe("The device is offline. Completed invoices will remain queued locally.");
    expect(h.app.vars.heartbeatFailures).toBe(0);
    h.app.state.connection = "suspended";
    await h.advance(5_000);
    expect(h.app.state.connection).toBe("suspended");
  });

  it("reconciles the invoice sequence and refreshes master data at most once a minute", async () => {
    const h = await onlineApp();
    h.hookCalls.length = 0;
    h.app.vars.masterDataRefreshedAt = T0 + 20_000;
    await h.advance(30_000);
    // Every connected beat offers the queue an upload; the uploader decides whether one is due.
    expect(h.hookCalls).toEqual(["uploadPendingSales"]);
    await h.advance(30_000);
    expect(h.hookCalls).toEqual([
      "uploadPendingSales",
      "masterRefresh:Automatic master data refresh failed. Cached desktop data remains available.",
      "uploadPendingSales",
    ]);
    expect(h.store.calls.filter((c) => c.startsWith("reconcile"))).toHaveLength(4);
  });

  it("runs one beat at a time", async () => {
    const h = await onlineApp();
    h.script["/desktop/status"] = () => "hang";
    h.app.state.connection = "online";
    const first = runHeartbeat(h.app);
    await runHeartbeat(h.app);
    expect(h.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    await first;
    expect(h.app.vars.heartbeatRunning).toBe(false);
  });

  it("does nothing outside the ready phase", async () => {
    const h = await onlineApp();
    h.app.vars.screenPhase = "store";
    await h.advance(30_000);
    expect(h.calls).toHaveLength(0);
    expect(h.app.vars.heartbeatTimer).toBeNull();
  });
});
