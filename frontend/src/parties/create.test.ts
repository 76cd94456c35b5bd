// @vitest-environment happy-dom
// Saving a customer and creating a doctor against the fake tenant over HTTP,
// with the local store's master cache in IndexedDB.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { LOCAL_PROFILE_MIN_ID } from "../store/masterTypes";
import { installBrowser } from "../store/testing/fakeHost";
import { requestJson, signInDemo } from "../sync/testing/httpTenant";
import { DesktopTenantClient } from "../tenant/client";
// @ts-expect-error plain JavaScript module of the fake tenant server
import { startFakeTenant } from "../../../tools/fake-tenant/server.mjs";
import { nodeHttpFetch } from "../tenant/testing/nodeHttp";
import type { PartiesTenantApi } from "./context";
import { createDoctorFromSearch, MSG_CUSTOMER_UNCONFIRMED, openCustomerForm, saveNewCustomer, setNewCustomerField } from "./create";
import { customer, doctor, makeParties, SCOPE, seedMasterCache } from "./testing/harness";

let server: { baseUrl: string; close(): Promise<void> };
beforeAll(async () => {
  server = await startFakeTenant({ port: 0, control: true });
});
afterAll(() => server.close());

const control = (method: string, path: string, body?: unknown) => requestJson(`${server.baseUrl}/__control${path}`, method, null, body);

type LogEntry = { status: unknown; idempotent_replay?: boolean };
const posts = async (path: string): Promise<LogEntry[]> => (await control("GET", `/log?path=${path}&method=POST`)).requests;

let store: DesktopLocalStore;
let client: DesktopTenantClient;
let session: { baseUrl: string; token: string };

beforeEach(async () => {
  await control("POST", "/reset");
  installBrowser();
  store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(SCOPE);
  session = await signInDemo(server.baseUrl);
  client = new DesktopTenantClient({ fetch: nodeHttpFetch(), storage: null, events: null, isDesktop: () => false });
  await control("DELETE", "/log");
});

async function parties(options: { online?: boolean; client?: PartiesTenantApi; now?: () => Date } = {}) {
  const h = makeParties({ store, client: options.client ?? client, session, online: options.online, now: options.now });
  await seedMasterCache(store, SCOPE, h.state.customers, h.state.doctors);
  return h;
}

function fillForm(h: ReturnType<typeof makeParties>, fields: Record<string, string>): void {
  openCustomerForm(h.ctx, fields.phone ?? "");
  for (const [field, value] of Object.entries(fields)) setNewCustomerField(h.ctx, field, value);
}

/** Customers with this phone as the server's invoice-free bootstrap sees them. */
async function onServer(phone: string): Promise<number> {
  const page = (await client.loadMasterDataBootstrapPage(session, 1, null, { customers: 0, doctors: 0, catalog: 0 })) as {
    customers: Array<{ phone: string }>;
  };
  return page.customers.filter((c) => c.phone === phone).length;
}

