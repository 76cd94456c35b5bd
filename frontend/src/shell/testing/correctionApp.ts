// The point of sale as composed for the corrections of a finalised bill: the
// shell, the real billing and checkout handlers, the invoice workspace and its
// corrections, the real upload runner and master-data driver, the real local
// store, and the fake tenant server over HTTP.
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { rebindActiveCart, type BillingContext } from "../../billing";
import { buildStoreScope } from "../../state/storeScope";
import type { CatalogProduct, CompletedSale, DesktopBootstrapPayload } from "../../state/types";
import { DesktopLocalStore } from "../../store/localStore";
import { bridgeCliPath, installCliHost, type CliHost } from "../../store/testing/cliHost";
import { installBrowser } from "../../store/testing/fakeHost";
import { DesktopSalesSyncRunner, syncMasterData, type SyncApp } from "../../sync";
import { nodeFetchForClient, requestJson } from "../../sync/testing/httpTenant";
import { DesktopTenantClient } from "../../tenant/client";
import type { TenantApp } from "../../tenant";
import type { InvoiceCorrectionContext } from "../../invoices";
import { createBillingContext, registerBillingHandlers } from "../wiring/billing";
import { createCheckoutContext, registerCheckoutHandlers } from "../wiring/checkout";
import { createCorrectionContext, registerInvoiceCorrections } from "../wiring/invoiceCorrections";
import { createInvoiceContext, registerInvoices } from "../wiring/invoices";
import { createTestShell, type TestShell } from "./harness";
// @ts-expect-error plain JavaScript module of the fake tenant server
import { startFakeTenant } from "../../../../tools/fake-tenant/server.mjs";

export interface FakeServer {
  baseUrl: string;
}

export interface Tenantish {
  email: string;
  storeId: number;
  storeName: string;
  industry: string;
  state: string;
}

export const PHARMACY: Tenantish = { email: "demo@pharmacy.test", storeId: 1, storeName: "Sunrise Pharmacy - Indiranagar", industry: "pharmacy", state: "29" };
export const MUSIC: Tenantish = { email: "demo@music.test", storeId: 3, storeName: "Octave Music House", industry: "musical_instruments", state: "27" };

export function control(server: FakeServer, path: string, body?: unknown, method = "POST"): Promise<any> {
  return requestJson(`${server.baseUrl}/__control${path}`, method, null, body);
}

/** Signs a new device in to the tenant's store with an approved register. */
export async function signIn(server: FakeServer, who: Tenantish): Promise<{ baseUrl: string; token: string }> {
  const device = { device_name: "Talvex Desktop POS", device_id: `corr-${Math.random().toString(16).slice(2)}`, platform: "Linux", app_version: "0.1.25" };
  const login = await requestJson(`${server.baseUrl}/desktop/auth/login`, "POST", null, { email: who.email, password: "demo-pass-123", ...device });
  const token = String(login.auth.token);
  await requestJson(`${server.baseUrl}/desktop/store`, "POST", token, { store_id: who.storeId });
  await requestJson(`${server.baseUrl}/desktop/register-claims`, "POST", token, device);
  await control(server, "/register-claims/approve", { device_id: device.device_id });
  return { baseUrl: server.baseUrl, token };
}

export interface CorrectionApp {
  t: TestShell;
  ctx: InvoiceCorrectionContext;
  billing: BillingContext;
  sync: SyncApp;
  runner: DesktopSalesSyncRunner;
  client: DesktopTenantClient;
  store: DesktopLocalStore;
  scope: string;
  toasts: Array<{ text: string; tone: string }>;
  /** The warnings shown so far, in order. */
  warned(): string[];
  handlers(): TestShell["ctx"]["registries"]["handlers"];
  /** What the next prompt and confirmation answer, and what they asked. */
  dialog: { prompt: string | null; confirm: boolean; asked: string[] };
  setOnline(online: boolean): void;
  /** Queues a finished sale of the store and refreshes the queue view. */
  queue(sale: CompletedSale): Promise<string>;
  row(saleRef: string): Promise<{ status: string; payload: CompletedSale } | undefined>;
  product(id: number): CatalogProduct;
  /** Invoices the server holds under a reference, as its control interface lists them. */
  serverInvoices(reference: string): Promise<Array<{ id: number; status: string; invoice_no: string }>>;
}

