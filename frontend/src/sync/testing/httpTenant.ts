// A small HTTP client of the tenant endpoints that sync uses, for tests
// against the fake tenant server.
import { request as httpRequest } from "node:http";
import type { CompletedSaleLine } from "../../state/types";
import type { MasterBootstrapAfter, MasterCheckpoint } from "../../store/masterTypes";
import type { SyncSession, SyncTenantApi } from "../ports";
import type { SyncSalePayload } from "../salePayload";
import type { MasterBootstrapPage, MasterChangeSet, SalesSyncResponse, SyncHealth, VoidedInvoice } from "../serverTypes";

export class TestTenantError extends Error {
  override readonly name = "DesktopTenantSessionError";
  constructor(
    message: string,
    readonly status: number,
    readonly details: Record<string, unknown> | null,
  ) {
    super(message);
  }
}

// Node's own HTTP, because a DOM test environment replaces fetch with one that applies page rules.
function nodeFetch(url: string, method: string, headers: Record<string, string>, body?: string) {
  return new Promise<{ ok: boolean; status: number; statusText: string; text: string }>((resolve, reject) => {
    const req = httpRequest(url, { method, headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => {
        const status = res.statusCode ?? 0;
        resolve({ ok: status >= 200 && status < 300, status, statusText: res.statusMessage ?? "", text: Buffer.concat(chunks).toString("utf8") });
      });
      res.on("error", reject);
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

export async function requestJson(url: string, method: string, token: string | null, body?: unknown): Promise<any> {
  const headers: Record<string, string> = { Accept: "application/json" };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) {
    headers.Authorization = `Bearer ${token}`;
    headers["X-Desktop-App-Version"] = "0.1.25";
  }
  const response = await nodeFetch(url, method, headers, body === undefined ? undefined : JSON.stringify(body));
  const text = response.text;
  let json: any = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  if (!response.ok) {
    throw new TestTenantError(json?.message || response.statusText || "The desktop tenant request failed.", response.status, json);
  }
  return json;
}

const isInt = (v: unknown) => Number.isSafeInteger(v);
const HASH = /^[0-9a-f]{64}$/;

function validLists(page: any): boolean {
  if (!page || !["customers", "doctors", "catalog"].every((k) => Array.isArray(page[k]))) return false;
  const positiveIds = (list: any[]) => list.every((r) => isInt(r?.id) && r.id > 0);
  if (!positiveIds(page.customers) || !positiveIds(page.doctors) || !positiveIds(page.catalog)) return false;
  return page.catalog.every((p: any) => !("musical" in p) || (p.musical !== null && typeof p.musical === "object"));
}

export function httpTenant(): SyncTenantApi {
  return {
    async loadMasterDataBootstrapPage(session: SyncSession, storeId: number, token: string | null, after: MasterBootstrapAfter, pageSize = 5000) {
      const q = new URLSearchParams({
        per_page: String(pageSize),
        after_customers: String(after.customers),
        after_doctors: String(after.doctors),
        after_catalog: String(after.catalog),
      });
      if (token) q.set("bootstrap_token", token);
      const json = await requestJson(`${session.baseUrl}/desktop/master-data/bootstrap?${q}`, "GET", session.token);
      const page = json?.master_data;
      if (!validLists(page) || page.sync?.store_id !== storeId || !HASH.test(page.sync?.context_hash ?? "")) {
        throw new TestTenantError("The server returned an invalid master-data bootstrap page.", 500, null);
      }
      return page as MasterBootstrapPage;
    },
    async loadMasterDataChanges(session: SyncSession, storeId: number, checkpoint: MasterCheckpoint, contextHash?: string) {
      const q = new URLSearchParams({
        global_after: String(checkpoint.globalCursor),
        store_after: String(checkpoint.storeCursor),
        per_page: "200",
      });
      if (contextHash) q.set("context_hash", contextHash);
      const json = await requestJson(`${session.baseUrl}/desktop/master-data/changes?${q}`, "GET", session.token);
      const set = json?.master_data;
      if (!validLists(set) || set.sync?.store_id !== storeId || !HASH.test(set.sync?.context_hash ?? "")) {
        throw new TestTenantError("The server returned invalid incremental master data.", 500, null);
      }
      return set as MasterChangeSet;
    },
    async syncSales(session: SyncSession, sales: SyncSalePayload[], health?: SyncHealth) {
      const body: Record<string, unknown> = { sales };
      if (health) body.sync_health = { pending_count: health.pendingCount, failed_count: health.failedCount };
      const json = await requestJson(`${session.baseUrl}/desktop/sales/sync`, "POST", session.token, body);
      return json?.result as SalesSyncResponse;
    },
    async voidInvoice(session: SyncSession, invoiceId: number, reason: string) {
      const json = await requestJson(`${session.baseUrl}/desktop/invoices/${invoiceId}/void`, "POST", session.token, { reason });
      return json?.invoice as VoidedInvoice;
    },
  };
}

/** Signs in to store 1 of the demo pharmacy with an approved register; returns the session. */
export async function signInDemo(baseUrl: string, deviceId = `sync-test-${Math.random().toString(16).slice(2)}`): Promise<SyncSession> {
  const device = { device_name: "Talvex Desktop POS", device_id: deviceId, platform: "Linux", app_version: "0.1.25" };
  const login = await requestJson(`${baseUrl}/desktop/auth/login`, "POST", null, {
    email: "demo@pharmacy.test",
    password: "demo-pass-123",
    ...device,
  });
  const token = String(login.auth.token);
  await requestJson(`${baseUrl}/desktop/store`, "POST", token, { store_id: 1 });
  await requestJson(`${baseUrl}/desktop/register-claims`, "POST", token, device);
  await requestJson(`${baseUrl}/__control/register-claims/approve`, "POST", null, { device_id: deviceId });
  return { baseUrl, token };
}

/** A fetch for the tenant client in a DOM test environment, over Node's own HTTP. */
export const nodeFetchForClient = (async (input: RequestInfo | URL, init?: RequestInit) => {
  const headers: Record<string, string> = {};
  new Headers(init?.headers).forEach((value, name) => (headers[name] = value));
  const body = typeof init?.body === "string" ? init.body : undefined;
  const response = await nodeFetch(String(input), init?.method ?? "GET", headers, body);
  return { ok: response.ok, status: response.status, statusText: response.statusText, text: async () => response.text };
}) as unknown as typeof fetch;

/** A line of the demo pharmacy's Paracetamol 650mg at 30 a strip (GST included), as a queued sale holds it. */
export function demoSaleLine(quantity = 1): CompletedSaleLine {
  const total = 30 * quantity;
  const taxable = Math.round((total / 1.12) * 100) / 100;
  return {
    productId: 1001, productName: "Paracetamol 650mg", productSku: "PCM-650", productGenericName: "Paracetamol",
    productComposition: "", rackNo: "A1", packQty: 10, unitLabel: "Strip", isLoose: false, rxRequired: false,
    inventoryId: 5002, batchNo: "PCM2402", expiryDate: "", quantity, mrp: 32, rate: 30, gstRate: 12,
    itemDiscountType: "percent", itemDiscountValue: 0, allocationMode: "fifo", fifoGroupId: null, isFifoSplit: false,
    serialUnitIds: [], serialNumbers: [], lineSubtotal: total, manualDiscountAmount: 0, overallDiscountShare: 0,
    loyaltyDiscountShare: 0, totalDiscountAmount: 0, taxableAmount: taxable, gstAmount: Math.round((total - taxable) * 100) / 100,
    lineTotal: total, effectiveUnitPrice: 30,
  } as CompletedSaleLine;
}
