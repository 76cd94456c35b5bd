// @vitest-environment happy-dom
// Every request that carries the token or the password, answered with a
// redirect by the fake tenant: a second server, where every redirect that
// leaves the tenant's origin would land, must receive nothing at all.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { PrintingContext } from "../printing/context";
import { previewPostedInvoice, closePrintPreview } from "../printing/preview";
import { downloadServerPdf, printServerDocument } from "../printing/serverDocuments";
import { signInDemo, requestJson as controlJson } from "../sync/testing/httpTenant";
import { DesktopTenantClient } from "./client";
import { isDesktopTenantSessionError } from "./errors";
import { MAX_REDIRECTS, MSG_REDIRECT_REFUSED, MSG_TOO_MANY_REDIRECTS } from "./redirects";
import { DEMO_EMAIL, DEMO_PASSWORD } from "./testing/fakeTenant";
import { MemoryStorage } from "./testing/harness";
import { nodeHttpFetch, startRecorder } from "./testing/nodeHttp";
// @ts-expect-error plain JavaScript module of the fake tenant server
import { startFakeTenant } from "../../../tools/fake-tenant/server.mjs";
// @ts-expect-error plain JavaScript test helpers of the fake tenant server
import { sale } from "../../../tools/fake-tenant/test/helpers.mjs";

const TENANT = "https://tenant.test";
let fake: { baseUrl: string; close(): Promise<void>; control(method: string, path: string, body?: unknown): Promise<unknown> };
let recorder: Awaited<ReturnType<typeof startRecorder>>;
let client: DesktopTenantClient;
let fetchFn: typeof fetch;
let session: { baseUrl: string; token: string };
let invoiceId = 0;

beforeAll(async () => {
  const server = (await startFakeTenant({ port: 0, control: true })) as { baseUrl: string; close(): Promise<void> };
  fake = {
    ...server,
    close: () => server.close(),
    control: (method, path, body) => controlJson(`${server.baseUrl}/__control${path}`, method, null, body),
  };
  recorder = await startRecorder();
  // The tenant is shown to the client as an HTTPS origin; its plain-HTTP twin
  // and a foreign origin both lead to the recorder.
  fetchFn = nodeHttpFetch({ [TENANT]: fake.baseUrl, "http://tenant.test": recorder.baseUrl, "https://elsewhere.test": recorder.baseUrl });
  client = new DesktopTenantClient({ fetch: fetchFn, storage: new MemoryStorage(), events: null, isDesktop: () => false });
  const real = await signInDemo(fake.baseUrl);
  session = { baseUrl: TENANT, token: real.token };
  const synced = await controlJson(`${fake.baseUrl}/desktop/sales/sync`, "POST", real.token, { sales: [sale("redirect-ref-1")] });
  invoiceId = synced.result.synced[0].sale_id;
});
afterAll(async () => {
  await fake.close();
  await recorder.close();
});
afterEach(async () => {
  await fake.control("DELETE", "/faults");
  closePrintPreview(printing.ctx, false);
});

const printing = (() => {
  const state = { notices: [] as string[] };
  const ctx: PrintingContext = {
    posState: { notice: "", connection: "online" },
    vars: { printSettings: { color: true }, printSettingsOpen: false, previewDialog: null, pendingAutoPrint: null, lastAutoPrintKey: null, operationalScope: "scope" },
    session: () => session,
    loadCompletedSales: async () => [],
    showToast: (text) => state.notices.push(text),
    render: () => undefined,
    setPendingFocus: () => undefined,
    isDesktop: () => true,
    pageUrl: () => "talvex://app/index.html",
    fetch: (input, init) => fetchFn(input, init),
  };
  return { ctx, state };
})();

/** Runs a printing flow; its outcome is the last toast it showed (nothing when it printed or saved). */
async function printingOutcome(run: () => Promise<void>): Promise<string | null> {
  printing.state.notices = [];
  window.talvexDesktop = {
    desktop: true,
    invoke: async (name: string) => JSON.stringify(name === "plugin:printing|save_download" ? { fileName: "x.pdf" } : { printer: "PDF" }),
    registerCallback: () => 1,
    unregisterCallback: () => undefined,
  };
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  try {
    await run();
  } finally {
    delete window.talvexDesktop;
    vi.restoreAllMocks();
  }
  const toast = printing.state.notices.at(-1) ?? null;
  return toast && / downloaded to Downloads\.$/.test(toast) ? null : toast;
}

/** The client's outcome: null when it got past the redirects, else the refusal's message. */
async function clientOutcome(run: () => Promise<unknown>): Promise<string | null> {
  try {
    await run();
    return null;
  } catch (error) {
    if (isDesktopTenantSessionError(error) && error.status === 500 && /redirect/.test(error.message)) return error.message;
    return null; // another answer (404, 422 ...): the request went through the redirect
  }
}

interface Request {
  name: string;
  path: string;
  method: string;
  outcome: () => Promise<string | null>;
}

