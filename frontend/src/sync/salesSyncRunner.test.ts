// @vitest-environment happy-dom
// The upload run with a scripted server and the local store's browser queue.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser } from "../store/testing/fakeHost";
import { sale } from "../store/testing/fixtures";
import type { CompletedSale } from "../state/types";
import type { SyncTenantApi } from "./ports";
import { DesktopSalesSyncRunner, type SyncRunContext } from "./salesSyncRunner";
import type { SyncSalePayload } from "./salePayload";
import type { SalesSyncResponse } from "./serverTypes";
import { TestTenantError } from "./testing/httpTenant";
import { DesktopTenantClient, uploadTimeoutMs } from "../tenant/client";

const SCOPE = "https://shop.example.com|store:1";
const SESSION = { baseUrl: "https://shop.example.com", token: "t" };

interface Posted {
  sales: SyncSalePayload[];
  health: unknown;
}

let store: DesktopLocalStore;
let posted: Posted[];
let answer: (sales: SyncSalePayload[]) => Promise<SalesSyncResponse> | SalesSyncResponse;
let voids: Array<{ id: number; reason: string }>;
let voidAnswer: (id: number) => Promise<unknown>;

const tenant: SyncTenantApi = {
  loadMasterDataBootstrapPage: async () => { throw new Error("unused"); },
  loadMasterDataChanges: async () => { throw new Error("unused"); },
  async syncSales(_s, sales, health) {
    posted.push({ sales, health });
    // Health reports carry no bills; the scripted answers are for uploads.
    if (sales.length === 0 && posted.length > 1) return { synced: [], failed: [], skipped: [] };
    return answer(sales);
  },
  async voidInvoice(_s, id, reason) {
    voids.push({ id, reason });
    return voidAnswer(id) as never;
  },
};

function context(fields: Partial<SyncRunContext> = {}): SyncRunContext {
  return { db: store, tenantSession: tenant, session: SESSION, operationalScope: SCOPE, selectedStoreId: 1, selectedStoreName: "Indiranagar", ...fields };
}

const synced = (reference: string, id: number) => ({ reference, sale_id: id, invoice_no: ` INV/${id} `, synced_at: "2025-01-01T10:00:00.000Z", message: "" });

async function queue(fields: Partial<CompletedSale>): Promise<string> {
  return store.queueCompletedSale(sale({ storeId: 1, ...fields }));
}

const byRef = async () => Object.fromEntries((await store.loadCompletedSales(SCOPE)).map((r) => [r.saleRef, r]));

