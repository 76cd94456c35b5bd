// A returns context over a fresh state for the tests: the real bill tabs of
// the billing workspace, any tenant client and return store, hooks that
// record what the shell would show, and a browser storage of its own.
import { createAppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { PostedInvoice } from "../../state/postedInvoice";
import type { SalesReturnPreview, SalesReturnPreviewItem } from "../../state/salesReturn";
import type { DesktopBootstrapPayload } from "../../state/types";
import { billTabsPort } from "../../billing";
import { createHarness, type Harness as BillingHarness } from "../../billing/testing/harness";
import { createReturnsMemory, type ReturnsContext, type ReturnsStore, type ReturnsTenantApi, type ToastTone } from "../context";

export const SCOPE = "https://demo.talvex.test|store:7";
export const SESSION = { baseUrl: "https://demo.talvex.test", token: "tok" };

export interface Seen {
  toasts: Array<{ text: string; tone: ToastTone }>;
  renders: number;
  shown: PostedInvoice[];
  staleMarks: number;
  opened: Array<[number, string]>;
}

export interface ReturnsHarness {
  ctx: ReturnsContext;
  seen: Seen;
  billing: BillingHarness;
  storage: Map<string, string>;
  /** The texts of the warning toasts, in order. */
  warnings(): string[];
}

function memoryStorage(map: Map<string, string>): Pick<Storage, "getItem" | "setItem" | "removeItem"> {
  return {
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, String(value)),
    removeItem: (key) => void map.delete(key),
  };
}

const unused = (): never => {
  throw new Error("not part of this test");
};

/** The given endpoints (a client object or a few scripted ones); the others refuse. */
function clientOf(given: Partial<ReturnsTenantApi>): ReturnsTenantApi {
  const pick = <K extends keyof ReturnsTenantApi>(name: K): ReturnsTenantApi[K] =>
    (given[name] ? (given[name] as (...args: never[]) => unknown).bind(given) : unused) as ReturnsTenantApi[K];
  return { listSalesReturns: pick("listSalesReturns"), loadSalesReturnPreview: pick("loadSalesReturnPreview"), createSalesReturn: pick("createSalesReturn") };
}

export function createReturnsHarness(options: { client?: Partial<ReturnsTenantApi>; store?: Partial<ReturnsStore>; session?: { baseUrl: string; token: string } } = {}): ReturnsHarness {
  const billing = createHarness({ scope: SCOPE });
  // The billing harness makes a whole POS state; billing sees only its part of it.
  const state = billing.ctx.state as PosState;
  state.connection = "online";
  state.storeName = "Indiranagar";
  state.posPricesIncludeGst = true;
  state.tenantIndustry = "pharmacy";
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata" });
  vars.screenPhase = "ready";
  vars.operationalScope = SCOPE;
  vars.currentSession = options.session ?? SESSION;
  vars.bootstrapPayload = { user: { id: 5, name: "Asha" }, selected_store: { id: 7, name: "Indiranagar" } } as unknown as DesktopBootstrapPayload;
  const seen: Seen = { toasts: [], renders: 0, shown: [], staleMarks: 0, opened: [] };
  const storage = new Map<string, string>();
  const b = billing.ctx;
  let keys = 0;
  const ctx: ReturnsContext = {
    state,
    vars,
    client: clientOf(options.client ?? {}),
    store: {
      saveSalesReturns: async () => undefined,
      loadSalesReturns: async () => ({ items: [], hasMore: false }),
      clearSalesReturns: async () => undefined,
      ...options.store,
    },
    bills: billTabsPort(b),
    session: () => (vars.currentSession as { baseUrl: string; token: string } | null) ?? null,
    memory: createReturnsMemory(),
    storage: memoryStorage(storage),
    hooks: {
      render: () => void (seen.renders += 1),
      showToast: (text, tone) => void seen.toasts.push({ text, tone }),
      setPendingFocus: (key) => void (vars.pendingFocus = key),
      cancelAutosave: () => b.autosave.cancel(),
      setActivePostedInvoice: (invoice, context) => {
        vars.activeInvoice = invoice;
        vars.activeInvoiceSource = context;
        seen.shown.push(invoice);
      },
      closePostedInvoice: () => {
        vars.activeInvoice = null;
        vars.activeInvoiceSource = null;
      },
      openPostedInvoice: (id, context) => void seen.opened.push([id, context]),
      markInvoiceListsStale: () => void (seen.staleMarks += 1),
      newKey: () => `key-${++keys}`,
      now: () => new Date("2026-06-15T09:30:00.000Z"),
    },
  };
  return { ctx, seen, billing, storage, warnings: () => seen.toasts.filter((t) => t.tone === "warning").map((t) => t.text) };
}

export function previewItem(fields: Partial<SalesReturnPreviewItem> = {}): SalesReturnPreviewItem {
  return {
    sale_item_id: 1,
    product_name: "Paracetamol 650mg",
    gst_label: "12%",
    batch_label: "PCM2402",
    expiry_label: "2027-03-31",
    sold_quantity: 5,
    returned_quantity: 0,
    remaining_quantity: 5,
    unit_price: 112,
    unit_price_label: "₹112.00",
    gst_percent: 12,
    max_quantity: 5,
    disabled: false,
    ...fields,
  };
}

export function preview(items: SalesReturnPreviewItem[] = [previewItem()], fields: Partial<SalesReturnPreview> = {}): SalesReturnPreview {
  return {
    sale_id: 70001,
    invoice_no: "INV/2026-27/00001",
    sale_date: "15 Jun 2026",
    return_date_default: "2026-06-15",
    customer: null,
    patient_name: null,
    doctor_name: null,
    summary: { latest_return_no: null, available_item_count: items.filter((i) => !i.disabled).length, available_quantity: 5, sale_total_label: "₹560.00", return_count: 0 },
    items,
    ...fields,
  };
}

/** A promise with its resolve and reject, for answers the test hands over itself. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
