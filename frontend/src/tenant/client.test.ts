import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { SyncTenantApi } from "../sync/ports";
import { DesktopTenantClient, MASTER_DATA_TIMEOUT_MS, SESSION_REQUEST_TIMEOUT_MS, type InvokeCommand } from "./client";
import { DesktopTenantSessionError, MSG_VAULT_TIMEOUT, isSessionRejectedError } from "./errors";
import { APPROVED_BOOTSTRAP_KEY, DEVICE_ID_KEY, LAST_LOGIN_KEY, LEGACY_SESSION_KEY } from "./records";
import { DEMO_EMAIL, DEMO_PASSWORD, startFakeTenantServer, type FakeTenant } from "./testing/fakeTenant";
import { DEVICE_ID, MemoryStorage, payload } from "./testing/harness";

// The client is what synchronisation is handed as its tenant API.
const asSyncApi = (c: DesktopTenantClient): SyncTenantApi => c;
void asSyncApi;

interface Vault {
  invoke: InvokeCommand;
  calls: Array<[string, unknown]>;
  stored: string | null;
}

function vault(behaviour: { load?: "fail" | "hang"; save?: "fail" | "hang"; del?: "fail" } = {}): Vault {
  const v: Vault = {
    calls: [],
    stored: null,
    invoke: async (name, args) => {
      v.calls.push([name, args]);
      if (name === "load_desktop_session_secret") {
        if (behaviour.load === "fail") throw "Secure session could not be read: denied";
        if (behaviour.load === "hang") return new Promise(() => undefined);
        return v.stored;
      }
      if (name === "save_desktop_session_secret") {
        if (behaviour.save === "fail") throw "Secure session could not be saved: denied";
        if (behaviour.save === "hang") return new Promise(() => undefined);
        v.stored = (args as { sessionJson: string }).sessionJson;
        return null;
      }
      if (behaviour.del === "fail") throw "Secure session could not be removed: denied";
      v.stored = null;
      return null;
    },
  };
  return v;
}

function desktopClient(v: Vault, storage = new MemoryStorage(), timeoutMs = 50) {
  return new DesktopTenantClient({
    invokeCommand: v.invoke,
    secureStorageTimeoutMs: timeoutMs,
    storage,
    events: null,
    isDesktop: () => true,
  });
}

const LEGACY = '{"baseUrl":"shop.example.com/","token":" legacy-tok "}';

describe("session text", () => {
  const client = new DesktopTenantClient({ storage: null, events: null, isDesktop: () => false });
  it.each([
    [null, null],
    ["", null],
    ["not json", null],
    ["[]", null],
    ['{"baseUrl":"x.example.com"}', null],
    ['{"baseUrl":"x.example.com","token":42}', null],
    ['{"token":" t ","baseUrl":"localhost:8000/","extra":1}', { baseUrl: "http://localhost:8000", token: "t" }],
  ])("parses %j", (text, expected) => {
    expect(client.parseSession(text)).toEqual(expected);
  });
});