const requests: Request[] = [
  { name: "sign-in", path: "/desktop/auth/login", method: "POST", outcome: () => clientOutcome(() => client.login({ baseUrl: TENANT, email: DEMO_EMAIL, password: DEMO_PASSWORD })) },
  { name: "bootstrap", path: "/desktop/bootstrap", method: "GET", outcome: () => clientOutcome(() => client.bootstrap(session)) },
  { name: "status", path: "/desktop/status", method: "GET", outcome: () => clientOutcome(() => client.status(session)) },
  { name: "store switch", path: "/desktop/store", method: "POST", outcome: () => clientOutcome(() => client.switchStore(session, 1)) },
  { name: "register claim", path: "/desktop/register-claims", method: "POST", outcome: () => clientOutcome(() => client.requestRegisterClaim(session)) },
  { name: "claim status", path: "/desktop/register-claims/status", method: "GET", outcome: () => clientOutcome(() => client.registerClaimStatus(session)) },
  {
    name: "master bootstrap page",
    path: "/desktop/master-data/bootstrap",
    method: "GET",
    outcome: () => clientOutcome(() => client.loadMasterDataBootstrapPage(session, 1, null, { customers: 0, doctors: 0, catalog: 0 })),
  },
  {
    name: "change page",
    path: "/desktop/master-data/changes",
    method: "GET",
    outcome: () => clientOutcome(() => client.loadMasterDataChanges(session, 1, { globalCursor: 0, storeCursor: 0 })),
  },
  { name: "sales upload", path: "/desktop/sales/sync", method: "POST", outcome: () => clientOutcome(() => client.syncSales(session, [sale("redirect-ref-2")], { pendingCount: 1, failedCount: 0 })) },
  { name: "void", path: "/desktop/invoices/*", method: "POST", outcome: () => clientOutcome(() => client.voidInvoice(session, 999, "test")) },
  { name: "any authorised call", path: "/desktop/invoices", method: "GET", outcome: () => clientOutcome(() => client.authorizedRequest(session, "/desktop/invoices")) },
  { name: "Print Bill", path: "/desktop/invoices/*", method: "GET", outcome: () => printingOutcome(() => printServerDocument(printing.ctx, `/sales/${invoiceId}/invoice?print=1`)) },
  { name: "Download PDF", path: "/desktop/invoices/*", method: "GET", outcome: () => printingOutcome(() => downloadServerPdf(printing.ctx, `/sales/${invoiceId}/invoice/pdf`)) },
  { name: "preview", path: "/desktop/invoices/*", method: "GET", outcome: () => printingOutcome(() => previewPostedInvoice(printing.ctx, invoiceId, "INV")) },
  { name: "sign-out", path: "/desktop/auth/logout", method: "POST", outcome: () => clientOutcome(() => client.logout(session)) },
];

type Fault = { path: string; method?: string; redirect: string; status?: number; times?: number };
const faultsFor = (r: Request): Record<string, Fault[]> => ({
  "to another origin": [{ path: r.path, method: r.method, redirect: "https://elsewhere.test/collect" }],
  "to plain http on the same host": [{ path: r.path, method: r.method, redirect: "http://tenant.test/collect", status: 301 }],
  "in a loop": [{ path: r.path, method: r.method, redirect: "/desktop/loop" }, { path: "/desktop/loop", redirect: "/desktop/loop", status: 302 }],
  "within the origin, then away": [
    { path: r.path, method: r.method, redirect: "/desktop/hop", status: 308 },
    { path: "/desktop/hop", redirect: "https://elsewhere.test/collect" },
  ],
});

describe("redirects of requests that carry the token or the password", () => {
  describe.each(requests)("$name", (request) => {
    it.each(Object.entries(faultsFor(request)))("%s: refused with a sentence", async (_, faults) => {
      for (const fault of faults) await fake.control("POST", "/faults", fault);
      const outcome = await request.outcome();
      expect(outcome).toBe(faults.length === 2 && faults[1].path === "/desktop/loop" ? MSG_TOO_MANY_REDIRECTS : MSG_REDIRECT_REFUSED);
      expect(recorder.received).toEqual([]);
    });

    it("within the origin: followed, with the token on the tenant only", async () => {
      await fake.control("DELETE", "/log");
      await fake.control("POST", "/faults", { path: request.path, method: request.method, redirect: "/desktop/hop", times: 1 });
      await fake.control("POST", "/faults", { path: "/desktop/hop", redirect: request.path.replace("*", String(invoiceId)) + "?hop=1", times: 1 });
      const outcome = await request.outcome();
      expect(outcome === null || !/redirect/.test(outcome)).toBe(true);
      const { requests: log } = (await fake.control("GET", "/log")) as { requests: Array<{ path: string; query: Record<string, string>; bearer: string; method: string }> };
      const landed = log.filter((e) => e.query.hop === "1");
      expect(landed.length).toBe(1);
      expect(landed[0].method).toBe(request.method);
      expect(landed[0].bearer).toBe(request.name === "sign-in" ? "none" : "valid");
      expect(log.length).toBeLessThanOrEqual(MAX_REDIRECTS + 1);
      expect(recorder.received).toEqual([]);
    });
  });
});
