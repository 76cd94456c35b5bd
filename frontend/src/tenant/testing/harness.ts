// A running app for the session tests: real state, real client, an in-memory store and storage.
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import { switchOperationalScope } from "../../state/scope";
import type { DesktopBootstrapPayload } from "../../state/types";
import type { MasterCacheSnapshot } from "../../store/masterTypes";
import type { TenantApp, TenantHooks, TenantStore } from "../app";
import { DesktopTenantClient, type DesktopTenantClientOptions } from "../client";
import type { KeyValueStorage } from "../records";

export class MemoryStorage implements KeyValueStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.has(key) ? (this.items.get(key) as string) : null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}

export class FakeTenantStore implements TenantStore {
  initializeError: Error | null = null;
  masterScope: string | null = null;
  caches = new Map<string, MasterCacheSnapshot>();
  sequences = new Map<string, number>();
  reconcileError: Error | null = null;
  /** Calls that never answer, as a stuck database would. */
  hanging = new Set<"initialize" | "loadMasterCache">();
  calls: string[] = [];

  async initialize(): Promise<void> {
    this.calls.push("initialize");
    if (this.hanging.has("initialize")) await new Promise<never>(() => undefined);
    if (this.initializeError) throw this.initializeError;
  }
  setMasterScope(scope: string | null): void {
    this.masterScope = scope;
  }
  async loadMasterCache(scope: string): Promise<MasterCacheSnapshot | null> {
    this.calls.push(`loadMasterCache:${scope}`);
    if (this.hanging.has("loadMasterCache")) await new Promise<never>(() => undefined);
    return this.caches.get(scope) ?? null;
  }
  async clearMasterBootstrapStage(scope: string): Promise<void> {
    this.calls.push(`clearStage:${scope}`);
  }
  async reconcileInvoiceSequence(registerId: number | string, _prefix: string, year: string, serverNext: unknown): Promise<number> {
    this.calls.push(`reconcile:${registerId}:${year}`);
    if (this.reconcileError) throw this.reconcileError;
    const key = `${registerId}:${year}`;
    const n = Math.max(1, Math.floor(Number(serverNext) || 1), this.sequences.get(key) ?? 1);
    this.sequences.set(key, n);
    return n;
  }
  async hasInvoiceSequence(registerId: number | string, year: string): Promise<boolean> {
    return this.sequences.has(`${registerId}:${year}`);
  }
}

export interface Harness {
  app: TenantApp;
  storage: MemoryStorage;
  store: FakeTenantStore;
  client: DesktopTenantClient;
  toasts: Array<[string, string]>;
  hookCalls: string[];
  setNow(ms: number): void;
  setNetwork(up: boolean): void;
}

export function makeHarness(
  options: DesktopTenantClientOptions & { now?: number; hooks?: Partial<TenantHooks> } = {},
): Harness {
  const storage = (options.storage as MemoryStorage | undefined) ?? new MemoryStorage();
  if (storage.getItem("talvex.desktop.deviceId.v1") === null) storage.setItem("talvex.desktop.deviceId.v1", DEVICE_ID);
  const client = new DesktopTenantClient({ isDesktop: () => false, events: null, ...options, storage });
  const store = new FakeTenantStore();
  const state = createInitialPosState();
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata" });
  const toasts: Array<[string, string]> = [];
  const hookCalls: string[] = [];
  let now = options.now ?? Date.parse("2025-06-10T10:00:00.000Z");
  let network = true;
  const scopeHooks = {
    cancelAutosave: () => undefined,
    closePostedInvoice: () => undefined,
    applyEmptyBill: () => {
      state.cart = [];
    },
    closePrintPreview: () => undefined,
    setOperationalScope: () => undefined,
  };
  const hooks: TenantHooks = {
    showToast: (m, t) => toasts.push([m, t]),
    switchOperationalScope: (scope) => switchOperationalScope({ posState: state, vars, hooks: scopeHooks }, scope),
    refreshMasterDataInBackground: (text) => hookCalls.push(`masterRefresh:${text}`),
    syncNow: () => {
      hookCalls.push("syncNow");
    },
    uploadPendingSales: () => {
      hookCalls.push("uploadPendingSales");
    },
    requestRegisterApproval: () => {
      hookCalls.push("requestRegisterApproval");
    },
    ...options.hooks,
  };
  const app: TenantApp = {
    state,
    vars,
    client,
    store,
    hooks,
    now: () => now,
    isNetworkAvailable: () => network,
  };
  return {
    app,
    storage,
    store,
    client,
    toasts,
    hookCalls,
    setNow: (ms) => {
      now = ms;
    },
    setNetwork: (up) => {
      network = up;
    },
  };
}

export const DEVICE_ID = "device-test-0001";

export function payload(overrides: Partial<DesktopBootstrapPayload> = {}, register: Record<string, unknown> = {}): DesktopBootstrapPayload {
  return {
    tenant: { domain: "sunrise.example", industry_type: "pharmacy" },
    user: { id: 5, name: "Asha" },
    stores: [{ id: 1, name: "Indiranagar", code: "IND", active: true }],
    selected_store: { id: 1, name: "Indiranagar", state: "KA", gst_no: "29ABCDE1234F1Z5" },
    desktop_register: {
      id: 11,
      name: "Counter 1",
      status: "active",
      device_id: DEVICE_ID,
      invoice_prefix: "ind1",
      invoice_next_number: 7,
      offline_billing_allowed: true,
      maximum_offline_duration_days: 2,
      ...register,
    } as DesktopBootstrapPayload["desktop_register"],
    register_claim: null,
    financial_year: "2025-26",
    settings: { timezone: "Asia/Kolkata", cash_sessions_enabled: false },
    server_verified_at: "2025-06-10T09:00:00.000Z",
    auth: { token: "never-stored" },
    ...overrides,
  };
}

/** A fetch that answers by path from a script; every call is recorded. */
export type Scripted = (url: URL, init: RequestInit) => Response | Promise<Response> | "network-error" | "hang";

export function scriptedFetch(script: Scripted): { fetch: typeof fetch; calls: Array<{ url: URL; init: RequestInit }> } {
  const calls: Array<{ url: URL; init: RequestInit }> = [];
  const fn = (async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    calls.push({ url, init });
    const answer = await script(url, init);
    if (answer === "network-error") throw new TypeError("fetch failed");
    if (answer === "hang") {
      return new Promise<Response>((_, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    }
    return answer;
  }) as typeof fetch;
  return { fetch: fn, calls };
}

export function json(status: number, body: unknown, statusText = ""): Response {
  return new Response(body === undefined ? "" : JSON.stringify(body), { status, statusText, headers: { "Content-Type": "application/json" } });
}
