import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APPROVED_BOOTSTRAP_KEY, LEGACY_SESSION_KEY, SUSPENSION_MEMO_KEY } from "./records";
import { billingBlockerMessage } from "./offline";
import { restoreDesktopSession, startDesktopSession } from "./startup";
import { MSG_LOCAL_STORE_START_TIMEOUT } from "./timeout";
import { json, makeHarness, payload, scriptedFetch } from "./testing/harness";
import { startEarlyCacheRead, takeEarlyCacheRead } from "./earlyCacheRead";

const BASE = "https://shop.example.com";
const NOW = Date.parse("2025-06-10T10:00:00.000Z");
const HOUR = 3_600_000;
const OFFLINE_LIMIT = "No internet connection. Offline limit reached. Connect to the network to resume.";
const NO_AUTH = "The server is unavailable and this register has no valid offline authorization.";
const INCOMPLETE = "The server sent an incomplete answer about this register.";

type ErrorKind = "network" | "timeout" | "503" | "401" | "403" | "404" | "403-suspended" | "422" | "truncated" | "no-store" | "ok";

function answer(kind: ErrorKind) {
  switch (kind) {
    case "network":
      return "network-error" as const;
    case "timeout":
      return "hang" as const;
    case "503":
      return json(503, { message: "Down for maintenance." }, "Service Unavailable");
    case "401":
    case "403":
    case "404":
      return json(Number(kind), { message: `Refused ${kind}.` });
    case "403-suspended":
      return json(403, { message: "Tenant on hold.", code: "tenant_suspended" });
    case "422":
      return json(422, { errors: { store: ["Pick a store again."] } });
    case "truncated": {
      const text = JSON.stringify(payload());
      return new Response(text.slice(0, text.length / 2), { status: 200, headers: { "Content-Type": "application/json" } });
    }
    case "no-store": {
      const { selected_store: _gone, ...rest } = payload();
      return json(200, rest);
    }
    case "ok":
      return json(200, payload({ server_verified_at: new Date(NOW).toISOString() }));
  }
}

interface Case {
  kind: ErrorKind;
  memo?: "this" | "other";
  snapshotAgeHours?: number;
  allowanceDays?: number | null;
  offlineAllowed?: boolean;
  phase: string;
  connection: string;
  text?: string;
  sessionKept?: boolean;
}