describe("vault and legacy copy", () => {
  it("restores from the vault and removes a legacy copy", async () => {
    const v = vault();
    v.stored = '{"baseUrl":"https://a.example.com","token":"vault-tok"}';
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_SESSION_KEY, LEGACY);
    expect(await desktopClient(v, storage).restore()).toEqual({ baseUrl: "https://a.example.com", token: "vault-tok" });
    expect(storage.getItem(LEGACY_SESSION_KEY)).toBeNull();
  });

  it.each([
    ["the vault accepts it", {}, '{"baseUrl":"https://shop.example.com","token":"legacy-tok"}'],
    ["the vault refuses it", { save: "fail" as const }, null],
    ["the vault does not answer", { save: "hang" as const }, null],
  ])("moves the legacy copy and removes it from browser storage when %s", async (_, behaviour, vaulted) => {
    const v = vault(behaviour);
    const storage = new MemoryStorage();
    storage.setItem(LEGACY_SESSION_KEY, LEGACY);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const session = await desktopClient(v, storage).restore();
    expect(session).toEqual({ baseUrl: "https://shop.example.com", token: "legacy-tok" });
    expect(storage.getItem(LEGACY_SESSION_KEY)).toBeNull();
    expect(v.stored).toBe(vaulted);
    vi.restoreAllMocks();
  });

  it("goes on with the legacy copy when the vault read fails or times out", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    for (const load of ["fail", "hang"] as const) {
      const storage = new MemoryStorage();
      storage.setItem(LEGACY_SESSION_KEY, LEGACY);
      const session = await desktopClient(vault({ load }), storage).restore();
      expect(session?.token).toBe("legacy-tok");
    }
    vi.restoreAllMocks();
  });

  it("times a vault command out with its own message", async () => {
    const client = desktopClient(vault({ load: "hang" }));
    await expect(client.invokeSecureStorage("load_desktop_session_secret")).rejects.toThrow(MSG_VAULT_TIMEOUT);
  });

  it("writes the session text compact, normalised and trimmed", async () => {
    const v = vault();
    expect(await desktopClient(v).remember({ baseUrl: "localhost:8000/", token: " abc " })).toBe(true);
    expect(v.calls).toEqual([["save_desktop_session_secret", { sessionJson: '{"baseUrl":"http://localhost:8000","token":"abc"}' }]]);
  });

  it("keeps nothing in storage outside the desktop host and never reads a vault there", async () => {
    const storage = new MemoryStorage();
    const invoke = vi.fn();
    const client = new DesktopTenantClient({ invokeCommand: invoke, storage, events: null, isDesktop: () => false });
    expect(await client.remember({ baseUrl: "https://a.example.com", token: "t" })).toBe(true);
    expect(storage.getItem(LEGACY_SESSION_KEY)).toBeNull();
    storage.setItem(LEGACY_SESSION_KEY, LEGACY);
    expect((await client.restore())?.token).toBe("legacy-tok");
    expect(invoke).not.toHaveBeenCalled();
  });

  it("clear removes vault entry, legacy copy and snapshot but keeps the device id and last sign-in, even when the vault fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const storage = new MemoryStorage();
    for (const key of [LEGACY_SESSION_KEY, APPROVED_BOOTSTRAP_KEY, DEVICE_ID_KEY, LAST_LOGIN_KEY]) storage.setItem(key, "x");
    await desktopClient(vault({ del: "fail" }), storage).clear();
    expect([...storage.items.keys()].sort()).toEqual([DEVICE_ID_KEY, LAST_LOGIN_KEY].sort());
    vi.restoreAllMocks();
  });
});

