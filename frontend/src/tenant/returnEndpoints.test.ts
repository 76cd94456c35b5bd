import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { DesktopTenantClient, RETURN_TIMEOUT_MS } from "./client";
import { startFakeTenantServer, type FakeTenant } from "./testing/fakeTenant";
import { nodeFetchForClient, signInDemo } from "../sync/testing/httpTenant";
import { json, scriptedFetch } from "./testing/harness";
import { saleBody } from "./testing/saleBody";

const SESSION = { baseUrl: "https://shop.example.com", token: "tok" };

function scripted(answer: unknown, status = 200) {
  const { fetch, calls } = scriptedFetch(() => json(status, answer));
  return { client: new DesktopTenantClient({ storage: null, events: null, isDesktop: () => false, fetch }), calls };
}

const returnBody = { intent: "return" as const, return_date: "2026-03-01", reason: null, items: [{ sale_item_id: 5, quantity: 1 }] };

describe("sales return requests", () => {
  it.each([
    ["", 1, "page=1&per_page=20"],
    ["  SR/1 ", 3, "search=SR%2F1&page=3&per_page=20"],
    ["", 0, "page=1&per_page=20"],
  ])("search %j page %j asks for %j", async (search, page, query) => {
    const { client, calls } = scripted({ sales_returns: [], meta: { current_page: 1, has_more: false } });
    await client.listSalesReturns(SESSION, search, page);
    expect(String(calls[0].url)).toBe(`https://shop.example.com/desktop/sales-returns?${query}`);
  });

  it("reads list records, leaving out rows without an id, and refuses a list that is not one", async () => {
    const page = await scripted({ sales_returns: [{ id: 4, return_no: "SR/4", total: "12.5" }, { return_no: "SR/x" }] }).client.listSalesReturns(SESSION, "", 2);
    expect(page.sales_returns.map((r) => [r.id, r.return_no, r.total, r.customer_name])).toEqual([[4, "SR/4", 12.5, ""]]);
    expect(page.meta).toEqual({ current_page: 2, has_more: false });
    await expect(scripted({ sales_returns: null }).client.listSalesReturns(SESSION)).rejects.toThrow(
      "The server sent a sales return list the desktop app cannot read.",
    );
  });

  it("puts only positive whole ids into paths, and refuses a preview of another invoice", async () => {
    for (const id of [0, -1, 2.5, "3/void", null]) {
      const { client, calls } = scripted({ preview: { sale_id: 3 } });
      await expect(client.loadSalesReturnPreview(SESSION, id)).rejects.toThrow("The invoice id is not valid, so nothing was sent.");
      await expect(client.createSalesReturn(SESSION, id, returnBody, "k")).rejects.toThrow("The invoice id is not valid");
      expect(calls).toEqual([]);
    }
    await expect(scripted({ preview: { sale_id: 8 } }).client.loadSalesReturnPreview(SESSION, 3)).rejects.toThrow(
      "The server sent a sales return preview the desktop app cannot read.",
    );
  });

  it("sends the submission's key, and an unreadable answer to an accepted return is an error with status 200", async () => {
    const { client, calls } = scripted({ message: "ok" }, 201);
    const error = (await client.createSalesReturn(SESSION, 3, returnBody, "form-key-1").catch((e: unknown) => e)) as { status: number; message: string };
    expect((calls[0].init.headers as Record<string, string>)["Idempotency-Key"]).toBe("form-key-1");
    expect([error.status, error.message]).toEqual([200, "The server recorded the sales return, but its answer could not be read."]);
  });
});

describe("sales return endpoints against the fake tenant", () => {
  let tenant: FakeTenant;
  let session: { baseUrl: string; token: string };
  const client = new DesktopTenantClient({ fetch: nodeFetchForClient, storage: null, events: null, isDesktop: () => false });

  beforeAll(async () => {
    tenant = await startFakeTenantServer();
    session = await signInDemo(tenant.baseUrl);
  });
  afterAll(() => tenant.close());

  it("previews, records once per key, and lists the return", async () => {
    const synced = (await client.syncSales(session, [saleBody("ret-ep-1")])) as { synced: Array<{ sale_id: number }> };
    const invoiceId = synced.synced[0].sale_id;
    const preview = await client.loadSalesReturnPreview(session, invoiceId);
    expect(preview.items[0]).toMatchObject({ max_quantity: 2, unit_price: 30, disabled: false });
    const body = { intent: "return" as const, return_date: preview.return_date_default, reason: null, items: [{ sale_item_id: preview.items[0].sale_item_id, quantity: 1 }] };
    const first = await client.createSalesReturn(session, invoiceId, body, "ep-key");
    const again = await client.createSalesReturn(session, invoiceId, body, "ep-key");
    expect(again.sales_return).toEqual(first.sales_return);
    expect(first.invoice.sales_return.latest_return_no).toBe(first.sales_return.return_no);
    const listed = await client.listSalesReturns(session, first.sales_return.return_no);
    expect(listed.sales_returns.map((r) => [r.return_no, r.total, r.sale_id])).toEqual([[first.sales_return.return_no, 30, invoiceId]]);
  });
});

describe("a return whose answer never comes", () => {
  afterEach(() => vi.useRealTimers());

  it("ends with the client's time-out, so the same key can be sent again", async () => {
    vi.useFakeTimers();
    const keys: string[] = [];
    const client = new DesktopTenantClient({
      storage: null,
      events: null,
      isDesktop: () => false,
      fetch: ((_url: string, init: RequestInit) => {
        keys.push((init.headers as Record<string, string>)["Idempotency-Key"]);
        return new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
      }) as unknown as typeof fetch,
    });
    const pending = expect(client.createSalesReturn(SESSION, 12, returnBody, "return-key")).rejects.toMatchObject({ status: 504, code: "request_timeout" });
    await vi.advanceTimersByTimeAsync(RETURN_TIMEOUT_MS);
    await pending;
    expect(keys).toEqual(["return-key"]);
  });
});
