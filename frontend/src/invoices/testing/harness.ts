// An invoice context over a fresh state, the real local store it is given,
// and a scripted tenant whose answers a test can hold back and release.
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import { readPostedInvoice, type InvoiceListQuery, type PostedInvoice } from "../../state/postedInvoice";
import type { CompletedSale, CompletedSaleLine, DesktopBootstrapPayload } from "../../state/types";
import { DesktopLocalStore } from "../../store/localStore";
import { sale } from "../../store/testing/fixtures";
import { DesktopTenantSessionError } from "../../tenant/errors";
import type { InvoiceContext, InvoiceSession, InvoiceTenantApi, ToastTone } from "../context";

export const SCOPE = "https://demo.talvex.test|store:7";
export const SESSION: InvoiceSession = { baseUrl: "https://demo.talvex.test", token: "tok" };

export interface ServerRow {
  id: number;
  invoice_no: string;
  posted_at: string;
  customer_name?: string;
  total?: number;
}

export interface Call {
  kind: "list" | "load" | "lookup";
  search?: string;
  query?: InvoiceListQuery;
  id?: unknown;
}

/** A tenant over a list of rows, newest first; `hold` keeps the next answer of a kind back until released. */
export class ScriptedTenant implements InvoiceTenantApi {
  rows: ServerRow[] = [];
  calls: Call[] = [];
  failNext: Partial<Record<Call["kind"], Error>> = {};
  /** Rows put on the first page as they are, before the proper ones. */
  rawRows: unknown[] = [];
  private holds: Array<{ kind: Call["kind"]; gate: Promise<void> }> = [];

  hold(kind: Call["kind"]): () => void {
    let release = (): void => undefined;
    const gate = new Promise<void>((r) => (release = r));
    this.holds.push({ kind, gate });
    return release;
  }

  private async answer<T>(call: Call, make: () => T): Promise<T> {
    this.calls.push(call);
    const at = this.holds.findIndex((h) => h.kind === call.kind);
    if (at >= 0) {
      const [held] = this.holds.splice(at, 1);
      await held!.gate;
    }
    await Promise.resolve();
    const failure = this.failNext[call.kind];
    if (failure) {
      delete this.failNext[call.kind];
      throw failure;
    }
    return make();
  }

  private matching(search: string): ServerRow[] {
    const term = search.trim().toLowerCase();
    return this.rows.filter((r) => !term || `${r.invoice_no} ${r.customer_name ?? ""}`.toLowerCase().includes(term));
  }

  listInvoicesPage(_s: InvoiceSession, search = "", query: InvoiceListQuery = {}) {
    return this.answer({ kind: "list", search, query }, () => {
      const all = this.matching(search);
      const page = query.page ?? 1;
      const per = query.perPage ?? 10;
      const rows = all.slice((page - 1) * per, page * per).map((r) => ({
        ...r,
        posted_at_label: r.posted_at,
        customer_name: r.customer_name ?? "Walk-in Customer",
        customer_phone: "",
        payment_mode_label: "Cash",
        item_summary: "ORS Sachet Orange",
        total: r.total ?? 21,
        paid_amount: r.total ?? 21,
        balance_amount: 0,
        status_label: "Paid",
        status_tone: "success",
      }));
      return { invoices: [...(page === 1 ? this.rawRows : []), ...rows] as unknown[], meta: { current_page: page, per_page: per, total: all.length, has_more: page * per < all.length } };
    });
  }

  async listInvoices(s: InvoiceSession, search = "", query: InvoiceListQuery = {}) {
    return (await this.listInvoicesPage(s, search, query)).invoices;
  }

  invoiceOf(row: ServerRow): PostedInvoice {
    const at = this.rows.indexOf(row);
    const newer = this.rows[at - 1];
    const older = this.rows[at + 1];
    return readPostedInvoice({
      ...row,
      total: row.total ?? 21,
      items: [{ id: row.id * 10, product_name: "ORS Sachet Orange", quantity: 1, price: 21 }],
      navigation: {
        previous_id: older?.id ?? null,
        previous_invoice_no: older?.invoice_no ?? null,
        next_id: newer?.id ?? null,
        next_invoice_no: newer?.invoice_no ?? null,
      },
    })!;
  }

  loadInvoice(_s: InvoiceSession, id: unknown) {
    return this.answer({ kind: "load", id }, () => {
      const row = this.rows.find((r) => r.id === id);
      if (!row) throw new DesktopTenantSessionError("Invoice not found.", 404, null);
      return this.invoiceOf(row);
    });
  }

  lookupInvoice(_s: InvoiceSession, invoiceNo: string) {
    return this.answer({ kind: "lookup", id: invoiceNo }, () => {
      const row = this.rows.find((r) => r.invoice_no.toLowerCase() === invoiceNo.trim().toLowerCase());
      if (!row) throw new DesktopTenantSessionError("Invoice not found.", 404, null);
      return this.invoiceOf(row);
    });
  }
}

/** `count` server rows, newest first, posted a minute apart before `newest`. */
export function serverRows(count: number, newest = Date.parse("2025-06-15T09:00:00.000Z")): ServerRow[] {
  return Array.from({ length: count }, (_, i) => ({
    id: 1000 - i,
    invoice_no: `SRP/2025-26/${String(1000 - i).padStart(5, "0")}`,
    posted_at: new Date(newest - i * 60_000).toISOString(),
  }));
}

