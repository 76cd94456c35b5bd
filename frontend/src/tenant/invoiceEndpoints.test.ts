import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readInvoiceListRow } from "../state/postedInvoice";
import { DesktopTenantClient } from "./client";
import { DesktopTenantSessionError } from "./errors";
import { startFakeTenantServer, type FakeTenant } from "./testing/fakeTenant";
import { nodeFetchForClient, signInDemo } from "../sync/testing/httpTenant";
import { saleBody } from "./testing/saleBody";

const SESSION = { baseUrl: "https://shop.example.com", token: "tok" };

/** A client whose fetch records the URL and answers with the given JSON. */
function scripted(answer: unknown, status = 200) {
  const urls: string[] = [];
  const client = new DesktopTenantClient({
    storage: null,
    events: null,
    isDesktop: () => false,
    fetch: (async (url: string) => {
      urls.push(String(url));
      return { ok: status < 300, status, statusText: "", text: async () => JSON.stringify(answer) };
    }) as unknown as typeof fetch,
  });
  return { client, urls };
}

describe("invoice list request", () => {
  it.each([
    ["", {}, ""],
    ["  INV/1 ", { page: 2, perPage: 10 }, "search=INV%2F1&page=2&per_page=10"],
    ["", { customerId: 42, page: 0, perPage: -1 }, "customer_id=42"],
    ["", { customerId: 0, dateFilter: "today" as const }, "date_filter=today"],
    ["", { dateFilter: "yesterday" as const }, "date_filter=yesterday"],
    ["", { dateFilter: "custom" as const, filterDate: " 2026-03-01 " }, "date_filter=custom&filter_date=2026-03-01"],
    ["", { dateFilter: "custom" as const, filterDate: "  " }, ""],
  ])("search %j with %j asks for %j", async (search, query, expected) => {
    const { client, urls } = scripted({ invoices: [], meta: { current_page: 1, per_page: 10, total: 0, has_more: false } });
    await client.listInvoicesPage(SESSION, search, query);
    expect(urls[0]).toBe(`https://shop.example.com/desktop/invoices${expected ? `?${expected}` : ""}`);
  });

  it("supplies the page facts when the answer has none, and refuses an answer without a row list", async () => {
    const rows = [{ id: 1, invoice_no: "A/1" }, { id: 2, invoice_no: "A/2" }, { id: 3, invoice_no: "A/3" }];
    expect((await scripted({ invoices: rows }).client.listInvoicesPage(SESSION, "", { page: 3 })).meta).toEqual({
      current_page: 3, per_page: 3, total: 3, has_more: false,
    });
    expect((await scripted({ invoices: [] }).client.listInvoicesPage(SESSION)).meta).toEqual({
      current_page: 1, per_page: 1, total: 0, has_more: false,
    });
    expect(await scripted({ invoices: rows }).client.listInvoices(SESSION)).toEqual(rows);
    await expect(scripted({ invoices: "nope" }).client.listInvoicesPage(SESSION)).rejects.toThrow(
      "The server sent an invoice list the desktop app cannot read.",
    );
  });
});

describe("invoice load and lookup", () => {
  it.each([[0], [-4], [1.5], ["7/void"], ["../x"], [Number.MAX_SAFE_INTEGER + 1], [null]])(
    "refuses id %j before any request",
    async (id) => {
      const { client, urls } = scripted({ invoice: { id: 1, invoice_no: "A/1" } });
      await expect(client.loadInvoice(SESSION, id)).rejects.toThrow("The invoice id is not valid, so nothing was sent.");
      expect(urls).toEqual([]);
    },
  );

  it("refuses an answer that is not a readable invoice", async () => {
    for (const invoice of [null, [], { id: "x", invoice_no: "A" }, { id: 3, invoice_no: "  " }]) {
      const error = await scripted({ invoice }).client.loadInvoice(SESSION, 3).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(DesktopTenantSessionError);
      expect((error as Error).message).toBe("The server sent an invoice the desktop app cannot read.");
    }
  });
});

describe("invoice endpoints against the fake tenant", () => {
  let tenant: FakeTenant;
  let session: { baseUrl: string; token: string };
  const client = new DesktopTenantClient({ fetch: nodeFetchForClient, storage: null, events: null, isDesktop: () => false });

  beforeAll(async () => {
    tenant = await startFakeTenantServer();
    session = await signInDemo(tenant.baseUrl);
    const sales = Array.from({ length: 12 }, (_, i) => saleBody(`ep-${i}`, { customer_name: i === 3 ? "Meera Iyer" : "Walk-in Customer" }));
    await client.syncSales(session, sales);
  });
  afterAll(() => tenant.close());

  it("pages, searches, loads by id and looks up by number", async () => {
    const page1 = await client.listInvoicesPage(session, "", { page: 1, perPage: 10 });
    const rows = page1.invoices.map(readInvoiceListRow);
    expect(rows).toHaveLength(10);
    expect(rows.every((row) => row !== null)).toBe(true);
    expect(page1.meta.has_more).toBe(true);
    const page2 = await client.listInvoicesPage(session, "", { page: 2, perPage: 10 });
    expect(page2.meta.has_more).toBe(false);
    const [meera] = (await client.listInvoices(session, "meera")).map(readInvoiceListRow);
    expect(meera?.customer_name).toBe("Meera Iyer");

    const invoice = await client.loadInvoice(session, meera!.id);
    expect(invoice.invoice_no).toBe(meera!.invoice_no);
    expect(invoice.items[0].product_name).toBe("Paracetamol 650mg");
    expect(invoice.navigation.previous_id).toBeGreaterThan(0);
    expect((await client.lookupInvoice(session, ` ${meera!.invoice_no} `)).id).toBe(meera!.id);
    await expect(client.lookupInvoice(session, "NOPE/1")).rejects.toThrow("Invoice not found.");
  });
});
