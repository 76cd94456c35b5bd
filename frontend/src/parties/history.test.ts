// @vitest-environment happy-dom
// A customer's previous transactions over the real local store (SQLite) and a
// scripted tenant: where the entries come from, paging, and the answers that
// arrive for a customer or an invoice no longer asked about.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { queuedSale } from "../invoices/testing/harness";
import { readPostedInvoice, type InvoiceListQuery, type PostedInvoice } from "../state/postedInvoice";
import type { CompletedSale } from "../state/types";
import { DesktopLocalStore } from "../store/localStore";
import { LOCAL_PROFILE_MIN_ID } from "../store/masterTypes";
import { installDesktopHost, type FakeHost } from "../store/testing/fakeHost";
import type { PartiesTenantApi, PartySession } from "./context";
import {
  closeCustomerTransactions,
  closeTransactionInvoiceTab,
  loadMoreCustomerTransactions,
  MSG_HISTORY_FALLBACK,
  openCustomerTransactionBill,
  openCustomerTransactionDetail,
  openCustomerTransactions,
  openCustomerTransactionTab,
} from "./history";
import type { CustomerTransaction } from "./historyEntries";
import { selectCustomer } from "./selection";
import { customer, makeParties, SCOPE } from "./testing/harness";

const LOCAL = LOCAL_PROFILE_MIN_ID + 42;

interface Row {
  id: number;
  invoice_no: string;
  customer_id: number;
}

/** A tenant over invoice rows; `hold` keeps the next answer of a kind back until released. */
class Tenant implements PartiesTenantApi {
  rows: Row[] = [];
  calls: Array<{ kind: string; query?: InvoiceListQuery; id?: unknown }> = [];
  failList = false;
  private holds: Array<{ kind: string; gate: Promise<void> }> = [];

  hold(kind: "list" | "load"): () => void {
    let release = (): void => undefined;
    this.holds.push({ kind, gate: new Promise<void>((r) => (release = r)) });
    return release;
  }

  private async wait(kind: string): Promise<void> {
    const at = this.holds.findIndex((h) => h.kind === kind);
    if (at >= 0) await this.holds.splice(at, 1)[0]!.gate;
    await Promise.resolve();
  }

  async listInvoicesPage(_s: PartySession, _search = "", query: InvoiceListQuery = {}) {
    this.calls.push({ kind: "list", query });
    await this.wait("list");
    if (this.failList) throw new TypeError("Failed to fetch");
    const all = this.rows.filter((r) => r.customer_id === query.customerId);
    const page = query.page ?? 1;
    const per = query.perPage ?? 10;
    const invoices = all.slice((page - 1) * per, page * per).map((r) => ({
      ...r, posted_at: "2025-06-15T09:00:00.000Z", posted_at_label: "15 Jun 2025, 2:30 pm", payment_mode_label: "UPI",
      item_summary: "ORS Sachet Orange", total: 21, paid_amount: 21, status_label: "Paid", status_tone: "success",
    }));
    return { invoices, meta: { current_page: page, per_page: per, total: all.length, has_more: page * per < all.length } };
  }

  async loadInvoice(_s: PartySession, id: unknown): Promise<PostedInvoice> {
    this.calls.push({ kind: "load", id });
    await this.wait("load");
    const row = this.rows.find((r) => r.id === id);
    return readPostedInvoice({ ...row, total: 21, items: [{ id: 1, product_name: "ORS Sachet Orange", quantity: 1, price: 21, line_total: 21 }] })!;
  }

  createCustomer(): never {
    throw new Error("not used");
  }
  createDoctor(): never {
    throw new Error("not used");
  }
}

let host: FakeHost;
let store: DesktopLocalStore;
let tenant: Tenant;

beforeEach(async () => {
  host = await installDesktopHost();
  store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(SCOPE);
  tenant = new Tenant();
});
afterEach(() => host.uninstall());

let billCounter = 0;
async function queue(fields: Partial<CompletedSale> & { synced?: { id: number; no: string } }): Promise<string> {
  billCounter += 1;
  const { synced, ...rest } = fields;
  const sale = queuedSale({ billNo: `IND1/2025-26/${String(billCounter).padStart(5, "0")}`, ...rest });
  const ref = await store.queueCompletedSale(sale);
  if (synced) {
    const record = (await store.loadCompletedSales(SCOPE)).find((r) => r.saleRef === ref)!;
    await store.updateCompletedSale(ref, { ...record.payload, syncedInvoiceId: synced.id, syncedInvoiceNo: synced.no, syncedAt: "2025-06-15T09:40:00.000Z" }, "synced", "2025-06-15T09:40:00.000Z");
  }
  return synced?.no ?? sale.billNo!;
}