describe("saving a customer", () => {
  it("a refusal from the server keeps the form open with the server's sentence and creates nothing", async () => {
    const h = await parties();
    fillForm(h, { name: "Second Anita", phone: "9876500302" });
    await saveNewCustomer(h.ctx);
    expect(h.vars.customerCreateOpen).toBe(true);
    expect(h.state.notice).toBe("The phone has already been taken.");
    expect(h.seen.toasts.at(-1)).toEqual({ text: "The phone has already been taken.", tone: "warning" });
    expect(h.state.customers).toHaveLength(2);
    expect(h.state.selectedCustomerId).toBeNull();
  });

  it("an answer lost after the server saved it is asked again under the same key: one customer, on the bill and in the cache", async () => {
    const h = await parties();
    await control("POST", "/faults", { path: "/desktop/customers", method: "POST", drop_after_commit: true, times: 1 });
    fillForm(h, { name: " Ravi Kumar ", phone: "9876500999", gstNo: "27abcde1234f1z5" });
    await saveNewCustomer(h.ctx);
    const created = h.state.customers[0]!;
    expect(created).toMatchObject({ name: "Ravi Kumar", phone: "9876500999", gstNo: "27ABCDE1234F1Z5", state: "27" });
    expect(created.id).toBeLessThan(LOCAL_PROFILE_MIN_ID);
    expect([h.state.selectedCustomerId, h.state.customerName, h.state.placeOfSupply]).toEqual([created.id, "9876500999", "27"]);
    expect([h.vars.customerCreateOpen, h.vars.newCustomerForm.name, h.state.notice]).toEqual([false, "", "Ravi Kumar is ready for this invoice."]);
    expect(h.seen.toasts.at(-1)).toEqual({ text: "Ravi Kumar is ready for this invoice.", tone: "info" });
    expect(h.seen.focus.at(-1)).toBe("use-customer");
    const log = await posts("/desktop/customers");
    expect(log.map((e) => [e.status, Boolean(e.idempotent_replay)])).toEqual([["dropped-after-commit", false], [201, true]]);
    expect(await onServer("9876500999")).toBe(1);
    expect((await store.loadMasterCache(SCOPE))?.customers.map((c) => c.id)).toContain(created.id);
  });

  it("no answer at all: the form stays and nothing local is made; Save again sends the same key", async () => {
    const h = await parties();
    await control("POST", "/faults", { path: "/desktop/customers", method: "POST", drop_after_commit: true, times: 2 });
    fillForm(h, { name: "Ravi Kumar", phone: "9876500999" });
    await saveNewCustomer(h.ctx);
    expect([h.vars.customerCreateOpen, h.state.notice, h.state.customers.length]).toEqual([true, MSG_CUSTOMER_UNCONFIRMED, 2]);
    await saveNewCustomer(h.ctx);
    expect(h.vars.customerCreateOpen).toBe(false);
    expect(h.state.customers[0]).toMatchObject({ name: "Ravi Kumar" });
    expect((await posts("/desktop/customers")).map((e) => Boolean(e.idempotent_replay))).toEqual([false, true, true]);
    expect(await onServer("9876500999")).toBe(1);
  });

  it("a double click sends one request; the controls wait for it", async () => {
    const h = await parties();
    fillForm(h, { name: "Ravi Kumar", phone: "9876500999" });
    const first = saveNewCustomer(h.ctx);
    expect(h.ctx.busy.customer).toBe(true);
    const second = saveNewCustomer(h.ctx);
    await Promise.all([first, second]);
    expect(await posts("/desktop/customers")).toHaveLength(1);
    expect(h.ctx.busy.customer).toBe(false);
    expect(h.state.customers.filter((c) => c.phone === "9876500999")).toHaveLength(1);
  });

  it("a server known to be out of reach gives a local profile at once; two never share an id", async () => {
    const now = new Date("2026-01-05T10:00:00.000Z");
    const h = await parties({ online: false, now: () => now });
    fillForm(h, { name: "Ravi Kumar", phone: "9876500999", gstNo: "29ABCDE1234F1Z5" });
    await saveNewCustomer(h.ctx);
    fillForm(h, { name: "Sita Devi", phone: "9876500998", address: " Lane 4 " });
    await saveNewCustomer(h.ctx);
    const [sita, ravi] = h.state.customers;
    expect(ravi).toEqual({ id: now.getTime(), name: "Ravi Kumar", phone: "9876500999", gstNo: "29ABCDE1234F1Z5", state: "29", loyaltyPointsBalance: 0, address: "Created locally in the desktop POS shell", isDefault: false });
    expect(sita).toMatchObject({ id: now.getTime() + 1, address: "Lane 4" });
    expect(sita).not.toHaveProperty("state");
    expect([h.state.selectedCustomerId, h.state.notice]).toEqual([sita!.id, "Sita Devi is ready for this invoice in local-only mode."]);
    expect(await posts("/desktop/customers")).toHaveLength(0);
    const cached = (await store.loadMasterCache(SCOPE))!.customers.map((c) => c.id);
    expect(cached).toEqual(expect.arrayContaining([ravi!.id, sita!.id]));

    // A suspended tenant refuses, even before validation.
    h.state.connection = "suspended";
    fillForm(h, { name: "", phone: "" });
    await saveNewCustomer(h.ctx);
    expect(h.seen.toasts.at(-1)).toEqual({ text: "Customer creation is unavailable while this tenant is suspended.", tone: "warning" });
    expect(h.vars.newCustomerErrors).toEqual({});
  });
});

