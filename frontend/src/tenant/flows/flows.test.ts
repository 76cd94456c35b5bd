import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import type { DesktopBootstrapPayload } from "../../state/types";
import { changeStore, logoutAndReload, retryRegisterApproval, requestRegisterApproval, submitLogin } from ".";
import type { FlowContext, FlowTenantApi } from "./types";

class DesktopTenantSessionError extends Error {
  override name = "DesktopTenantSessionError";
}

function payload(register: "active" | "pending" | null, claim: string | null = "pending"): DesktopBootstrapPayload {
  return {
    tenant: { domain: "sunrise.test" },
    user: { id: 1, name: "Asha" },
    stores: [{ id: 1, name: "Indiranagar", active: true }],
    selected_store: { id: 1, name: "Indiranagar" },
    desktop_register: register
      ? ({ id: 4, name: "IND1", status: register } as DesktopBootstrapPayload["desktop_register"])
      : null,
    register_claim: claim ? { status: claim, pairing_code: "PAIR" } : null,
    settings: null,
    server_verified_at: "2026-01-01T00:00:00.000Z",
    auth: {},
  };
}

function setup(client: Partial<FlowTenantApi> = {}) {
  const log: string[] = [];
  const vars = createAppVariables({ tenantTimeZone: "UTC" });
  const state = createInitialPosState();
  const ctx: FlowContext = {
    state,
    vars,
    client: {
      login: vi.fn(async () => ({ session: { baseUrl: "https://sunrise.test", token: "t" }, payload: payload("active") })),
      logout: vi.fn(async () => void log.push("logout")),
      clear: vi.fn(async () => void log.push("clear")),
      switchStore: vi.fn(async () => payload("active")),
      requestRegisterClaim: vi.fn(async () => payload("pending")),
      registerClaimStatus: vi.fn(async () => payload("pending")),
      ...client,
    },
    hooks: {
      applyBootstrap: vi.fn(async (p: DesktopBootstrapPayload) => {
        vars.bootstrapPayload = p;
        vars.screenPhase = p.desktop_register?.status === "active" ? "ready" : "register";
      }),
      applyTenantContext: (p) => void (vars.bootstrapPayload = p),
      clearTenantSuspensionMemo: () => undefined,
      scheduleHeartbeat: () => void log.push("heartbeat"),
      stopHeartbeat: () => void log.push("stopHeartbeat"),
      cancelOfflineLimitRetry: () => undefined,
      dropScope: () => void log.push("dropScope"),
      resetInvoiceWorkspace: () => undefined,
      closePostedInvoice: () => undefined,
      saveActiveDraft: () => void log.push("saveDraft"),
      reloadPage: () => void log.push("reload"),
    },
    render: () => void log.push("render"),
    showToast: (text) => void log.push(`toast:${text}`),
    setPendingFocus: (key) => void (vars.pendingFocus = key),
  };
  return { ctx, vars, state, log };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("submitLogin", () => {
  it.each([
    [{ baseUrl: " ", email: "a@b.test", password: "pw" }, "Tenant URL is required.", "tenant-base-url"],
    [{ baseUrl: "t.test", email: "", password: "pw" }, "Email address is required.", "tenant-email"],
    [{ baseUrl: "t.test", email: "a@b.test", password: "   " }, "Password is required.", "tenant-password"],
  ])("refuses %o before any request", async (form, error, focus) => {
    const { ctx, vars } = setup();
    vars.loginForm = form;
    await submitLogin(ctx);
    expect([vars.authError, vars.pendingFocus]).toEqual([error, focus]);
    expect(ctx.client.login).not.toHaveBeenCalled();
  });

  it("sends a password with leading blanks unchanged and greets the store", async () => {
    const { ctx, vars, log } = setup();
    vars.loginForm = { baseUrl: " sunrise.test ", email: " a@b.test ", password: "  pw" };
    await submitLogin(ctx);
    expect(ctx.client.login).toHaveBeenCalledWith({ baseUrl: "sunrise.test", email: "a@b.test", password: "  pw", deviceName: "Talvex Desktop POS" });
    expect(vars.loginForm).toEqual({ baseUrl: "https://sunrise.test", email: "a@b.test", password: "" });
    expect(log).toContain("toast:Signed in to Indiranagar.");
    expect(vars.authBusy).toBe(false);
  });

  it("shows the server's message, else the fallback, with the focus on the password", async () => {
    const { ctx, vars } = setup({ login: async () => Promise.reject(new DesktopTenantSessionError("These credentials do not match.")) });
    vars.loginForm = { baseUrl: "t.test", email: "a@b.test", password: "x" };
    await submitLogin(ctx);
    expect([vars.authError, vars.screenPhase, vars.pendingFocus]).toEqual(["These credentials do not match.", "login", "tenant-password"]);
    ctx.client.login = async () => Promise.reject(new TypeError("Failed to fetch"));
    await submitLogin(ctx);
    expect(vars.authError).toBe("Desktop sign-in failed. Please try again.");
  });
});

describe("register approval", () => {
  it("polls every 5 seconds until the register is active, then announces it", async () => {
    const status = vi.fn(async () => payload("pending"));
    const { ctx, vars, log } = setup({ registerClaimStatus: status });
    vars.currentSession = { baseUrl: "https://t.test", token: "t" };
    vars.bootstrapPayload = payload(null);
    await requestRegisterApproval(ctx);
    expect(vars.screenPhase).toBe("register");
    expect(ctx.state.notice).toBe("This device is waiting for desktop register approval.");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(status).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(status).toHaveBeenCalledTimes(1);
    status.mockResolvedValueOnce(payload("active", null));
    await vi.advanceTimersByTimeAsync(5_000);
    expect(vars.screenPhase).toBe("ready");
    expect(log).toContain("toast:IND1 is approved and ready.");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(status).toHaveBeenCalledTimes(2);
  });

  it("after a rejection the button posts a new claim instead of asking for the status", async () => {
    const { ctx, vars } = setup();
    vars.currentSession = { baseUrl: "https://t.test", token: "t" };
    vars.bootstrapPayload = payload(null);
    vars.screenPhase = "register";
    vars.registerClaim = { status: "rejected", pairing_code: "OLD" };
    await retryRegisterApproval(ctx);
    expect(ctx.client.requestRegisterClaim).toHaveBeenCalledTimes(1);
    expect(ctx.client.registerClaimStatus).not.toHaveBeenCalled();
    expect(vars.authBusy).toBe(false);
  });

  it("a failed status check keeps polling with the retry message", async () => {
    const { ctx, vars } = setup({ registerClaimStatus: async () => Promise.reject(new TypeError("offline")) });
    vars.currentSession = { baseUrl: "https://t.test", token: "t" };
    vars.screenPhase = "register";
    await retryRegisterApproval(ctx);
    expect(vars.authError).toBe("Unable to check register approval. Retrying automatically.");
    expect(vars.registerClaimPollTimer).not.toBeNull();
  });
});

describe("store switch and sign-out", () => {
  it("a failed switch leaves the store screen open with the message", async () => {
    const { ctx, vars } = setup({ switchStore: async () => Promise.reject(new Error("nope")) });
    vars.currentSession = { baseUrl: "https://t.test", token: "t" };
    await changeStore(ctx, 2);
    expect([vars.screenPhase, vars.authError, vars.authBusy]).toEqual(["store", "Store selection failed. Please try again.", false]);
  });

  it("signs out locally even when the server fails, then reloads", async () => {
    const { ctx, vars, state, log } = setup({ logout: async () => Promise.reject(new TypeError("offline")) });
    vars.currentSession = { baseUrl: "https://t.test", token: "t" };
    vars.operationalScope = "https://t.test|store:1";
    vars.screenPhase = "ready";
    vars.loginForm = { baseUrl: "https://t.test", email: "a@b.test", password: "pw" };
    await logoutAndReload(ctx);
    expect(log.indexOf("saveDraft")).toBeLessThan(log.indexOf("stopHeartbeat"));
    expect(log.at(-1)).toBe("reload");
    expect(vars.currentSession).toBeNull();
    expect(vars.loginForm).toEqual({ baseUrl: "https://t.test", email: "a@b.test", password: "" });
    expect([vars.screenPhase, state.storeName, state.notice, vars.pendingFocus]).toEqual([
      "login",
      "Select Store",
      "Sign in to continue in Desktop POS.",
      "tenant-email",
    ]);
  });
});