function parties(online = true) {
  const h = makeParties({ store, client: tenant, online });
  h.state.customers.push(customer(13, "Rahul Verma", "9876500013"), customer(LOCAL, "Sita Local", "9876500444"));
  return h;
}

const shown = (h: ReturnType<typeof parties>) => (h.vars.customerTransactions as CustomerTransaction[]).map((e) => e.saleRef);
const lists = () => tenant.calls.filter((c) => c.kind === "list");

describe("where a customer's previous transactions come from", () => {
  it("online, a server customer: this register's unsent bills, then the server's rows of that customer", async () => {
    const unsent = await queue({ customerId: 12, customerName: "Anita Sharma" });
    await queue({ customerId: 12, customerName: "Anita Sharma", synced: { id: 900, no: "SRP/2025-26/00900" } });
    await queue({ customerId: 13, customerName: "Rahul Verma" });
    tenant.rows = [{ id: 900, invoice_no: "SRP/2025-26/00900", customer_id: 12 }, { id: 901, invoice_no: "SRP/2025-26/00901", customer_id: 13 }];
    const h = parties();
    selectCustomer(h.ctx, 12);
    await openCustomerTransactions(h.ctx);
    expect(shown(h)).toEqual([unsent, "SRP/2025-26/00900"]);
    expect(lists().map((c) => c.query)).toEqual([{ customerId: 12, page: 1, perPage: 10 }]);
    expect((h.vars.customerTransactions as CustomerTransaction[]).map((e) => e.canOpenDetail)).toEqual([false, true]);
    expect([h.vars.customerTransactionsLoading, h.vars.customerTransactionsHasMore]).toEqual([false, false]);
    expect(h.seen.focus.at(-1)).toBe("customer-transactions-close");
  });

  it("online, a local profile: this register's bills without asking the server, the uploaded one openable", async () => {
    await queue({ customerId: LOCAL, customerName: "Sita Local", synced: { id: 902, no: "SRP/2025-26/00902" } });
    const pending = await queue({ customerId: LOCAL, customerName: "Sita Local" });
    const h = parties();
    selectCustomer(h.ctx, LOCAL);
    await openCustomerTransactions(h.ctx);
    expect(shown(h)).toEqual([pending, "SRP/2025-26/00902"]);
    expect(lists()).toEqual([]);
    expect((h.vars.customerTransactions as CustomerTransaction[]).map((e) => [e.invoiceId, e.canOpenDetail])).toEqual([[null, false], [902, true]]);
  });

  it("offline: the queue, with voided and void-pending bills shown as such; a namesake's bills stay out, a walk-in of the same name comes in", async () => {
    const voided = await queue({ customerId: 12, customerName: "Anita Sharma", voidedAt: "2025-06-15T10:00:00.000Z" });
    const pendingVoid = await queue({ customerId: 12, customerName: "Anita Sharma", voidRequested: true });
    await queue({ customerId: 55, customerName: "Anita Sharma" });
    const walkIn = await queue({ customerId: null, customerName: "  anita   SHARMA " });
    const h = parties(false);
    selectCustomer(h.ctx, 12);
    await openCustomerTransactions(h.ctx);
    expect(shown(h)).toEqual([walkIn, pendingVoid, voided]);
    expect((h.vars.customerTransactions as CustomerTransaction[]).map((e) => e.statusLabel)).toEqual(["Paid", "Void Pending", "Void"]);
    expect(lists()).toEqual([]);
  });

  it("the server failing on the first page: a warning and this register's bills instead", async () => {
    const mine = await queue({ customerId: 12, customerName: "Anita Sharma", synced: { id: 900, no: "SRP/2025-26/00900" } });
    tenant.failList = true;
    const h = parties();
    selectCustomer(h.ctx, 12);
    await openCustomerTransactions(h.ctx);
    expect(shown(h)).toEqual([mine]);
    expect(h.seen.toasts.at(-1)).toEqual({ text: MSG_HISTORY_FALLBACK, tone: "warning" });
  });
});