describe("creating a doctor from the search", () => {
  it("the server's record replaces a local profile of the same name, in the list and in the cache; so does a customer's of the same phone", async () => {
    const localDoctor = doctor(LOCAL_PROFILE_MIN_ID + 5, "Dr. Rao", { specialty: "General Physician" });
    const localCustomer = customer(LOCAL_PROFILE_MIN_ID + 6, "Ravi (local)", "9876500999");
    // A server that answers with its own record of the phone the register made locally.
    const echoing: PartiesTenantApi = {
      createDoctor: (s, r, k) => client.createDoctor(s, r, k),
      createCustomer: async (s, f, k) => ({ ...(await client.createCustomer(s, { ...f, phone: "9876500997" }, k)), phone: "9876500999" }),
      listInvoicesPage: (s, q, o) => client.listInvoicesPage(s, q, o),
      loadInvoice: (s, id) => client.loadInvoice(s, id),
    };
    const h = makeParties({ store, client: echoing, session });
    h.state.doctors.push(localDoctor);
    h.state.customers.push(localCustomer);
    await seedMasterCache(store, SCOPE, h.state.customers, h.state.doctors);

    h.state.doctorName = "  dr. rao ";
    await createDoctorFromSearch(h.ctx);
    const created = h.state.doctors[0]!;
    expect([created.name, h.state.selectedDoctorId, h.state.doctorName, h.vars.doctorSearchOpen]).toEqual(["dr. rao", created.id, "dr. rao", false]);
    expect(h.state.doctors.map((d) => d.id)).not.toContain(localDoctor.id);

    fillForm(h, { name: "Ravi Kumar", phone: "9876500996" });
    await saveNewCustomer(h.ctx);
    expect(h.state.customers.map((c) => c.id)).not.toContain(localCustomer.id);

    // After a restart the cache gives the same lists.
    const cache = (await store.loadMasterCache(SCOPE))!;
    expect(cache.doctors.map((d) => d.id)).toEqual(expect.arrayContaining([created.id, 21]));
    expect(cache.doctors.map((d) => d.id)).not.toContain(localDoctor.id);
    expect(cache.customers.map((c) => c.id)).not.toContain(localCustomer.id);
    expect(cache.checkpoint).toEqual({ globalCursor: 5, storeCursor: 7 });
  });

  it("a server refusal makes no local doctor; offline gives one with its fixed specialty", async () => {
    await control("POST", "/context", { tenant: "pharmacy", permissions: { doctors_create: false } });
    const h = await parties();
    h.state.doctorName = "Dr. New";
    await createDoctorFromSearch(h.ctx);
    expect([h.state.doctors.length, h.state.selectedDoctorId, h.state.notice]).toEqual([1, null, "You are not allowed to create doctors."]);

    h.state.connection = "offline";
    await createDoctorFromSearch(h.ctx);
    expect(h.state.doctors[0]).toMatchObject({ name: "Dr. New", phone: "", address: "Created locally in the desktop POS shell", specialty: "General Physician" });
    expect(h.state.doctors[0]!.id).toBeGreaterThanOrEqual(LOCAL_PROFILE_MIN_ID);
    expect([h.state.notice, h.seen.toasts.length]).toEqual(["Local doctor profile created for Dr. New.", 1]);
    expect(await posts("/desktop/doctors")).toHaveLength(1);
  });
});