const cases: Case[] = [
  { kind: "ok", memo: "this", phase: "ready", connection: "online", text: "Asha is ready in Indiranagar." },
  { kind: "network", snapshotAgeHours: 10, allowanceDays: 1, phase: "ready", connection: "offline", text: "Server unavailable. Counter 1 is using its approved offline access." },
  { kind: "network", snapshotAgeHours: 30, allowanceDays: 1, phase: "loading", connection: "offline", text: OFFLINE_LIMIT },
  { kind: "network", snapshotAgeHours: 30, allowanceDays: 2, phase: "ready", connection: "offline" },
  { kind: "network", snapshotAgeHours: 30, allowanceDays: 0, phase: "loading", connection: "offline", text: OFFLINE_LIMIT },
  { kind: "network", snapshotAgeHours: 30, allowanceDays: null, phase: "loading", connection: "offline", text: OFFLINE_LIMIT },
  { kind: "network", snapshotAgeHours: 30, allowanceDays: 1.5, phase: "ready", connection: "offline" },
  { kind: "network", snapshotAgeHours: 1, allowanceDays: 2, offlineAllowed: false, phase: "login", connection: "online", text: NO_AUTH },
  { kind: "network", phase: "login", connection: "online", text: NO_AUTH },
  { kind: "timeout", snapshotAgeHours: 10, allowanceDays: 1, phase: "ready", connection: "offline" },
  { kind: "503", snapshotAgeHours: 10, allowanceDays: 1, phase: "ready", connection: "offline" },
  { kind: "503", phase: "login", connection: "online", text: "Down for maintenance." },
  { kind: "503", memo: "this", snapshotAgeHours: 100, allowanceDays: 1, phase: "ready", connection: "suspended", text: "Remembered suspension." },
  { kind: "network", memo: "this", phase: "login", connection: "online", text: "Remembered suspension." },
  { kind: "503", memo: "other", snapshotAgeHours: 10, allowanceDays: 2, phase: "ready", connection: "offline" },
  { kind: "403-suspended", snapshotAgeHours: 100, allowanceDays: 1, phase: "ready", connection: "suspended", text: "Tenant on hold." },
  { kind: "403-suspended", phase: "login", connection: "online", text: "Tenant on hold.", sessionKept: true },
  { kind: "401", snapshotAgeHours: 1, allowanceDays: 2, phase: "login", connection: "online", text: "Refused 401.", sessionKept: false },
  { kind: "403", snapshotAgeHours: 1, allowanceDays: 2, phase: "login", connection: "online", text: "Refused 403.", sessionKept: false },
  { kind: "404", snapshotAgeHours: 1, allowanceDays: 2, phase: "login", connection: "online", text: "Refused 404.", sessionKept: false },
  { kind: "422", snapshotAgeHours: 1, allowanceDays: 2, phase: "login", connection: "online", text: "Pick a store again.", sessionKept: true },
  { kind: "truncated", snapshotAgeHours: 10, allowanceDays: 1, phase: "ready", connection: "offline" },
  { kind: "truncated", phase: "login", connection: "online", text: INCOMPLETE, sessionKept: true },
  { kind: "no-store", snapshotAgeHours: 10, allowanceDays: 1, phase: "ready", connection: "offline" },
  { kind: "no-store", phase: "login", connection: "online", text: INCOMPLETE, sessionKept: true },
];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function setup(c: Partial<Case> & { kind: ErrorKind }) {
  const { fetch, calls } = scriptedFetch((url) => (url.pathname === "/desktop/bootstrap" ? answer(c.kind) : json(404, {})));
  const h = makeHarness({ fetch, now: NOW });
  const session = { baseUrl: BASE, token: "tok" };
  h.app.vars.currentSession = session;
  if (c.snapshotAgeHours !== undefined) {
    const snap = payload(
      { server_verified_at: new Date(NOW - c.snapshotAgeHours * HOUR).toISOString() },
      { maximum_offline_duration_days: c.allowanceDays, offline_billing_allowed: c.offlineAllowed ?? true },
    );
    await h.client.rememberApprovedBootstrap(session, snap);
  }
  if (c.memo) {
    const baseUrl = c.memo === "this" ? BASE : "https://elsewhere.example.com";
    h.storage.setItem(SUSPENSION_MEMO_KEY, JSON.stringify({ baseUrl, message: "Remembered suspension." }));
  }
  return { ...h, calls };
}