describe("paging and late answers", () => {
  it("23 queued bills show 10, 20 and 23 as the list is scrolled, then no further load starts", async () => {
    for (let i = 0; i < 23; i += 1) await queue({ customerId: 12, customerName: "Anita Sharma" });
    const h = parties(false);
    selectCustomer(h.ctx, 12);
    await openCustomerTransactions(h.ctx);
    const counts = [shown(h).length];
    await loadMoreCustomerTransactions(h.ctx);
    counts.push(shown(h).length);
    await loadMoreCustomerTransactions(h.ctx);
    counts.push(shown(h).length);
    expect([counts, h.vars.customerTransactionsHasMore]).toEqual([[10, 20, 23], false]);
    const renders = h.seen.renders;
    await loadMoreCustomerTransactions(h.ctx);
    expect(h.seen.renders).toBe(renders);
  });

  it("server pages that overlap list the shared row once", async () => {
    tenant.rows = Array.from({ length: 15 }, (_, i) => ({ id: 800 - i, invoice_no: `SRP/2025-26/${800 - i}`, customer_id: 12 }));
    const h = parties();
    selectCustomer(h.ctx, 12);
    await openCustomerTransactions(h.ctx);
    tenant.rows.splice(0, 0, { id: 850, invoice_no: "SRP/2025-26/850", customer_id: 12 });
    await loadMoreCustomerTransactions(h.ctx);
    expect(shown(h)).toHaveLength(15);
    expect(new Set(shown(h)).size).toBe(15);
  });

  it("a late answer for another customer is dropped; so is a late detail of another invoice", async () => {
    tenant.rows = [{ id: 900, invoice_no: "SRP/2025-26/00900", customer_id: 12 }, { id: 901, invoice_no: "SRP/2025-26/00901", customer_id: 13 }, { id: 903, invoice_no: "SRP/2025-26/00903", customer_id: 13 }];
    const h = parties();
    selectCustomer(h.ctx, 12);
    const release = tenant.hold("list");
    const first = openCustomerTransactions(h.ctx);
    closeCustomerTransactions(h.ctx);
    selectCustomer(h.ctx, 13);
    await openCustomerTransactions(h.ctx);
    release();
    await first;
    expect(shown(h)).toEqual(["SRP/2025-26/00901", "SRP/2025-26/00903"]);

    const late = tenant.hold("load");
    const older = openCustomerTransactionDetail(h.ctx, 901);
    await openCustomerTransactionDetail(h.ctx, 903);
    late();
    await older;
    expect([h.vars.customerTransactionInvoiceId, (h.vars.customerTransactionDetail as PostedInvoice).id]).toEqual([903, 903]);
  });
});

describe("opening a transaction", () => {
  async function withDetail() {
    tenant.rows = [{ id: 900, invoice_no: "SRP/2025-26/00900", customer_id: 12 }];
    const h = parties();
    selectCustomer(h.ctx, 12);
    await openCustomerTransactions(h.ctx);
    await openCustomerTransactionDetail(h.ctx, 900);
    return h;
  }

  it("in a temporary tab, which closes back to the active bill", async () => {
    const h = await withDetail();
    openCustomerTransactionTab(h.ctx);
    expect([h.vars.transactionInvoiceTab, h.state.notice]).toEqual([{ invoiceId: 900, label: "SRP/2025-26/00900" }, "SRP/2025-26/00900 is ready in a temporary invoice tab."]);
    h.vars.workspace = "transaction-invoice";
    h.vars.activeInvoice = h.vars.customerTransactionDetail;
    h.vars.activeInvoiceSource = "invoice-workspace";
    closeTransactionInvoiceTab(h.ctx);
    expect([h.vars.transactionInvoiceTab, h.vars.workspace, h.vars.activeInvoice, h.state.notice, h.seen.focus.at(-1)]).toEqual([
      null, "sales", null, "Returned to the active bill.", "row-search",
    ]);
  });

  it("on the sales screen, which closes the panel; offline and unsynced entries say why they do not open", async () => {
    const h = await withDetail();
    openCustomerTransactionBill(h.ctx);
    expect([h.vars.workspace, h.vars.activeInvoiceSource, h.vars.customerTransactionsOpen, h.state.notice]).toEqual([
      "sales", "sales-search", false, "Viewing posted invoice SRP/2025-26/00900.",
    ]);
    await openCustomerTransactionDetail(h.ctx, 0);
    expect(h.state.notice).toBe("This transaction is available in local history, but its synced invoice detail is not ready yet.");
    h.state.connection = "offline";
    await openCustomerTransactionDetail(h.ctx, 900);
    expect(h.state.notice).toBe("Reconnect to the tenant to load the full invoice detail.");
    expect(tenant.calls.filter((c) => c.kind === "load")).toHaveLength(1);
  });
});