export async function createCorrectionApp(server: FakeServer, who: Tenantish = PHARMACY): Promise<CorrectionApp> {
  const t = createTestShell({ listeners: false });
  t.ctx.registries.handlers = {};
  const shell = t.ctx;
  const { state, vars } = shell;
  const session = await signIn(server, who);
  const scope = buildStoreScope(session.baseUrl, who.storeId);
  const store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(scope);
  store.setMasterScope(scope);
  const client = new DesktopTenantClient({ fetch: nodeFetchForClient, storage: null, events: null, isDesktop: () => false });
  const toasts: CorrectionApp["toasts"] = [];
  const dialog: CorrectionApp["dialog"] = { prompt: "Customer changed mind", confirm: true, asked: [] };
  Object.defineProperty(shell.win, "prompt", { configurable: true, value: (text: string) => (dialog.asked.push(text), dialog.prompt) });
  Object.defineProperty(shell.win, "confirm", { configurable: true, value: (text: string) => (dialog.asked.push(text), dialog.confirm) });
  shell.showToast = (text, tone = "info") => void toasts.push({ text, tone });
  vars.tenantTimeZone = "Asia/Kolkata";
  vars.screenPhase = "ready";
  vars.operationalScope = scope;
  vars.currentSession = session;
  vars.userPermissions = { customersCreate: true, doctorsCreate: true, salesDelete: true, salesVoid: true };
  vars.bootstrapPayload = {
    tenant: { domain: "demo", industry_type: who.industry },
    selected_store: { id: who.storeId, name: who.storeName },
  } as unknown as DesktopBootstrapPayload;
  state.tenantIndustry = who.industry;
  state.supplierStateCode = who.state;
  state.placeOfSupply = who.state;
  state.storeName = who.storeName;
  state.connection = "online";
  state.posPricesIncludeGst = true;
  state.notice = "";

  const runner = new DesktopSalesSyncRunner();
  const sync: SyncApp = {
    state,
    vars: vars as unknown as SyncApp["vars"],
    store,
    tenant: client as unknown as SyncApp["tenant"],
    currentSession: () => (vars.currentSession as { baseUrl: string; token: string } | null) ?? null,
    selectedStore: () => ({ id: who.storeId, name: who.storeName }),
    operationalScope: () => vars.operationalScope,
    today: () => new Date().toLocaleDateString("en-CA", { timeZone: "Asia/Kolkata" }),
    hooks: {
      render: () => shell.render(),
      showToast: (text, tone) => shell.showToast(text, tone),
      markInvoiceListsStale: () => undefined,
    },
  };
  let billing: BillingContext | null = null;
  const checkout = createCheckoutContext({
    shell,
    tenant: { state, vars } as unknown as TenantApp,
    sync,
    runner,
    store,
    billing: () => billing as BillingContext,
    ensureCashSessionForBilling: async () => true,
  });
  billing = createBillingContext(shell, store);
  registerBillingHandlers(shell, billing);
  registerCheckoutHandlers(shell, checkout);
  sync.hooks.refreshCartLinesFromCatalog = () => rebindActiveCart(billing as BillingContext);
  const invoices = createInvoiceContext(shell, store, client);
  registerInvoices(shell, invoices, { tenant: {}, sync: sync.hooks, session: { resetInvoiceWorkspace: () => undefined } });
  const ctx = createCorrectionContext(shell, invoices, { store, client, runner, sync, billing: () => billing as BillingContext });
  registerInvoiceCorrections(shell, ctx, { invoices: invoices.hooks, sync: sync.hooks, checkout: checkout.hooks });

  await syncMasterData(sync);
  const refresh = () => ctx.fix.refreshPendingSyncCounts();
  return {
    t,
    ctx,
    billing,
    sync,
    runner,
    client,
    store,
    scope,
    toasts,
    warned: () => toasts.filter((t) => t.tone === "warning").map((t) => t.text),
    handlers: () => shell.registries.handlers,
    dialog,
    setOnline: (online) => void (state.connection = online ? "online" : "offline"),
    async queue(sale) {
      const ref = await store.queueCompletedSale(sale);
      await refresh();
      return ref;
    },
    async row(saleRef) {
      return (await store.loadCompletedSales(scope)).find((r) => r.saleRef === saleRef);
    },
    product(id) {
      const found = state.catalog.find((p) => p.id === id);
      if (!found) throw new Error(`product ${id} is not in the catalog`);
      return found;
    },
    async serverInvoices(reference) {
      const summary = await control(server, "/state", undefined, "GET");
      return (summary.tenants as Array<{ invoices: Array<{ reference: string; id: number; status: string; invoice_no: string }> }>)
        .flatMap((tenant) => tenant.invoices)
        .filter((invoice) => invoice.reference === reference);
    },
  };
}

/** The storage paths the corrections run on: the browser's, and the real host's SQLite once it is built. */
export const correctionPaths = bridgeCliPath() ? (["browser", "host"] as const) : (["browser"] as const);

/**
 * The fake tenant for a test file and a fresh app for each test of the
 * calling block, on the given storage path; `app()` is the current one.
 */
export function useCorrectionApp(who: () => Tenantish = () => PHARMACY, path: (typeof correctionPaths)[number] = correctionPaths.at(-1)!) {
  let server: (FakeServer & { close(): Promise<void> }) | null = null;
  let host: CliHost | null = null;
  let current: CorrectionApp | null = null;
  beforeAll(async () => {
    server = (await startFakeTenant({ port: 0, control: true })) as FakeServer & { close(): Promise<void> };
  });
  afterAll(() => server?.close());
  beforeEach(async () => {
    await control(server!, "/reset");
    installBrowser();
    if (path === "host") host = installCliHost(bridgeCliPath()!);
    current = await createCorrectionApp(server!, who());
  });
  afterEach(async () => {
    await current?.ctx.vars.masterRefreshInFlight;
    await host?.uninstall();
    host = null;
  });
  return {
    app: () => current as CorrectionApp,
    /** The running fake tenant; its address is read when it is used. */
    server: { get baseUrl() { return (server as FakeServer).baseUrl; } } as FakeServer,
  };
}