beforeEach(() => {
  installBrowser();
  store = new DesktopLocalStore();
  store.setOperationalScope(SCOPE);
  posted = [];
  voids = [];
  answer = () => ({ synced: [], failed: [], skipped: [] });
  voidAnswer = async (id) => ({ id, invoice_no: `INV/${id}`, voided_at: "2025-01-02T00:00:00.000Z" });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("DesktopSalesSyncRunner.run", () => {
  it("refuses without a session, scope or store", async () => {
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context({ selectedStoreId: null }));
    expect(result).toMatchObject({ note: "Sign in and select a store before syncing desktop invoices.", connection: "conflict", syncedCount: 0 });
    expect(posted).toEqual([]);
  });

  it("sends the own store's bills in one request and reports other stores' bills as skipped", async () => {
    const a = await queue({});
    const b = await queue({});
    const c = await queue({});
    const other = await queue({ storeId: 9 });
    answer = (sales) => ({ synced: sales.map((s, i) => synced(s.reference, 100 + i)), failed: [], skipped: [] });
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(posted[0].sales.map((s) => s.reference).sort()).toEqual([a, b, c].sort());
    expect(posted[0].health).toEqual({ pendingCount: 4, failedCount: 0 });
    expect(posted[1]).toEqual({ sales: [], health: { pendingCount: 1, failedCount: 0 } });
    expect(result.skippedItems).toEqual([{ reference: other, message: "Queued for a different store, so it was left untouched." }]);
    expect(result.note).toBe(
      `3 invoices synced to Indiranagar. ${other} was skipped: Queued for a different store, so it was left untouched.`,
    );
    const rows = await byRef();
    expect(rows[other].status).toBe("queued");
    expect(rows[a]).toMatchObject({ status: "synced", syncedAt: "2025-01-01T10:00:00.000Z" });
    expect(rows[a].payload.syncedInvoiceNo).toBe("INV/" + rows[a].payload.syncedInvoiceId);
  });

  it("only other stores' bills: an empty report with the health counts", async () => {
    await queue({ storeId: 9 });
    await queue({ storeId: 8 });
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(posted).toEqual([{ sales: [], health: { pendingCount: 2, failedCount: 0 } }]);
    expect(result.note).toBe("2 queued invoices belong to different stores, so nothing was synced from this screen.");
    expect(result.connection).toBe("online");
  });

  it("writes synced, failed (serial conflict) and skipped answers per bill", async () => {
    const ok = await queue({});
    // A numbered bill is named by its number, not the transaction id it went under.
    const conflict = await queue({ billNo: "IND1/2025-26/00007" });
    const skip = await queue({});
    answer = () => ({
      synced: [synced(ok, 501)],
      failed: [{ reference: conflict, message: "Serial taken.", error_code: "serial_conflict" }],
      skipped: [{ reference: skip, message: "Later." }],
    });
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    const rows = await byRef();
    expect(rows[ok].status).toBe("synced");
    expect(rows[conflict].status).toBe("failed");
    expect(rows[conflict].payload.syncError).toBe("Serial taken.");
    expect(rows[conflict].payload.serialConflict).toMatchObject({ message: "Serial taken.", conflicts: [] });
    expect(rows[skip]).toMatchObject({ status: "skipped", payload: { syncError: "Later.", serialConflict: null } });
    expect(result).toMatchObject({ syncedCount: 1, failedCount: 1, skippedCount: 1, connection: "conflict" });
    expect(result.note).toBe(`1 invoice synced to Indiranagar. IND1/2025-26/00007 needs attention: Serial taken. ${skip} was skipped: Later.`);
    // The second health report counts what is still not synced.
    expect(posted[1].health).toEqual({ pendingCount: 2, failedCount: 1 });
  });

  it("voids one synced bill and records the failure of another void in the same run", async () => {
    const good = await queue({ voidRequested: true, voidReason: "  Wrong customer " });
    const bad = await queue({ voidRequested: true, voidReason: "Duplicate" });
    answer = () => ({ synced: [synced(good, 601), synced(bad, 602)], failed: [], skipped: [] });
    voidAnswer = async (id) => {
      if (id === 602) throw new TestTenantError("You are not allowed to void invoices.", 403, { code: "forbidden" });
      return { id, invoice_no: "INV/601", voided_at: "2025-01-02T00:00:00.000Z" };
    };
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(voids).toEqual([{ id: 601, reason: "Wrong customer" }, { id: 602, reason: "Duplicate" }]);
    const rows = await byRef();
    expect(rows[good]).toMatchObject({ status: "synced", payload: { voidRequested: false, voidedAt: "2025-01-02T00:00:00.000Z", syncError: null } });
    expect(rows[bad]).toMatchObject({ status: "failed", payload: { voidRequested: true, syncedInvoiceId: 602, syncError: "You are not allowed to void invoices." } });
    expect(result.syncedItems.map((i) => [i.reference, i.message])).toEqual([[good, "Invoice synced and voided."]]);
    expect(result.failedItems.map((i) => [i.reference, i.message])).toEqual([[bad, "You are not allowed to void invoices."]]);
    expect(result.connection).toBe("conflict");
  });

  it("a void requested while the upload is in flight survives the write-back", async () => {
    const ref = await queue({});
    answer = async (sales) => {
      const [row] = await store.loadCompletedSales(SCOPE);
      await store.updateCompletedSale(ref, { ...row.payload, voidRequested: true, voidReason: "Customer left" }, row.status, row.syncedAt);
      return { synced: [synced(sales[0].reference, 700)], failed: [], skipped: [] };
    };
    await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    const row = (await byRef())[ref];
    expect(row).toMatchObject({ status: "synced", payload: { voidRequested: true, voidReason: "Customer left", syncedInvoiceId: 700 } });
  });

  it("a serial correction saved while the upload is in flight gives way when the server takes the bill as sent", async () => {
    const ref = await queue({});
    const sentLines = (await byRef())[ref].payload.lines;
    answer = async (sales) => {
      const [row] = await store.loadCompletedSales(SCOPE);
      const corrected = { ...row.payload, lines: row.payload.lines.map((l) => ({ ...l, serialNumbers: ["NEW-1"] })), serialConflictResolutions: [{ line: 0 }], serialCorrectedAt: "2025-01-01T09:59:00.000Z" };
      await store.updateCompletedSale(ref, corrected, "queued", row.syncedAt);
      return { synced: [synced(sales[0].reference, 710)], failed: [], skipped: [] };
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    const row = (await byRef())[ref];
    expect(row).toMatchObject({ status: "synced", payload: { syncedInvoiceId: 710 } });
    expect(row.payload.lines).toEqual(sentLines);
    expect(row.payload.serialCorrectedAt ?? null).toBeNull();
  });

  it("a bill discarded while the upload is in flight is not written back", async () => {
    const ref = await queue({});
    answer = async (sales) => {
      await store.removeCompletedSale(ref);
      return { synced: [], failed: [{ reference: sales[0].reference, message: "No." }], skipped: [] };
    };
    await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(await store.loadCompletedSales(SCOPE)).toEqual([]);
  });

  it("an answer without one of its three lists fails the run as an upload failure", async () => {
    const ref = await queue({});
    answer = () => ({ synced: [], failed: [] }) as unknown as SalesSyncResponse;
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(result).toMatchObject({ failedCount: 1, connection: "offline", note: "Desktop sync failed right now. Pending invoices are still queued locally." });
    expect((await byRef())[ref].status).toBe("queued");
  });

  it("a server error answer is reported with its message; a suspension suspends", async () => {
    await queue({});
    answer = () => { throw new TestTenantError("Tenant suspended.", 403, { code: "tenant_suspended" }); };
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(result).toMatchObject({ note: "Tenant suspended.", connection: "suspended", failedCount: 1 });
  });

  it("a run asked for while one is in flight waits and runs once more; each bill is sent once", async () => {
    const first = await queue({});
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    answer = async (sales) => {
      if (posted.length === 1) await gate;
      return { synced: sales.map((s, i) => synced(s.reference, 800 + posted.length * 10 + i)), failed: [], skipped: [] };
    };
    const runner = new DesktopSalesSyncRunner();
    const one = runner.run({ catalog: [] }, context());
    await new Promise((r) => setTimeout(r, 5));
    const second = await queue({});
    const two = runner.run({ catalog: [] }, context());
    const three = runner.run({ catalog: [] }, context());
    expect(three).toBe(two);
    release();
    await Promise.all([one, two]);
    const sent = posted.flatMap((p) => p.sales.map((s) => s.reference));
    expect(sent).toEqual([first, second]);
    const rows = await byRef();
    expect(rows[first].status).toBe("synced");
    expect(rows[second].status).toBe("synced");
  });

  it("a re-sent bill keeps its reference and transaction id", async () => {
    const ref = await queue({});
    answer = () => { throw new Error("socket hang up"); };
    await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    answer = (sales) => ({ synced: [synced(sales[0].reference, 900)], failed: [], skipped: [] });
    await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(posted.filter((p) => p.sales.length).map((p) => [p.sales[0].reference, p.sales[0].local_transaction_id])).toEqual([
      [ref, expect.any(String)],
      [ref, posted[0].sales[0].local_transaction_id],
    ]);
  });

  it("an answer about a bill it did not send, or naming one bill twice, counts for neither", async () => {
    const good = await queue({});
    const twice = await queue({});
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    answer = () => ({
      synced: [synced(good, 1), synced(twice, 2), synced("SOMEONE-ELSES", 3)],
      failed: [{ reference: twice, message: "Also failed?" }],
      skipped: [{ reference: "NEVER-SENT", message: "?" }],
    });
    const result = await new DesktopSalesSyncRunner().run({ catalog: [] }, context());
    expect(result).toMatchObject({ syncedCount: 1, failedCount: 0, skippedCount: 0, note: "1 invoice synced to Indiranagar." });
    const rows = await byRef();
    expect([rows[good].status, rows[twice].status]).toEqual(["synced", "queued"]);
    expect(console.warn).toHaveBeenCalledTimes(3);
  });

  it("a hung upload is aborted by its time-out, and the bills queued behind it go up once in the next run", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const received: string[] = [];
    let hang = true;
    const fetch = (async (_url: RequestInfo | URL, init: RequestInit = {}) => {
      const body = JSON.parse(String(init.body)) as { sales: SyncSalePayload[] };
      if (body.sales.length > 0 && hang) {
        hang = false;
        return new Promise<Response>((_, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
      }
      received.push(...body.sales.map((s) => s.reference));
      const result = { synced: body.sales.map((s, i) => synced(s.reference, 40 + i)), failed: [], skipped: [] };
      return new Response(JSON.stringify({ result }), { status: 200 });
    }) as typeof globalThis.fetch;
    const client = new DesktopTenantClient({ fetch, isDesktop: () => false, events: null, storage: null });
    const ctx = context({ tenantSession: client as unknown as SyncTenantApi });
    const runner = new DesktopSalesSyncRunner();
    const first = await queue({});
    const hung = runner.run({ catalog: [] }, ctx);
    await vi.advanceTimersByTimeAsync(1_000);
    const later = [await queue({}), await queue({})];
    const behind = runner.run({ catalog: [] }, ctx);
    expect(runner.run({ catalog: [] }, ctx)).toBe(behind);
    await vi.advanceTimersByTimeAsync(uploadTimeoutMs(0));
    expect(await hung).toMatchObject({ failedCount: 1, connection: "offline" });
    expect(await behind).toMatchObject({ syncedCount: 3, connection: "online" });
    expect([...received].sort()).toEqual([first, ...later].sort());
    expect(Object.values(await byRef()).map((r) => r.status)).toEqual(["synced", "synced", "synced"]);
  });

  it("a run behind one that never ends starts anyway after the wait limit", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const ref = await queue({});
    answer = (sales) => (posted.length === 1 ? new Promise(() => undefined) : { synced: [synced(sales[0].reference, 9)], failed: [], skipped: [] });
    const runner = new DesktopSalesSyncRunner(5_000);
    void runner.run({ catalog: [] }, context());
    const behind = runner.run({ catalog: [] }, context());
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await behind).toMatchObject({ syncedCount: 1 });
    expect((await byRef())[ref].status).toBe("synced");
  });
});

describe("DesktopSalesSyncRunner.exclusive", () => {
  it("two changes asked for at once run one after the other, and an upload asked for meanwhile waits for both", async () => {
    const runner = new DesktopSalesSyncRunner();
    const order: string[] = [];
    let endFirst = () => {};
    const first = runner.exclusive(async () => {
      order.push("first starts");
      await new Promise<void>((resolve) => (endFirst = resolve));
      order.push("first ends");
    });
    const second = runner.exclusive(async () => {
      order.push("second runs");
    });
    answer = (sales) => {
      order.push("upload");
      return { synced: sales.map((s) => synced(s.reference, 1)), failed: [], skipped: [] };
    };
    await queue({});
    const upload = runner.run({ catalog: [] }, context());
    // The store's own awaits give the others every chance to start before the first ends.
    await queue({});
    endFirst();
    await Promise.all([first, second, upload]);
    expect(order).toEqual(["first starts", "first ends", "second runs", "upload"]);
  });
});