describe("device id and stored records", () => {
  it("creates a version-4 id once and keeps it", () => {
    const storage = new MemoryStorage();
    const client = new DesktopTenantClient({ storage, events: null, isDesktop: () => false });
    const id = client.deviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(client.deviceId()).toBe(id);
    expect(new DesktopTenantClient({ storage, events: null }).deviceId()).toBe(id);
    storage.setItem(DEVICE_ID_KEY, "  kept-id  ");
    expect(client.deviceId()).toBe("kept-id");
  });

  it("keeps the approved context only for this device's active register, without the token", async () => {
    const storage = new MemoryStorage();
    storage.setItem(DEVICE_ID_KEY, DEVICE_ID);
    const client = new DesktopTenantClient({ storage, events: null, isDesktop: () => false });
    const session = { baseUrl: "https://Shop.example.com", token: "t" };
    expect(await client.rememberApprovedBootstrap(session, payload({}, { status: "pending" }))).toBeNull();
    expect(await client.rememberApprovedBootstrap(session, payload({}, { device_id: "other" }))).toBeNull();
    expect(await client.rememberApprovedBootstrap(session, payload({ server_verified_at: "" }))).toBeNull();
    expect(storage.getItem(APPROVED_BOOTSTRAP_KEY)).toBeNull();
    await client.rememberApprovedBootstrap(session, payload());
    expect(storage.getItem(APPROVED_BOOTSTRAP_KEY)).not.toContain("never-stored");
    expect(client.restoreApprovedBootstrap(session)?.verifiedAt).toBe("2025-06-10T09:00:00.000Z");
    expect(client.restoreApprovedBootstrap({ baseUrl: "https://other.example.com", token: "t" })).toBeNull();
    storage.setItem(DEVICE_ID_KEY, "another-device");
    expect(client.restoreApprovedBootstrap(session)).toBeNull();
  });

  it("the device id and the approved context outlive local storage lost in a crash", async () => {
    const records = new Map<string, string>();
    const durable = {
      read: async (key: string) => records.get(key) ?? null,
      write: async (key: string, value: string) => void records.set(key, value),
      remove: async (key: string) => void records.delete(key),
    };
    const session = { baseUrl: "https://shop.example.com", token: "t" };
    // An earlier version kept both in local storage only: they become durable at start.
    const before = new MemoryStorage();
    before.setItem(DEVICE_ID_KEY, DEVICE_ID);
    await new DesktopTenantClient({ storage: before, events: null, isDesktop: () => false }).rememberApprovedBootstrap(session, payload());
    const first = new DesktopTenantClient({ storage: before, events: null, durable });
    await first.loadDurableRecords();
    expect([records.get("register-device-id"), JSON.parse(records.get("approved-bootstrap")!).deviceId]).toEqual([DEVICE_ID, DEVICE_ID]);

    const afterCrash = new MemoryStorage();
    const second = new DesktopTenantClient({ storage: afterCrash, events: null, durable });
    await second.loadDurableRecords();
    expect(second.deviceId()).toBe(DEVICE_ID);
    expect(second.restoreApprovedBootstrap(session)?.payload.desktop_register?.id).toBe(11);
    expect(afterCrash.getItem(DEVICE_ID_KEY)).toBe(DEVICE_ID);
    await second.clear();
    expect([records.has("approved-bootstrap"), records.get("register-device-id"), second.restoreApprovedBootstrap(session)]).toEqual([false, DEVICE_ID, null]);

    // A first start creates the id and stores it before anything is sent.
    records.clear();
    const fresh = new DesktopTenantClient({ storage: new MemoryStorage(), events: null, durable });
    await fresh.loadDurableRecords();
    expect(records.get("register-device-id")).toBe(fresh.deviceId());
  });

  it("reads the last sign-in only when both fields are texts", () => {
    const storage = new MemoryStorage();
    const client = new DesktopTenantClient({ storage, events: null });
    expect(client.lastLogin()).toBeNull();
    client.rememberLastLogin({ baseUrl: "shop.example.com/", email: " a@b.c " });
    expect(client.lastLogin()).toEqual({ baseUrl: "https://shop.example.com", email: "a@b.c" });
    storage.setItem(LAST_LOGIN_KEY, '{"baseUrl":"x","email":null}');
    expect(client.lastLogin()).toBeNull();
  });
});