describe("restoreDesktopSession", () => {
  it.each(cases)(
    "$kind, memo $memo, snapshot $snapshotAgeHours h, allowance $allowanceDays -> $phase / $connection",
    async (c) => {
      const h = await setup(c);
      const run = restoreDesktopSession(h.app);
      if (c.kind === "timeout") await vi.advanceTimersByTimeAsync(10_000);
      await run;
      const { vars, state } = h.app;
      expect(vars.screenPhase).toBe(c.phase);
      expect(state.connection).toBe(c.connection);
      expect(vars.authBusy).toBe(false);
      if (c.text) {
        const shown = c.phase === "login" ? vars.authError : state.notice;
        expect(shown).toBe(c.text);
      }
      if (c.phase === "loading") {
        expect(vars.offlineLimitReached).toBe(true);
        expect(vars.authError).toBe(OFFLINE_LIMIT);
      }
      if (c.sessionKept === false) {
        expect(vars.currentSession).toBeNull();
        expect(h.storage.getItem(APPROVED_BOOTSTRAP_KEY)).toBeNull();
        expect(vars.operationalScope).toBeNull();
      }
      if (c.sessionKept === true) expect(vars.currentSession).not.toBeNull();
      if (c.phase === "ready") {
        expect(vars.operationalScope).toBe("https://shop.example.com|store:1");
        expect(vars.heartbeatTimer).not.toBeNull();
      }
      if (c.kind === "ok") expect(h.storage.getItem(SUSPENSION_MEMO_KEY)).toBeNull();
      // Bills left in the queue go up by themselves once the server has verified the register.
      expect(h.hookCalls.includes("uploadPendingSales")).toBe(c.kind === "ok");
    },
  );

  it("on the first start the last store's cache is read while the server answers, and read once", async () => {
    const cache = { customers: [], doctors: [], catalog: [], checkpoint: { globalCursor: 1, storeCursor: 1 }, loadedAt: "x", settings: null, permissions: null };
    const run = async (storeId: number) => {
      let readsWhenAsked = -1;
      const { fetch } = scriptedFetch((url) => {
        if (url.pathname !== "/desktop/bootstrap") return json(404, {});
        readsWhenAsked = h.store.calls.filter((c) => c.startsWith("loadMasterCache")).length;
        return json(200, payload({ server_verified_at: new Date(NOW).toISOString(), selected_store: { id: storeId, name: `Store ${storeId}` } }));
      });
      const h = makeHarness({ fetch, now: NOW });
      const session = { baseUrl: BASE, token: "tok" };
      h.app.vars.currentSession = session;
      h.client.rememberApprovedBootstrap(session, payload({ server_verified_at: new Date(NOW - HOUR).toISOString() }));
      h.store.caches.set(`${BASE}|store:1`, cache);
      await restoreDesktopSession(h.app, true);
      return { readsWhenAsked, reads: h.store.calls.filter((c) => c.startsWith("loadMasterCache")), h };
    };
    const same = await run(1);
    expect(same.readsWhenAsked).toBe(1);
    expect(same.reads).toEqual([`loadMasterCache:${BASE}|store:1`]);
    expect(same.h.app.vars.masterCheckpoint).toEqual({ globalCursor: 1, storeCursor: 1 });
    // The server names another store: that store's cache is read, the early read is not used.
    const other = await run(2);
    expect(other.reads).toEqual([`loadMasterCache:${BASE}|store:1`, `loadMasterCache:${BASE}|store:2`]);
    expect(other.h.app.vars.operationalScope).toBe(`${BASE}|store:2`);
    expect(other.h.app.vars.masterCheckpoint).toBeNull();
  });

  it("the read the page's first script started is the start-up's one read when the server names that store", async () => {
    const early = { customers: [], doctors: [], catalog: [], checkpoint: { globalCursor: 5, storeCursor: 6 }, loadedAt: "x", settings: null, permissions: null };
    const run = async (storeId: number) => {
      const { fetch } = scriptedFetch((url) =>
        url.pathname === "/desktop/bootstrap"
          ? json(200, payload({ server_verified_at: new Date(NOW).toISOString(), selected_store: { id: storeId, name: `Store ${storeId}` } }))
          : json(404, {}),
      );
      const h = makeHarness({ fetch, now: NOW });
      const session = { baseUrl: BASE, token: "tok" };
      await h.client.rememberApprovedBootstrap(session, payload({ server_verified_at: new Date(NOW - HOUR).toISOString() }));
      h.storage.setItem(LEGACY_SESSION_KEY, JSON.stringify(session));
      const earlyReads: string[] = [];
      startEarlyCacheRead(h.storage, (scope) => (earlyReads.push(scope), Promise.resolve(early)), () => true);
      await startDesktopSession(h.app);
      return { earlyReads, storeReads: h.store.calls.filter((c) => c.startsWith("loadMasterCache")), vars: h.app.vars };
    };
    const same = await run(1);
    expect(same.earlyReads).toEqual([`${BASE}|store:1`]);
    expect(same.storeReads).toEqual([]);
    expect(same.vars.screenPhase).toBe("ready");
    expect(same.vars.masterCheckpoint).toEqual({ globalCursor: 5, storeCursor: 6 });
    // Another store: its own cache is read and the early read is not used.
    const other = await run(2);
    expect(other.storeReads).toEqual([`loadMasterCache:${BASE}|store:2`]);
    expect(other.vars.masterCheckpoint).toBeNull();
  });

  it("an early read that no start-up step takes is dropped", async () => {
    const { fetch } = scriptedFetch(() => answer("ok"));
    const h = makeHarness({ fetch, now: NOW });
    const session = { baseUrl: BASE, token: "tok" };
    await h.client.rememberApprovedBootstrap(session, payload({ server_verified_at: new Date(NOW - HOUR).toISOString() }));
    startEarlyCacheRead(h.storage, () => Promise.resolve(null), () => true);
    // No session is stored: the sign-in screen, and the read is not kept for later.
    await startDesktopSession(h.app);
    expect(h.app.vars.screenPhase).toBe("login");
    expect(takeEarlyCacheRead(`${BASE}|store:1`)).toBeNull();
  });

  it("the offline start allows billing until the deadline; the suspended start blocks it", async () => {
    const offline = await setup({ kind: "network", snapshotAgeHours: 10, allowanceDays: 1 });
    offline.store.sequences.set("11:2025-26", 9);
    await restoreDesktopSession(offline.app);
    expect(offline.app.vars.offlineBillingExpiresAt).toBe(new Date(NOW - 10 * HOUR + 86_400_000).toISOString());
    expect(offline.app.vars.invoiceSequenceReady).toBe(true);
    expect(billingBlockerMessage(offline.app)).toBeNull();
    offline.setNow(NOW + 15 * HOUR);
    expect(billingBlockerMessage(offline.app)).toBe(
      "Offline billing authorization has expired. Reconnect this register before billing.",
    );

    const suspended = await setup({ kind: "403-suspended", snapshotAgeHours: 1, allowanceDays: 1 });
    await restoreDesktopSession(suspended.app);
    expect(billingBlockerMessage(suspended.app)).toBe(
      "This tenant is suspended. Billing will be available again after the tenant is reactivated.",
    );
  });

  it("a clock set back 30 days reopens no allowance that has run out", async () => {
    const records = new Map<string, string>([["latest-seen-time", String(NOW)]]);
    const durable = {
      read: async (key: string) => records.get(key) ?? null,
      write: async (key: string, value: string) => void records.set(key, value),
      remove: async (key: string) => void records.delete(key),
    };
    const { fetch } = scriptedFetch(() => "network-error");
    const MONTH = 30 * 24 * HOUR;
    const start = async (verifiedHoursAgo: number) => {
      const h = makeHarness({ fetch, durable, now: NOW - MONTH });
      const session = { baseUrl: BASE, token: "tok" };
      h.app.vars.currentSession = session;
      await h.client.rememberApprovedBootstrap(session, payload({ server_verified_at: new Date(NOW - verifiedHoursAgo * HOUR).toISOString() }, { maximum_offline_duration_days: 1 }));
      h.store.sequences.set("11:2025-26", 9);
      await startDesktopSession(h.app);
      return h;
    };
    // Verified 30 hours before the latest time seen: the allowance of one day has run out.
    const late = await start(30);
    expect([late.app.vars.screenPhase, late.app.vars.authError]).toEqual(["loading", OFFLINE_LIMIT]);
    // Verified 20 hours before it: still allowed, but only until its own deadline.
    const open = await start(20);
    expect([open.app.vars.screenPhase, billingBlockerMessage(open.app)]).toEqual(["ready", null]);
    // Five hours later by the time seen, the wall clock still a month behind.
    records.set("latest-seen-time", String(NOW + 5 * HOUR));
    const after = await start(20);
    expect(after.app.vars.screenPhase).toBe("loading");
  });

  it("an offline start without a stored invoice sequence blocks numbered bills", async () => {
    const h = await setup({ kind: "network", snapshotAgeHours: 1, allowanceDays: 1 });
    await restoreDesktopSession(h.app);
    expect(h.app.vars.invoiceSequenceReady).toBe(false);
    expect(billingBlockerMessage(h.app)).toBe("The local invoice sequence is unavailable. Reconnect this register before billing.");
  });

  it("the offline-limit lock retries every 5 seconds and starts once the server answers", async () => {
    let kind: ErrorKind = "network";
    const { fetch, calls } = scriptedFetch(() => answer(kind));
    const h = makeHarness({ fetch, now: NOW });
    const session = { baseUrl: BASE, token: "tok" };
    h.app.vars.currentSession = session;
    await h.client.rememberApprovedBootstrap(session, payload({ server_verified_at: new Date(NOW - 30 * HOUR).toISOString() }, { maximum_offline_duration_days: 1 }));
    await restoreDesktopSession(h.app);
    expect(h.app.vars.screenPhase).toBe("loading");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    expect(h.app.vars.screenPhase).toBe("loading");
    kind = "ok";
    await vi.advanceTimersByTimeAsync(5_000);
    expect(calls).toHaveLength(3);
    expect(h.app.vars.screenPhase).toBe("ready");
    expect(h.app.state.connection).toBe("online");
    expect(h.app.vars.offlineLimitReached).toBe(false);
    expect(h.app.vars.offlineRetryTimer).toBeNull();
  });

  it("after a truncated answer on the sign-in screen, the register starts by itself once the server is healthy", async () => {
    let kind: ErrorKind = "truncated";
    const { fetch, calls } = scriptedFetch(() => answer(kind));
    const h = makeHarness({ fetch, now: NOW });
    h.app.vars.currentSession = { baseUrl: BASE, token: "tok" };
    await restoreDesktopSession(h.app);
    expect([h.app.vars.screenPhase, h.app.vars.authError]).toEqual(["login", INCOMPLETE]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect([calls.length, h.app.vars.screenPhase]).toEqual([2, "login"]);
    kind = "ok";
    await vi.advanceTimersByTimeAsync(5_000);
    expect([calls.length, h.app.vars.screenPhase, h.app.state.connection, h.app.vars.authError]).toEqual([3, "ready", "online", ""]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(calls.filter((c) => c.url.pathname === "/desktop/bootstrap")).toHaveLength(3);
  });

  it("without any stored session shows the sign-in screen focused on the base URL", async () => {
    const { fetch, calls } = scriptedFetch(() => json(200, {}));
    const h = makeHarness({ fetch });
    await restoreDesktopSession(h.app);
    expect(h.app.vars.screenPhase).toBe("login");
    expect(h.app.vars.pendingFocus).toBe("tenant-base-url");
    expect(calls).toHaveLength(0);
  });

  it.each(["initialize", "loadMasterCache"] as const)(
    "a local store whose %s never answers stops the start on its own screen, with nothing of the context written",
    async (call) => {
      const { fetch, calls } = scriptedFetch(() => answer("ok"));
      const h = makeHarness({ fetch, now: NOW });
      h.store.hanging.add(call);
      h.storage.setItem(LEGACY_SESSION_KEY, JSON.stringify({ baseUrl: BASE, token: "tok" }));
      const started = startDesktopSession(h.app);
      await vi.advanceTimersByTimeAsync(19_000);
      expect(h.app.vars.localStoreStalled).toBe(false);
      await vi.advanceTimersByTimeAsync(1_000);
      await started;
      const { vars } = h.app;
      expect(vars.localStoreStalled).toBe(true);
      expect(vars.screenPhase).toBe("loading");
      expect(vars.authBusy).toBe(false);
      expect(vars.authError).toBe(MSG_LOCAL_STORE_START_TIMEOUT);
      expect(vars.heartbeatTimer).toBeNull();
      // The server is not asked while the database cannot be opened; nothing is reconciled or uploaded.
      expect(calls).toHaveLength(call === "initialize" ? 0 : 1);
      expect(h.store.calls.filter((c) => c.startsWith("reconcile") || c.startsWith("clearStage"))).toEqual([]);
      expect(h.hookCalls.filter((c) => c.startsWith("masterRefresh") || c === "uploadPendingSales")).toEqual([]);
    },
  );

  it("a failing local store still restores the session once, from the legacy copy", async () => {
    const { fetch, calls } = scriptedFetch(() => answer("ok"));
    const h = makeHarness({ fetch, now: NOW });
    h.store.initializeError = new Error("disk gone");
    h.storage.setItem(LEGACY_SESSION_KEY, JSON.stringify({ baseUrl: BASE, token: "tok" }));
    await startDesktopSession(h.app);
    expect(h.app.state.notice).toBe("Asha is ready in Indiranagar.");
    expect(calls).toHaveLength(1);
    expect(calls[0].init.headers).toMatchObject({ Authorization: "Bearer tok" });
    expect(h.app.vars.screenPhase).toBe("ready");
  });
});