export interface Seen {
  toasts: Array<{ text: string; tone: ToastTone }>;
  renders: number;
}

export function bootstrap(): DesktopBootstrapPayload {
  return {
    tenant: { domain: "demo", industry_type: "pharmacy" },
    user: { id: 3, name: "Cashier" },
    stores: [{ id: 7, name: "Indiranagar" }],
    selected_store: { id: 7, name: "Indiranagar" },
    desktop_register: null,
    register_claim: null,
    settings: null,
    server_verified_at: "2025-06-15T09:00:00.000Z",
    auth: {},
  } as DesktopBootstrapPayload;
}

export function makeInvoices(store: DesktopLocalStore, options: { online?: boolean; timeZone?: string; now?: Date } = {}) {
  const state = createInitialPosState();
  const vars = createAppVariables({ tenantTimeZone: options.timeZone ?? "Asia/Kolkata" });
  state.connection = options.online === false ? "offline" : "online";
  state.supplierStateCode = "29";
  state.storeName = "Indiranagar";
  state.notice = "";
  vars.operationalScope = SCOPE;
  vars.bootstrapPayload = bootstrap();
  vars.currentSession = SESSION;
  vars.workspace = "invoices";
  const tenant = new ScriptedTenant();
  const seen: Seen = { toasts: [], renders: 0 };
  const clock = { now: options.now ?? new Date("2025-06-15T10:00:00.000Z") };
  let editing = false;
  const ctx: InvoiceContext = {
    state,
    vars,
    store,
    client: tenant,
    session: () => (vars.currentSession as InvoiceSession | null) ?? null,
    queue: { pending: null },
    detail: { seq: 0 },
    hooks: {
      render: () => void (seen.renders += 1),
      showToast: (text, tone) => void seen.toasts.push({ text, tone }),
      setPendingFocus: (key) => void (vars.pendingFocus = key),
      ensureNotEditingInvoice: (text) => {
        if (!editing) return true;
        state.notice = text;
        seen.toasts.push({ text, tone: "warning" });
        return false;
      },
      canBrowsePostedInvoices: () => true,
      closePostedInvoice: () => {
        vars.activeInvoice = null;
        vars.activeInvoiceSource = null;
      },
      setActivePostedInvoice: (invoice, context) => {
        vars.activeInvoice = invoice;
        vars.activeInvoiceSource = context;
        const selected = vars.selectedInvoice as { id?: number } | null;
        if (context === "invoice-workspace" && vars.workspace === "invoices" && selected?.id === invoice.id) vars.invoiceWorkspaceDetail = invoice;
      },
      closeBillingOverlays: () => void (state.showInvoiceSearch = false),
      now: () => clock.now,
    },
  };
  return { ctx, tenant, seen, clock, setEditing: (on: boolean) => void (editing = on) };
}

export type InvoiceHarness = ReturnType<typeof makeInvoices>;

export function saleLine(fields: Partial<CompletedSaleLine> = {}): CompletedSaleLine {
  return {
    productId: 1001, productName: "ORS Sachet Orange", productSku: "ORS-200", productGenericName: "", productComposition: "",
    rackNo: "C1", packQty: 1, unitLabel: "Sachet", isLoose: false, rxRequired: false, inventoryId: 5006, batchNo: "ORS24A",
    expiryDate: "2027-10-31", quantity: 1, mrp: 22, rate: 21, gstRate: 5, itemDiscountType: "percent", itemDiscountValue: 0,
    allocationMode: "fifo", fifoGroupId: null, isFifoSplit: false, serialUnitIds: [], serialNumbers: [],
    lineSubtotal: 21, manualDiscountAmount: 0, overallDiscountShare: 0, loyaltyDiscountShare: 0, totalDiscountAmount: 0,
    taxableAmount: 20, gstAmount: 1, lineTotal: 21, effectiveUnitPrice: 21,
    ...fields,
  };
}

/** A finished sale as the queue holds it: one ORS line of 21.00 with 1.00 GST, paid in cash. */
export function queuedSale(fields: Partial<CompletedSale> = {}): CompletedSale {
  return sale({
    storeName: "Indiranagar",
    placeOfSupply: "29",
    completedAt: "2025-06-15T09:30:00.000Z",
    paymentEntries: [{ paymentMode: "Cash", amount: 21, referenceNo: null, notes: null }],
    cashTendered: 21,
    paidAmount: 21,
    patientName: "Ravi",
    totals: {
      subtotal: 21, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0, discountAmount: 0,
      taxableValue: 20, gstAmount: 1, total: 21, summaryItemCount: 1, summaryQuantity: 1,
    },
    discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
    lines: [saleLine()],
    ...fields,
  });
}

/** The real local store on the path the test installed, under the test scope. */
export async function openStore(scope = SCOPE): Promise<DesktopLocalStore> {
  const store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(scope);
  return store;
}

/** Lets awaited storage and answers run until the check holds. */
export async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 500 && !check(); i += 1) await new Promise((r) => setTimeout(r, 1));
  if (!check()) throw new Error("condition never held");
}