describe("against the fake tenant server", () => {
  let tenant: FakeTenant;
  beforeAll(async () => {
    tenant = await startFakeTenantServer();
  });
  afterAll(async () => {
    await tenant.close();
  });

  function client() {
    const storage = new MemoryStorage();
    storage.setItem(DEVICE_ID_KEY, "fake-tenant-device-1");
    return { storage, client: new DesktopTenantClient({ storage, events: null, isDesktop: () => false, platformName: "Linux" }) };
  }

  it("signs in, remembers the last sign-in and sends the login body the server expects", async () => {
    const { client: c, storage } = client();
    await tenant.control("DELETE", "/log");
    const { session, payload: p } = await c.login({ baseUrl: `${tenant.baseUrl}/`, email: ` ${DEMO_EMAIL} `, password: DEMO_PASSWORD });
    expect(session.baseUrl).toBe(tenant.baseUrl);
    expect(session.token).not.toBe("");
    expect(p.user.name).toBeTruthy();
    expect(JSON.parse(storage.getItem(LAST_LOGIN_KEY) ?? "null")).toEqual({ baseUrl: tenant.baseUrl, email: DEMO_EMAIL });
    const log = (await tenant.control("GET", "/log?path=/desktop/auth/login")) as unknown;
    expect(JSON.stringify(log)).toContain("fake-tenant-device-1");
    expect(JSON.stringify(log)).toContain('"app_version":"0.1.25"');
    expect(JSON.stringify(log)).not.toContain(DEMO_PASSWORD);
  });

  it("refuses a wrong password with the server's validation message", async () => {
    const error = await client()
      .client.login({ baseUrl: tenant.baseUrl, email: DEMO_EMAIL, password: "wrong" })
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DesktopTenantSessionError);
    expect((error as Error).message).toBe("These credentials do not match our records.");
  });

  it("reads bootstrap, status, claims and master-data pages, and signs out", async () => {
    const { client: c } = client();
    const { session } = await c.login({ baseUrl: tenant.baseUrl, email: DEMO_EMAIL, password: DEMO_PASSWORD });
    let boot = await c.bootstrap(session);
    if (!boot.selected_store) boot = await c.switchStore(session, boot.stores.find((s) => s.active)!.id);
    const storeId = boot.selected_store!.id;
    const claim = await c.requestRegisterClaim(session);
    expect(claim.register_claim?.status).toBe("pending");
    await tenant.control("POST", "/register-claims/approve", { device_id: "fake-tenant-device-1" });
    expect((await c.registerClaimStatus(session)).desktop_register?.status).toBe("active");
    const status = await c.status(session);
    expect(status.selected_store_id).toBe(storeId);

    const page = await c.loadMasterDataBootstrapPage<{ catalog: unknown[]; sync: { checkpoint: { global_cursor: number; store_cursor: number } } }>(
      session, storeId, null, { customers: 0, doctors: 0, catalog: 0 },
    );
    expect(page.catalog.length).toBeGreaterThan(0);
    const cp = page.sync.checkpoint;
    const changes = await c.loadMasterDataChanges<{ sync: { store_id: number } }>(session, storeId, {
      globalCursor: cp.global_cursor,
      storeCursor: cp.store_cursor,
    });
    expect(changes.sync.store_id).toBe(storeId);

    await tenant.control("POST", "/faults", { path: "/desktop/master-data/bootstrap", malformed: true, times: 1 });
    await expect(c.loadMasterDataBootstrapPage(session, storeId, null, { customers: 0, doctors: 0, catalog: 0 })).rejects.toMatchObject({
      status: 500,
      message: "The server returned an invalid master-data bootstrap page.",
    });
    await expect(c.loadMasterDataBootstrapPage(session, storeId + 1000, null, { customers: 0, doctors: 0, catalog: 0 })).rejects.toMatchObject({
      status: 500,
    });

    await c.logout(session);
    const after = await c.bootstrap(session).catch((e: unknown) => e);
    expect(isSessionRejectedError(after)).toBe(true);
  });

  it("clears the local session even when the sign-out request cannot reach the server", async () => {
    const storage = new MemoryStorage();
    storage.setItem(APPROVED_BOOTSTRAP_KEY, "{}");
    const v = vault();
    v.stored = "x";
    const c = new DesktopTenantClient({ storage, events: null, isDesktop: () => true, invokeCommand: v.invoke, sessionRequestTimeoutMs: 200 });
    await tenant.control("POST", "/faults", { path: "/desktop/auth/logout", hang: true, times: 1 });
    const error = await c.logout({ baseUrl: tenant.baseUrl, token: "t" }).catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 504 });
    expect(v.stored).toBeNull();
    expect(storage.getItem(APPROVED_BOOTSTRAP_KEY)).toBeNull();
    await tenant.control("DELETE", "/faults");
  });
});

describe("start-up requests whose answer never comes", () => {
  const session = { baseUrl: "https://shop.example.com", token: "tok" };
  const after = { customers: 0, doctors: 0, catalog: 0 };
  const cases: Array<[string, (c: DesktopTenantClient) => Promise<unknown>, number]> = [
    ["store change", (c) => c.switchStore(session, 3), SESSION_REQUEST_TIMEOUT_MS],
    ["register claim", (c) => c.requestRegisterClaim(session), SESSION_REQUEST_TIMEOUT_MS],
    ["register claim status", (c) => c.registerClaimStatus(session), SESSION_REQUEST_TIMEOUT_MS],
    ["master-data page", (c) => c.loadMasterDataBootstrapPage(session, 3, null, after), MASTER_DATA_TIMEOUT_MS],
    ["master-data changes", (c) => c.loadMasterDataChanges(session, 3, { globalCursor: 1, storeCursor: 1 }), MASTER_DATA_TIMEOUT_MS],
  ];

  it.each(cases)("%s ends with the client's time-out", async (_name, call, limit) => {
    vi.useFakeTimers();
    try {
      const client = new DesktopTenantClient({
        storage: new MemoryStorage(),
        events: null,
        isDesktop: () => false,
        fetch: ((_url: string, init: RequestInit) =>
          new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))))) as unknown as typeof fetch,
      });
      let settled = false;
      const pending = call(client).finally(() => {
        settled = true;
      });
      const outcome = expect(pending).rejects.toMatchObject({ status: 504, code: "request_timeout" });
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await outcome;
    } finally {
      vi.useRealTimers();
    }
  });
});
